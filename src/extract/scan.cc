#include "extract/scan.h"

#include <vector>

#include "extract/places.h"
#include "extract/transfer_format.h"
#include "platform/dos_path.h"
#include "platform/strings.h"

namespace kivra::extract {

namespace {

constexpr std::size_t kLineMax = 255;
constexpr std::string_view kNextLine = "\nChecking: ";

// The scan's view of the netmail directory, for the lines on standard
// error.
class Reporter {
 public:
  Reporter(platform::Host& host, const run::Switches& sw,
           const run::Setup& setup, run::Outcome* outcome)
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
  void Failed(const std::string& line) {
    host_.Diag(line);
    outcome_->host_failed = true;
  }

 private:
  platform::Host& host_;
  const run::Switches& sw_;
  std::string dir_;
  run::Outcome* outcome_;
};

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

enum class Peek { kNotOpened, kReadFailed, kRead };

// The subject of a message, from its header read through an open for
// reading alone: a letter needs no more.
Peek ReadSubject(platform::Host& host, const platform::FoundFile& f,
                 std::string* subject, platform::Opened* tried) {
  char raw[kHeaderSize] = {};
  platform::Head head = host.ReadHead(f, raw, kHeaderSize);
  if (head.refusal != platform::Refusal::kNone) {
    tried->refusal = head.refusal;
    return Peek::kNotOpened;
  }
  if (!head.size) return Peek::kReadFailed;
  *subject = ParseHeader(raw, *head.size).Subject();
  return Peek::kRead;
}

// The line for a part name that may not be written where part files go,
// empty when it may.
std::string RefusedPartName(platform::Host& host, const Places& places,
                            const std::string& fnm) {
  // A sender may not plant a netmail message that a tosser then acts on.
  if (places.work_is_netmail && IsMessageName(fnm)) {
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

bool ADDRESSES_MATCH(const MSG& m, const run::Setup& setup) {
  return static_cast<long>(m.ORIG_NET) == static_cast<long>(setup.own.NET) &&
         static_cast<long>(m.ORIG) == static_cast<long>(setup.own.NODE) &&
         platform::Trim(m.From()) == platform::Trim(setup.NAME);
}

bool ADDRESSED_HERE(const MSG& m, const run::Setup& setup) {
  // The words are compared as they are stored: a net above 32767 is a net
  // all the same.
  auto net = static_cast<std::uint16_t>(m.DEST_NET);
  auto node = static_cast<std::uint16_t>(m.DEST);
  if (net == 0 && node == 0) return true;
  for (const run::OwnAddress& aka : setup.AKA) {
    if ((aka.NET != 0 || aka.NODE != 0) && aka.NET == net && aka.NODE == node)
      return true;
  }
  return false;
}

std::string Destination(const MSG& m) {
  return std::to_string(static_cast<std::uint16_t>(m.DEST_NET)) + "/" +
         std::to_string(static_cast<std::uint16_t>(m.DEST));
}

bool IsTransferSubject(std::string_view subject) {
  return platform::StartsWith(subject, kSubjectPrefix);
}

std::string PartName(std::string_view subject) {
  std::string_view rest = subject.size() > kSubjectPrefix.size()
                              ? subject.substr(kSubjectPrefix.size())
                              : std::string_view();
  return std::string(platform::JustName(rest.substr(0, kPartNameMax)));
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

void GET_FILES(platform::Host& host, const run::Switches& sw,
               const run::Setup& setup, run::Buffers& buffers, PartList* list,
               DeletionLedger* ledger, run::Outcome* outcome) {
  list->NAMES.clear();
  // What the deletions need is noted only when there are to be any.
  DeletionLedger* notes = sw.ERASEIT ? ledger : nullptr;
  Reporter report(host, sw, setup, outcome);
  Places places = LocatePlaces(host, setup);
  auto found = host.Search(setup.NET_MAIL, ".MSG");
  if (!found) {
    report.Failed("cannot read netmail directory " + report.dir() + ": " +
                  host.Reason());
  }
  host.Write("Checking: ");
  for (const platform::FoundFile& f :
       found ? *found : std::vector<platform::FoundFile>()) {
    std::string peeked;
    platform::Opened msg;
    Peek peek = ReadSubject(host, f, &peeked, &msg);
    host.WriteName(f.name);
    if (peek == Peek::kReadFailed) {
      report.Failed("cannot read message " + report.MessagePath(f.name) + ": " +
                    host.Reason());
      if (notes) notes->Keep(f, "it could not be read");
      host.Write(kNextLine);
      continue;
    }
    if (peek == Peek::kRead && !IsTransferSubject(peeked)) {
      host.Write(kNextLine);
      continue;
    }
    // Only a transfer message is opened in the shared mode, which asks for
    // write access and so passes over a message marked read-only. It is
    // read again through that open, from its header on.
    if (peek == Peek::kRead) msg = host.OpenFound(f, platform::Access::kShared);
    if (!msg.ok()) {
      if (sw.verbose) {
        std::string why = WhyNotOpened(msg, host.Reason());
        report.PassedOver(f.name, why);
        if (notes) notes->Keep(f, why);
      }
      host.Write(kNextLine);
      continue;
    }
    char raw[kHeaderSize] = {};
    std::optional<std::size_t> header_size =
        host.Read(msg.file, raw, kHeaderSize);
    if (!header_size) {
      report.Failed("cannot read message " + report.MessagePath(f.name) + ": " +
                    host.Reason());
      host.Close(msg.file);
      if (notes) notes->Keep(f, "it could not be read");
      host.Write(kNextLine);
      continue;
    }
    MSG m = ParseHeader(raw, *header_size);
    std::string subject = m.Subject();
    // Mail in transit through this system is another's: it is never cut,
    // and so never deleted, whatever /F says.
    bool elsewhere = !ADDRESSED_HERE(m, setup);
    bool own = !elsewhere && ADDRESSES_MATCH(m, setup) && !sw.FORCEIT;
    std::string fnm = PartName(subject);
    bool transfer = IsTransferSubject(subject);
    if (!transfer || elsewhere || own || msg.size > buffers.OSIZE) {
      host.Close(msg.file);
      if (transfer) {
        std::string why = elsewhere ? "addressed to " + Destination(m)
                          : own
                              ? "sent from this system (take it with /F)"
                              : "larger than " + std::to_string(buffers.OSIZE) +
                                    " bytes (" + std::to_string(msg.size) + ")";
        report.PassedOver(f.name, why);
        if (notes) notes->Keep(f, why);
      }
      host.Write(kNextLine);
      continue;
    }
    host.Write("  contains ");
    host.WriteName(fnm);
    std::size_t want = msg.size > kHeaderSize
                           ? static_cast<std::size_t>(msg.size) - kHeaderSize
                           : 0;
    std::optional<std::size_t> numread =
        host.Read(msg.file, buffers.OBUF.get(), want);
    if (!numread) {
      report.Failed("cannot read message " + report.MessagePath(f.name) + ": " +
                    host.Reason());
      host.Close(msg.file);
      if (notes) notes->Keep(f, "it could not be read");
      host.Write("\nChecking: ");
      continue;
    }
    host.Close(msg.file);

    std::string_view text(buffers.OBUF.get(), *numread);
    std::size_t start = platform::kNotFound;
    if (platform::BMSEARCH(text, kBeginMarker) == platform::kNotFound) {
      host.Write(" start not found\n");
    } else {
      start = platform::BMSEARCH(text, kTableWord);
      host.Write(start == platform::kNotFound ? " table not found\n" : "\n");
    }
    std::size_t stop = platform::BMSEARCH(text, kEndMarker);
    if (stop == platform::kNotFound) host.Write(" stop not found\n");
    if (start == platform::kNotFound || stop == platform::kNotFound) {
      if (notes) notes->Keep(f, "no part text in it");
      host.Write("Checking: ");
      continue;
    }

    // A name from outside may not plant hidden files or control bytes.
    platform::File part = platform::kNoFile;
    platform::PartRefusal why = platform::PartRefusal::kFailed;
    if (!fnm.empty() && !platform::IsUnsafeName(fnm)) {
      std::string refused = RefusedPartName(host, places, fnm);
      if (!refused.empty()) {
        report.Failed(refused);
        if (notes) notes->Keep(f, "its part file could not be made");
        host.Write("Checking: ");
        continue;
      }
      part = host.CreatePart(fnm, &why);
      if (part == platform::kNoFile) {
        std::string path = host.HostPath(fnm);
        report.Failed(why == platform::PartRefusal::kNotPartFile
                          ? "not replacing " + path + ": it is not a part file"
                          : "cannot write part file " + path + ": " +
                                host.Reason());
      }
    }
    if (part == platform::kNoFile) {
      // An old part file of that name may be gone as well.
      if (notes)
        notes->Keep(f, fnm.empty() || platform::IsUnsafeName(fnm)
                           ? "no file can be made under its part name"
                           : "its part file could not be made");
      host.Write("Checking: ");
      continue;
    }
    ADD_NAME(*list, fnm);
    std::string_view cut =
        stop > start ? text.substr(start, stop - start) : std::string_view();
    std::string rebuilt;
    if (sw.ADDCRS) {
      rebuilt = WRITEOUT(cut);
      cut = rebuilt;
    }
    // Not flushed, not even under /K: a part file matters only while its
    // messages are kept, and a kept message is cut again by the next run.
    bool complete = host.WriteFile(part, cut.data(), cut.size());
    complete = host.Close(part) && complete;
    if (!complete) {
      report.Failed("cannot write part file " + host.HostPath(fnm) + ": " +
                    host.Reason());
    }
    if (complete) {
      if (notes)
        notes->Cut(f, msg.id,
                   ContentHash(std::string_view(raw, *header_size), text), fnm,
                   DigestOf(cut), {m.ORIG_NET, m.ORIG, m.From()});
    } else {
      if (notes) notes->Keep(f, "its part file could not be written");
    }
    host.Write("Checking: ");
  }
  RemoveRepeats(*list);
  if (notes) list->origins = notes->Origins();
}

}  // namespace kivra::extract
