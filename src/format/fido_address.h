// The written form of a FidoNet address, "zone:net/node.point", as the
// command lines take it and the programs print it.
#ifndef KIVRA_FORMAT_FIDO_ADDRESS_H_
#define KIVRA_FORMAT_FIDO_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::format {

/// The numbers of a written address; point 0 is the node itself.
struct WrittenAddress {
  bool has_zone = false;  // "zone:" was written
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};

/// Reads "[zone:]net/node[.point]", each number 0 to 65535 in decimal
/// digits, and nothing else; nullopt for any other text. Which numbers may
/// be 0 or left out is for the caller.
std::optional<WrittenAddress> ReadAddress(std::string_view text);

/// "zone:net/node", with ".point" when the point is not 0.
std::string WriteAddress(std::uint16_t zone, std::uint16_t net,
                         std::uint16_t node, std::uint16_t point);

}  // namespace kivra::format

#endif  // KIVRA_FORMAT_FIDO_ADDRESS_H_
