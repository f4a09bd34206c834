#include "send/send.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "extract/transfer_format.h"
#include "kivra_version.h"
#include "send/command_line.h"
#include "send/delivery.h"
#include "send/encoder.h"
#include "send/outbox.h"

namespace kivra::send {

namespace {

constexpr const char* kVersion = "kivra-send version " KIVRA_VERSION "\n";

constexpr const char* kHelp =
    "Usage: kivra-send --to ADDRESS [--to-name NAME] [--dry-run] "
    "[--as NAME] FILE...\n"
    "\n"
    "Sends each FILE as TARVEX transfer messages, one message per part, into\n"
    "the netmail directory of the Front Door setup in $FD, from the setup's\n"
    "own address and operator, where the mailer or tosser picks them up.\n"
    "\n"
    "  --to ADDRESS    zone:net/node[.point] of the receiving system\n"
    "  --to-name NAME  the addressee (default Sysop)\n"
    "  --as NAME       send the FILE that follows under NAME\n"
    "  --dry-run       write nothing; show what would be written\n"
    "  --help, -h      show this text\n"
    "  --version       show the version\n";

struct Outgoing {
  const Item* item;
  std::vector<Message> messages;
};

bool HasAddress(const run::OwnAddress& a) {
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

int ReadFiles(Outbox& box, const std::vector<Item>& files,
              std::vector<std::string>* data) {
  int code = kExitOk;
  for (const Item& item : files) {
    std::string bytes, reason;
    std::uint64_t size = 0;
    bool more = false;
    if (!box.ReadInput(item.path, LargestFile(), &bytes, &size, &more,
                       &reason)) {
      box.Complain("cannot read " + item.path + ": " + reason);
      code = kExitFailure;
    } else if (size > LargestFile()) {
      std::string shown = more ? "more than " + std::to_string(kCountedMax)
                               : std::to_string(size);
      box.Complain("cannot send " + item.path + ": it is too large: " + shown +
                   " bytes; at most " + std::to_string(LargestFile()) +
                   " bytes fit into " + std::to_string(extract::kMaxParts) +
                   " messages");
      if (code == kExitOk) code = kExitUsage;
    }
    data->push_back(std::move(bytes));
  }
  return code;
}

// Sends one file and shows its messages; false when it was not sent.
bool SendFile(Outbox& box, const run::Setup& setup, const Outgoing& out,
              std::uint64_t* next) {
  std::vector<std::string> names;
  if (!Deliver(box, setup.NET_MAIL, out.item->path, out.item->name,
               out.messages, next, &names)) {
    return false;
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    Report(box, setup.NET_MAIL + names[k], out.messages[k].part_name,
           out.messages[k].bytes.size());
  }
  return true;
}

// Reports what the setup lacks for sending; true when it serves.
bool SetupServes(Outbox& box, const run::SetupRead& read,
                 const run::Setup& setup) {
  std::string path = box.SetupPath();
  std::vector<std::string> problems =
      run::SetupProblems(read, path, box.FdIsSet());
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
// what killed calls left, and takes the call's first part-name code into
// *code. The exit code of a failure, or 0.
int OpenOutbox(Outbox& box, const run::Setup& setup, const Request& r,
               std::uint64_t* next, std::uint64_t* code) {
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
  // cleanup is left to a later call then. A dry run takes every lock, so it
  // cannot tell a live call's list from a dead one's: it leaves them all.
  if (!r.dry_run && FinishLeft(box, setup.NET_MAIL, next)) {
    box.RemoveLeftovers(setup.NET_MAIL);
  }
  auto first = box.TakeCodes(setup.NET_MAIL, r.files.size(), &reason);
  if (!first) {
    box.Complain(reason);
    return NothingSent(box, kExitFailure);
  }
  *code = *first;
  return kExitOk;
}

// The messages of every file, their part names from `code` on. The exit
// code of a file that cannot be sent so, or 0.
int EncodeAll(Outbox& box, const run::Setup& setup, const Request& r,
              const std::vector<std::string>& data, std::uint64_t code,
              std::vector<Outgoing>* outgoing) {
  std::vector<std::string> names;
  for (const Item& item : r.files) names.push_back(item.name);
  std::vector<std::string> stems = PartStems(names, code);
  Envelope e;
  e.stamp = box.Now();
  e.from = setup.NAME;
  e.to = r.to_name;
  e.orig = {setup.own.ZONE, setup.own.NET, setup.own.NODE, setup.own.POINT};
  e.dest = r.to;
  auto serial = static_cast<std::uint32_t>(e.stamp.epoch);
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    std::string problem;
    Outgoing out{&r.files[i], EncodeFile(e, data[i], r.files[i].name, stems[i],
                                         serial, &problem)};
    if (out.messages.empty()) {
      box.Complain("cannot send " + r.files[i].path + ": " + problem);
      return kExitUsage;
    }
    serial += static_cast<std::uint32_t>(out.messages.size());
    outgoing->push_back(std::move(out));
  }
  return kExitOk;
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
int SendAll(Outbox& box, const run::Setup& setup,
            const std::vector<Outgoing>& outgoing, std::uint64_t* next) {
  for (std::size_t i = 0; i < outgoing.size(); ++i) {
    if (SendFile(box, setup, outgoing[i], next)) continue;
    for (std::size_t j = i + 1; j < outgoing.size(); ++j) {
      box.Complain(outgoing[j].item->path + " was not sent either");
    }
    return i == 0 ? NothingSent(box, kExitFailure) : kExitFailure;
  }
  return kExitOk;
}

int Sequence(Outbox& box, Request r) {
  if (std::optional<int> code = Answered(box, r)) return *code;

  run::Setup setup;
  if (!SetupServes(box, box.ReadSetup(&setup), setup)) return kExitFailure;
  if (r.to.zone == 0) r.to.zone = setup.own.ZONE;

  std::vector<std::string> data;
  if (int code = ReadFiles(box, r.files, &data)) return NothingSent(box, code);

  std::uint64_t next = 0, code = 0;
  if (int failed = OpenOutbox(box, setup, r, &next, &code)) return failed;
  std::vector<Outgoing> outgoing;
  if (int failed = EncodeAll(box, setup, r, data, code, &outgoing)) {
    return NothingSent(box, failed);
  }
  return SendAll(box, setup, outgoing, &next);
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
