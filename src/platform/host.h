// The operating-system services the program uses, spoken in DOS-form paths.
//
// Every path handed to a Host is a DOS-form path ("C:\FD\MAIL\12.MSG",
// "X.UUA", "SETUP.FD"); the host maps it to a file of its own system. Every
// call first looks at the user-break flag: when a break is pending the call
// writes "^C" and a line end to the console and throws EarlyEnd{255}.
#ifndef KIVRA_PLATFORM_HOST_H_
#define KIVRA_PLATFORM_HOST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::platform {

/// Ends a run early. Thrown by ABORT, the help screen and a user break, and
/// caught only by the run sequence, which returns `exit_code`.
struct EarlyEnd {
  int exit_code;
};

/// An open file. -1 is "not open".
using File = int;
constexpr File kNoFile = -1;

/// One file found by a directory search.
struct FoundFile {
  std::string name;  // as the directory holds it
};

class Host {
 public:
  virtual ~Host() = default;

  // Console. Text written in sequence; the host remembers whether the last
  // line is unfinished.

  /// Writes the program's own text as it stands.
  virtual void Write(std::string_view text) = 0;
  /// Writes text that came from outside (file names, part and output names):
  /// bytes below 32 and the byte 127 are shown as '?'.
  virtual void WriteName(std::string_view text) = 0;
  /// Writes one line "kivra: " + text to standard error.
  virtual void Diag(std::string_view text) = 0;
  /// Ends the console at the end of a run: an unfinished last line gets its
  /// line end, and buffered output is written out. Never throws.
  virtual void Finish() = 0;

  /// The value of an environment variable, or nullopt when it is not set.
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;

  /// Tells the path mapping where the mailer's system directory lies: `fd`
  /// is the trimmed value of FD, `system_path` the setup's SYSTEMPATH.
  virtual void InferDrive(const std::string& fd,
                          const std::string& system_path) = 0;

  /// The host path a DOS-form path maps to, for messages; the DOS path
  /// itself when its drive is not mapped.
  virtual std::string HostPath(const std::string& dos_path) = 0;

  // Files. Failures are results, never exceptions.

  /// Opens a file of the last Search for reading and writing, without
  /// following a link or waiting on a FIFO. The read-only test of the shared
  /// mode is SharedSize's: a scan decides on most messages from their first
  /// bytes, and so needs no more than the open and one read for them.
  virtual File OpenFound(const FoundFile& found) = 0;
  /// The size of a file opened by OpenFound; nullopt when it is marked
  /// read-only or is not a regular file, so that the shared open would have
  /// failed for it.
  virtual std::optional<std::uint64_t> SharedSize(File file) = 0;
  /// Opens an existing file for reading only. Fails for a directory.
  virtual File OpenRead(const std::string& dos_path) = 0;
  /// Creates or empties a part file. Replaces a regular file of the same
  /// name (ignoring case); fails for a link or anything not a regular file.
  virtual File CreateReplacing(const std::string& dos_path) = 0;
  /// Creates a new file; fails when any entry of that name exists.
  virtual File CreateNew(const std::string& dos_path) = 0;
  /// True when any directory entry matches the name ignoring case.
  virtual bool Exists(const std::string& dos_path) = 0;
  /// Reads up to `size` bytes; returns the number read, 0 at the end and
  /// on failure.
  virtual std::size_t Read(File file, char* data, std::size_t size) = 0;
  /// Writes all bytes; false on a short or failed write.
  virtual bool WriteFile(File file, const char* data, std::size_t size) = 0;
  /// Flushes the file to stable storage; false on failure.
  virtual bool Sync(File file) = 0;
  /// Closes the file; false when the close reported an error.
  virtual bool Close(File file) = 0;
  /// Deletes a file; false on failure.
  virtual bool Delete(const std::string& dos_path) = 0;

  /// The names of the regular, not hidden files of the directory `dos_dir` (a
  /// DOS directory string, empty for the current one, ending in '\' or ':'
  /// otherwise) whose names end in `suffix` ignoring case, in message-number
  /// order: all-digit stems first by number, then the rest by byte value.
  /// nullopt when the directory cannot be read.
  virtual std::optional<std::vector<FoundFile>> Search(
      const std::string& dos_dir, std::string_view suffix) = 0;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_HOST_H_
