/*
 * Converts between the written address and its numbers. Reading eats the text from the front, and
 * each helper moves the view on only when it succeeds, so anything left over at the end means the
 * text is refused.
 */
#include "format/fido_address.h"

#include <algorithm>

#include "platform/strings.h"

namespace kivra::format {

namespace {

// Takes a number of 0 to 65535 from the front of `text`.
bool TakeNumber(std::string_view* text, std::uint16_t* value) {
  // When the digits run to the end the search gives npos, which the minimum turns into the length
  // of the text.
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
  WrittenAddress w;
  Address& a = w.address;
  // A leading number alone does not tell a zone from a net, so the colon decides: "2:280/1" has a
  // zone, "280/1" does not.
  if (text.find(':') != std::string_view::npos) {
    if (!TakeNumber(&text, &a.ZONE) || !Take(&text, ':')) return std::nullopt;
    w.has_zone = true;
  }
  if (!TakeNumber(&text, &a.NET) || !Take(&text, '/') ||
      !TakeNumber(&text, &a.NODE)) {
    return std::nullopt;
  }
  // Without a dot the test stops early and POINT stays 0.
  if (Take(&text, '.') && !TakeNumber(&text, &a.POINT)) return std::nullopt;
  if (!text.empty()) return std::nullopt;
  return w;
}

std::string WriteAddress(const Address& a) {
  std::string s = std::to_string(a.ZONE) + ":" + std::to_string(a.NET) + "/" +
                  std::to_string(a.NODE);
  if (a.POINT != 0) s += "." + std::to_string(a.POINT);
  return s;
}

}  // namespace kivra::format
