#include "run/run.h"

#include <map>
#include <memory>
#include <new>

#include "decode/rebuild.h"
#include "extract/deleting.h"
#include "extract/deletion_ledger.h"
#include "extract/part_list.h"
#include "extract/part_removal.h"
#include "extract/scan.h"
#include "kivra_version.h"
#include "platform/dry_run_host.h"
#include "run/buffers.h"
#include "run/command_line.h"
#include "run/outcome.h"
#include "run/setup.h"
#include "run/setup_reader.h"

namespace kivra::run {

namespace {

constexpr const char* kBanner =
    "KIVRA version " KIVRA_VERSION
    "\n"
    "Extracts TARVEX encoded files from Front Door netmail\n"
    "Free software under the MIT license\n"
    "\n";

constexpr const char* kHelp =
    "\n"
    "KIVRA will extract TARVEX encoded files from any netmail messages "
    "residing\n"
    "in your netmail area including any previously extracted.  Note that some\n"
    "echomail handlers remove line feed characters from each line within the\n"
    "body of a message and these characters MUST BE REPLACED before KIVRA can "
    "decode\n"
    "them.  If your tosser strips line feed characters, you can instruct KIVRA "
    "to\n"
    "replace them.  (TOSSCAN requires using the /C option!)\n"
    "\n"
    "Front Door (Setup.FD) is REQUIRED to run this program.  (If you are\n"
    "running 1.99c, copy setup.sys as setup.fd.)\n"
    "\n"
    "OPTIONS:  /?  displays this screen\n"
    "          /K  kill (erase) .MSG files as extracted\n"
    "          /C  replace CRLF characters in body of text\n"
    "          /F  Force extraction of ALL TARVEX files\n";

constexpr const char* kSwitchList = " (the switches are /K /C /F /?)";

/// Ends a run early with its exit status: the help screen and ABORT.
struct EarlyEnd {
  int exit_code;
};

[[noreturn]] void HELP(platform::Host& host) {
  host.Write(kHelp);
  throw EarlyEnd{kExitOk};
}

/// Writes `message` as one line and ends the run: it stopped before
/// rebuilding anything.
[[noreturn]] void ABORT(platform::Host& host, std::string_view message) {
  host.Write(std::string(message) + "\n");
  throw EarlyEnd{kExitFailure};
}

// The read buffer and the message buffer, at their full sizes: the size of
// the largest free block means nothing on this system.
void AllocateBuffers(platform::Host& host, Buffers* b) {
  b->BUF.reset(new (std::nothrow) char[kBufferSize]);
  b->OBUF.reset(new (std::nothrow) char[kMessageBufferSize]);
  if (!b->BUF || !b->OBUF) ABORT(host, "Insufficient ram to continue");
  b->BSIZE = kBufferSize;
  b->OSIZE = kMessageBufferSize;
}

void ReportSetup(platform::Host& host, const SetupRead& read,
                 Outcome* outcome) {
  std::string path = host.HostPath(SetupFileName(host));
  if (!read.opened) {
    host.Diag("cannot read setup file " + path + ": " + read.reason);
    if (!host.GetEnv("FD")) {
      host.Diag("set FD to the directory that holds SETUP.FD");
    }
    outcome->host_failed = true;
  } else if (read.size < SetupBytesRead()) {
    host.Diag("setup file " + path + " is too short (" +
              std::to_string(read.size) + " bytes)");
    outcome->host_failed = true;
  }
}

// One run at a time per netmail directory. False when another run held it
// for longer than the host waits, or the lock cannot be had at all.
bool TakeLock(platform::Host& host, const Setup& setup) {
  platform::LockState state = host.Lock(setup.NET_MAIL, false);
  std::string path = host.HostPath(setup.NET_MAIL);
  if (state == platform::LockState::kBusy) {
    host.Diag("waiting for another run that uses " + path);
    state = host.Lock(setup.NET_MAIL, true);
    if (state == platform::LockState::kBusy) {
      host.Diag("another run still uses " + path + "; nothing was done");
      return false;
    }
  }
  // Without a lock a second run could cut and delete the same messages.
  if (state == platform::LockState::kFailed) {
    host.Diag("cannot lock " + path + ": " + host.Reason());
    return false;
  }
  return true;  // locked, or a directory the scan will not find either
}

std::map<std::string, extract::PartFate> Fates(
    const std::vector<decode::RebuiltSet>& sets) {
  std::map<std::string, extract::PartFate> fates;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    for (std::size_t p = 0; p < sets[i].parts.size(); ++p) {
      fates[sets[i].parts[p]] = {sets[i].built, sets[i].mixed,
                                 sets[i].OFNAME, static_cast<int>(i),
                                 sets[i].read[p]};
    }
  }
  return fates;
}

int Sequence(platform::Host& real, const std::vector<std::string>& args,
             Outcome* outcome) {
  real.Write(kBanner);
  CommandLine cl = ParseCommandLine(args);
  if (cl.version) return kExitOk;
  if (!cl.unknown_option.empty()) {
    real.Diag("unknown option " + cl.unknown_option + kSwitchList);
    return kExitUsage;
  }
  if (!cl.unknown_argument.empty()) {
    real.Diag("unknown argument " + cl.unknown_argument + kSwitchList);
    return kExitUsage;
  }
  if (cl.help) HELP(real);
  const Switches& sw = cl.switches;

  // A dry run reads through the real host and keeps all it would write.
  std::unique_ptr<platform::DryRunHost> dry;
  if (sw.dry_run) {
    real.Diag("dry run: nothing is written or deleted");
    dry = std::make_unique<platform::DryRunHost>(real);
  }
  platform::Host& host = dry ? *dry : real;

  Setup setup;
  ReportSetup(host, ReadSetup(host, &setup), outcome);
  host.InferDrive(FdDir(host), setup.SYSTEMPATH);
  Buffers buffers;
  AllocateBuffers(host, &buffers);

  if (!sw.dry_run && !TakeLock(host, setup)) return kExitLocked;
  host.RestoreHidden(setup.NET_MAIL);
  // Without the setup the directories are only guesses: nothing is deleted.
  if (setup.read) extract::FinishEarlierDeletions(host, setup, sw, outcome);
  host.RemoveStaleTemporaries(setup.FILES_DIR);

  extract::PartList list;
  extract::DeletionLedger ledger;
  if (extract::GET_FILES(host, sw, setup, buffers, &list, &ledger, outcome) ==
      extract::ScanEnd::kListFull) {
    host.Diag("no message was deleted; move some transfer messages out of " +
              host.HostPath(setup.NET_MAIL) + " and run again");
    ABORT(host, extract::kTooManyFiles);
  }
  std::vector<decode::RebuiltSet> sets;
  if (!list.NAMES.empty()) {
    sets = decode::DECODE(host, sw, setup, buffers, list, outcome);
  }
  if (sw.ERASEIT && !setup.read) {
    host.Diag("no message was deleted: the setup was not read");
  } else if (sw.ERASEIT) {
    std::map<std::string, extract::PartFate> fates = Fates(sets);
    std::vector<extract::Verdict> verdicts = ledger.Decide(fates);
    std::vector<bool> deleted =
        extract::DeleteMessages(host, setup, sw, verdicts, outcome);
    extract::RemovePartFiles(host, sw, fates, verdicts, deleted);
  }
  return outcome->host_failed ? kExitFailure : kExitOk;
}

}  // namespace

int Run(platform::Host& host, const std::vector<std::string>& args) {
  Outcome outcome;
  int code;
  try {
    code = Sequence(host, args, &outcome);
  } catch (const EarlyEnd& end) {
    code = end.exit_code;
  } catch (const platform::Break&) {
    code = kExitBreak;
  }
  std::string reason;
  if (!host.Finish(&reason)) {
    host.Diag("cannot write the console: " + reason);
    if (code == kExitOk) code = kExitFailure;
  }
  return code;
}

}  // namespace kivra::run
