#include "run/command_line.h"

#include <algorithm>

#include "platform/strings.h"

namespace kivra::run {

namespace {

constexpr std::size_t kJoinedMax = 255;
constexpr std::size_t kArgsRead = 3;

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  std::vector<std::string> words;
  for (std::size_t i = 1; i <= kArgsRead && i < args.size(); ++i) {
    words.push_back(args[i]);
  }

  // Long options: on this system "--keep" reads as an option, and the DOS
  // reading would turn it into "//KEEP", that is /K, which deletes mail.
  auto is_help = [](const std::string& w) {
    std::string up = platform::STUPCASE(w);
    return up == "--HELP" || up == "-H";
  };
  for (const std::string& w : words) {
    if (w == "--version") {
      cl.version = true;
      return cl;
    }
  }
  for (const std::string& w : words) {
    if (w.rfind("--", 0) == 0 && !is_help(w)) {
      cl.refused = w;
      return cl;
    }
  }
  cl.help = std::any_of(words.begin(), words.end(), is_help);

  std::string joined;
  for (const std::string& w : words) joined += platform::STUPCASE(w);
  if (joined.size() > kJoinedMax) joined.resize(kJoinedMax);
  std::replace(joined.begin(), joined.end(), '-', '/');
  auto has = [&](const char* s) { return joined.find(s) != std::string::npos; };
  cl.switches.ERASEIT = has("/K");
  cl.switches.ADDCRS = has("/C");
  cl.switches.FORCEIT = has("/F");
  cl.help = cl.help || has("/?");
  return cl;
}

}  // namespace kivra::run
