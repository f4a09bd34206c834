#include "platform/message_order.h"

#include <algorithm>

#include "platform/strings.h"

namespace kivra::platform {

namespace {

// The sort key of a name: an all-digit stem by its number without leading
// zeros (a shorter number is a smaller one).
struct OrderKey {
  bool digits;
  std::string number;  // a copy: the names move while they are sorted
};

OrderKey KeyOf(std::string_view name, std::size_t suffix_size) {
  std::string_view stem = name.substr(0, name.size() - suffix_size);
  bool digits =
      !stem.empty() && std::all_of(stem.begin(), stem.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return {false, {}};
  std::size_t z = stem.find_first_not_of('0');
  return {true, z == std::string_view::npos ? std::string()
                                            : std::string(stem.substr(z))};
}

}  // namespace

bool IsSearchedName(std::string_view name, std::string_view suffix) {
  return !name.empty() && name.front() != '.' && name.size() > suffix.size() &&
         EqualsIgnoreCase(name.substr(name.size() - suffix.size()), suffix);
}

void SortMessageNames(std::vector<std::string>* names,
                      std::size_t suffix_size) {
  // The keys are made once: a comparison would make them again each time.
  std::vector<std::pair<OrderKey, std::string>> keyed;
  keyed.reserve(names->size());
  for (std::string& n : *names) keyed.emplace_back(OrderKey{}, std::move(n));
  for (auto& [key, name] : keyed) key = KeyOf(name, suffix_size);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const OrderKey &ka = a.first, &kb = b.first;
    if (ka.digits != kb.digits) return ka.digits;
    if (ka.digits) {
      if (ka.number.size() != kb.number.size())
        return ka.number.size() < kb.number.size();
      if (ka.number != kb.number) return ka.number < kb.number;
    }
    return a.second < b.second;
  });
  names->clear();
  for (auto& k : keyed) names->push_back(std::move(k.second));
}

}  // namespace kivra::platform
