#include "platform/message_order.h"

#include <algorithm>

#include "platform/strings.h"

namespace kivra::platform {

namespace {

// The sort key of a name: an all-digit stem by its number without leading
// zeros (a shorter number is a smaller one), kept as the place of the
// number in the name, so that a hundred thousand keys stay small.
struct OrderKey {
  bool digits = false;
  std::size_t start = 0;  // of the number, without its leading zeros
  std::size_t length = 0;
};

OrderKey KeyOf(std::string_view name, std::size_t suffix_size) {
  std::string_view stem = name.substr(0, name.size() - suffix_size);
  bool digits =
      !stem.empty() && std::all_of(stem.begin(), stem.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return {};
  std::size_t z = stem.find_first_not_of('0');
  if (z == std::string_view::npos) z = stem.size();
  return {true, z, stem.size() - z};
}

}  // namespace

bool IsSearchedName(std::string_view name, std::string_view suffix) {
  return !name.empty() && name.front() != '.' && name.size() > suffix.size() &&
         EqualsIgnoreCase(name.substr(name.size() - suffix.size()), suffix);
}

void SortMessageNames(std::vector<std::string>* names,
                      std::size_t suffix_size) {
  // The keys are made once: a comparison would make them again each time.
  const std::vector<std::string>& n = *names;
  std::vector<std::pair<OrderKey, std::size_t>> keyed;
  keyed.reserve(n.size());
  for (std::size_t i = 0; i < n.size(); ++i) {
    keyed.emplace_back(KeyOf(n[i], suffix_size), i);
  }
  std::sort(keyed.begin(), keyed.end(), [&n](const auto& a, const auto& b) {
    const OrderKey &ka = a.first, &kb = b.first;
    if (ka.digits != kb.digits) return ka.digits;
    if (ka.digits) {
      if (ka.length != kb.length) return ka.length < kb.length;
      int c = n[a.second].compare(ka.start, ka.length, n[b.second], kb.start,
                                  kb.length);
      if (c != 0) return c < 0;
    }
    return n[a.second] < n[b.second];
  });
  std::vector<std::string> sorted;
  sorted.reserve(n.size());
  for (const auto& k : keyed) sorted.push_back(std::move((*names)[k.second]));
  names->swap(sorted);
}

}  // namespace kivra::platform
