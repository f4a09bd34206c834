#include "platform/message_order.h"

#include <algorithm>
#include <limits>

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

// Whether the name a with key ka comes before b with key kb.
bool Before(std::string_view a, const OrderKey& ka, std::string_view b,
            const OrderKey& kb) {
  if (ka.digits != kb.digits) return ka.digits;
  if (ka.digits) {
    if (ka.length != kb.length) return ka.length < kb.length;
    int c =
        a.substr(ka.start, ka.length).compare(b.substr(kb.start, kb.length));
    if (c != 0) return c < 0;
  }
  return a < b;
}

}  // namespace

std::optional<std::uint64_t> MessageNumber(std::string_view name,
                                           std::size_t suffix_size) {
  if (name.size() <= suffix_size) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - suffix_size);
  if (stem.size() > 19) return std::nullopt;
  return DecimalOf(stem);
}

bool IsSearchedName(std::string_view name, std::string_view suffix) {
  return !name.empty() && name.front() != '.' && name.size() > suffix.size() &&
         EndsWithIgnoreCase(name, suffix);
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
    return Before(n[a.second], a.first, n[b.second], b.first);
  });
  std::vector<std::string> sorted;
  sorted.reserve(n.size());
  for (const auto& k : keyed) sorted.push_back(std::move((*names)[k.second]));
  names->swap(sorted);
}

void MessageNames::Add(std::string_view name) {
  std::string_view stem = name.substr(0, name.size() - suffix_size_);
  bool compact = suffix_size_ <= 4 && !stem.empty() && stem.size() <= 10 &&
                 (stem[0] != '0' || stem.size() == 1);
  std::uint64_t number = 0;
  for (std::size_t i = 0; compact && i < stem.size(); ++i) {
    compact = stem[i] >= '0' && stem[i] <= '9';
    number = number * 10 + static_cast<unsigned>(stem[i] - '0');
  }
  if (!compact || number > std::numeric_limits<std::uint32_t>::max()) {
    others_.emplace_back(name);
    return;
  }
  std::uint32_t suffix = 0;
  for (char c : name.substr(stem.size())) {
    suffix = suffix << 8 | static_cast<unsigned char>(c);
  }
  numbered_.push_back({static_cast<std::uint32_t>(number), suffix});
}

std::string MessageNames::NameOf(const Numbered& n) const {
  std::string name = std::to_string(n.number);
  for (std::size_t i = suffix_size_; i-- > 0;) {
    name += static_cast<char>(n.suffix >> (8 * i) & 0xFF);
  }
  return name;
}

std::vector<FoundFile> MessageNames::TakeInOrder() {
  // Equal numbers have equal stems here, so the suffix decides as the
  // bytes of the whole name would.
  std::sort(numbered_.begin(), numbered_.end(),
            [](const Numbered& a, const Numbered& b) {
              return a.number != b.number ? a.number < b.number
                                          : a.suffix < b.suffix;
            });
  SortMessageNames(&others_, suffix_size_);
  // The other names that are numbers too (with leading zeros, or too
  // large) come first among them, and go in among the kept numbers.
  std::size_t digits = 0;
  while (digits < others_.size() &&
         KeyOf(others_[digits], suffix_size_).digits) {
    ++digits;
  }
  auto before = [&](const std::string& text, const Numbered& n) {
    std::string name = NameOf(n);
    return Before(text, KeyOf(text, suffix_size_), name,
                  KeyOf(name, suffix_size_));
  };
  std::vector<FoundFile> found;
  found.reserve(numbered_.size() + others_.size());
  std::size_t d = 0;
  for (const Numbered& n : numbered_) {
    while (d < digits && before(others_[d], n)) {
      found.push_back({std::move(others_[d++])});
    }
    found.push_back({NameOf(n)});
  }
  for (; d < others_.size(); ++d) found.push_back({std::move(others_[d])});
  numbered_ = {};
  others_ = {};
  return found;
}

}  // namespace kivra::platform
