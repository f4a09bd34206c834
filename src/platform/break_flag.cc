#include "platform/break_flag.h"

#include <csignal>
#include <cstring>

namespace kivra::platform {

namespace {

// The one piece of process-wide state: set by the handler, read before
// every console write and file operation.
volatile std::sig_atomic_t g_break = 0;

extern "C" void OnBreak(int) { g_break = 1; }

bool Ignore(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  return ::sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

bool InstallSignalHandlers(std::string* reason) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0) {
      *reason = std::strerror(errno);
      return false;
    }
    // Started under nohup or "trap '' INT": the caller asked for the
    // signal to be ignored, and so it stays.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnBreak;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns and sees the flag
    if (::sigaction(sig, &sa, nullptr) != 0) {
      *reason = std::strerror(errno);
      return false;
    }
  }
  return IgnoreWriteSignals(reason);
}

bool IgnoreWriteSignals(std::string* reason) {
  if (!Ignore(SIGPIPE) || !Ignore(SIGXFSZ)) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool BreakSignalled() { return g_break != 0; }

}  // namespace kivra::platform
