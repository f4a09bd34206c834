/*
 * Checks a set from the cheapest question to the last: whether its parts carry lines, whether
 * these belong to one sending, whether each part fits its line, and whether the whole adds up. The
 * first fault ends the check.
 */
#include "decode/sending_check.h"

namespace kivra::decode {

namespace {

Sending Damaged(std::string why, const format::PartLine& said) {
  Sending s{Sending::Kind::kDamaged, std::move(why), said.size, said.crc};
  if (said.volume) {
    s.size = said.volume->total_size;
    s.crc = said.volume->total_crc;
  }
  return s;
}

// The first line the set has; null when it has none.
const format::PartLine* FirstLine(const std::vector<CheckedPart>& parts) {
  for (const CheckedPart& p : parts) {
    if (p.line) return p.line;
  }
  return nullptr;
}

}  // namespace

Sending CheckSending(const std::vector<CheckedPart>& parts) {
  const format::PartLine* first = FirstLine(parts);
  if (!first) return {};
  // Some lines missing, or two IDs: which bytes are whose cannot be told.
  for (const CheckedPart& p : parts) {
    // This must precede the loop below, which dereferences every line.
    if (!p.line) return Damaged("a KIVRA-PART line is missing", *first);
    if (p.line->id != first->id) return Damaged("two sendings", *first);
  }
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const format::PartLine& said = *parts[k].line;
    const PartSum& sum = parts[k].sum;
    // A part lost from the set shows here too: two parts whose lines say three fail at the first
    // one.
    if (said.part != k + 1 || said.parts != parts.size() ||
        said.part_crc != sum.crc || said.size != first->size ||
        said.crc != first->crc || !(said.volume == first->volume)) {
      return Damaged("part " + parts[k].name, *first);
    }
    // Joins the checksum so far with the part's by length alone, so no bytes are read again.
    crc = format::Crc32Combine(crc, sum.crc, sum.size);
    size += sum.size;
  }
  if (size != first->size) return Damaged("its size", *first);
  if (crc != first->crc) return Damaged("its checksum", *first);
  Sending s = Damaged("", *first);
  s.kind = Sending::Kind::kMatches;
  return s;
}

}  // namespace kivra::decode
