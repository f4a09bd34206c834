#include "extract/scan.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "extract/part_file.h"
#include "extract/places.h"
#include "format/msg_header.h"
#include "format/transfer_format.h"
#include "platform/dos_path.h"
#include "platform/strings.h"

namespace kivra::extract {

namespace {

constexpr std::size_t kLineMax = 255;
// The messages whose headers are read at once: enough for the host to
// read them side by side, few enough that what is read ahead stays small.
constexpr std::size_t kHeadsAtOnce = 256;
constexpr std::string_view kNextLine = "\nChecking: ";

// The scan's view of the netmail directory, for the lines on standard
// error.
class Reporter {
 public:
  Reporter(platform::Host& host, const common::Switches& sw,
           const common::Setup& setup, common::Outcome* outcome)
      : host_(host),
        sw_(sw),
        dir_(host.HostPath(setup.NET_MAIL)),
        outcome_(outcome) {}

  std::string MessagePath(const std::string& name) const {
    return platform::InHostDirectory(dir_, name);
  }
  const std::string& dir() const { return dir_; }

  void PassedOver(const std::string& name, const std::string& why) {
    if (sw_.verbose)
      host_.Diag("passed over " + MessagePath(name) + ": " + why);
  }
  void Failed(const std::string& line) { outcome_->HostFailed(host_, line); }
  // A message the host would not open for this user: told after the scan,
  // one line for each reason.
  void Refused(const std::string& name, const platform::HostError& error) {
    for (Refusals& r : refused_) {
      if (r.reason == error.text) {
        ++r.count;
        return;
      }
    }
    refused_.push_back({error.text, 1, name});
  }
  void TellRefused() {
    for (const Refusals& r : refused_) {
      Failed("cannot open " + std::to_string(r.count) +
             (r.count == 1 ? " message in " : " messages in ") + dir_ + ": " +
             r.reason + " (" + r.first + " the first)");
    }
  }
  void Failed(const std::string& what, const platform::HostError& error) {
    outcome_->HostFailed(host_, what, error);
  }
  // A part file that cannot be created or written. A full disk fails every
  // one of them for one reason: its line comes once, and the later ones
  // are counted for one line after the scan.
  void PartFailed(const std::string& path, const platform::HostError& error) {
    for (PartFailure& f : part_failures_) {
      if (f.error.code == error.code) {
        ++f.more;
        outcome_->host_failed = true;
        return;
      }
    }
    part_failures_.push_back({error, 0});
    Failed("cannot write part file " + path, error);
  }
  void PartFailures() {
    for (const PartFailure& f : part_failures_) {
      if (f.more == 0) continue;
      Failed("cannot write " + std::to_string(f.more) + " more part " +
                 (f.more == 1 ? "file" : "files"),
             f.error);
    }
  }

 private:
  struct Refusals {
    std::string reason;
    std::size_t count;
    std::string first;
  };

  platform::Host& host_;
  const common::Switches& sw_;
  std::string dir_;
  common::Outcome* outcome_;
  std::vector<Refusals> refused_;
  // Each reason a part file failed for, in the order met, with the number
  // of part files after the first that failed for it.
  struct PartFailure {
    platform::HostError error;
    std::size_t more = 0;
  };
  std::vector<PartFailure> part_failures_;
};

// Whether the host refused an open that this user would need: the run is
// set up under the wrong account, or the mail lies on a read-only mount.
bool RefusedForThisUser(const platform::Opened& tried) {
  int code = tried.error.code;
  return tried.refusal == platform::Refusal::kFailed &&
         (code == EACCES || code == EPERM || code == EROFS);
}

// Why a message with a transfer subject that did not open was passed over.
std::string WhyNotOpened(const platform::Opened& tried, std::string reason) {
  switch (tried.refusal) {
    case platform::Refusal::kReadOnly:
      return "marked read-only";
    case platform::Refusal::kNotRegular:
      return "not a regular file";
    default:
      return "cannot be opened: " + reason;
  }
}

// The line for a part name that may not be written where part files go,
// empty when it may.
std::string RefusedPartName(platform::Host& host, const Places& places,
                            const std::string& fnm) {
  // A sender may not plant a netmail message that a tosser then acts on.
  if (places.work_is_netmail && format::IsMessageName(fnm)) {
    return "cannot write part file " + host.HostPath(fnm) +
           ": it would be a netmail message";
  }
  // Beside the rebuilt files, a part file replaces nothing: a rebuilt file
  // may begin with "table" too.
  if (places.inbound_is_work && host.Exists(fnm)) {
    return "not replacing " + host.HostPath(fnm) + ": it is not a part file";
  }
  return {};
}

}  // namespace

bool ADDRESSES_MATCH(const format::MSG& m, const common::Setup& setup) {
  return static_cast<long>(m.ORIG_NET) == static_cast<long>(setup.own.NET) &&
         static_cast<long>(m.ORIG) == static_cast<long>(setup.own.NODE) &&
         platform::Trim(m.From()) == platform::Trim(setup.NAME);
}

bool ADDRESSED_HERE(const format::MSG& m, const common::Setup& setup) {
  // The words are compared as they are stored: a net above 32767 is a net
  // all the same.
  auto net = static_cast<std::uint16_t>(m.DEST_NET);
  auto node = static_cast<std::uint16_t>(m.DEST);
  if (net == 0 && node == 0) return true;
  for (const format::Address& aka : setup.AKA) {
    if ((aka.NET != 0 || aka.NODE != 0) && aka.NET == net && aka.NODE == node)
      return true;
  }
  return false;
}

std::string Destination(const format::MSG& m) {
  return std::to_string(static_cast<std::uint16_t>(m.DEST_NET)) + "/" +
         std::to_string(static_cast<std::uint16_t>(m.DEST));
}

bool IsTransferSubject(std::string_view subject) {
  return platform::StartsWith(subject, format::kSubjectPrefix);
}

std::string PartName(std::string_view subject) {
  std::string_view rest = subject.size() > format::kSubjectPrefix.size()
                              ? subject.substr(format::kSubjectPrefix.size())
                              : std::string_view();
  return std::string(platform::JustName(rest.substr(0, format::kPartNameMax)));
}

std::string WRITEOUT(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  std::size_t line_start = out.size();
  auto end_line = [&] {
    std::size_t len = out.size() - line_start;
    if (len == 0) return;
    if (len < kLineMax) out += '\r';
    if (len + 1 < kLineMax) out += '\n';
    line_start = out.size();
  };
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      end_line();
    } else if (out.size() - line_start < kLineMax) {
      out += c;
    }
  }
  end_line();
  return out;
}

PartText CutPartText(std::string_view text) {
  PartText p;
  p.begin =
      platform::BMSEARCH(text, format::kBeginMarker) != platform::kNotFound;
  if (p.begin) p.start = platform::BMSEARCH(text, format::kTableWord);
  p.stop = platform::BMSEARCH(text, format::kEndMarker);
  return p;
}

std::string_view PartText::Of(std::string_view text) const {
  if (!found() || stop <= start) return {};
  return text.substr(start, stop - start);
}

std::optional<std::string_view> FindPartLine(std::string_view text) {
  std::size_t marker = platform::BMSEARCH(text, format::kBeginMarker);
  if (marker == platform::kNotFound) return std::nullopt;
  std::string_view front = text.substr(0, marker);
  for (std::size_t at = front.find(format::kPartLinePrefix);
       at != std::string_view::npos;
       at = front.find(format::kPartLinePrefix, at + 1)) {
    if (at > 0 && front[at - 1] != '\r' && front[at - 1] != '\n') continue;
    std::size_t end = front.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = front.size();
    return front.substr(at, end - at);
  }
  return std::nullopt;
}

namespace {

// A transfer message that the scan takes, as it was read.
struct Taken {
  format::MSG header;
  std::string_view raw;   // the header's bytes
  std::string_view text;  // the rest, in the message buffer
  platform::FileId id;
  std::string fnm;                       // its part name
  std::optional<format::PartLine> line;  // its KIVRA-PART line, when sound
};

// One pass over the netmail directory: each message, step by step.
class Scan {
 public:
  Scan(platform::Host& host, const common::Switches& sw,
       const common::Setup& setup, common::Buffers& buffers, PartList* list,
       DeletionLedger* ledger, common::Outcome* outcome)
      : host_(host),
        sw_(sw),
        setup_(setup),
        buffers_(buffers),
        list_(list),
        notes_(sw.ERASEIT ? ledger : nullptr),
        report_(host, sw, setup, outcome),
        places_(LocatePlaces(host, setup)) {}

  // After the scan: the part files that failed for a reason told already.
  void PartFailures() { report_.PartFailures(); }

  // Each message in turn, the headers of a few hundred read at a time.
  void Messages(const platform::Searched& searched) {
    dir_ = searched.dir;
    const std::vector<platform::FoundFile>& found = searched.files;
    std::size_t most = std::min(kHeadsAtOnce, found.size());
    heads_.resize(most);
    peeks_.resize(most * format::kHeaderSize);
    for (std::size_t first = 0; first < found.size(); first += kHeadsAtOnce) {
      std::size_t count = std::min(kHeadsAtOnce, found.size() - first);
      host_.ReadHeads(dir_, &found[first], count, peeks_.data(),
                      format::kHeaderSize, heads_.data());
      for (std::size_t i = 0; i < count; ++i) {
        Message(found[first + i], heads_[i], &peeks_[i * format::kHeaderSize]);
      }
    }
  }

  /// The messages the host would not open, one line for each reason.
  void TellRefused() { report_.TellRefused(); }

 private:
  // Reads, cuts and writes one message, whose header `head` tells as
  // ReadHead read it into `peek`; the console line it leaves open is the
  // next "Checking: ".
  void Message(const platform::FoundFile& f, const platform::Head& head,
               const char* peek) {
    Taken t;
    if (!ReadTransfer(f, head, peek, &t)) return;
    ReadPartLine(f, &t);
    PartText part = CutPartText(t.text);
    WriteMarkerLines(part);
    if (!part.found()) {
      Keep(f, "no part text in it");
    } else {
      WritePart(f, t, part.Of(t.text));
    }
    host_.Write("Checking: ");
  }

  void Keep(const platform::FoundFile& f, const std::string& why,
            bool for_here = true) {
    if (notes_) notes_->Keep(f, why, for_here);
  }

  void CannotRead(const platform::FoundFile& f,
                  const platform::HostError& error) {
    report_.Failed("cannot read message " + report_.MessagePath(f.name), error);
    Keep(f, "it could not be read");
  }

  bool ReadTransfer(const platform::FoundFile& f, const platform::Head& head,
                    const char* peek, Taken* t);
  bool OpenTransfer(const platform::FoundFile& f, const platform::Head& head,
                    const char* peek, platform::Opened* msg);
  bool Takes(const platform::FoundFile& f, const platform::Opened& msg,
             const format::MSG& m);
  void WriteMarkerLines(const PartText& part);
  void WritePart(const platform::FoundFile& f, const Taken& t,
                 std::string_view cut);
  // Lists the part file and notes what it holds for the deletions.
  void Noted(const platform::FoundFile& f, const Taken& t,
             std::string_view cut);
  platform::File CreatePart(const platform::FoundFile& f,
                            const std::string& fnm);
  // Who sent the part, when the list asks for it.
  void NoteSender(const Taken& t);
  // What the message's KIVRA-PART line says, where it has a sound one.
  void ReadPartLine(const platform::FoundFile& f, Taken* t);

  platform::Host& host_;
  const common::Switches& sw_;
  const common::Setup& setup_;
  common::Buffers& buffers_;
  PartList* list_;
  DeletionLedger* notes_;  // what the deletions need, only under /K
  Reporter report_;
  Places places_;
  platform::Dir dir_;    // the netmail directory, as searched
  std::size_t cut_ = 0;  // messages cut so far, for the senders
  char raw_[format::kHeaderSize] = {};
  // The headers of the messages in hand, as ReadHeads read them.
  std::vector<platform::Head> heads_;
  std::vector<char> peeks_;
};

// Opens a message in the shared mode when its header, read through an
// open for reading alone, has a transfer subject: only a transfer message
// is opened so, which asks for write access and so passes over a message
// marked read-only. Writes the message's name; false, with the console
// line ended, when it goes no further.
bool Scan::OpenTransfer(const platform::FoundFile& f,
                        const platform::Head& head, const char* peek,
                        platform::Opened* msg) {
  host_.WriteName(f.name);
  if (head.refusal == platform::Refusal::kNone && !head.size) {
    CannotRead(f, head.error);
  } else if (head.refusal == platform::Refusal::kNone &&
             !IsTransferSubject(
                 format::ParseHeader(peek, *head.size).Subject())) {
    // an ordinary letter
  } else {
    if (head.refusal == platform::Refusal::kNone) {
      *msg = host_.OpenFound(dir_, f, platform::Access::kShared);
    } else {
      msg->refusal = head.refusal;
      msg->error = head.error;
    }
    if (msg->ok()) return true;
    if (RefusedForThisUser(*msg)) report_.Refused(f.name, msg->error);
    std::string why = WhyNotOpened(*msg, msg->error.text);
    report_.PassedOver(f.name, why);
    Keep(f, why);
  }
  host_.Write(kNextLine);
  return false;
}

// Whether a transfer message is one this run takes: addressed here, not
// sent from this system (without /F), and not too large. Mail in transit
// through this system is another's: it is never cut, and so never
// deleted, whatever /F says.
bool Scan::Takes(const platform::FoundFile& f, const platform::Opened& msg,
                 const format::MSG& m) {
  bool transfer = IsTransferSubject(m.Subject());
  bool elsewhere = !ADDRESSED_HERE(m, setup_);
  bool own = !elsewhere && ADDRESSES_MATCH(m, setup_) && !sw_.FORCEIT;
  bool large = msg.size > buffers_.OSIZE;
  if (transfer && !elsewhere && !own && !large) return true;
  if (!transfer) return false;
  std::string why = elsewhere ? "addressed to " + Destination(m)
                    : own     ? "sent from this system (take it with /F)"
                          : "larger than " + std::to_string(buffers_.OSIZE) +
                                " bytes (" + std::to_string(msg.size) + ")";
  report_.PassedOver(f.name, why);
  // Mail in transit for another system, or sent from this one, is not
  // this system's to keep.
  Keep(f, why, !elsewhere && !own);
  return false;
}

// Reads a transfer message that this run takes, writing its console line
// as far as "  contains " + its part name; false, with the line ended,
// for any other message.
bool Scan::ReadTransfer(const platform::FoundFile& f,
                        const platform::Head& head, const char* peek,
                        Taken* t) {
  platform::Opened msg;
  if (!OpenTransfer(f, head, peek, &msg)) return false;
  platform::HostError error;
  std::optional<std::size_t> header_size =
      host_.Read(msg.file, raw_, format::kHeaderSize, &error);
  if (!header_size) {
    host_.Close(msg.file, nullptr);
    CannotRead(f, error);
    host_.Write(kNextLine);
    return false;
  }
  t->header = format::ParseHeader(raw_, *header_size);
  if (!Takes(f, msg, t->header)) {
    host_.Close(msg.file, nullptr);
    host_.Write(kNextLine);
    return false;
  }
  t->fnm = PartName(t->header.Subject());
  host_.Write("  contains ");
  host_.WriteName(t->fnm);
  std::size_t want =
      msg.size > format::kHeaderSize
          ? static_cast<std::size_t>(msg.size) - format::kHeaderSize
          : 0;
  std::optional<std::size_t> numread =
      host_.Read(msg.file, buffers_.OBUF.get(), want, &error);
  host_.Close(msg.file, nullptr);
  if (!numread) {
    CannotRead(f, error);
    host_.Write(kNextLine);
    return false;
  }
  t->raw = std::string_view(raw_, *header_size);
  t->text = std::string_view(buffers_.OBUF.get(), *numread);
  t->id = msg.id;
  return true;
}

void Scan::WriteMarkerLines(const PartText& part) {
  if (!part.begin) {
    host_.Write(" start not found\n");
  } else {
    host_.Write(part.start == platform::kNotFound ? " table not found\n"
                                                  : "\n");
  }
  if (part.stop == platform::kNotFound) host_.Write(" stop not found\n");
}

// The part file for a message, created or replacing an earlier part file;
// kNoFile, with the reason told, when none can be.
platform::File Scan::CreatePart(const platform::FoundFile& f,
                                const std::string& fnm) {
  // A name from outside may not plant hidden files or control bytes.
  if (fnm.empty() || platform::IsUnsafeName(fnm)) {
    Keep(f, "no file can be made under its part name");
    return platform::kNoFile;
  }
  std::string refused = RefusedPartName(host_, places_, fnm);
  PartRefusal why = PartRefusal::kFailed;
  platform::HostError error;
  platform::File part = platform::kNoFile;
  if (refused.empty()) part = extract::CreatePart(host_, fnm, &why, &error);
  if (part != platform::kNoFile) return part;
  std::string path = host_.HostPath(fnm);
  if (!refused.empty()) {
    report_.Failed(refused);
  } else if (why == PartRefusal::kNotPartFile) {
    report_.Failed("not replacing " + path + ": it is not a part file");
  } else {
    report_.PartFailed(path, error);
  }
  // An old part file of that name may be gone as well.
  Keep(f, "its part file could not be made");
  return platform::kNoFile;
}

// True when the file `fnm` holds exactly `bytes`.
bool Holds(platform::Host& host, const std::string& fnm,
           std::string_view bytes) {
  platform::Opened o = host.Open(fnm, platform::Access::kReadOnly);
  if (!o.ok()) return false;
  bool same = o.size == bytes.size();
  if (same) {
    std::string held(bytes.size() + 1, '\0');
    std::optional<std::size_t> n =
        host.Read(o.file, held.data(), held.size(), nullptr);
    same = n && std::string_view(held.data(), *n) == bytes;
  }
  host.Close(o.file, nullptr);
  return same;
}

void Scan::ReadPartLine(const platform::FoundFile& f, Taken* t) {
  std::optional<std::string_view> line = FindPartLine(t->text);
  if (!line) return;
  t->line = format::ParsePartLine(*line);
  if (!t->line && sw_.verbose) {
    host_.Diag("ignoring " + report_.MessagePath(f.name) +
               ": its KIVRA-PART line is malformed");
  }
}

void Scan::NoteSender(const Taken& t) {
  if (!list_->note_senders) return;
  PartSender s{cut_,
               t.header.Date(),
               t.header.From(),
               static_cast<std::uint16_t>(t.header.ORIG_NET),
               static_cast<std::uint16_t>(t.header.ORIG),
               t.line ? static_cast<int>(t.line->parts) : 0};
  list_->senders.emplace(platform::STUPCASE(t.fnm), std::move(s));
  ++cut_;
}

void Scan::Noted(const platform::FoundFile& f, const Taken& t,
                 std::string_view cut) {
  ADD_NAME(*list_, t.fnm);
  NoteSender(t);
  Digest digest = DigestOf(cut);
  list_->copies.Note(platform::STUPCASE(t.fnm), digest);
  if (t.line) {
    list_->lines[platform::STUPCASE(t.fnm)] = *t.line;
  } else {
    list_->lines.erase(platform::STUPCASE(t.fnm));
  }
  if (notes_) {
    notes_->Cut(f, t.id, ContentHash(t.raw, t.text), t.fnm, digest,
                {0, {}, t.header.ORIG_NET, t.header.ORIG, t.header.From()});
  }
}

void Scan::WritePart(const platform::FoundFile& f, const Taken& t,
                     std::string_view cut) {
  std::string rebuilt;
  if (sw_.ADDCRS) {
    rebuilt = WRITEOUT(cut);
    cut = rebuilt;
  }
  // Beside the rebuilt files a part file replaces nothing, but one that
  // holds this very text already is this message's own, cut by an earlier
  // run that kept it: without it the message could never be rebuilt.
  if (places_.inbound_is_work && !t.fnm.empty() &&
      !platform::IsUnsafeName(t.fnm) && host_.Exists(t.fnm) &&
      Holds(host_, t.fnm, cut)) {
    Noted(f, t, cut);
    return;
  }
  platform::File part = CreatePart(f, t.fnm);
  if (part == platform::kNoFile) return;
  // Not flushed, not even under /K: a part file matters only while its
  // messages are kept, and a kept message is cut again by the next run.
  platform::HostError error;
  bool complete = host_.WriteFile(part, cut.data(), cut.size(), &error);
  complete = host_.Close(part, complete ? &error : nullptr) && complete;
  if (complete) {
    Noted(f, t, cut);
  } else {
    ADD_NAME(*list_, t.fnm);
    NoteSender(t);
    report_.PartFailed(host_.HostPath(t.fnm), error);
    Keep(f, "its part file could not be written");
  }
}

}  // namespace

void GET_FILES(platform::Host& host, const common::Switches& sw,
               const common::Setup& setup, common::Buffers& buffers,
               PartList* list, DeletionLedger* ledger,
               common::Outcome* outcome) {
  list->NAMES.clear();
  list->senders.clear();
  list->lines.clear();
  platform::HostError error;
  auto found = host.Search(setup.NET_MAIL, format::kMessageSuffix, &error);
  if (!found) {
    outcome->HostFailed(
        host, "cannot read netmail directory " + host.HostPath(setup.NET_MAIL),
        error);
  }
  Scan scan(host, sw, setup, buffers, list, ledger, outcome);
  host.Write("Checking: ");
  if (found) {
    // The directory stays open for the deletions, which go by its entries.
    if (ledger) ledger->SetDirectory(found->dir);
    // At most one entry a file found: room for all at once, where a vector
    // grown by doubling would hold its old entries beside the new room.
    if (ledger && sw.ERASEIT) ledger->Reserve(found->files.size());
    scan.Messages(*found);
  }
  scan.TellRefused();
  scan.PartFailures();
  RemoveRepeats(*list);
  if (ledger && sw.ERASEIT) list->origins = ledger->Origins();
}

}  // namespace kivra::extract
