// A scratch station shared by the iterations of one fuzz target.
#ifndef KIVRA_FUZZ_FUZZ_SUPPORT_H_
#define KIVRA_FUZZ_FUZZ_SUPPORT_H_

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "test_support.h"

namespace kivra::fuzz {

// A directory made once per process: mail/, work/ and files/ beneath it.
inline const std::string& Scratch() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base && *base ? base : "/tmp") + "/kivra-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    for (const char* sub : {"/mail", "/work", "/files"}) {
      ::mkdir((tmpl + sub).c_str(), 0700);
    }
    return tmpl;
  }();
  return dir;
}

inline void Empty(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
      std::string p = dir + "/" + e->d_name;
      if (::unlink(p.c_str()) != 0) ::rmdir(p.c_str());
    }
  }
  ::closedir(d);
}

// The console must carry no control byte, 7-bit or 8-bit, but BEL and the
// line end.
inline void CheckConsole(const std::string& console) {
  for (char c : console) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != '\n' && b != '\a') || b == 127 ||
        (b >= 128 && b < 160)) {
      std::abort();
    }
  }
}

// Nothing but plain names may appear in a directory the program writes.
inline void CheckNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n[0] == '.') std::abort();
    for (char c : n) {
      auto b = static_cast<unsigned char>(c);
      if (b < 32 || b == 127) std::abort();
    }
  }
  ::closedir(d);
}

}  // namespace kivra::fuzz

#endif  // KIVRA_FUZZ_FUZZ_SUPPORT_H_
