/*
 * Formats log lines and writes them through the host, doing nothing while no file is open. Once
 * Open succeeds, the host's diagnostics also come back through Line, until Close unhooks them. The
 * first failure sets a flag that silences later lines and makes Close return false.
 */
#include "run/run_log.h"

#include <cstdio>

#include "platform/console.h"

namespace kivra::run {

std::string LogLine(char mark, const platform::LocalTime& t, long pid,
                    std::string_view text) {
  // With a three-letter month, a 20-character pid gives 47 characters and the terminating null,
  // just filling this.
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%c %02d %s %02d:%02d:%02d [kivra %ld] ",
                mark, t.day, platform::MonthAbbreviation(t.month), t.hour,
                t.minute, t.second, pid);
  return stamp + platform::SafeText(text) + "\n";
}

std::string Counted(std::uint64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

void RunLog::Open(const std::string& path) {
  if (path.empty()) return;
  path_ = path;
  pid_ = host_.ProcessId();
  platform::HostError error;
  file_ = host_.OpenLog(path, &error);
  if (file_ == platform::kNoFile) {
    Fail(error);
    return;
  }
  host_.CopyDiag([this](std::string_view text) { Line(kLogFailure, text); });
}

void RunLog::Line(char mark, std::string_view text) {
  // Testing failed_ ends the loop in which Fail calls Diag, whose copy calls Line again.
  if (file_ == platform::kNoFile || failed_) return;
  std::string line = LogLine(mark, host_.Now(), pid_, text);
  platform::HostError error;
  if (!host_.WriteFile(file_, line.data(), line.size(), &error)) Fail(error);
}

void RunLog::Done(std::string_view past, std::string_view verb,
                  std::string_view rest) {
  if (dry_run_) {
    Line(kLogNote, "would " + std::string(verb) + std::string(rest));
  } else {
    Line(kLogDone, std::string(past) + std::string(rest));
  }
}

void RunLog::Fail(const platform::HostError& error) {
  // Set first: the line below goes to standard error, and so here again.
  failed_ = true;
  host_.Diag("cannot write log file " + path_ + ": " + error.text);
}

bool RunLog::Close() {
  if (file_ != platform::kNoFile) {
    // The callback holds this object's pointer, so it must go before the log does.
    host_.CopyDiag(nullptr);
    platform::File f = file_;
    // Cleared before closing, so that even after a Break a second Close skips the handle.
    file_ = platform::kNoFile;
    try {
      host_.Close(f, nullptr);
    } catch (const platform::Break&) {
      // The run is ending already; the file is closed with the process.
    }
  }
  return !failed_;
}

}  // namespace kivra::run
