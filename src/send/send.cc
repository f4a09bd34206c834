#include "send/send.h"

#include <algorithm>
#include <cstdint>

#include "extract/transfer_format.h"
#include "kivra_version.h"
#include "send/command_line.h"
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

// A DOS message name has at most eight digits.
constexpr std::uint64_t kLastNumber = 99999999;
// Tossers on this system name messages in lower case, and export no other.
constexpr const char* kMessageSuffix = ".msg";
// Tossers keep their high-water mark in 1.msg and never export it, so the
// numbers of an empty area start at 2.
constexpr std::uint64_t kHighWaterMark = 1;

struct Outgoing {
  const Item* item;
  std::vector<Message> messages;
};

bool HasAddress(const run::OwnAddress& a) {
  return a.ZONE != 0 || a.NET != 0 || a.NODE != 0;
}

// Checks every file before anything is written; returns the exit code of
// the first kind of failure, 0 when all can be sent.
int CheckNames(Outbox& box, const std::vector<Item>& files) {
  int code = 0;
  for (const Item& item : files) {
    std::string problem = NameProblem(item.name);
    if (problem.empty()) continue;
    box.Complain("cannot send " + item.path + " under its name: " + problem +
                 "; give it another with --as NAME");
    code = 2;
  }
  return code;
}

int ReadFiles(Outbox& box, const std::vector<Item>& files,
              std::vector<std::string>* data) {
  int code = 0;
  for (const Item& item : files) {
    std::string bytes, reason;
    std::uint64_t size = 0;
    if (!box.ReadInput(item.path, LargestFile(), &bytes, &size, &reason)) {
      box.Complain("cannot read " + item.path + ": " + reason);
      code = 1;
    } else if (size > LargestFile()) {
      std::string shown = size > kCountedMax
                              ? "more than " + std::to_string(kCountedMax)
                              : std::to_string(size);
      box.Complain("cannot send " + item.path + ": it is too large: " + shown +
                   " bytes; at most " + std::to_string(LargestFile()) +
                   " bytes fit into " + std::to_string(extract::kMaxParts) +
                   " messages");
      if (code == 0) code = 2;
    }
    data->push_back(std::move(bytes));
  }
  return code;
}

void Report(Outbox& box, const std::string& path, const Message& m) {
  box.SayName(path);
  box.Say("  ");
  box.SayName(m.part_name);
  box.Say("  " + std::to_string(m.bytes.size()) + " bytes\n");
}

// Takes back the messages written for a file that could not be sent whole.
void TakeBack(Outbox& box, const std::vector<std::string>& written) {
  for (const std::string& path : written) {
    std::string reason;
    if (!box.Remove(path, &reason)) {
      box.Complain("cannot remove " + box.HostPath(path) + ": " + reason);
    }
  }
}

// Writes the messages of one file under the numbers from *next on; all of
// them or none. False when the file was not sent (the reason is out).
bool WriteMessages(Outbox& box, const run::Setup& setup, bool dry_run,
                   const Outgoing& out, std::uint64_t* next,
                   std::vector<std::string>* written_out) {
  std::vector<std::string>& written = *written_out;
  for (const Message& m : out.messages) {
    for (;;) {
      if (*next > kLastNumber) {
        TakeBack(box, written);
        box.Complain("no message number is left in " +
                     box.HostPath(setup.NET_MAIL) + "; " + out.item->path +
                     " was not sent");
        return false;
      }
      std::string path =
          setup.NET_MAIL + std::to_string((*next)++) + kMessageSuffix;
      if (dry_run) {
        written.push_back(path);
        break;
      }
      std::string reason;
      Outbox::Put put = box.PutMessage(path, m.bytes, &reason);
      if (put == Outbox::Put::kTaken) continue;  // another writer was first
      if (put == Outbox::Put::kFailed) {
        TakeBack(box, written);
        box.Complain("cannot write " + box.HostPath(path) + ": " + reason +
                     "; " + out.item->path + " was not sent");
        return false;
      }
      written.push_back(path);
      break;
    }
  }
  std::string reason;
  if (!dry_run && !box.SyncDir(setup.NET_MAIL, &reason)) {
    TakeBack(box, written);
    box.Complain("cannot flush " + box.HostPath(setup.NET_MAIL) + ": " +
                 reason + "; " + out.item->path + " was not sent");
    return false;
  }
  for (std::size_t k = 0; k < written.size(); ++k) {
    Report(box, written[k], out.messages[k]);
  }
  return true;
}

bool WriteFile(Outbox& box, const run::Setup& setup, bool dry_run,
               const Outgoing& out, std::uint64_t* next) {
  std::vector<std::string> written;
  try {
    return WriteMessages(box, setup, dry_run, out, next, &written);
  } catch (const platform::EarlyEnd&) {
    if (!dry_run) TakeBack(box, written);
    box.Complain("broken off; " + out.item->path + " was not sent");
    throw;
  }
}

int Sequence(Outbox& box, const std::vector<std::string>& args) {
  Request r = ParseArgs(args);
  if (r.version) {
    box.Say(kVersion);
    return 0;
  }
  if (!r.error.empty()) {
    box.Complain(r.error + " (kivra-send --help shows the usage)");
    return 2;
  }
  if (r.help) {
    box.Say(kHelp);
    return 0;
  }
  if (r.dry_run) box.Complain("dry run: nothing is written");
  if (int code = CheckNames(box, r.files)) return code;

  run::Setup setup;
  box.ReadSetup(&setup);
  if (setup.NET_MAIL.empty() || !HasAddress(setup.own)) {
    box.Complain(
        std::string("the setup gives ") +
        (setup.NET_MAIL.empty() ? "no netmail directory" : "no own address") +
        "; nothing was sent");
    return 1;
  }
  if (r.to.zone == 0) r.to.zone = setup.own.ZONE;

  std::vector<std::string> data;
  if (int code = ReadFiles(box, r.files, &data)) return code;

  std::vector<std::string> names;
  for (const Item& item : r.files) names.push_back(item.name);
  std::vector<std::string> stems = PartStems(names);
  std::int64_t epoch = 0;
  Envelope e;
  e.stamp = box.Now(&epoch);
  e.from = setup.NAME;
  e.to = r.to_name;
  e.orig = {setup.own.ZONE, setup.own.NET, setup.own.NODE, setup.own.POINT};
  e.dest = r.to;
  auto serial = static_cast<std::uint32_t>(epoch);
  std::vector<Outgoing> outgoing;
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    std::string problem;
    Outgoing out{&r.files[i], EncodeFile(e, data[i], r.files[i].name, stems[i],
                                         serial, &problem)};
    if (out.messages.empty()) {
      box.Complain("cannot send " + r.files[i].path + ": " + problem);
      return 2;
    }
    serial += static_cast<std::uint32_t>(out.messages.size());
    outgoing.push_back(std::move(out));
  }

  std::string reason;
  auto highest = box.HighestNumber(setup.NET_MAIL, &reason);
  if (!highest) {
    box.Complain("cannot read netmail directory " +
                 box.HostPath(setup.NET_MAIL) + ": " + reason +
                 "; nothing was sent");
    return 1;
  }
  std::uint64_t next = std::max(*highest, kHighWaterMark) + 1;
  for (std::size_t i = 0; i < outgoing.size(); ++i) {
    if (WriteFile(box, setup, r.dry_run, outgoing[i], &next)) continue;
    for (std::size_t j = i + 1; j < outgoing.size(); ++j) {
      box.Complain(outgoing[j].item->path + " was not sent either");
    }
    return 1;
  }
  return 0;
}

}  // namespace

int Run(platform::SenderHost& host, const std::vector<std::string>& args) {
  Outbox box(host);
  int code;
  try {
    code = Sequence(box, args);
  } catch (const platform::EarlyEnd& end) {
    code = end.exit_code;
  }
  box.Finish();
  return code;
}

}  // namespace kivra::send
