// The written form of a FidoNet address, "zone:net/node.point", as the
// command lines take it and the programs print it.
#ifndef KIVRA_FORMAT_FIDO_ADDRESS_H_
#define KIVRA_FORMAT_FIDO_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::format {

/// A FidoNet address, in the words of the setup's AKA entries; POINT 0 is
/// the node itself.
struct Address {
  std::uint16_t ZONE = 0;
  std::uint16_t NET = 0;
  std::uint16_t NODE = 0;
  std::uint16_t POINT = 0;
};

/// An address as a command line wrote it.
struct WrittenAddress {
  Address address;
  bool has_zone = false;  // "zone:" was written
};

/// Reads "[zone:]net/node[.point]", each number 0 to 65535 in decimal
/// digits, and nothing else; nullopt for any other text. Which numbers may
/// be 0 or left out is for the caller.
std::optional<WrittenAddress> ReadAddress(std::string_view text);

/// "zone:net/node", with ".point" when the point is not 0.
std::string WriteAddress(const Address& a);

}  // namespace kivra::format

#endif  // KIVRA_FORMAT_FIDO_ADDRESS_H_
