#include "send/send.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "extract/content_hash.h"
#include "format/kivra_part_line.h"
#include "format/transfer_format.h"
#include "kivra_version.h"
#include "send/command_line.h"
#include "send/delivery.h"
#include "send/encoder.h"
#include "send/outbox.h"

namespace kivra::send {

namespace {

constexpr const char* kVersion = "kivra-send version " KIVRA_VERSION "\n";

constexpr const char* kHelp =
    "Usage: kivra-send --to ADDRESS [--to-name NAME] [--part-size BYTES]\n"
    "                  [--kill-sent] [--dry-run] [--as NAME] FILE...\n"
    "\n"
    "Sends each FILE as TARVEX transfer messages, one message per part, into\n"
    "the netmail directory of the Front Door setup in $FD, from the setup's\n"
    "own address and operator, where the mailer or tosser picks them up. A\n"
    "file too large for 26 messages goes as volumes NAME.001, NAME.002, ...\n"
    "\n"
    "  --to ADDRESS       zone:net/node[.point] of the receiving system\n"
    "  --to-name NAME     the addressee (default Sysop)\n"
    "  --as NAME          send the FILE that follows under NAME\n"
    "  --part-size BYTES  the largest message, 4000 to 32000 (default 32000)\n"
    "  --kill-sent        mark the messages Kill/Sent: removed once sent\n"
    "  --dry-run          write nothing; show what would be written\n"
    "  --help, -h         show this text\n"
    "  --version          show the version\n";

// A file of at most this size is read once and sent from memory; a larger
// one is read twice, once for its checks and once to send it, so that the
// memory a call takes does not grow with its files.
constexpr std::uint64_t kHoldMax = 4 << 20;

// The first reading of a file reads this many parts at a call: fewer
// calls, in a buffer that stays small (at most 108 KB; a larger one cost a
// small file more in first touches of its pages than the calls saved). The
// second reading, among the writes, reads a part at a time, so that a file
// changed meanwhile is found as soon as it can be.
constexpr std::size_t kMeasureParts = 8;

// What a call knows of each file before it writes anything.
struct Planned {
  const Item* item;
  std::uint64_t size;        // as the file system gives it
  std::uint64_t volumes;     // the sets it is sent in
  std::uint64_t first_code;  // of its part names; one code a set
};

// What the first reading of a file found.
struct Measured {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::vector<std::uint64_t> volume_sizes;
  std::vector<std::uint32_t> volume_crcs;
  std::vector<std::uint32_t> part_crcs;  // every part of every volume
  // Of the same parts, what the second reading is checked against: a hash
  // read at several times the speed of the CRC.
  std::vector<std::uint64_t> part_hashes;
  bool held = false;  // `bytes` holds the whole file
  std::string bytes;
};

bool HasAddress(const format::Address& a) {
  return a.ZONE != 0 || a.NET != 0 || a.NODE != 0;
}

// What to do about a name that cannot be sent: a name that is only too long
// gets a shorter one to pass.
std::string AnotherName(const std::string& name) {
  std::string shorter = ShortName(name);
  if (!shorter.empty()) return "send it with --as " + shorter;
  return "give it another with --as NAME";
}

// Ends a call that sends nothing because one file cannot be sent: the
// files that could have gone did not go either.
int NothingSent(Outbox& box, int code) {
  box.Complain("nothing was sent");
  return code;
}

// Checks every file before anything is written; returns the exit code of
// the first kind of failure, 0 when all can be sent.
int CheckNames(Outbox& box, const std::vector<Item>& files) {
  int code = kExitOk;
  for (const Item& item : files) {
    std::string problem = NameProblem(item.name);
    if (problem.empty()) continue;
    box.Complain("cannot send " + item.path + " under its name: " + problem +
                 "; " + AnotherName(item.name));
    code = kExitUsage;
  }
  return code;
}

// Looks at every file before anything is written: that it can be opened,
// and that it can be sent in at most kMaxVolumes sets; the sets of all of
// them must have part names of their own. The exit code of the first kind
// of failure, or 0.
int PlanFiles(Outbox& box, const std::vector<Item>& files, const Layout& l,
              std::vector<Planned>* plan) {
  int code = kExitOk;
  std::uint64_t sets = 0;
  for (const Item& item : files) {
    std::string reason;
    std::optional<Input> in = box.OpenInput(item.path, &reason);
    if (!in) {
      box.Complain("cannot read " + item.path + ": " + reason);
      code = kExitFailure;
      continue;
    }
    box.CloseInput(*in);
    std::uint64_t volumes = VolumeCount(in->size, l);
    if (volumes > kMaxVolumes) {
      box.Complain("cannot send " + item.path + ": it needs more than " +
                   std::to_string(kMaxVolumes) + " volumes");
      if (code == kExitOk) code = kExitUsage;
      continue;
    }
    plan->push_back({&item, in->size, volumes, sets});
    sets += volumes;
  }
  if (code == kExitOk && sets > kPartCodes) {
    box.Complain("these files take " + std::to_string(sets) +
                 " sets of messages; at most " + std::to_string(kPartCodes) +
                 " can be sent in one call");
    code = kExitUsage;
  }
  return code;
}

// The volume that a first reading is in: its size and CRC-32 so far, and
// how many of its parts were read.
struct VolumeTally {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::size_t parts = 0;
};

// Ends the volume of `*v` in what was measured, and starts the next.
void EndVolume(Measured* m, VolumeTally* v) {
  m->volume_sizes.push_back(v->size);
  m->volume_crcs.push_back(v->crc);
  *v = VolumeTally();
}

// Keeps the bytes of a small file; one that gives more than its size said
// is read twice after all.
void KeepSmall(Measured* m, std::string_view got) {
  if (m->held && m->bytes.size() + got.size() > kHoldMax) {
    m->held = false;
    m->bytes = std::string();
  }
  if (m->held) m->bytes += got;
}

// Counts the bytes of one part into the CRCs of its volume and of the file.
// Each byte is read for its CRC once: the volume's and the file's are made
// of the parts'.
void CountPart(Measured* m, VolumeTally* v, std::string_view got) {
  const std::uint32_t part_crc = format::Crc32(0, got);
  m->part_crcs.push_back(part_crc);
  m->part_hashes.push_back(extract::DigestOf(got).hash);
  v->crc = format::Crc32Combine(v->crc, part_crc, got.size());
  v->size += got.size();
  m->crc = format::Crc32Combine(m->crc, part_crc, got.size());
  m->size += got.size();
  if (++v->parts == format::kMaxParts) EndVolume(m, v);
}

// Reads a file once for what its messages say of it: the size and CRC-32
// of the whole, of each volume and of each part. A small file is kept.
// False with the reason.
bool Measure(Outbox& box, const Planned& p, const Layout& l, Measured* m,
             std::string* reason) {
  std::optional<Input> in = box.OpenInput(p.item->path, reason);
  if (!in) return false;
  const auto per_part = static_cast<std::size_t>(l.PerPart());
  m->held = p.size <= kHoldMax;
  // Not filled first: the reads fill it.
  const std::size_t size = per_part * kMeasureParts;
  std::unique_ptr<char[]> block(new char[size]);
  VolumeTally v;
  bool ok = true;
  for (;;) {
    std::optional<std::size_t> n =
        box.ReadBlock(*in, block.get(), size, reason);
    if (!n) {
      ok = false;
      break;
    }
    // An empty file is one empty part.
    if (*n == 0 && !m->part_crcs.empty()) break;
    for (std::size_t at = 0; at == 0 || at < *n; at += per_part) {
      std::string_view got(block.get() + at, std::min(per_part, *n - at));
      KeepSmall(m, got);
      CountPart(m, &v, got);
    }
    if (*n < size) break;
  }
  box.CloseInput(*in);
  if (ok && v.parts > 0) EndVolume(m, &v);
  return ok;
}

// The set of volume `v` (from 0) of a file, or of the whole file when it
// is sent in one.
SetPlan PlanSet(const Planned& p, const Measured& m, const Layout& l,
                std::uint64_t id, std::size_t v) {
  const std::string& name = p.item->name;
  const bool volumes = m.volume_sizes.size() > 1;
  SetPlan set;
  set.name = volumes ? VolumeName(name, v + 1) : name;
  set.stem = PartStem(name, p.first_code + v);
  set.parts = PartCount(m.volume_sizes[v], l);
  set.line.id = id;
  set.line.parts = static_cast<unsigned>(set.parts);
  set.line.size = m.volume_sizes[v];
  set.line.crc = m.volume_crcs[v];
  if (volumes) {
    set.line.volume =
        format::PartLineVolume{static_cast<unsigned>(v + 1),
                               static_cast<unsigned>(m.volume_sizes.size()),
                               m.size, m.crc, WholeName(name)};
  }
  return set;
}

// The bytes of one file's parts in turn, from memory or from a second
// reading of the file, which must give what the first gave.
class PartSource {
 public:
  PartSource(Outbox& box, const std::string& path, const Measured& m,
             const Layout& l)
      : box_(box), path_(path), m_(m), per_part_(l.PerPart()) {}
  ~PartSource() {
    if (in_) box_.CloseInput(*in_);
  }

  // Opens the file where it is read again; false with the line to say.
  bool Open(std::string* problem) {
    if (m_.held) return true;
    std::string reason;
    in_ = box_.OpenInput(path_, &reason);
    if (!in_) *problem = CannotRead(reason);
    block_.resize(static_cast<std::size_t>(per_part_));
    return in_.has_value();
  }

  // The next part's bytes and their CRC-32; false with the line to say.
  bool Next(std::string_view* bytes, std::uint32_t* crc, std::string* problem) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(m_.size - at_, per_part_));
    *crc = m_.part_crcs[part_];
    if (m_.held) {
      *bytes = std::string_view(m_.bytes).substr(static_cast<std::size_t>(at_),
                                                 want);
    } else {
      std::string reason;
      std::optional<std::size_t> n =
          box_.ReadBlock(*in_, block_.data(), want, &reason);
      if (!n) {
        *problem = CannotRead(reason);
        return false;
      }
      *bytes = std::string_view(block_.data(), *n);
      if (*n != want ||
          extract::DigestOf(*bytes).hash != m_.part_hashes[part_]) {
        *problem = path_ + " changed while it was read";
        return false;
      }
    }
    ++part_;
    at_ += want;
    return true;
  }

 private:
  std::string CannotRead(const std::string& reason) const {
    return "cannot read " + path_ + ": " + reason;
  }

  Outbox& box_;
  const std::string& path_;
  const Measured& m_;
  const std::uint64_t per_part_;
  std::optional<Input> in_;
  std::string block_;
  std::size_t part_ = 0;  // among all parts of the file
  std::uint64_t at_ = 0;  // in the file
};

// Shows the messages of a file that is sent.
void ReportSent(Outbox& box, const std::string& dir,
                const std::vector<Sent>& sent) {
  for (const Sent& s : sent) {
    Report(box, dir + s.name, s.entry.part, s.entry.id.size);
  }
}

// Reports what the setup lacks for sending; true when it serves.
bool SetupServes(Outbox& box, const common::SetupRead& read,
                 const common::Setup& setup) {
  std::string path = box.SetupPath();
  std::vector<std::string> problems =
      common::SetupProblems(read, path, box.FdIsSet());
  for (const std::string& line : problems) box.Complain(line);
  if (!problems.empty()) {
    // said already
  } else if (setup.NET_MAIL.empty()) {
    box.Complain("setup file " + path + " names no netmail directory");
  } else if (!HasAddress(setup.own)) {
    box.Complain("setup file " + path + " gives no own address");
  } else {
    return true;
  }
  box.Complain("nothing was sent");
  return false;
}

// Reads the numbers of the netmail directory into *next, finishes there
// what killed calls left, and takes `sets` part-name codes, the first into
// *code. The exit code of a failure, or 0.
int OpenOutbox(Outbox& box, const common::Setup& setup, const Request& r,
               std::uint64_t sets, std::uint64_t* next, std::uint64_t* code,
               bool* kept) {
  std::string reason;
  auto highest = box.HighestNumber(setup.NET_MAIL, &reason);
  if (!highest) {
    box.Complain("cannot read netmail directory " +
                 box.HostPath(setup.NET_MAIL) + ": " + reason +
                 "; nothing was sent");
    return kExitFailure;
  }
  *next = FirstNumber(*highest);
  // Another call that holds a list may be finishing a dead call's file: the
  // cleanup is left to a later call then, as it is while a list is left
  // that cannot be trusted. A dry run takes every lock, so it cannot tell
  // a live call's list from a dead one's: it leaves them all.
  if (!r.dry_run && FinishLeft(box, setup.NET_MAIL, next, kept)) {
    box.RemoveLeftovers(setup.NET_MAIL);
  }
  auto first = box.TakeCodes(setup.NET_MAIL, sets, &reason);
  if (!first) {
    box.Complain(reason);
    return NothingSent(box, kExitFailure);
  }
  *code = *first;
  return kExitOk;
}

// What every file of a call is sent with.
struct Sending {
  Outbox& box;
  const std::string& dir;  // the netmail directory
  const Envelope& e;
  const Layout& l;
  std::uint32_t* serial;  // of the next message
  std::uint64_t* next;    // the next message number to try
};

// Draws the number of a file's sending and reads the file for its checks.
// False when it cannot be sent: the reason is on standard error.
bool Prepare(const Sending& s, const Planned& p, std::uint64_t* id,
             Measured* m) {
  const std::string& path = p.item->path;
  std::string reason;
  std::optional<std::uint64_t> drawn = s.box.Random(&reason);
  if (!drawn) {
    s.box.Complain("cannot draw a number for " + path + ": " + reason +
                   "; it was not sent");
    return false;
  }
  *id = *drawn;
  if (!Measure(s.box, p, s.l, m, &reason)) {
    s.box.Complain("cannot read " + path + ": " + reason);
    return false;
  }
  if (m->volume_sizes.size() != p.volumes) {
    s.box.Complain(path + " changed while it was read");
    return false;
  }
  return true;
}

// What makes the messages of the set `set` of the file `p`, its parts read
// from `source`.
MakeMessage MakerOf(const Sending& s, const Planned& p, const SetPlan& set,
                    PartSource& source) {
  const std::string& path = p.item->path;
  return [&s, &path, &set, &source](std::size_t k, Message* msg,
                                    std::string* problem) {
    std::string_view bytes;
    std::uint32_t crc = 0;
    if (!source.Next(&bytes, &crc, problem)) return false;
    if (EncodeMessage(s.e, s.l, set, k, bytes, crc, (*s.serial)++, msg,
                      problem)) {
      return true;
    }
    *problem = "cannot send " + path + ": " + *problem;
    return false;
  };
}

// Files a call holds open besides the staged messages of one list: the
// standard streams, the file read, the directories, the list, the counter,
// with room to spare.
constexpr std::uint64_t kOtherOpenFiles = 32;

// How many volumes of `parts` messages each go with one list where at
// most `limit` files may be open: as many as their staged messages leave
// room for, at least one (a volume alone is what an older call sent) and
// at most kMaxListedSets.
std::size_t VolumesAtOnce(std::uint64_t limit, std::size_t parts) {
  const std::uint64_t room =
      limit > kOtherOpenFiles ? limit - kOtherOpenFiles : 0;
  const std::uint64_t fit = room / std::max<std::size_t>(parts, 1);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(fit, 1, kMaxListedSets));
}

// Delivers the volumes of a file in turn, their messages into `*sent`;
// false at the first that is not sent, which leaves nothing. Up to
// kMaxListedSets volumes go at a time, with one list: a call killed among
// their names leaves them all to be finished, and their flushes are
// waited for together (on a journalling file system each wait is a
// commit). Each holds its messages open until they have their numbers, 26
// files a volume: where few files may be open, fewer go at a time.
bool DeliverVolumes(const Sending& s, const Planned& p, const Measured& m,
                    std::uint64_t id, PartSource& source,
                    std::vector<Sent>* sent) {
  const std::size_t volumes = m.volume_sizes.size();
  // The first volume is the largest.
  const std::size_t at_once = VolumesAtOnce(
      s.box.OpenFileLimit(), PartCount(m.volume_sizes.front(), s.l));
  for (std::size_t first = 0; first < volumes; first += at_once) {
    const std::size_t end = std::min(volumes, first + at_once);
    std::vector<SetPlan> plans;
    for (std::size_t v = first; v < end; ++v) {
      plans.push_back(PlanSet(p, m, s.l, id, v));
    }
    std::vector<SetToSend> sets;
    for (const SetPlan& set : plans) {
      sets.push_back({set.name, set.parts, MakerOf(s, p, set, source)});
    }
    if (!Deliver(s.box, s.dir, p.item->path, sets, s.next, sent)) {
      return false;
    }
  }
  return true;
}

// Sends one file, its volumes in turn, and shows its messages. False when
// it was not sent: the reason is on standard error, and nothing of it is
// left.
bool SendFile(const Sending& s, const Planned& p) {
  std::uint64_t id = 0;
  Measured m;
  if (!Prepare(s, p, &id, &m)) return false;
  PartSource source(s.box, p.item->path, m, s.l);
  std::string reason;
  if (!source.Open(&reason)) {
    s.box.Complain(reason);
    return false;
  }
  std::vector<Sent> sent;
  bool ok;
  try {
    ok = DeliverVolumes(s, p, m, id, source, &sent);
  } catch (const platform::Break&) {
    TakeBackSent(s.box, s.dir, sent);
    throw;
  }
  if (!ok) {
    TakeBackSent(s.box, s.dir, sent);
    return false;
  }
  ReportSent(s.box, s.dir, sent);
  return true;
}

// Answers --version and --help, and refuses a command line that cannot
// be sent as it is, before anything is read: the exit code then. nullopt
// when the call goes on.
std::optional<int> Answered(Outbox& box, const Request& r) {
  if (r.version) {
    box.Say(kVersion);
    return kExitOk;
  }
  if (!r.error.empty()) {
    box.Complain(r.error + " (kivra-send --help shows the usage)");
    return kExitUsage;
  }
  if (r.help) {
    box.Say(kHelp);
    return kExitOk;
  }
  if (r.dry_run) box.Complain("dry run: nothing is written");
  if (r.files.size() > kPartCodes) {
    box.Complain("at most " + std::to_string(kPartCodes) +
                 " files can be sent in one call");
    return NothingSent(box, kExitUsage);
  }
  if (int code = CheckNames(box, r.files)) return NothingSent(box, code);
  return std::nullopt;
}

// Sends the files in turn; at the first that cannot be sent, the rest are
// not sent either. The exit code.
int SendAll(Outbox& box, const common::Setup& setup, const Request& r,
            const std::vector<Planned>& plan, std::uint64_t code,
            std::uint64_t* next) {
  Envelope e;
  e.stamp = box.Now();
  e.from = setup.NAME;
  e.to = r.to_name;
  e.orig = {setup.own.ZONE, setup.own.NET, setup.own.NODE, setup.own.POINT};
  e.dest = r.to;
  e.kill_sent = r.kill_sent;
  const Layout l = LayoutFor(r.part_size);
  auto serial = static_cast<std::uint32_t>(e.stamp.epoch);
  const Sending s{box, setup.NET_MAIL, e, l, &serial, next};
  for (std::size_t i = 0; i < plan.size(); ++i) {
    Planned p = plan[i];
    p.first_code += code;
    if (SendFile(s, p)) continue;
    for (std::size_t j = i + 1; j < plan.size(); ++j) {
      box.Complain(plan[j].item->path + " was not sent either");
    }
    return i == 0 ? NothingSent(box, kExitFailure) : kExitFailure;
  }
  return kExitOk;
}

int Sequence(Outbox& box, Request r) {
  if (std::optional<int> code = Answered(box, r)) return *code;

  common::Setup setup;
  if (!SetupServes(box, box.ReadSetup(&setup), setup)) return kExitFailure;
  if (r.to.ZONE == 0) r.to.ZONE = setup.own.ZONE;

  std::vector<Planned> plan;
  if (int code = PlanFiles(box, r.files, LayoutFor(r.part_size), &plan)) {
    return NothingSent(box, code);
  }
  std::uint64_t sets = 0;
  for (const Planned& p : plan) sets += p.volumes;
  std::uint64_t next = 0, code = 0;
  // A dead call's file left half sent fails the call, though this call's
  // own files go.
  bool kept = false;
  if (int failed = OpenOutbox(box, setup, r, sets, &next, &code, &kept)) {
    return failed;
  }
  const int sent = SendAll(box, setup, r, plan, code, &next);
  return sent == kExitOk && kept ? kExitFailure : sent;
}

}  // namespace

int Run(platform::SenderHost& host, const std::vector<std::string>& args) {
  Request r = ParseArgs(args);
  // A dry run is the call itself, over a file system that keeps every
  // change in memory.
  std::unique_ptr<platform::SenderHost> dry;
  if (r.dry_run) dry = host.DrySender();
  Outbox box(dry ? *dry : host);
  int code;
  try {
    code = Sequence(box, std::move(r));
  } catch (const platform::Break&) {
    code = kExitBreak;
  }
  std::string reason;
  if (!box.Finish(&reason)) {
    box.Complain("cannot write the console: " + reason);
    if (code == kExitOk) code = kExitFailure;
  }
  return code;
}

}  // namespace kivra::send
