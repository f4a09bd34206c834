/*
 * Keeps the names of a directory ready for lookups that ignore case. The bytes of the names go
 * into blocks that stay where they are, and two index vectors, names_ and latest_, hold positions
 * in those blocks, with the top bit as the mark of a removed name. The set is filled by
 * AddUnsorted and then put in order once by Sorted; after that Insert and Erase keep both vectors
 * in order, and lookups bisect both.
 */
#include "platform/name_set.h"

#include <algorithm>

#include "platform/strings.h"

namespace kivra::platform {

namespace {

// A block holds names of at most 255 bytes each, with a byte for the size.
constexpr std::size_t kBlock = 65536;
// The latest names merged into the rest once they are this many.
constexpr std::size_t kLatestMost = 2048;

// The order of the set: upper-case form first, then bytes.
bool FoldedLess(std::string_view a, std::string_view b) {
  // "A.MSG" and "a.msg" have the same folded form, so their bytes decide and "A.MSG" comes first.
  // The tie-break also brings exact duplicates together, which std::unique in Sorted needs.
  int folded = CompareFolded(a, b);
  return folded != 0 ? folded < 0 : a < b;
}

}  // namespace

int CompareFolded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(ToUpper(a[i]));
    unsigned char y = static_cast<unsigned char>(ToUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // Where one name begins the other, the shorter is less: "ab" and "ABC" agree on two characters,
  // then 2 < 3 gives -1.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string_view NameSet::At(std::uint32_t entry) const {
  entry &= ~kGone;
  // Entry 65546 is block 1, offset 10. The size byte is read as unsigned, since a size above 127
  // may be negative as a char.
  const char* at = blocks_[entry / kBlock].get() + entry % kBlock;
  return {at + 1, static_cast<unsigned char>(at[0])};
}

std::uint32_t NameSet::Store(std::string_view name) {
  name = name.substr(0, 255);
  // A name is not split over two blocks: with used_ at 65530, a name of 5 bytes still fits, and
  // one of 6 begins a new block.
  if (blocks_.empty() || used_ + 1 + name.size() > kBlock) {
    blocks_.emplace_back(new char[kBlock]);
    used_ = 0;
  }
  char* to = blocks_.back().get() + used_;
  to[0] = static_cast<char>(name.size());
  std::copy(name.begin(), name.end(), to + 1);
  auto entry =
      static_cast<std::uint32_t>((blocks_.size() - 1) * kBlock + used_);
  used_ += 1 + name.size();
  return entry;
}

bool NameSet::Less(std::uint32_t a, std::uint32_t b) const {
  return FoldedLess(At(a), At(b));
}

void NameSet::AddUnsorted(std::string_view name) {
  names_.push_back(Store(name));
}

void NameSet::Sorted() {
  std::sort(names_.begin(), names_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return Less(a, b); });
  // A directory lists a name once; what a host lists twice is one name.
  names_.erase(std::unique(names_.begin(), names_.end(),
                           [this](std::uint32_t a, std::uint32_t b) {
                             return At(a) == At(b);
                           }),
               names_.end());
}

std::vector<std::uint32_t>::const_iterator NameSet::Find(
    const std::vector<std::uint32_t>& index, std::string_view name) const {
  auto at = std::lower_bound(index.begin(), index.end(), name,
                             [this](std::uint32_t e, std::string_view n) {
                               return FoldedLess(At(e), n);
                             });
  return at != index.end() && At(*at) == name ? at : index.end();
}

const std::uint32_t* NameSet::Folded(const std::vector<std::uint32_t>& index,
                                     std::string_view name) const {
  // The index is ordered by folded form before bytes, so bisecting by the folded form alone lands
  // on the first spelling; the loop then steps over spellings marked gone.
  auto at = std::lower_bound(index.begin(), index.end(), name,
                             [this](std::uint32_t e, std::string_view n) {
                               return CompareFolded(At(e), n) < 0;
                             });
  for (; at != index.end() && CompareFolded(At(*at), name) == 0; ++at) {
    if (!(*at & kGone)) return &*at;
  }
  return nullptr;
}

void NameSet::Insert(std::string_view name) {
  for (std::vector<std::uint32_t>* index : {&names_, &latest_}) {
    auto at = Find(*index, name);
    if (at == index->end()) continue;
    (*index)[static_cast<std::size_t>(at - index->begin())] &= ~kGone;
    return;
  }
  std::uint32_t entry = Store(name);
  latest_.insert(std::upper_bound(latest_.begin(), latest_.end(), entry,
                                  [this](std::uint32_t a, std::uint32_t b) {
                                    return Less(a, b);
                                  }),
                 entry);
  if (latest_.size() >= kLatestMost) Merge();
}

// The marks travel with the entries, and Less masks them off, so a removed name keeps its place in
// the order and Insert can still find it.
void NameSet::Merge() {
  std::vector<std::uint32_t> merged;
  merged.reserve(names_.size() + latest_.size());
  std::merge(names_.begin(), names_.end(), latest_.begin(), latest_.end(),
             std::back_inserter(merged),
             [this](std::uint32_t a, std::uint32_t b) { return Less(a, b); });
  names_ = std::move(merged);
  latest_.clear();
}

void NameSet::Erase(std::string_view name) {
  for (std::vector<std::uint32_t>* index : {&names_, &latest_}) {
    auto at = Find(*index, name);
    if (at != index->end())
      (*index)[static_cast<std::size_t>(at - index->begin())] |= kGone;
  }
}

bool NameSet::Contains(std::string_view name) const {
  for (const std::vector<std::uint32_t>* index : {&names_, &latest_}) {
    auto at = Find(*index, name);
    if (at != index->end() && !(*at & kGone)) return true;
  }
  return false;
}

std::string NameSet::FirstFolded(std::string_view name) const {
  const std::uint32_t* a = Folded(names_, name);
  const std::uint32_t* b = Folded(latest_, name);
  if (!a && !b) return {};
  // The two lists may hold different spellings of one name, so the lesser of their first live ones
  // is the answer.
  if (!a || (b && Less(*b, *a))) return std::string(At(*b));
  return std::string(At(*a));
}

}  // namespace kivra::platform
