#include "decode/rebuild.h"

#include "extract/transfer_format.h"
#include "platform/strings.h"

namespace kivra::decode {

namespace {

constexpr std::string_view kTableBad = "\atable bad, skipping file ";
constexpr std::string_view kNameError =
    "\aerror reading output filename, skipping";
constexpr std::string_view kCreateError =
    "\aerror creating output file, skipping";
constexpr std::string_view kWriteError =
    "\aerror writing output file, skipping";
constexpr std::string_view kSequenceError = "file sequence error in ";
constexpr std::string_view kIncomplete = "\aincomplete file ";

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

enum class Header { kGood, kBad, kCreateFailed };

// From the header line's name on: the name, the free-name search, the
// output file and "Building: ".
Header OpenOutput(platform::Host& host, const run::Switches& sw,
                  const run::Setup& setup, std::string_view header,
                  SetState& set) {
  std::string name(header.substr(extract::kFirstHeader.size(), kOutputNameMax));
  name = std::string(platform::JustName(name));
  // A name from outside may not plant hidden files or control bytes.
  if (name.empty() || platform::IsUnsafeName(name)) {
    host.Write(kNameError);
    return Header::kBad;
  }
  if (sw.USEFD) name = (setup.FILES_DIR + name).substr(0, kOutputNameMax);
  if (host.Exists(name)) {
    bool free = false;
    for (char digit = '0'; digit <= '9' && !free; ++digit) {
      name.back() = digit;
      free = !host.Exists(name);
    }
    if (!free) {
      host.Write(kNameError);
      return Header::kBad;
    }
  }
  set.OFNAME = name;
  platform::File file = host.CreateNew(name);
  host.Write("Building: ");
  host.WriteName(name);
  host.Write("\n");
  if (file == platform::kNoFile) {
    host.Write(kCreateError);
    return Header::kCreateFailed;
  }
  set.OUTF.Open(file);
  return Header::kGood;
}

enum class Later { kGood, kBad, kNewSet };

Later GETPART(platform::Host& host, TextFile& part, char pt,
              std::string* line) {
  bool read = part.ReadLine(kHeaderLineMax, line);
  if (read && StartsWith(*line, extract::kLaterHeader) && line->size() > 11 &&
      (*line)[11] == pt) {
    return Later::kGood;
  }
  host.Write(kSequenceError);
  return read && StartsWith(*line, extract::kFirstHeader) ? Later::kNewSet
                                                          : Later::kBad;
}

}  // namespace

bool GETTABLE(platform::Host& host, TextFile& part) {
  std::string l1, l2, l3;
  bool read = part.ReadLine(kHeaderLineMax, &l1);
  read = part.ReadLine(kHeaderLineMax, &l2) && read;
  read = part.ReadLine(kHeaderLineMax, &l3) && read;
  if (read && l1 == extract::kTableWord && l2 == extract::kTableLine2 &&
      l3 == extract::kTableLine3) {
    return true;
  }
  host.Write(kTableBad);
  return false;
}

bool GETOUTFILE(platform::Host& host, const run::Switches& sw,
                const run::Setup& setup, TextFile& part, SetState& set) {
  std::string line;
  if (!part.ReadLine(kHeaderLineMax, &line) ||
      !StartsWith(line, extract::kFirstHeader)) {
    host.Write(kNameError);
    return false;
  }
  return OpenOutput(host, sw, setup, line, set) == Header::kGood;
}

void DECODE(platform::Host& host, const run::Switches& sw,
            const run::Setup& setup, run::Buffers& buffers,
            const extract::PartList& list) {
  host.Write("\n");
  SetState set(host);
  TextFile part(host, buffers.BUF.get(), buffers.BSIZE);
  auto abandon = [&] {
    set.OUTF.Close();
    set.PART = kNoSet;
  };
  for (const std::string& name : list.NAMES) {
    ++set.PART;
    part.Open(name);  // a file that won't open fails the table check
    bool good = GETTABLE(host, part);
    if (good && set.PART == 'a') {
      good = GETOUTFILE(host, sw, setup, part, set);
    } else if (good) {
      std::string line;
      Later later = GETPART(host, part, set.PART, &line);
      good = later == Later::kGood;
      if (later == Later::kNewSet) {
        // A first part where the set expected its next one: that set is
        // lost, but this one need not be.
        host.WriteName(name);
        host.Write("\n");
        abandon();
        set.PART = 'a';
        good = OpenOutput(host, sw, setup, line, set) == Header::kGood;
      }
    }
    if (!good) {
      host.WriteName(name);
      host.Write("\n");
      abandon();
      part.Close();
      continue;
    }
    bool ENDALL = false;
    if (DODECODE(host, part, set.OUTF, &ENDALL) == DecodeResult::kWriteFailed) {
      host.Write(kWriteError);
      host.WriteName(name);
      host.Write("\n");
      abandon();
    } else if (ENDALL) {
      if (!set.OUTF.Close()) {
        host.Write(kWriteError);
        host.WriteName(name);
        host.Write("\n");
      }
      set.PART = kNoSet;
    }
    part.Close();
  }
  if (set.PART != kNoSet) {
    set.OUTF.Close();
    host.Write(kIncomplete);
    host.WriteName(set.OFNAME);
    host.Write("\n");
  }
}

}  // namespace kivra::decode
