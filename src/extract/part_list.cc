#include "extract/part_list.h"

#include <algorithm>
#include <iterator>

#include "format/transfer_format.h"
#include "platform/name_set.h"
#include "platform/strings.h"

namespace kivra::extract {

ListedName::ListedName(std::string_view name) {
  name = name.substr(0, format::kPartNameMax);
  bytes_[0] = static_cast<char>(name.size());
  std::copy(name.begin(), name.end(), bytes_.data() + 1);
}

std::vector<std::string> PartList::Names() const {
  return {NAMES.begin(), NAMES.end()};
}

namespace {

// The latest names merged into the rest once they are this many.
constexpr std::size_t kLatestMost = 2048;

}  // namespace

std::ptrdiff_t CopiesByName::Find(const std::vector<std::uint32_t>& in,
                                  const ListedName& name) const {
  auto at = std::lower_bound(in.begin(), in.end(), name,
                             [this](std::uint32_t e, const ListedName& n) {
                               return entries_[e].name < n;
                             });
  return at != in.end() && entries_[*at].name == name ? at - in.begin() : -1;
}

void CopiesByName::Note(std::string_view upper, const Digest& cut) {
  ListedName name(upper);
  Entry* e = nullptr;
  for (const std::vector<std::uint32_t>* in : {&names_, &latest_}) {
    std::ptrdiff_t at = Find(*in, name);
    if (at >= 0) e = &entries_[(*in)[static_cast<std::size_t>(at)]];
  }
  if (!e) {
    auto entry = static_cast<std::uint32_t>(entries_.size());
    e = &entries_.emplace_back();
    e->name = name;
    latest_.insert(
        std::lower_bound(latest_.begin(), latest_.end(), name,
                         [this](std::uint32_t x, const ListedName& n) {
                           return entries_[x].name < n;
                         }),
        entry);
  }
  // The size of a message's part text is far below 4 GB: the message
  // buffer holds it whole.
  auto size = static_cast<std::uint32_t>(cut.size);
  if (e->count == 0 || e->hash != cut.hash || e->size != cut.size) {
    e->hash = cut.hash;
    e->size = size;
    e->count = 0;
  }
  ++e->count;
  if (latest_.size() >= kLatestMost) {
    std::vector<std::uint32_t> merged;
    merged.reserve(names_.size() + latest_.size());
    std::merge(names_.begin(), names_.end(), latest_.begin(), latest_.end(),
               std::back_inserter(merged),
               [this](std::uint32_t a, std::uint32_t b) {
                 return entries_[a].name < entries_[b].name;
               });
    names_ = std::move(merged);
    latest_.clear();
  }
}

std::uint32_t CopiesByName::Count(std::string_view upper) const {
  ListedName name(upper);
  for (const std::vector<std::uint32_t>* in : {&names_, &latest_}) {
    std::ptrdiff_t at = Find(*in, name);
    if (at >= 0) return entries_[(*in)[static_cast<std::size_t>(at)]].count;
  }
  return 0;
}

void ADD_NAME(PartList& list, std::string_view name) {
  list.NAMES.push_back(ListedName(name));
}

void RemoveRepeats(PartList& list) {
  // By their places in the list, the names in upper-case order, those
  // equal ignoring case by their places: 4 bytes a name, where a set of
  // the names in upper case took 64 and was the peak of a run.
  const NameList& names = list.NAMES;
  std::vector<std::uint32_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    int folded = platform::CompareFolded(names[a].view(), names[b].view());
    return folded != 0 ? folded < 0 : a < b;
  });
  std::vector<bool> repeat(order.size(), false);
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (platform::CompareFolded(names[order[k - 1]].view(),
                                names[order[k]].view()) == 0)
      repeat[order[k]] = true;
  }
  std::size_t at = 0;
  list.NAMES.RemoveIf([&](const ListedName&) { return repeat[at++]; });
}

}  // namespace kivra::extract
