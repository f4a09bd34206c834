// Reads the mailer's setup file.
#ifndef KIVRA_COMMON_SETUP_READER_H_
#define KIVRA_COMMON_SETUP_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/setup.h"
#include "platform/host.h"

namespace kivra::common {

/// The setup file's DOS path: the trimmed value of FD with a backslash, then
/// "SETUP.FD"; "SETUP.FD" alone when FD is unset or blank.
std::string SetupFileName(platform::Host& host);

/// The trimmed value of FD, cut to 79 characters.
std::string FdDir(platform::Host& host);

/// Bytes up to the end of the last field read (the operator's name).
std::uint64_t SetupBytesRead();

struct SetupRead {
  bool opened = false;
  std::uint64_t size = 0;     // of the file, when it opened
  platform::HostError error;  // why it did not open or could not be read
  // MAILPATH and INFILEPATH as stored (as far as they are read), before the
  // backslash that NET_MAIL and FILES_DIR get: what kivra-setup shows.
  std::string mail_path, infile_path;
};

/// The standard-error lines, without the program's name, that tell what a
/// read of the setup file at host path `path` lacks: that it could not be
/// read, with the reason, and then "set FD ..." when FD is not set
/// (`fd_set`); or that it is too short. Empty when it was read whole.
std::vector<std::string> SetupProblems(const SetupRead& read,
                                       const std::string& path, bool fd_set);

/// Fills `setup` from the first record of the setup file, which is opened
/// for reading only. When the file can't be opened or read, `setup` is left
/// as it is and the result is not `opened`, with the reason. Bytes the file
/// lacks read as zero. Reports nothing.
SetupRead ReadSetup(platform::Host& host, Setup* setup);

/// ReadSetup of the setup file `dos_path`.
SetupRead ReadSetupFile(platform::Host& host, const std::string& dos_path,
                        Setup* setup);

}  // namespace kivra::common

#endif  // KIVRA_COMMON_SETUP_READER_H_
