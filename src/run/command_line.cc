#include "run/command_line.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/strings.h"

namespace kivra::run {

namespace {

constexpr std::size_t kJoinedMax = 255;
constexpr std::size_t kArgsRead = 3;
constexpr std::string_view kLogOption = "--log";
constexpr std::string_view kKeepOption = "--keep-deleted";
constexpr std::uint64_t kDaysMost = 99999;
static_assert(kKeepDeletedMost == 99999);

bool IsHelp(const std::string& w) {
  std::string up = platform::STUPCASE(w);
  return up == "--HELP" || up == "-H";
}

// The value of "NAME=VALUE" when `w` is NAME, "NAME=" or "NAME=VALUE";
// nullopt for another word. An empty value for NAME and "NAME=" alike.
std::optional<std::string_view> ValueOf(std::string_view w,
                                        std::string_view name) {
  if (!platform::StartsWith(w, name)) return std::nullopt;
  std::string_view rest = w.substr(name.size());
  if (rest.empty()) return rest;
  if (rest[0] != '=') return std::nullopt;
  return rest.substr(1);
}

// DAYS of "--keep-deleted=DAYS": 0 to 99999 in decimal digits alone (no
// sign, no space); nullopt otherwise.
std::optional<int> Days(std::string_view text) {
  std::optional<std::uint64_t> days = platform::DecimalOf(text, kDaysMost);
  if (!days) return std::nullopt;
  return static_cast<int>(*days);
}

// The first refused "--" argument is the one named.
void Refuse(const std::string& w, OptionFault fault, CommandLine* cl) {
  if (!cl->unknown_option.empty()) return;
  cl->unknown_option = w;
  cl->option_fault = fault;
}

// Takes a long option out of the arguments into `cl`; false for a word
// that is left for the DOS reading.
bool TakeLongOption(const std::string& w, CommandLine* cl) {
  if (w == "--version") {
    cl->version = true;
  } else if (IsHelp(w)) {
    cl->help = true;
    cl->host_help = true;
  } else if (w == "--dry-run") {
    cl->switches.dry_run = true;
  } else if (w == "--verbose") {
    cl->switches.verbose = true;
  } else if (w == "--quiet") {
    cl->quiet = true;
  } else if (w == "--pending") {
    cl->pending = true;
  } else if (std::optional<std::string_view> file = ValueOf(w, kLogOption)) {
    // The last one given counts.
    if (file->empty()) Refuse(w, OptionFault::kLogNeedsFile, cl);
    if (!file->empty()) cl->log = std::string(*file);
  } else if (std::optional<std::string_view> v = ValueOf(w, kKeepOption)) {
    std::optional<int> days = Days(*v);
    if (!days) Refuse(w, OptionFault::kKeepNeedsDays, cl);
    if (days) cl->keep_deleted_days = *days;
  } else if (platform::StartsWith(w, "--")) {
    // On this system "--keep" reads as an option, and the DOS reading
    // would turn it into "//KEEP", that is /K, which deletes mail.
    Refuse(w, OptionFault::kUnknown, cl);
  } else {
    return false;
  }
  return true;
}

// The DOS reading of the switch words: the first three joined, upper case,
// '-' read as '/', each switch found anywhere in them.
void ReadSwitches(const std::vector<std::string>& words, CommandLine* cl) {
  std::string joined;
  for (std::size_t i = 0; i < kArgsRead && i < words.size(); ++i) {
    joined += platform::STUPCASE(words[i]);
  }
  if (joined.size() > kJoinedMax) joined.resize(kJoinedMax);
  std::replace(joined.begin(), joined.end(), '-', '/');
  auto has = [&](const char* s) { return joined.find(s) != std::string::npos; };
  cl->switches.ERASEIT = has("/K");
  cl->switches.ADDCRS = has("/C");
  cl->switches.FORCEIT = has("/F");
  cl->help = cl->help || has("/?");
}

}  // namespace

bool IsSwitchArgument(const std::string& arg) {
  if (arg.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < arg.size(); i += 2) {
    char lead = arg[i];
    char s = platform::ToUpper(arg[i + 1]);
    if ((lead != '/' && lead != '-') ||
        (s != 'K' && s != 'C' && s != 'F' && s != '?')) {
      return false;
    }
  }
  return true;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  std::vector<std::string> words;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (TakeLongOption(w, &cl)) continue;
    // A path such as /srv/fido would read as /F, and /var/spool as /K.
    if (!IsSwitchArgument(w) && cl.unknown_argument.empty()) {
      cl.unknown_argument = w;
    }
    words.push_back(w);
  }
  if (cl.version) {
    CommandLine version;
    version.version = true;
    version.quiet = cl.quiet;
    version.log = cl.log;
    return version;
  }
  cl.words = words;
  if (cl.refused()) return cl;
  // The DOS reading takes three and drops the rest: a fourth /K would go
  // without a word.
  if (words.size() > kArgsRead) {
    cl.too_many = true;
    cl.fourth_argument = words[kArgsRead];
    return cl;
  }
  // The list of what is waiting changes nothing, whatever a switch asks.
  if (cl.pending &&
      std::any_of(words.begin(), words.end(),
                  [](const std::string& w) { return !w.empty(); })) {
    cl.pending_with_switches = true;
    return cl;
  }
  ReadSwitches(words, &cl);
  return cl;
}

}  // namespace kivra::run
