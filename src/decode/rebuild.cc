#include "decode/rebuild.h"

#include <map>

#include "decode/line_decoder.h"
#include "extract/deletion_ledger.h"
#include "extract/places.h"
#include "format/msg_header.h"
#include "format/transfer_format.h"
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
constexpr std::string_view kNotBuilt = "Not built: ";
constexpr std::string_view kJoined = "Joined: ";

enum class Header { kGood, kBad, kCreateFailed };
enum class Later { kGood, kBad, kNewSet };

// One pass of set rebuilding, with what it owns.
class Pass {
 public:
  Pass(platform::Host& host, const common::Switches& sw,
       const common::Setup& setup, const extract::PartList& list,
       common::Outcome* outcome)
      : host_(host),
        sw_(sw),
        setup_(setup),
        origins_(list.origins),
        lines_of_(list.lines),
        here_(list.copies),
        places_(extract::LocatePlaces(host, setup)),
        outcome_(outcome),
        set_(host),
        sets_(&list) {}

  void Part(TextFile& part, const std::string& name);
  /// The set still open when the pass ends, or is broken off.
  void Finish();
  /// With /K, "Not built: " for each set whose file was removed.
  void ReportNotBuilt();
  /// The set in hand ends without its "end" line, for the reason given.
  void Abandon(NotBuilt why);
  /// A part file that went into no set: after a write error, the set that
  /// stopped takes the parts that follow it.
  void Unused(const std::string& name);
  RebuiltSets& sets() { return sets_; }
  /// After the pass: each file sent as volumes is published whole when
  /// every volume of it was rebuilt and checked, and otherwise removed.
  void Join();
  /// The wholes' temporaries are removed: the run was broken off.
  void DiscardWholes();

 private:
  std::optional<std::string> OutputName(const std::string& sent, bool volume);
  Header OpenOutput(std::string_view header);
  Later GETPART(TextFile& part, std::string* line);
  bool GETOUTFILE(TextFile& part);
  void StopAtWriteError(char next);
  std::string NextPart(char letter) const;
  NotBuilt Broken(NotBuilt::Kind kind, const std::string& name) const;
  void EndLineWithName(const std::string& name);
  void Complete(const std::string& name);
  void CannotWrite();
  void CannotRead(const TextFile& part, const std::string& name);
  void Joins(const std::string& name);
  bool Headers(TextFile& part, const std::string& name);
  void Data(TextFile& part, const std::string& name,
            const extract::Hasher& held);
  DecodeResult DecodeInto(TextFile& part, const std::string& name,
                          RebuiltSet* in);
  void GoOn(DecodeResult result, const std::string& name);
  bool OneFileAsSent(const RebuiltSet& s) const;
  const format::PartLine* LineOf(const std::string& name) const;
  decode::Sending Check(const RebuiltSet& s) const;
  void NameMissing(NotBuilt* why) const;
  void Tell(const std::string& line);
  bool PlaceVolume(const format::PartLine& line);
  void VolumeEnds(const format::PartLine& line);
  bool PublishWhole(std::size_t w);
  struct Whole;
  bool WholeIsHere(const Whole& w);
  void LetGo(Whole& w);
  void VolumesNotHad();

  platform::Host& host_;
  const common::Switches& sw_;
  const common::Setup& setup_;
  const extract::PartOrigins& origins_;
  const std::map<std::string, format::PartLine>& lines_of_;
  const extract::CopiesByName& here_;
  extract::Places places_;
  common::Outcome* outcome_;
  // How full data lines are decoded: the processor is asked once a pass.
  FullLines lines_ = FastestFullLines();
  SetState set_;
  RebuiltSets sets_;
  // A file sent as volumes: one temporary for the whole, each volume
  // decoded into its place in it.
  struct Whole {
    format::PartLineVolume said;
    std::string name;  // FILES_DIR and the name its lines give
    std::optional<platform::Pending> file;
    std::vector<int> sets;   // by volume number from 0; -1 while not here
    std::vector<char> good;  // rebuilt and checked
    std::vector<std::string> missing;  // the volumes not had, by number
  };
  std::vector<Whole> wholes_;
  std::map<std::uint64_t, std::size_t> whole_of_;  // by ID
  std::string part_in_hand_;                       // the part file being read
  // How the last part of the set in hand ended: with "include" and the
  // name that followed it, or not.
  bool included_ = false;
  std::string went_on_with_;
  // The set that stopped at a write error, while the part files that
  // follow are the ones it would have gone on with, and the letter of the
  // next of them; -1 when there is none.
  int stopped_ = -1;
  char stopped_next_ = kNoSet;
};

NotBuilt Why(NotBuilt::Kind kind, const std::string& part = {}) {
  NotBuilt why;
  why.kind = kind;
  why.part = part;
  return why;
}

// The part file an "include" line names: the text after the word, trimmed,
// without any path, and cut as a part name is.
std::string IncludedName(std::string_view line) {
  std::string rest = platform::Trim(line.substr(format::kIncludeWord.size()));
  return std::string(platform::JustName(rest)).substr(0, format::kPartNameMax);
}

void Pass::CannotRead(const TextFile& part, const std::string& name) {
  host_.Diag("cannot read part file " + host_.HostPath(name) + ": " +
             part.failure());
  outcome_->host_failed = true;
}

// A later part joins the set in hand: it must be the one the part before
// named.
void Pass::Joins(const std::string& name) {
  RebuiltSet& s = sets_.back();
  if (!included_ ||
      (!went_on_with_.empty() &&
       platform::STUPCASE(went_on_with_) != platform::STUPCASE(name))) {
    s.chained = false;
  }
}

bool Pass::OneFileAsSent(const RebuiltSet& s) const {
  return extract::OneFileAsSent(
      s.parts, s.read, s.chained, origins_,
      s.sending.kind != decode::Sending::Kind::kUnchecked);
}

const format::PartLine* Pass::LineOf(const std::string& name) const {
  auto it = lines_of_.find(platform::STUPCASE(name));
  return it == lines_of_.end() ? nullptr : &it->second;
}

decode::Sending Pass::Check(const RebuiltSet& s) const {
  std::vector<decode::CheckedPart> parts;
  for (std::size_t i = 0; i < s.parts.size(); ++i)
    parts.push_back({s.parts[i], s.lines[i], s.sums[i]});
  return decode::CheckSending(parts);
}

// A set whose KIVRA-PART lines say how many parts it has, ended by a part
// that has not come, is waiting for every one of them not here.
void Pass::NameMissing(NotBuilt* why) const {
  using Kind = NotBuilt::Kind;
  const RebuiltSet& s = sets_.back();
  if (why->kind != Kind::kWaiting && why->kind != Kind::kSequence) return;
  const format::PartLine* said = nullptr;
  for (const format::PartLine* l : s.lines) said = said ? said : l;
  if (!said || s.parts.empty()) return;
  std::vector<std::string> missing;
  for (unsigned k = 0; k < said->parts; ++k) {
    std::string part = WithLetter(
        s.parts.front(), static_cast<char>(format::kFirstPartLetter + k));
    if (!here_.count(platform::STUPCASE(part))) missing.push_back(part);
  }
  if (missing.empty()) return;
  why->kind = Kind::kWaiting;
  why->part = missing.front();
  why->missing = std::move(missing);
  why->parts_sent = said->parts;
}

// The set in hand is a volume of a file sent as volumes: it goes into its
// place in the whole's temporary, made at its first volume. False when it
// cannot (its name or place unsound, or a volume of that number here
// already): it is then decoded into a temporary of its own, which is never
// published.
bool Pass::PlaceVolume(const format::PartLine& line) {
  const format::PartLineVolume& v = *line.volume;
  auto [at, fresh] = whole_of_.emplace(line.id, wholes_.size());
  if (fresh) {
    Whole w;
    w.said = v;
    w.name = (setup_.FILES_DIR + v.name).substr(0, kOutputNameMax);
    w.sets.assign(v.count, -1);
    w.good.assign(v.count, 0);
    bool sound = platform::JustName(v.name) == v.name &&
                 !platform::IsUnsafeName(v.name) &&
                 !(places_.inbound_is_netmail && format::IsMessageName(v.name));
    platform::HostError error;
    if (sound) w.file = host_.CreateTemporary(w.name, &error);
    if (sound && !w.file) {
      outcome_->HostFailed(host_, "cannot write " + host_.HostPath(w.name),
                           error);
    }
    wholes_.push_back(std::move(w));
  }
  Whole& w = wholes_[at->second];
  RebuiltSet& s = sets_.back();
  s.whole = static_cast<int>(at->second);
  s.whole_name = w.name;
  bool same = v.count == w.said.count && v.total_size == w.said.total_size &&
              v.total_crc == w.said.total_crc && v.name == w.said.name;
  if (!same || !w.file) return false;
  // Every volume but the last has the same size, the last what is left.
  std::uint64_t total = v.total_size;
  if (line.size > total) return false;
  std::uint64_t offset = total - line.size;
  if (v.number < v.count) {
    if (line.size == 0 || v.number - 1 > (total - line.size) / line.size)
      return false;
    offset = (v.number - 1) * line.size;
  }
  int& mine = w.sets[v.number - 1];
  if (mine >= 0) return false;
  mine = static_cast<int>(sets_.size()) - 1;
  set_.OUTF.Place(w.file->file, offset);
  return true;
}

// A volume reached its "end" line: its bytes stay in their place, and the
// whole is published after the pass once every volume is had.
void Pass::VolumeEnds(const format::PartLine& line) {
  RebuiltSet& done = sets_.back();
  Whole& w = wholes_[static_cast<std::size_t>(done.whole)];
  bool placed = set_.OUTF.placed();
  if (done.sending.kind == decode::Sending::Kind::kDamaged) {
    Tell(set_.OFNAME + " does not match what was sent: " + done.sending.why);
    done.why = Why(NotBuilt::Kind::kDamaged, done.sending.why);
    Abandon(done.why);
    return;
  }
  if (!placed) {
    set_.OUTF.Abandon(false);
    set_.PART = kNoSet;
    return;
  }
  set_.PART = kNoSet;
  if (!set_.OUTF.Complete(false, false)) {
    done.why = Why(NotBuilt::Kind::kWriteError);
    CannotWrite();
    host_.Write(kWriteError);
    EndLineWithName(part_in_hand_);
    return;
  }
  w.good[line.volume->number - 1] = 1;
}

bool Pass::PublishWhole(std::size_t index) {
  Whole& w = wholes_[index];
  platform::HostError error;
  bool ok = !sw_.ERASEIT || host_.Sync(w.file->file, &error);
  std::optional<std::string> name = FreeName(host_, w.name);
  if (ok && !name) {
    error.text = "no free name for it";
    ok = false;
  }
  // Named while still open and locked, as every rebuilt file is: a
  // temporary whose lock can be taken is stale.
  bool published = ok && host_.Publish(*w.file, *name, &error);
  ok = host_.Close(w.file->file, ok ? &error : nullptr) && published;
  w.file->file = platform::kNoFile;
  if (published && !ok) host_.Withdraw(*w.file, *name, nullptr);
  if (!ok) {
    outcome_->HostFailed(host_, "cannot write " + host_.HostPath(w.name),
                         error);
    host_.Discard(*w.file, nullptr);
    w.file.reset();
    return false;
  }
  w.file.reset();
  for (int i : w.sets) {
    sets_[static_cast<std::size_t>(i)].built = true;
    sets_[static_cast<std::size_t>(i)].joined = *name;
    sets_[static_cast<std::size_t>(i)].joined_bytes = w.said.total_size;
  }
  host_.Write(kJoined);
  EndLineWithName(*name);
  return true;
}

void Pass::Join() {
  for (std::size_t i = 0; i < wholes_.size(); ++i) {
    if (WholeIsHere(wholes_[i]) && PublishWhole(i)) continue;
    LetGo(wholes_[i]);
  }
  VolumesNotHad();
}

// Every volume of the whole rebuilt and checked, and their bytes together
// what its lines say the whole file is.
bool Pass::WholeIsHere(const Whole& w) {
  if (!w.file) return false;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  for (std::size_t v = 0; v < w.sets.size(); ++v) {
    if (w.sets[v] < 0 || !w.good[v]) return false;
    // The bytes as decoded, not as the lines say: the whole is checked
    // again, by what is in the file.
    for (const PartSum& p : sets_[static_cast<std::size_t>(w.sets[v])].sums) {
      crc = format::Crc32Combine(crc, p.crc, p.size);
      size += p.size;
    }
  }
  if (size == w.said.total_size && crc == w.said.total_crc) return true;
  Tell(w.name + " does not match what was sent: " +
       (size != w.said.total_size ? "its size" : "its checksum"));
  return false;
}

// A whole that is not published: the volumes it lacks are noted, and its
// temporary goes.
void Pass::LetGo(Whole& w) {
  w.missing.clear();
  for (std::size_t v = 0; v < w.sets.size(); ++v) {
    if (w.sets[v] < 0 || !w.good[v]) w.missing.push_back(std::to_string(v + 1));
  }
  if (!w.file) return;
  host_.Close(w.file->file, nullptr);
  host_.Discard(*w.file, nullptr);
  w.file.reset();
}

// Volumes of a file not had are removed, with or without /K.
void Pass::VolumesNotHad() {
  for (RebuiltSet& s : sets_) {
    if (s.whole < 0 || s.built || !s.created) continue;
    s.removed = true;
    if (s.why.kind != NotBuilt::Kind::kNone) continue;
    const Whole& w = wholes_[static_cast<std::size_t>(s.whole)];
    s.why.kind = NotBuilt::Kind::kVolumes;
    s.why.missing = w.missing;
    s.why.parts_sent = static_cast<unsigned>(w.sets.size());
  }
}

void Pass::DiscardWholes() {
  for (Whole& w : wholes_) {
    if (!w.file) continue;
    if (w.file->file != platform::kNoFile) host_.Close(w.file->file, nullptr);
    host_.Discard(*w.file, nullptr);
    w.file.reset();
  }
}

// A set a person must look at; --pending tells it in its list instead.
void Pass::Tell(const std::string& line) {
  if (!sw_.pending) outcome_->HostFailed(host_, line);
}

void Pass::CannotWrite() {
  host_.Diag("cannot write " + host_.HostPath(set_.OFNAME) + ": " +
             set_.OUTF.failure());
  outcome_->host_failed = true;
}

// The name a set sent as `sent` is rebuilt under; nullopt, once the name
// error is said, where it may not be.
std::optional<std::string> Pass::OutputName(const std::string& sent,
                                            bool volume) {
  // A name from outside may not plant hidden files or control bytes.
  if (sent.empty() || platform::IsUnsafeName(sent)) {
    host_.Write(kNameError);
    return std::nullopt;
  }
  // A volume keeps its name as sent: it is never published alone.
  std::string wanted = (setup_.FILES_DIR + sent).substr(0, kOutputNameMax);
  std::optional<std::string> name = volume ? wanted : FreeName(host_, wanted);
  // A sender may not plant a netmail message that a tosser then acts on.
  if (name && places_.inbound_is_netmail &&
      format::IsMessageName(platform::JustName(*name))) {
    name.reset();
  }
  if (!name) host_.Write(kNameError);
  return name;
}

// From the header line's name on: the name, the free-name search, the
// output file and "Building: ".
Header Pass::OpenOutput(std::string_view header) {
  std::string sent(header.substr(format::kFirstHeader.size(), kOutputNameMax));
  sent = std::string(platform::JustName(sent));
  const format::PartLine* line = LineOf(part_in_hand_);
  bool volume = line && line->volume && line->part == 1;
  std::optional<std::string> free = OutputName(sent, volume);
  if (!free) return Header::kBad;
  const std::string& name = *free;
  set_.OFNAME = name;
  sets_.emplace_back();
  bool created = (volume && PlaceVolume(*line)) || set_.OUTF.Create(name);
  sets_.back().OFNAME = name;
  sets_.back().sent_name = sent;
  sets_.back().created = created;
  if (!created) sets_.back().why = Why(NotBuilt::Kind::kCreateError);
  host_.Write("Building: ");
  host_.WriteName(name);
  host_.Write("\n");
  if (!created) {
    CannotWrite();
    host_.Write(kCreateError);
    StopAtWriteError(format::kFirstPartLetter + 1);
    return Header::kCreateFailed;
  }
  return Header::kGood;
}

bool Pass::GETOUTFILE(TextFile& part) {
  std::string line;
  if (!part.ReadLine(kHeaderLineMax, &line) ||
      !platform::StartsWith(line, format::kFirstHeader)) {
    // A part file that cannot be read shows on the console as one that
    // ends there.
    host_.Write(kNameError);
    return false;
  }
  return OpenOutput(line) == Header::kGood;
}

Later Pass::GETPART(TextFile& part, std::string* line) {
  bool read = part.ReadLine(kHeaderLineMax, line);
  std::size_t letter_at = format::kLaterHeader.size();
  // A set has at most 26 parts, 'a' to 'z'.
  bool letter = set_.PART < format::kFirstPartLetter + format::kMaxParts;
  if (read && letter && platform::StartsWith(*line, format::kLaterHeader) &&
      line->size() > letter_at && (*line)[letter_at] == set_.PART) {
    return Later::kGood;
  }
  host_.Write(kSequenceError);
  return read && platform::StartsWith(*line, format::kFirstHeader)
             ? Later::kNewSet
             : Later::kBad;
}

void Pass::EndLineWithName(const std::string& name) {
  host_.WriteName(name);
  host_.Write("\n");
}

// The set reached its "end" line.
void Pass::Complete(const std::string& name) {
  if (!set_.OUTF.is_open()) {
    set_.PART = kNoSet;
    return;
  }
  RebuiltSet& done = sets_.back();
  done.sending = Check(done);
  // Under /K its messages go only when it is one file as it was sent; a
  // file made of parts of two stays unpublished, and they are all kept.
  if (sw_.ERASEIT && !OneFileAsSent(sets_.back())) {
    sets_.back().mixed = true;
    // Which sending is the right one, a person must tell.
    Tell(set_.OFNAME +
         ": its parts come from more than one sending; its messages are kept");
    Abandon(Why(NotBuilt::Kind::kMixed));
    return;
  }
  if (done.whole >= 0) {
    VolumeEnds(*done.lines.front());
    return;
  }
  if (done.sending.kind == decode::Sending::Kind::kDamaged) {
    // The sysop asks for it again: cron tells them.
    Tell(set_.OFNAME + " does not match what was sent: " + done.sending.why);
    if (sw_.ERASEIT) {
      Abandon(Why(NotBuilt::Kind::kDamaged, done.sending.why));
      return;
    }
  }
  set_.PART = kNoSet;
  if (set_.OUTF.Complete(sw_.ERASEIT, !sw_.ERASEIT)) {
    sets_.back().built = true;
    sets_.back().bytes = set_.OUTF.appended();
    return;
  }
  sets_.back().why = Why(NotBuilt::Kind::kWriteError);
  CannotWrite();
  host_.Write(kWriteError);
  EndLineWithName(name);
  if (sw_.ERASEIT) sets_.back().removed = true;
}

// The set ends without its "end" line.
void Pass::Abandon(NotBuilt why) {
  set_.PART = kNoSet;
  if (!set_.OUTF.is_open()) return;
  if (sets_.back().why.kind == NotBuilt::Kind::kNone) {
    sets_.back().why = std::move(why);
    NameMissing(&sets_.back().why);
  }
  // Its messages are kept under /K, and the next run rebuilds it whole. A
  // volume is never published alone.
  bool keep = !sw_.ERASEIT && sets_.back().whole < 0;
  if (!set_.OUTF.Abandon(keep)) CannotWrite();
  if (!keep) sets_.back().removed = true;
}

// The table and the header line: true when the part goes into a set.
bool Pass::Headers(TextFile& part, const std::string& name) {
  bool good = GETTABLE(host_, part);
  bool table = good;
  if (good && set_.PART == format::kFirstPartLetter) {
    good = GETOUTFILE(part);
  } else if (good) {
    std::string line;
    Later later = GETPART(part, &line);
    good = later == Later::kGood;
    if (good) Joins(name);
    if (later == Later::kNewSet) {
      // A first part where the set expected its next one: that set is
      // lost, but this one need not be.
      EndLineWithName(name);
      Abandon(Broken(NotBuilt::Kind::kSequence, name));
      set_.PART = format::kFirstPartLetter;
      good = OpenOutput(line) == Header::kGood;
    }
  }
  if (good) return true;
  // The first part of a set whose file could not be created is its part
  // all the same.
  if (!sets_.empty() && !sets_.back().created && sets_.back().parts.empty()) {
    sets_.back().parts.push_back(name);
    sets_.back().read.emplace_back();
    sets_.back().lines.push_back(LineOf(name));
    sets_.back().sums.emplace_back();
  }
  // A part file that cannot be read is no faulty mail: its set is not
  // built, and standard error says why.
  EndLineWithName(name);
  if (part.failed()) {
    CannotRead(part, name);
    Abandon(Why(NotBuilt::Kind::kUnreadable, name));
  } else {
    Abandon(Broken(
        table ? NotBuilt::Kind::kSequence : NotBuilt::Kind::kTableBad, name));
  }
  return false;
}

// The data lines of a part that went into the set in hand, and how the
// set goes on.
void Pass::Data(TextFile& part, const std::string& name,
                const extract::Hasher& held) {
  RebuiltSet& in = sets_.back();
  DecodeResult result = DecodeInto(part, name, &in);
  // Under /K what the part file held when it was read decides which
  // message may go: all of it is read before the set can end.
  if (sw_.ERASEIT) {
    part.ReadRest();
    in.read.back() = held.Value();
  }
  if (part.failed()) {
    // What it held is not known, and its set is not built.
    CannotRead(part, name);
    in.read.back() = extract::Digest{~0ull, ~0ull};
    Abandon(Why(NotBuilt::Kind::kUnreadable, name));
    return;
  }
  GoOn(result, name);
}

// The part's data lines into the set's file, with what they came to.
DecodeResult Pass::DecodeInto(TextFile& part, const std::string& name,
                              RebuiltSet* in) {
  in->parts.push_back(name);
  in->read.emplace_back();
  in->lines.push_back(LineOf(name));
  // A part whose sender said what its bytes are is checked as it goes.
  set_.OUTF.StartCrc(in->lines.back() != nullptr);
  std::uint64_t before = set_.OUTF.appended();
  std::string include;
  DecodeResult result = DODECODE(host_, part, set_.OUTF, lines_, &include);
  in->sums.push_back({set_.OUTF.appended() - before, set_.OUTF.TakeCrc()});
  included_ = result == DecodeResult::kIncludeLine;
  went_on_with_ = included_ ? IncludedName(include) : std::string();
  return result;
}

// How the set goes on after a part that was read whole.
void Pass::GoOn(DecodeResult result, const std::string& name) {
  switch (result) {
    case DecodeResult::kWriteFailed: {
      CannotWrite();
      host_.Write(kWriteError);
      EndLineWithName(name);
      char next = static_cast<char>(set_.PART + 1);
      Abandon(Why(NotBuilt::Kind::kWriteError));
      StopAtWriteError(next);
      break;
    }
    case DecodeResult::kEndLine:
      Complete(name);
      break;
    case DecodeResult::kEmptyLine:
      Abandon(Why(NotBuilt::Kind::kCutShort, name));
      break;
    case DecodeResult::kFileEnded:
    case DecodeResult::kIncludeLine:
      break;
  }
}

void Pass::Part(TextFile& part, const std::string& name) {
  ++set_.PART;
  part_in_hand_ = name;
  // Under /K what the part file held when it was read decides which
  // message may go; it is kept for the parts that go into a set.
  extract::Hasher held;
  part.Record(sw_.ERASEIT ? &held : nullptr);
  part.Open(name);  // a file that won't open fails the table check
  if (Headers(part, name)) {
    stopped_ = -1;
    Data(part, name, held);
  } else {
    Unused(name);
  }
  part.Record(nullptr);
  part.Close();
}

void Pass::StopAtWriteError(char next) {
  stopped_ = static_cast<int>(sets_.size()) - 1;
  stopped_next_ = next;
}

void Pass::Unused(const std::string& name) {
  if (stopped_ < 0) return;
  RebuiltSet& s = sets_[static_cast<std::size_t>(stopped_)];
  if (s.parts.empty()) {
    stopped_ = -1;
    return;
  }
  // The first part of a set whose file could not be created is its own.
  if (s.after_stop.empty() && s.parts.back() == name) return;
  const std::string& last =
      s.after_stop.empty() ? s.parts.back() : s.after_stop.back();
  // Its next part by name, whatever the write error left of its text.
  bool letter = stopped_next_ < format::kFirstPartLetter + format::kMaxParts;
  if (!letter || platform::STUPCASE(WithLetter(last, stopped_next_)) !=
                     platform::STUPCASE(name)) {
    stopped_ = -1;
    return;
  }
  s.after_stop.push_back(name);
  ++stopped_next_;
}

void Pass::Finish() {
  if (set_.PART == kNoSet) return;
  host_.Write(kIncomplete);
  host_.WriteName(set_.OFNAME);
  host_.Write("\n");
  Abandon(Why(NotBuilt::Kind::kWaiting,
              NextPart(static_cast<char>(set_.PART + 1))));
}

// The part file the set in hand would go on with: the one its last
// "include" line names, or its last part's name with the next `letter`.
std::string Pass::NextPart(char letter) const {
  if (included_ && !went_on_with_.empty()) return went_on_with_;
  if (sets_.empty() || sets_.back().parts.empty()) return {};
  return WithLetter(sets_.back().parts.back(), letter);
}

// Why the set in hand ends at the faulty part `name`: a part of its own
// file (the same name but for the letter) is its fault; another file's
// part only shows that its own next part has not come.
NotBuilt Pass::Broken(NotBuilt::Kind kind, const std::string& name) const {
  if (sets_.empty() || sets_.back().parts.empty()) return Why(kind, name);
  const std::string& last = sets_.back().parts.back();
  if (platform::STUPCASE(WithLetter(last, 'a')) ==
      platform::STUPCASE(WithLetter(name, 'a'))) {
    return Why(kind, name);
  }
  // The letter of the part in hand is the one the set expected next.
  return Why(NotBuilt::Kind::kWaiting, NextPart(set_.PART));
}

void Pass::ReportNotBuilt() {
  for (const RebuiltSet& s : sets_) {
    if (!s.removed) continue;
    host_.EndLine();
    host_.Write(kNotBuilt);
    EndLineWithName(s.OFNAME);
  }
}

}  // namespace

std::string WithLetter(std::string part, char letter) {
  if (part.empty()) return part;
  char& last = part.back();
  last = last >= 'a' && last <= 'z' ? letter : platform::ToUpper(letter);
  return part;
}

std::string Missing(const NotBuilt& why) {
  std::string words;
  for (const std::string& part : why.missing)
    words += (words.empty() ? "" : ", ") + part;
  return words + " (" + std::to_string(why.parts_sent - why.missing.size()) +
         " of " + std::to_string(why.parts_sent) + " here)";
}

std::string Words(const NotBuilt& why) {
  using Kind = NotBuilt::Kind;
  switch (why.kind) {
    case Kind::kSequence:
      return "file sequence error in " + why.part;
    case Kind::kTableBad:
      return "table bad in " + why.part;
    case Kind::kUnreadable:
      return "cannot read part file " + why.part;
    case Kind::kCutShort:
      return "unexpected end of file in " + why.part;
    case Kind::kWaiting:
      return why.missing.empty() ? "waiting for " + why.part
                                 : "waiting for parts " + Missing(why);
    case Kind::kCreateError:
      return "error creating output file";
    case Kind::kWriteError:
      return "it stopped at a write error";
    case Kind::kMixed:
      return "its parts are of more than one file";
    case Kind::kBrokenOff:
      return "broken off";
    case Kind::kDamaged:
      return "it does not match what was sent: " + why.part;
    case Kind::kVolumes:
      return "waiting for volumes " + Missing(why);
    case Kind::kNone:
      break;
  }
  return "not whole";
}

std::optional<std::string> FreeName(platform::Host& host, std::string name) {
  if (!host.Exists(name)) return name;
  if (name.empty()) return std::nullopt;
  for (char digit = '0'; digit <= '9'; ++digit) {
    name.back() = digit;
    if (!host.Exists(name)) return name;
  }
  return std::nullopt;
}

bool GETTABLE(platform::Host& host, TextFile& part) {
  std::string l1, l2, l3;
  bool read = part.ReadLine(kHeaderLineMax, &l1);
  read = part.ReadLine(kHeaderLineMax, &l2) && read;
  read = part.ReadLine(kHeaderLineMax, &l3) && read;
  if (read && l1 == format::kTableWord && l2 == format::kTableLine2 &&
      l3 == format::kTableLine3) {
    return true;
  }
  // A part file that cannot be opened or read fails the check as an empty
  // one would; standard error says why.
  host.Write(kTableBad);
  return false;
}

RebuiltSets DECODE(platform::Host& host, const common::Switches& sw,
                   const common::Setup& setup, common::Buffers& buffers,
                   const extract::PartList& list, common::Outcome* outcome) {
  host.Write("\n");
  Pass pass(host, sw, setup, list, outcome);
  // Every set begins with a part file of the list, so the records never
  // move: the vector's doubling had held up to three records a set at once.
  pass.sets().Reserve(list.NAMES.size(), sw.ERASEIT);
  TextFile part(host, buffers.BUF.get(), buffers.BSIZE);
  try {
    for (const extract::ListedName& name : list.NAMES) pass.Part(part, name);
    pass.Finish();
    pass.Join();
    // Without /K only volumes of a file not had are removed.
    pass.ReportNotBuilt();
  } catch (const platform::Break&) {
    // What was decoded is written, as a writer without a buffer would have
    // left it; the file is then published or removed as for any unfinished
    // set. The host carries out these calls once it has taken the break.
    part.Record(nullptr);
    pass.Abandon(Why(NotBuilt::Kind::kBrokenOff));
    pass.DiscardWholes();
    throw;
  }
  return std::move(pass.sets());
}

}  // namespace kivra::decode
