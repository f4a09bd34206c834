// The log of --log=FILE: what a run did, with the time, one line each, in
// the form of the FidoNet mailers' and tossers' logs.
#ifndef KIVRA_RUN_RUN_LOG_H_
#define KIVRA_RUN_RUN_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/local_time.h"

namespace kivra::run {

/// Marks of the log lines.
constexpr char kLogDone = '+';     // what was done
constexpr char kLogFailure = '!';  // a line standard error got
constexpr char kLogNote = ' ';     // the rest

/// One line: the mark, a space, the local date and time as
/// "20 Dec 14:18:35", a space, "[kivra PID]", a space, the text with its
/// control bytes shown as on the console, and the line end.
std::string LogLine(char mark, const platform::LocalTime& t, long pid,
                    std::string_view text);

/// "1 message", "2 messages": `n` and the noun, in the plural but for one.
std::string Counted(std::uint64_t n, std::string_view noun);

/// Appends the run's lines to the file. Each line is written whole with one
/// write; nothing is flushed to stable storage. A log that cannot be opened
/// or written gets "cannot write log file PATH: REASON" on standard error,
/// once, and writes nothing more.
class RunLog {
 public:
  explicit RunLog(platform::Host& host) : host_(host) {}
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  /// Opens `path` (a host path); an empty path is no log. From then on
  /// each standard-error line is logged too, marked '!'.
  void Open(const std::string& path);
  /// Writes one line when there is a log.
  void Line(char mark, std::string_view text);
  /// In a dry run nothing is done: Done then says what would have been.
  void set_dry_run(bool dry_run) { dry_run_ = dry_run; }
  /// What the run did, `past` + `rest` marked '+' ("built A.BIN"); in a dry
  /// run "would " + `verb` + `rest` marked ' ' ("would build A.BIN").
  void Done(std::string_view past, std::string_view verb,
            std::string_view rest);
  /// Closes the log; never throws. False when the log could not be opened
  /// or written at some point.
  bool Close();
  bool failed() const { return failed_; }

 private:
  void Fail(const platform::HostError& error);

  platform::Host& host_;
  std::string path_;
  platform::File file_ = platform::kNoFile;
  bool failed_ = false;
  bool dry_run_ = false;
  long pid_ = 0;
};

}  // namespace kivra::run

#endif  // KIVRA_RUN_RUN_LOG_H_
