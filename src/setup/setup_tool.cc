/*
 * Carries out the request that ParseArgs read: prints the version or the help, shows a setup with
 * Show, or writes a new one with New. Both commands let the host turn the setup's name into a host
 * path, and give it the system path so that it can place a DOS drive. Results go out through Write
 * and WriteName, complaints through Diag. The exit status travels back through Run, which changes
 * it to a failure when Finish reports that the console could not be written.
 */
#include "setup/setup_tool.h"

#include "common/setup_reader.h"
#include "common/setup_writer.h"
#include "format/fido_address.h"
#include "format/setup_record.h"
#include "kivra_version.h"
#include "platform/dos_path.h"
#include "platform/strings.h"
#include "setup/command_line.h"

namespace kivra::setup {

namespace {

constexpr const char* kVersion = "kivra-setup version " KIVRA_VERSION "\n";

constexpr const char* kUsage =
    "usage: kivra-setup show [FILE] | kivra-setup new --address Z:N/F[.P] "
    "--sysop NAME --netmail DIR --inbound DIR [FILE] (see kivra-setup --help)";

// The limits 10, 35 and 60 are plain text here and must be changed by hand along with kAkaCount,
// kNameChars and kPathChars.
constexpr const char* kHelp =
    "Usage: kivra-setup show [FILE]\n"
    "       kivra-setup new --address Z:N/F[.P] [--aka Z:N/F[.P]]...\n"
    "                       --sysop NAME --netmail DIR --inbound DIR\n"
    "                       [--system DIR] [--force] [FILE]\n"
    "\n"
    "Writes and shows SETUP.FD, the setup that kivra and kivra-send read, for\n"
    "a station without Front Door. FILE defaults to the setup kivra reads:\n"
    "$FD/SETUP.FD, or SETUP.FD in the current directory when FD is not set.\n"
    "\n"
    "show  prints the paths kivra reads, each as kivra maps it to a host\n"
    "      path under the current FD and KIVRA_DRIVE_X, and whether that\n"
    "      directory exists and can be written; the addresses and the\n"
    "      operator. Status 1 when the netmail or the inbound directory is\n"
    "      missing.\n"
    "new   writes a new setup; an existing FILE only with --force.\n"
    "\n"
    "  --address Z:N/F[.P]  the station's main address (AKA 0)\n"
    "  --aka Z:N/F[.P]      a further address; up to 10\n"
    "  --sysop NAME         the operator, at most 35 characters\n"
    "  --netmail DIR        the netmail directory, where the tosser writes\n"
    "  --inbound DIR        the inbound files directory, where kivra writes\n"
    "  --system DIR         the mailer's directory (for a DOS drive's place)\n"
    "  --force              replace an existing FILE\n"
    "  --help, -h           show this text\n"
    "  --version            show the version\n"
    "\n"
    "Each DIR is an absolute host path or a DOS path with its drive, at most\n"
    "60 characters.\n";

// The labels of show, in one column.
constexpr std::string_view kIndent = "               ";

void Label(platform::Host& host, std::string_view label) {
  host.Write(label);
  // Skips as many blanks as the label has characters, so the values line up: a label of 7 leaves
  // kIndent.size() - 7 blanks. The cap at size() - 1 keeps one blank after a long label and keeps
  // substr from throwing.
  host.Write(kIndent.substr(std::min(label.size(), kIndent.size() - 1)));
}

std::string StateText(platform::DirState state) {
  switch (state) {
    case platform::DirState::kWritable:
      return "exists, can be written";
    case platform::DirState::kReadOnly:
      return "exists, cannot be written by this user";
    case platform::DirState::kMissing:
      return "missing";
    case platform::DirState::kNotDirectory:
      return "not a directory";
  }
  // Reached only by a value that is none of the enumerators. Without a default case a compiler can
  // warn here when DirState gains one.
  return "";
}

// One path of the setup as stored, and where kivra's form of it (`dos`)
// leads; true when that directory is there. An empty path is the directory
// kivra is run in, `empty` says.
bool ShowPath(platform::SetupHost& host, std::string_view label,
              const std::string& stored, const std::string& dos,
              std::string_view empty) {
  Label(host, label);
  // An empty path counts as there, so it does not turn the status of Show into a failure.
  if (dos.empty()) {
    host.Write("(empty)\n");
    if (!empty.empty()) {
      host.Write(kIndent);
      host.Write(std::string(empty) + "\n");
    }
    return true;
  }
  host.WriteName(stored);
  host.Write("\n");
  host.Write(kIndent);
  std::string path = host.HostPath(dos);
  // Cuts one closing slash, /srv/mail/ to /srv/mail, but leaves the root "/" whole.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // A drive still in front after HostPath means that no host directory stands for it, so there is
  // nothing to look up.
  if (platform::HasDrive(path)) {
    host.Write("drive ");
    host.WriteName(path.substr(0, 2));
    host.Write(" is not mapped\n");
    return false;
  }
  platform::DirState state = host.Directory(path);
  host.WriteName(path);
  host.Write(": " + StateText(state) + "\n");
  // A directory that cannot be written still counts as there; only the printed text tells the
  // difference.
  return state == platform::DirState::kWritable ||
         state == platform::DirState::kReadOnly;
}

// Each AKA entry that is not zero, by its number.
void ShowAddresses(platform::Host& host, const common::Setup& setup) {
  bool any = false;
  for (std::size_t i = 0; i < setup.AKA.size(); ++i) {
    const format::Address& a = setup.AKA[i];
    // Unused entries are skipped but keep their number: with entries 0 and 2 filled, the labels
    // are AKA 0 and AKA 2.
    if (a.ZONE == 0 && a.NET == 0 && a.NODE == 0 && a.POINT == 0) continue;
    Label(host, "AKA " + std::to_string(i));
    host.Write(format::WriteAddress(a) + "\n");
    any = true;
  }
  if (!any) {
    Label(host, "AKA");
    host.Write("(none)\n");
  }
}

int Show(platform::SetupHost& host, const Request& req) {
  std::string dos = req.file ? *req.file : common::SetupFileName(host);
  std::string path = host.HostPath(dos);
  common::Setup setup;
  common::SetupRead read = common::ReadSetupFile(host, dos, &setup);
  // The last argument is true when FILE or FdDir settles where the setup is, and false when
  // neither does.
  std::vector<std::string> problems = common::SetupProblems(
      read, path, req.file || !common::FdDir(host).empty());
  for (const std::string& line : problems) host.Diag(line);
  // The problems are already printed by now. A setup that was opened is shown in spite of them,
  // with a failure status.
  if (!read.opened) return kExitFailure;
  int status = problems.empty() ? kExitOk : kExitFailure;
  // Has to follow the read, which supplies SYSTEMPATH, and precede the ShowPath calls, which map
  // paths that may begin with a drive.
  host.InferDrive(common::FdDir(host), setup.SYSTEMPATH);
  Label(host, "Setup file");
  host.WriteName(path);
  host.Write(" (" + std::to_string(read.size) + " bytes)\n");
  constexpr std::string_view kHere = "the directory kivra is run in";
  // The result is dropped on purpose: a missing system directory does not change the status.
  ShowPath(host, "System path", setup.SYSTEMPATH, setup.SYSTEMPATH, "");
  bool there = ShowPath(host, "Netmail", read.mail_path, setup.NET_MAIL, kHere);
  // ShowPath stands left of && so that the inbound line is printed even when the netmail directory
  // is missing; the other way round it would be skipped.
  there = ShowPath(host, "Inbound files", read.infile_path, setup.FILES_DIR,
                   kHere) &&
          there;
  if (!there) status = kExitFailure;
  ShowAddresses(host, setup);
  Label(host, "Operator");
  if (setup.NAME.empty()) {
    host.Write("(empty)\n");
  } else {
    host.WriteName(setup.NAME);
    host.Write("\n");
  }
  return status;
}

int New(platform::SetupHost& host, const Request& req) {
  std::string dos = req.file ? *req.file : common::SetupFileName(host);
  // Comes before HostPath because FILE itself may be on the drive that the system path helps to
  // place.
  host.InferDrive(common::FdDir(host), req.system);
  std::string path = host.HostPath(dos);
  // The drive has no place on the host, so stop before Install is given such a name.
  if (platform::HasDrive(path)) {
    host.Diag("nothing was written to " + dos);
    return kExitFailure;
  }
  // CheckNew has already held the names and paths to the record's limits, and aka[0] is the main
  // address.
  common::SetupValues values;
  values.system_path = req.system;
  values.mail_path = req.netmail;
  values.infile_path = req.inbound;
  values.aka = req.aka;
  values.name = req.sysop;
  platform::HostError error;
  // Whether FILE exists is left to Install, which is told of --force; no separate test is made
  // here.
  switch (
      host.Install(path, common::MakeSetupRecord(values), req.force, &error)) {
    case platform::Installed::kExists:
      host.Diag(path + " exists; give --force to replace it");
      // Counts as a usage error because another argument, --force, would settle it.
      return kExitUsage;
    case platform::Installed::kFailed:
      host.Diag("cannot write " + path + ": " + error.text);
      return kExitFailure;
    case platform::Installed::kWritten:
      break;
  }
  host.Write("Wrote ");
  host.WriteName(path);
  host.Write(" (" + std::to_string(format::ctl::kRecordSize) + " bytes)\n");
  return kExitOk;
}

}  // namespace

int Run(platform::SetupHost& host, const std::vector<std::string>& args) {
  Request req = ParseArgs(args);
  int status = kExitOk;
  // Must be tested first: a Request with an error has the command kNone, which would fall through
  // to New below.
  if (!req.error.empty()) {
    host.Diag(req.error);
    host.Diag(kUsage);
    status = kExitUsage;
  } else if (req.command == Command::kVersion) {
    host.Write(kVersion);
  } else if (req.command == Command::kHelp) {
    host.Write(kHelp);
  } else if (req.command == Command::kShow) {
    status = Show(host, req);
  } else {
    status = New(host, req);
  }
  platform::HostError error;
  // Comes after all output, whatever the command. A failure here replaces any earlier status, so
  // new can return 1 with its setup already in place.
  if (!host.Finish(&error)) {
    host.Diag("cannot write the console: " + error.text);
    status = kExitFailure;
  }
  return status;
}

}  // namespace kivra::setup
