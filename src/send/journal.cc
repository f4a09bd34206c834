/*
 * Writes a list of staged messages as text and reads such text back, whole or not at all.
 * FormatJournal and ParseJournal share one line order: the version line, the first set's name, the
 * "msg" lines with a "name" line before each later set, then "end" and the count. A later set is
 * kept only as its name and the index of its first message, so the order of lines alone ties a
 * message to its set. NamedTemporaries is the lenient reader, for text that ParseJournal may
 * refuse.
 */
#include "send/journal.h"

#include <cstdint>

#include "common/own_names.h"
#include "format/transfer_format.h"
#include "platform/strings.h"
#include "send/encoder.h"

namespace kivra::send {

namespace {

// A list of one set starts as every version writes it, so that an older
// kivra-send still reads it; a list with later sets says so, and an older
// version refuses it as a whole rather than at its first later name.
constexpr std::string_view kFirstLine = "kivra-send staged messages 2";
constexpr std::string_view kSetsFirstLine = "kivra-send staged messages 3";
constexpr std::size_t kTempMax = 64;

// Text with and without its last line end gives the same lines, so ParseJournal looks at the last
// byte itself.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);  // no line end: cut short
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The next word of `*line`, up to a blank.
std::string_view Word(std::string_view* line) {
  std::size_t end = line->find(' ');
  std::string_view word = line->substr(0, end);
  // The last word leaves the line empty, which is how ParseMessage knows that no field follows.
  line->remove_prefix(end == std::string_view::npos ? line->size() : end + 1);
  return word;
}

template <typename T>
bool Number(std::string_view word, T* value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits.
  if (word.size() > 20) return false;
  std::optional<std::uint64_t> v = platform::DecimalOf(word);
  if (!v) return false;
  *value = static_cast<T>(*v);
  return true;
}

bool IsTemporary(std::string_view name) {
  return name.size() <= kTempMax && common::IsTemporaryName(name);
}

bool IsPartName(std::string_view part) {
  return NameProblem(part).empty() && part.find(' ') == std::string_view::npos;
}

std::optional<StagedMessage> ParseMessage(std::string_view line) {
  StagedMessage m;
  if (Word(&line) != "msg") return std::nullopt;
  m.temp = std::string(Word(&line));
  m.part = std::string(Word(&line));
  if (!IsTemporary(m.temp) || !IsPartName(m.part)) return std::nullopt;
  // Each Word call takes the next field, so these tests must stay in the order FormatJournal
  // writes.
  if (!Number(Word(&line), &m.id.dev) || !Number(Word(&line), &m.id.ino) ||
      !Number(Word(&line), &m.id.size) ||
      !Number(Word(&line), &m.id.mtime_ns) || !Number(Word(&line), &m.hash) ||
      !line.empty()) {
    return std::nullopt;
  }
  return m;
}

// Adds a line of a list's body to `*j`: a staged message, or the name of a
// later set, which follows a message of the set before it. False for
// anything else.
bool AddLine(std::string_view line, Journal* j) {
  std::string_view rest = line;
  if (Word(&rest) == "name") {
    // The rest of the line is the name, blanks included. A later set is refused while the set
    // before it has no message; the + 1 counts the first set, which is not in `later`.
    if (j->messages.empty() || !NameProblem(rest).empty() ||
        (!j->later.empty() && j->later.back().first == j->messages.size()) ||
        j->later.size() + 1 == kMaxListedSets) {
      return false;
    }
    j->later.push_back({std::string(rest), j->messages.size()});
    return true;
  }
  std::optional<StagedMessage> m = ParseMessage(line);
  if (m) j->messages.push_back(std::move(*m));
  return m.has_value();
}

// Whether each set of `j` has from one to kMaxParts messages.
bool SetsFit(const Journal& j) {
  // With 5 messages and one later set from index 3, the sets are 0 to 2 and 3 to 4. A list without
  // messages fails at once, as its first set is empty.
  std::size_t first = 0;
  for (std::size_t k = 0; k <= j.later.size(); ++k) {
    const std::size_t end =
        k < j.later.size() ? j.later[k].first : j.messages.size();
    if (end == first || end - first > format::kMaxParts) return false;
    first = end;
  }
  return true;
}

}  // namespace

std::string FormatJournal(const Journal& j) {
  std::string text =
      std::string(j.later.empty() ? kFirstLine : kSetsFirstLine) + "\nname " +
      j.name + "\n";
  std::size_t set = 0;
  for (std::size_t i = 0; i < j.messages.size(); ++i) {
    const StagedMessage& m = j.messages[i];
    // The name goes out just before the message it starts at, where AddLine will record the same
    // index.
    for (; set < j.later.size() && j.later[set].first == i; ++set) {
      text += "name " + j.later[set].name + "\n";
    }
    text += "msg " + m.temp + " " + m.part + " " + std::to_string(m.id.dev) +
            " " + std::to_string(m.id.ino) + " " + std::to_string(m.id.size) +
            " " + std::to_string(m.id.mtime_ns) + " " + std::to_string(m.hash) +
            "\n";
  }
  text += "end " + std::to_string(j.messages.size()) + "\n";
  return text;
}

std::optional<Journal> ParseJournal(std::string_view text, std::string* why) {
  std::vector<std::string_view> lines = Lines(text);
  Journal j;
  // Taken off before the other checks, which expect the "end" line last. Lines drops the line end,
  // so it is put back to compare.
  if (!lines.empty() && std::string(lines.back()) + "\n" == kTakeBackLine) {
    j.taking_back = true;
    lines.pop_back();
  }
  // The least list has four lines: version, name, one message and "end".
  if (text.empty() || text.back() != '\n' || lines.size() < 4 ||
      (lines[0] != kFirstLine && lines[0] != kSetsFirstLine)) {
    *why = "it is not a list of staged messages";
    return std::nullopt;
  }
  std::string_view name = lines[1];
  if (Word(&name) != "name" || !NameProblem(name).empty()) {
    *why = "it names no file that can be sent";
    return std::nullopt;
  }
  j.name = std::string(name);
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    if (!AddLine(lines[i], &j)) {
      *why = "line " + std::to_string(i + 1) + " is no staged message";
      return std::nullopt;
    }
  }
  std::string_view last = lines.back();
  std::size_t count = 0;
  if (Word(&last) != "end" || !Number(last, &count) ||
      count != j.messages.size() || !SetsFit(j)) {
    *why = "its last line does not count its messages";
    return std::nullopt;
  }
  return j;
}

std::vector<std::string> SetNames(const Journal& j) {
  std::vector<std::string> names = {j.name};
  for (const LaterSet& set : j.later) names.push_back(set.name);
  return names;
}

// Starts ascend, so the last set starting at or before `i` wins: with later sets from 3 and 5,
// message 4 is in the first of them and message 2 in j.name. The reference points into `j`.
const std::string& SetOf(const Journal& j, std::size_t i) {
  const std::string* name = &j.name;
  for (const LaterSet& set : j.later) {
    if (set.first <= i) name = &set.name;
  }
  return *name;
}

// The names come back as written, without the IsTemporary check, and one from a line cut short may
// be incomplete.
std::vector<std::string> NamedTemporaries(std::string_view text) {
  std::vector<std::string> names;
  for (std::string_view line : Lines(text)) {
    if (Word(&line) != "msg") continue;
    std::string_view temp = Word(&line);
    if (!temp.empty()) names.emplace_back(temp);
  }
  return names;
}

}  // namespace kivra::send
