#include "run/run.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "common/buffers.h"
#include "common/outcome.h"
#include "common/own_names.h"
#include "common/setup.h"
#include "common/setup_reader.h"
#include "decode/rebuild.h"
#include "deletion/deleting.h"
#include "deletion/earlier_list.h"
#include "extract/deletion_ledger.h"
#include "extract/part_list.h"
#include "extract/part_removal.h"
#include "extract/places.h"
#include "extract/scan.h"
#include "kivra_version.h"
#include "platform/dos_path.h"
#include "platform/strings.h"
#include "run/command_line.h"
#include "run/pending.h"
#include "run/run_log.h"
#include "verdict/decide.h"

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

constexpr const char* kHostHelp =
    "On this system:\n"
    "  /K deletes a message only once its file is rebuilt whole (see "
    "kivra(1))\n"
    "  FD=DIR            the directory of SETUP.FD (kivra-setup(1) writes "
    "one)\n"
    "  KIVRA_DRIVE_X=DIR the directory of DOS drive X:\n"
    "  --dry-run         show what a run would do; write and delete nothing\n"
    "  --verbose         say on standard error why each message was kept or "
    "passed over\n"
    "  --quiet           no console; failures still go to standard error\n"
    "  --log=FILE        append what the run did to FILE, with the time\n"
    "  --keep-deleted=DAYS  keep what /K deletes in .kivra-held for DAYS days "
    "(7)\n"
    "  --pending         list the files still waiting for parts; change "
    "nothing\n"
    "  --version         the version\n";

constexpr const char* kSwitchList = " (the switches are /K /C /F /?)";
constexpr const char* kOptionList =
    " (the switches are /K /C /F /?; kivra --help lists the options)";

/// Ends a run early with its exit status: the help screen and ABORT.
struct EarlyEnd {
  int exit_code;
};

// The help screen of /?; for --help and -h, what this system adds.
[[noreturn]] void HELP(platform::Host& host, bool host_help) {
  host.Write(kHelp);
  if (host_help) host.Write(kHostHelp);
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
void AllocateBuffers(platform::Host& host, common::Buffers* b) {
  b->BUF.reset(new (std::nothrow) char[common::kBufferSize]);
  b->OBUF.reset(new (std::nothrow) char[common::kMessageBufferSize]);
  if (!b->BUF || !b->OBUF) ABORT(host, "Insufficient ram to continue");
  b->BSIZE = common::kBufferSize;
  b->OSIZE = common::kMessageBufferSize;
}

void ReportSetup(platform::Host& host, const common::SetupRead& read,
                 common::Outcome* outcome) {
  std::string path = host.HostPath(common::SetupFileName(host));
  bool fd_set = host.GetEnv("FD").has_value();
  for (const std::string& line : common::SetupProblems(read, path, fd_set)) {
    outcome->HostFailed(host, line);
  }
}

// One run at a time per netmail directory. False when another run held it
// for longer than the host waits, or the lock cannot be had at all.
bool TakeLock(platform::Host& host, const common::Setup& setup) {
  platform::HostError error;
  platform::LockState state = host.Lock(setup.NET_MAIL, false, &error);
  std::string path = host.HostPath(setup.NET_MAIL);
  if (state == platform::LockState::kBusy) {
    host.Diag("waiting for another run that uses " + path);
    state = host.Lock(setup.NET_MAIL, true, &error);
    if (state == platform::LockState::kBusy) {
      host.Diag("another run still uses " + path + "; nothing was done");
      return false;
    }
  }
  // Without a lock a second run could cut and delete the same messages.
  if (state == platform::LockState::kFailed) {
    host.Diag("cannot lock " + path + ": " + error.text);
    return false;
  }
  return true;  // locked, or a directory the scan will not find either
}

// "start" and the switches as given, "dry run" first in a dry run.
std::string StartLine(const CommandLine& cl) {
  std::string line = "start";
  if (cl.switches.dry_run) line += " dry run";
  for (const std::string& w : cl.words) {
    if (!w.empty()) line += " " + w;
  }
  return line;
}

// The messages a rebuilt set was cut from: for each part file, the
// messages of the bytes it held (a part cut from two messages of the same
// bytes counts both).
std::size_t MessagesOf(const decode::RebuiltSet& s,
                       const extract::PartList& list) {
  std::size_t n = 0;
  for (const std::string& part : s.parts) {
    std::uint32_t copies = list.copies.Count(platform::STUPCASE(part));
    n += copies == 0 ? 1 : copies;
  }
  return n;
}

// A file sent as volumes, once: built whole, counting the messages of
// all its volumes, or waiting for some of them.
void LogWhole(platform::Host& host, RunLog& log, const extract::PartList& list,
              const decode::RebuiltSets& sets,
              const decode::RebuiltSet& first) {
  if (!first.built) {
    log.Line(kLogNote, "not built " + host.HostPath(first.whole_name) + ": " +
                           decode::Words(first.why));
    return;
  }
  std::size_t messages = 0;
  for (const decode::RebuiltSet& s : sets) {  // a volume is kept whole
    if (s.whole == first.whole) messages += MessagesOf(s, list);
  }
  log.Done("built", "build",
           " " + host.HostPath(first.joined) + ", " +
               std::to_string(first.joined_bytes) + " bytes, from " +
               Counted(messages, "message"));
}

// What the pass made of the sets, and the part files no set took. Files
// are named by their host paths; the console keeps the DOS form.
void LogSets(platform::Host& host, RunLog& log, const extract::PartList& list,
             const decode::RebuiltSets& sets) {
  // By the place of each name in the list: whether a set took it. Every
  // part a set took is a name of the list.
  std::vector<bool> taken(list.NAMES.size(), false);
  auto take = [&](const std::vector<std::string>& parts) {
    for (const std::string& p : parts) {
      auto at = std::lower_bound(list.NAMES.begin(), list.NAMES.end(),
                                 extract::ListedName(p));
      if (at != list.NAMES.end() && at->view() == p)
        taken[static_cast<std::size_t>(at - list.NAMES.begin())] = true;
    }
  };
  std::set<int> told;  // the files of volumes logged
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const decode::RebuiltSet s = sets.At(i);
    take(s.parts);
    take(s.after_stop);
    std::string name = host.HostPath(s.OFNAME);
    if (s.whole >= 0 &&
        (s.built || s.why.kind == decode::NotBuilt::Kind::kVolumes)) {
      if (told.insert(s.whole).second) LogWhole(host, log, list, sets, s);
      continue;
    }
    if (s.built) {
      log.Done("built", "build",
               " " + name + ", " + std::to_string(s.bytes) + " bytes, from " +
                   Counted(MessagesOf(s, list), "message"));
    } else {
      log.Line(kLogNote, "not built " + name + ": " + decode::Words(s.why));
    }
  }
  std::string waiting;
  for (std::size_t i = 0; i < list.NAMES.size(); ++i) {
    if (!taken[i]) waiting += " " + std::string(list.NAMES[i].view());
  }
  if (!waiting.empty()) log.Line(kLogNote, "waiting for parts:" + waiting);
}

// What /K did: the messages deleted, and the transfer messages for this
// system that it kept.
void LogDeletions(RunLog& log, const std::vector<extract::Verdict>& verdicts,
                  const std::vector<bool>& deleted) {
  std::size_t gone = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    if (deleted[i]) {
      ++gone;
    } else if (verdicts[i].entry->for_here) {
      ++kept;
    }
  }
  if (gone > 0) log.Done("deleted", "delete", " " + Counted(gone, "message"));
  if (kept > 0) log.Line(kLogNote, "kept " + Counted(kept, "transfer message"));
}

// The line of a refused "--" argument.
std::string RefusedOptionLine(const CommandLine& cl) {
  switch (cl.option_fault) {
    case OptionFault::kLogNeedsFile:
      return "--log needs =FILE";
    case OptionFault::kKeepNeedsDays:
      return "--keep-deleted needs =DAYS (0 to " +
             std::to_string(kKeepDeletedMost) + ")";
    default:
      return "unknown option " + cl.unknown_option + kOptionList;
  }
}

// The refusals of the command line, each with its line; the exit status
// when the run ends here.
std::optional<int> Refused(platform::Host& host, const CommandLine& cl) {
  if (!cl.unknown_option.empty()) {
    host.Diag(RefusedOptionLine(cl));
  } else if (!cl.unknown_argument.empty()) {
    host.Diag("unknown argument " + cl.unknown_argument + kSwitchList);
  } else if (cl.too_many) {
    host.Diag("too many arguments: " + cl.fourth_argument +
              " (at most three switch arguments)");
  } else if (cl.pending_with_switches) {
    host.Diag("--pending takes no switches");
  } else {
    return std::nullopt;
  }
  return kExitUsage;
}

// What comes between the lock and the scan: a killed run's deletions are
// finished, held messages past their days removed, and what a killed run
// left is cleared away.
deletion::Before Tidy(platform::Host& host, const common::Switches& sw,
                      const common::Setup& setup,
                      const deletion::Keeping& keeping, RunLog& log,
                      common::Outcome* outcome) {
  host.RestoreHidden(setup.NET_MAIL);
  deletion::Before before;
  // Without the setup the directories are only guesses: nothing is deleted.
  if (sw.ERASEIT && setup.read) {
    deletion::FinishEarlierDeletions(host, setup, sw, outcome);
    before = deletion::FinishEarlierRun(host, setup, sw, keeping, outcome);
  }
  if (before.purged > 0)
    log.Line(kLogNote, (sw.dry_run ? "would remove " : "removed ") +
                           Counted(before.purged, "held message"));
  // In a directory of its own: where the inbound directory is the netmail
  // directory, kivra-send's staged messages stand beside it, untouched.
  common::RemoveStaleTemporaries(host, setup.FILES_DIR);
  return before;
}

// Each transfer message of the scan, with what the deletions need of it:
// whether it may go, and which rebuilt file it carried.
std::vector<deletion::Doomed> Doomed(
    const std::vector<extract::Verdict>& verdicts,
    const std::map<std::string, extract::PartFate>& fates) {
  std::map<std::string, int> set_of;  // by the part name in upper case
  for (const auto& [name, fate] : fates)
    set_of[platform::STUPCASE(name)] = fate.set;
  std::vector<deletion::Doomed> doomed;
  doomed.reserve(verdicts.size());
  for (const extract::Verdict& v : verdicts) {
    const extract::LedgerEntry& e = *v.entry;
    doomed.push_back({e.message.name, e.id, e.hash,
                      set_of[platform::STUPCASE(e.part)],
                      v.remove ? std::string() : v.why});
  }
  return doomed;
}

// The deletions of /K and the part files of what they took.
void Delete(platform::Host& host, const common::Switches& sw,
            const common::Setup& setup, const deletion::Keeping& keeping,
            const deletion::Before& before,
            const extract::DeletionLedger& ledger,
            const decode::RebuiltSets& sets, RunLog& log,
            common::Outcome* outcome) {
  std::map<std::string, extract::PartFate> fates = verdict::FatesOf(sets);
  std::vector<extract::Verdict> verdicts =
      verdict::Decide(ledger.entries(), fates);
  std::vector<deletion::Doomed> doomed = Doomed(verdicts, fates);
  if (!setup.read) {
    outcome->HostFailed(host, "no message was deleted: the setup was not read");
    for (deletion::Doomed& d : doomed) {
      if (d.kept.empty()) d.kept = "the deletions were given up";
    }
  }
  std::vector<deletion::Fate> went =
      deletion::DeleteMessages(host, setup, sw, ledger.directory(),
                               std::move(doomed), keeping, before, outcome);
  std::vector<bool> deleted(verdicts.size(), false);
  for (std::size_t i = 0; i < went.size(); ++i)
    deleted[i] = went[i] == deletion::Fate::kGone;
  LogDeletions(log, verdicts, deleted);
  extract::RemovePartFiles(host, sw, fates, verdicts, deleted);
}

// The setup, read and reported, with the drive it maps.
void Prepare(platform::Host& host, common::Setup* setup,
             common::Outcome* outcome) {
  common::SetupRead read = common::ReadSetup(host, setup);
  ReportSetup(host, read, outcome);
  host.InferDrive(common::FdDir(host), setup->SYSTEMPATH);
}

// --pending: the setup and the netmail read as a dry run reads them, with
// nothing on the console but one line for each file still waiting.
int ListPending(platform::Host& real, const CommandLine& cl, RunLog& log,
                common::Outcome* outcome) {
  log.Line(kLogNote, "start pending");
  std::unique_ptr<platform::Host> dry = real.DryRun();
  platform::Host& host = *dry;
  common::Setup setup;
  Prepare(host, &setup, outcome);
  common::Buffers buffers;
  AllocateBuffers(host, &buffers);
  // As /K judges the sets, so that a whole file that /K would keep shows,
  // but no list is finished and nothing held is purged: nothing is tidied.
  common::Switches sw;
  sw.verbose = cl.switches.verbose;
  sw.dry_run = true;
  sw.ERASEIT = true;
  sw.pending = true;
  extract::PartList list;
  list.note_senders = true;
  extract::DeletionLedger ledger;
  std::vector<decode::RebuiltSet> sets;
  real.console().Hush(true);
  extract::GET_FILES(host, sw, setup, buffers, &list, &ledger, outcome);
  if (!list.NAMES.empty()) {
    sets = decode::DECODE(host, sw, setup, buffers, list, outcome);
  }
  real.console().Hush(false);
  for (const Waiting& w : WaitingFiles(list, sets)) {
    real.WriteName(WaitingLine(w));
    real.Write("\n");
  }
  return outcome->host_failed ? kExitFailure : kExitOk;
}

// The run's start: the console and the log, the banner, and what ends the
// run before the mail is looked at (--version, a refused command line,
// --pending); nullopt when the run goes on.
std::optional<int> Begin(platform::Host& real, const CommandLine& cl,
                         RunLog& log, common::Outcome* outcome) {
  if (cl.quiet) real.Silence();
  log.Open(cl.log);
  log.set_dry_run(cl.switches.dry_run);
  bool pending = cl.pending && !cl.version && !cl.refused() && !cl.help;
  if (!pending) real.Write(kBanner);
  if (cl.version) return kExitOk;
  if (std::optional<int> code = Refused(real, cl)) return code;
  if (cl.help) HELP(real, cl.host_help);
  if (pending) return ListPending(real, cl, log, outcome);
  return std::nullopt;
}

int Sequence(platform::Host& real, const CommandLine& cl, RunLog& log,
             common::Outcome* outcome) {
  if (std::optional<int> code = Begin(real, cl, log, outcome)) return *code;
  const common::Switches& sw = cl.switches;

  // The run's first line, so that a failure to read the setup follows it.
  log.Line(kLogNote, StartLine(cl));
  // A dry run reads through the real host and keeps all it would write.
  std::unique_ptr<platform::Host> dry;
  if (sw.dry_run) dry = real.DryRun();
  platform::Host& host = dry ? *dry : real;
  if (sw.dry_run) real.Diag("dry run: nothing is written or deleted");

  // Held messages are named for the run's start, and purged by it.
  std::int64_t start = host.Now().epoch;
  common::Setup setup;
  Prepare(host, &setup, outcome);
  common::Buffers buffers;
  AllocateBuffers(host, &buffers);

  if (!sw.dry_run && !TakeLock(host, setup)) return kExitLocked;
  deletion::Keeping keeping{cl.keep_deleted_days, start};
  deletion::Before before = Tidy(host, sw, setup, keeping, log, outcome);
  extract::PartList list;
  extract::DeletionLedger ledger;
  extract::GET_FILES(host, sw, setup, buffers, &list, &ledger, outcome);
  decode::RebuiltSets sets;
  if (!list.NAMES.empty()) {
    sets = decode::DECODE(host, sw, setup, buffers, list, outcome);
  }
  // Who sent each part was for set rebuilding: the deletions go by the
  // ledger, and it would stay beside their records to the end of the run.
  extract::PartOrigins().swap(list.origins);
  LogSets(host, log, list, sets);
  if (sw.ERASEIT)
    Delete(host, sw, setup, keeping, before, ledger, sets, log, outcome);
  return outcome->host_failed ? kExitFailure : kExitOk;
}

// The log's last line, whatever the way the run ends.
int EndLog(RunLog& log, int code) {
  try {
    log.Line(kLogNote, "end, status " + std::to_string(code));
  } catch (const platform::Break&) {
    // A break that came at the very end: the run ends as broken off.
    code = kExitBreak;
    log.Line(kLogNote, "end, status " + std::to_string(code));
  }
  return code;
}

}  // namespace

int Run(platform::Host& host, const std::vector<std::string>& args) {
  common::Outcome outcome;
  CommandLine cl = ParseCommandLine(args);
  RunLog log(host);
  int code;
  try {
    code = Sequence(host, cl, log, &outcome);
  } catch (const EarlyEnd& end) {
    code = end.exit_code;
  } catch (const platform::Break&) {
    code = kExitBreak;
  } catch (const std::bad_alloc&) {
    // Memory that runs out after the buffers were had: the run ends as
    // any host failure does, with its console complete.
    host.Diag("cannot go on: out of memory");
    code = kExitFailure;
  }
  // Still under the run's lock.
  host.RemoveTemporaryDirs();
  platform::HostError error;
  if (!host.Finish(&error)) {
    host.Diag("cannot write the console: " + error.text);
    if (code == kExitOk) code = kExitFailure;
  }
  code = EndLog(log, code);
  if (!log.Close() && code == kExitOk) code = kExitFailure;
  return code;
}

}  // namespace kivra::run
