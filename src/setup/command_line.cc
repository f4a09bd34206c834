/*
 * Turns the program's arguments into one Request, or into one that carries only an error text.
 * ParseArgs picks the command and hands new to ParseNew, which collects options through TakeOption
 * and has CheckNew judge them once all are read. The helpers return their complaint as a string,
 * empty for none, and the first complaint ends the parse. Values are judged by their text alone;
 * no file or directory is looked at here.
 */
#include "setup/command_line.h"

#include <cstdint>

#include "format/fido_address.h"
#include "format/setup_record.h"
#include "platform/dos_path.h"
#include "platform/strings.h"

namespace kivra::setup {

namespace {

// The addresses after the first that the setup has room for.
constexpr std::size_t kMoreAkas = format::ctl::kAkaCount - 1;

std::string TooLong(std::size_t length, std::size_t max) {
  return "it is " + std::to_string(length) + " characters long; kivra reads " +
         std::to_string(max);
}

struct Option {
  std::string_view name;
  std::string Request::*value;  // nullptr for the addresses
};

// Options that take a value. --force takes none, so ParseNew handles it and it has no row here.
const Option kOptions[] = {
    {"--address", nullptr},           {"--aka", nullptr},
    {"--sysop", &Request::sysop},     {"--netmail", &Request::netmail},
    {"--inbound", &Request::inbound}, {"--system", &Request::system},
};

// Starts from a fresh Request, so nothing parsed so far gets out with the error. The command stays
// kNone: callers must look at `error` before `command`.
Request Error(std::string text) {
  Request r;
  r.error = std::move(text);
  return r;
}

// Puts the address of --address or --aka into `r`; the error, "" for none.
std::string AddAddress(const std::string& name, const std::string& value,
                       Request* r) {
  std::optional<format::Address> a = ParseAddress(value);
  if (!a) {
    return name + " " + value +
           ": not an address of the form zone:net/node[.point]";
  }
  if (name == "--address") {
    // ParseNew made slot 0 beforehand, so an --aka given before --address still lands behind it.
    r->aka[0] = *a;
  } else if (r->aka.size() > kMoreAkas) {
    // The size counts slot 0 too. With room for 11 addresses kMoreAkas is 10: the tenth --aka
    // finds size 10 and is added, the eleventh finds 11 and is refused.
    return "more than " + std::to_string(kMoreAkas) +
           " --aka: the setup holds " + std::to_string(format::ctl::kAkaCount) +
           " addresses";
  } else {
    r->aka.push_back(*a);
  }
  return "";
}

// Takes the option at args[*i] and its value (from "=VALUE" or the next
// argument) into `r`; the error, "" for none. `seen` names the options given
// so far.
std::string TakeOption(const std::vector<std::string>& args, std::size_t* i,
                       Request* r, std::vector<std::string>* seen) {
  const std::string& arg = args[*i];
  // Without a '=' find gives npos and the whole argument is the name.
  std::string name = arg.substr(0, arg.find('='));
  const Option* option = nullptr;
  for (const Option& o : kOptions) {
    if (o.name == name) option = &o;
  }
  if (!option) return "unknown option " + arg;
  std::string value;
  if (name.size() < arg.size()) {
    // Only the first '=' splits: --sysop=A=B gives the value "A=B", and --system= an empty one.
    value = arg.substr(name.size() + 1);
  } else if (*i + 1 < args.size()) {
    // Moves the caller's index too, or ParseNew would read the value again as an option or FILE.
    // The value is taken even when it begins with '-'.
    value = args[++*i];
  } else {
    return name + " needs a value";
  }
  // --aka alone may be repeated, so it is not recorded in `seen`.
  if (name != "--aka") {
    for (const std::string& s : *seen) {
      if (s == name) return name + " is given twice";
    }
    seen->push_back(name);
  }
  if (!option->value) return AddAddress(name, value, r);
  r->*(option->value) = value;
  return "";
}

// Whether a request for new has what it needs, each value one that kivra
// reads as given; the error, "" for none.
std::string CheckNew(const Request& r, const std::vector<std::string>& seen) {
  // Goes by the names given, not by empty values: --sysop= passes this loop and is refused below
  // as an empty name.
  for (const char* needed :
       {"--address", "--sysop", "--netmail", "--inbound"}) {
    bool given = false;
    for (const std::string& s : seen) given = given || s == needed;
    if (!given) return std::string("new needs ") + needed;
  }
  if (std::string why = SysopNameProblem(r.sysop); !why.empty()) {
    return "--sysop " + r.sysop + ": " + why;
  }
  for (const auto& [name, path] :
       {std::pair<const char*, const std::string*>{"--netmail", &r.netmail},
        {"--inbound", &r.inbound},
        {"--system", &r.system}}) {
    // --system is optional, so empty is fine whether it was left out or given as --system=.
    if (path->empty() && std::string_view(name) == "--system") continue;
    if (std::string why = PathProblem(*path); !why.empty()) {
      return std::string(name) + " " + *path + ": " + why;
    }
  }
  return "";
}

// The options and FILE of new, from args[2] on.
Request ParseNew(const std::vector<std::string>& args) {
  Request r;
  r.command = Command::kNew;
  r.aka.resize(1);
  std::vector<std::string> seen;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string error;
    if (arg == "--force") {
      r.force = true;
    } else if (!platform::StartsWith(arg, "-") || arg == "-") {
      // A lone "-" is taken as a FILE name, not as an option.
      if (r.file) return Error("more than one FILE: " + arg);
      r.file = arg;
    } else {
      error = TakeOption(args, &i, &r, &seen);
    }
    if (!error.empty()) return Error(error);
  }
  // Waits until every argument is read, so the options and FILE may come in any order.
  std::string error = CheckNew(r, seen);
  return error.empty() ? r : Error(error);
}

}  // namespace

std::optional<format::Address> ParseAddress(std::string_view text) {
  std::optional<format::WrittenAddress> w = format::ReadAddress(text);
  if (!w || !w->has_zone) return std::nullopt;
  const format::Address& a = w->address;
  // 2:0/0 is refused, and 2:0/0.3 as well since the point is not looked at; 2:0/5 and 2:5/0 pass.
  if (a.ZONE == 0 || (a.NET == 0 && a.NODE == 0)) return std::nullopt;
  return a;
}

std::string PathProblem(const std::string& path) {
  if (path.empty()) return "the path is empty";
  if (path.size() > format::ctl::kPathChars) {
    return TooLong(path.size(), format::ctl::kPathChars);
  }
  if (platform::HasControlByte(path)) return "it holds a control character";
  // front() needs the test for an empty path above. A relative path such as fido/mail is refused.
  if (path.front() != '/' && path.front() != '\\' &&
      !platform::HasDrive(path)) {
    return "give an absolute host path or a DOS path with its drive";
  }
  return "";
}

std::string SysopNameProblem(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > format::ctl::kNameChars) {
    return TooLong(name.size(), format::ctl::kNameChars);
  }
  if (platform::HasControlByte(name)) return "it holds a control character";
  return "";
}

Request ParseArgs(const std::vector<std::string>& args) {
  Request asked;
  // Looks through all arguments before any is parsed, so --version or --help works even on a line
  // that is otherwise wrong.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") {
      asked.command = Command::kVersion;
      return asked;
    }
    // No return here: a --version further on still wins over --help.
    if (args[i] == "--help" || args[i] == "-h") asked.command = Command::kHelp;
  }
  if (asked.command == Command::kHelp) return asked;
  // Must come before args[1] is read.
  if (args.size() < 2) return Error("no command given");
  const std::string& command = args[1];
  if (command == "new") return ParseNew(args);
  if (command != "show") return Error("unknown command " + command);
  Request r;
  r.command = Command::kShow;
  if (args.size() > 3) return Error("show takes one FILE at most");
  if (args.size() == 3) {
    if (platform::StartsWith(args[2], "-")) {
      return Error("unknown option " + args[2]);
    }
    r.file = args[2];
  }
  return r;
}

}  // namespace kivra::setup
