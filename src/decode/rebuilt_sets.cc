/*
 * Holds the set added last whole, so that its caller can fill it in, and tries to shrink it to a
 * small record when the next one is added. A record points into shared stores: the name list, the
 * name blocks, one common prefix and the digests. At() puts a set together again from them. A set
 * that a record cannot express stays whole.
 */
#include <algorithm>
#include <optional>

#include "decode/rebuild.h"

namespace kivra::decode {

namespace {

// A block of names: the names of some thousands of sets.
constexpr std::size_t kNameBlock = 65536;

}  // namespace

void RebuiltSets::Reserve(std::size_t sets, bool reads) {
  records_.reserve(sets);
  if (reads) reads_.reserve(sets);
}

bool RebuiltSets::Whole(std::size_t i) const {
  return records_[i].parts == kKeptWhole;
}

// Only for a set still whole: in a compact record `at` is a place in the name list, not an index
// into whole_.
RebuiltSet& RebuiltSets::operator[](std::size_t i) {
  return whole_[records_[i].at];
}

int RebuiltSets::WholeOf(std::size_t i) const {
  return Whole(i) ? whole_[records_[i].at].whole : -1;
}

// The set before must be filled in by now, since this call may compact it and drop the object its
// reference names.
RebuiltSet& RebuiltSets::emplace_back() {
  if (!records_.empty() && Whole(records_.size() - 1)) {
    Record& last = records_.back();
    // The newest record, while whole, owns the last element of whole_, so pop_back shifts no other
    // index.
    if (Compact(whole_[last.at], &last)) whole_.pop_back();
  }
  Record r;
  r.parts = kKeptWhole;
  r.at = static_cast<std::uint32_t>(whole_.size());
  records_.push_back(r);
  return whole_.emplace_back();
}

std::string_view RebuiltSets::Name(std::uint32_t at, std::size_t size) const {
  return {names_[at / kNameBlock].get() + at % kNameBlock, size};
}

std::uint32_t RebuiltSets::AddNames(std::string_view name,
                                    std::string_view then) {
  std::size_t size = name.size() + then.size();
  // A pair of names is never split over two blocks; Plain() caps each at 255 bytes, so a new block
  // has room.
  if (names_.empty() || names_used_ + size > kNameBlock) {
    names_.emplace_back(new char[kNameBlock]);
    names_used_ = 0;
  }
  char* to = names_.back().get() + names_used_;
  // An empty view may have no data at all, which memcpy may not be given.
  std::copy(name.begin(), name.end(), to);
  std::copy(then.begin(), then.end(), to + name.size());
  // Block and offset in one value, which Name() splits again: offset 100 in the second block gives
  // 65536 + 100 = 65636.
  std::size_t at = (names_.size() - 1) * kNameBlock + names_used_;
  names_used_ += size;
  return static_cast<std::uint32_t>(at);
}

namespace {

// Whether `s` holds nothing beyond what a compact record keeps.
bool Plain(const RebuiltSet& s) {
  using SendingKind = Sending::Kind;
  bool plain = s.built && s.created && !s.removed && !s.mixed && s.whole < 0 &&
               s.whole_name.empty() && s.joined.empty() &&
               s.joined_bytes == 0 && s.after_stop.empty() &&
               s.why.kind == NotBuilt::Kind::kNone && s.why.part.empty() &&
               s.why.missing.empty() && s.why.parts_sent == 0;
  bool checked = s.sending.kind == SendingKind::kMatches;
  // At() takes the size of a matching sending from the set's bytes, so one whose size differs, as
  // volume totals can, stays whole.
  bool told =
      s.sending.why.empty() && ((s.sending.kind == SendingKind::kUnchecked &&
                                 s.sending.size == 0 && s.sending.crc == 0) ||
                                (checked && s.sending.size == s.bytes));
  return plain && told && !s.parts.empty() && s.read.size() == s.parts.size() &&
         s.OFNAME.size() <= 255 && s.sent_name.size() <= 255;
}

}  // namespace

std::optional<std::size_t> RebuiltSets::PlaceInList(const RebuiltSet& s) const {
  const extract::NameList& names = list_->NAMES;
  // The search needs a sorted list, and the parts must be neighbours in it: parts at 40, 41 and 42
  // give 40, from which At() counts up.
  auto first = std::lower_bound(names.begin(), names.end(),
                                extract::ListedName(s.parts.front()));
  auto at = first;
  for (const std::string& p : s.parts) {
    if (at == names.end() || at->view() != p) return std::nullopt;
    ++at;
  }
  return static_cast<std::size_t>(first - names.begin());
}

// Whether `s` can be told again from a compact record, and that record.
bool RebuiltSets::Compact(const RebuiltSet& s, Record* r) {
  // Plain() goes first because PlaceInList() needs at least one part. The value kKeptWhole in
  // `parts` marks a whole set, so a count must stay below it.
  if (!list_ || !Plain(s) || s.parts.size() >= kKeptWhole) return false;
  std::optional<std::size_t> first = PlaceInList(s);
  if (!first) return false;
  const bool checked = s.sending.kind == Sending::Kind::kMatches;
  std::string_view name = s.OFNAME;
  bool at_end = name.size() >= s.sent_name.size() &&
                name.substr(name.size() - s.sent_name.size()) == s.sent_name;
  // The directory of the rebuilt files, which begins every name.
  if (prefix_.empty() && at_end)
    prefix_ = name.substr(0, name.size() - s.sent_name.size());
  Record c;
  // Once found, the prefix stays, as earlier records rely on it: OUT/A.ZIP sent as A.ZIP gives
  // OUT/. A name that begins otherwise is stored in full.
  bool prefixed = !prefix_.empty() && name.substr(0, prefix_.size()) == prefix_;
  if (prefixed) name.remove_prefix(prefix_.size());
  c.bytes = s.bytes;
  c.at = static_cast<std::uint32_t>(*first);
  c.name = AddNames(name, at_end ? std::string_view() : s.sent_name);
  // Without /K every digest is the empty one, and none is kept.
  bool read = std::any_of(
      s.read.begin(), s.read.end(),
      [](const extract::Digest& d) { return d != extract::Digest{}; });
  if (read) {
    c.read = static_cast<std::uint32_t>(reads_.size());
    reads_.insert(reads_.end(), s.read.begin(), s.read.end());
  }
  c.crc = checked ? s.sending.crc : 0;
  c.parts = static_cast<std::uint8_t>(s.parts.size());
  c.flags = (s.chained ? kChained : 0) | (checked ? kChecked : 0) |
            (prefixed ? kPrefixed : 0) | (at_end ? kSentAtEnd : 0) |
            (read ? kRead : 0);
  c.name_size = static_cast<std::uint8_t>(name.size());
  c.sent_size = static_cast<std::uint8_t>(s.sent_name.size());
  *r = c;
  return true;
}

RebuiltSet RebuiltSets::At(std::size_t i) const {
  const Record& r = records_[i];
  if (r.parts == kKeptWhole) return whole_[r.at];
  RebuiltSet s;
  std::string_view stored = Name(r.name, r.name_size);
  s.OFNAME =
      (r.flags & kPrefixed ? prefix_ : std::string()) + std::string(stored);
  // The sent name is the tail of the full name, or lies right behind the stored name in its block.
  s.sent_name = r.flags & kSentAtEnd
                    ? s.OFNAME.substr(s.OFNAME.size() - r.sent_size)
                    : std::string(Name(r.name + r.name_size, r.sent_size));
  for (std::size_t k = 0; k < r.parts; ++k)
    s.parts.push_back(list_->NAMES[r.at + k]);
  if (r.flags & kRead) {
    s.read.assign(reads_.begin() + r.read, reads_.begin() + r.read + r.parts);
  } else {
    // Default digests, one for each part, keep `read` as long as `parts`.
    s.read.resize(r.parts);
  }
  s.built = true;
  s.bytes = r.bytes;
  s.chained = (r.flags & kChained) != 0;
  if (r.flags & kChecked) {
    s.sending.kind = Sending::Kind::kMatches;
    s.sending.size = r.bytes;
    s.sending.crc = r.crc;
  }
  return s;
}

RebuiltSets::operator std::vector<RebuiltSet>() const {
  std::vector<RebuiltSet> sets;
  sets.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) sets.push_back(At(i));
  return sets;
}

}  // namespace kivra::decode
