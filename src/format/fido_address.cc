#include "format/fido_address.h"

#include <algorithm>

#include "platform/strings.h"

namespace kivra::format {

namespace {

// Takes a number of 0 to 65535 from the front of `text`.
bool TakeNumber(std::string_view* text, std::uint16_t* value) {
  std::size_t n = std::min(text->find_first_not_of("0123456789"), text->size());
  std::optional<std::uint64_t> v =
      platform::DecimalOf(text->substr(0, n), 65535);
  if (!v) return false;
  *value = static_cast<std::uint16_t>(*v);
  text->remove_prefix(n);
  return true;
}

bool Take(std::string_view* text, char c) {
  if (text->empty() || text->front() != c) return false;
  text->remove_prefix(1);
  return true;
}

}  // namespace

std::optional<WrittenAddress> ReadAddress(std::string_view text) {
  WrittenAddress a;
  if (text.find(':') != std::string_view::npos) {
    if (!TakeNumber(&text, &a.zone) || !Take(&text, ':')) return std::nullopt;
    a.has_zone = true;
  }
  if (!TakeNumber(&text, &a.net) || !Take(&text, '/') ||
      !TakeNumber(&text, &a.node)) {
    return std::nullopt;
  }
  if (Take(&text, '.') && !TakeNumber(&text, &a.point)) return std::nullopt;
  if (!text.empty()) return std::nullopt;
  return a;
}

std::string WriteAddress(std::uint16_t zone, std::uint16_t net,
                         std::uint16_t node, std::uint16_t point) {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" +
                  std::to_string(node);
  if (point != 0) s += "." + std::to_string(point);
  return s;
}

}  // namespace kivra::format
