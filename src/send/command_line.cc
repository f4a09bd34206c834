/*
 * Turns the argument list into a Request, or into a Request that holds one usage error. A single
 * pass sends each argument to the file list or to an option handler, and an option may consume the
 * argument after it. Handlers record a refusal and let the pass go on, so checks on the whole line
 * wait until the end. The state carried between arguments is the index, the pending name for the
 * next file, the files-only switch and the first error.
 */
#include "send/command_line.h"

#include <cstdint>

#include "format/fido_address.h"
#include "platform/strings.h"

namespace kivra::send {

namespace {

// The refusal text in ToName spells out 35 itself, so the two must change together.
constexpr std::size_t kToNameMax = 35;

}  // namespace

std::optional<format::Address> ParseAddress(std::string_view text) {
  std::optional<format::WrittenAddress> w = format::ReadAddress(text);
  // A zone of 0 stands for "none given" in the result, so a written zone 0 is refused to keep the
  // two apart.
  if (!w || (w->has_zone && w->address.ZONE == 0)) return std::nullopt;
  return w->address;
}

namespace {

// The reading of one command line, argument by argument.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  Request Parse() {
    // Starts past args[0]. The index is a member because Split moves it on when an option takes
    // the next argument as its value.
    for (i_ = 1; i_ < args_.size(); ++i_) {
      const std::string& arg = args_[i_];
      // A lone "-" and an empty argument count as files, as does everything after "--".
      if (files_only_ || arg.empty() || arg[0] != '-' || arg == "-") {
        File(arg);
      } else {
        Option(arg);
      }
    }
    return Finish();
  }

 private:
  void Fail(const std::string& e) {
    if (error_.empty()) error_ = e;
  }

  void File(const std::string& arg) {
    Item item{arg, std::string(platform::LastComponent(arg)), as_.has_value()};
    if (as_) item.name = *as_;
    // The name serves one file only; clearing it also lets a later --as name another.
    as_.reset();
    r_.files.push_back(item);
  }

  // The option and its value, given as "--to=X" or as the next argument;
  // false when it has none it needs, or one it takes none.
  bool Split(const std::string& arg, std::string* option,
             std::optional<std::string>* value) {
    *option = arg;
    // Splits at the first "=", so "--to-name=a=b" gives the value "a=b". "--to=" gives an empty
    // value, which still counts as given and takes no further argument.
    std::size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      *option = arg.substr(0, eq);
      *value = arg.substr(eq + 1);
    }
    bool takes_value = *option == "--to" || *option == "--to-name" ||
                       *option == "--as" || *option == "--part-size";
    // The next argument is taken whatever it looks like: "--to --dry-run" makes "--dry-run" the
    // address.
    if (takes_value && !*value) {
      if (i_ + 1 >= args_.size()) {
        Fail(*option + " needs a value");
        return false;
      }
      *value = args_[++i_];
    } else if (!takes_value && *value) {
      Fail("unknown option " + arg);
      return false;
    }
    return true;
  }

  void Option(const std::string& arg) {
    std::string option;
    std::optional<std::string> value;
    if (!Split(arg, &option, &value)) return;
    if (option == "--") {
      files_only_ = true;
    } else if (option == "--help" || option == "-h") {
      r_.help = true;
    } else if (option == "--version") {
      r_.version = true;
    } else if (option == "--dry-run") {
      r_.dry_run = true;
    } else if (option == "--kill-sent") {
      r_.kill_sent = true;
    } else if (option == "--part-size") {
      PartSize(*value);
    } else if (option == "--to") {
      To(*value);
    } else if (option == "--to-name") {
      ToName(*value);
    } else if (option == "--as") {
      As(*value);
    } else {
      Fail("unknown option " + arg);
    }
  }

  void To(const std::string& value) {
    auto a = ParseAddress(value);
    if (!a) {
      Fail("--to " + value + " is not an address such as 2:5020/1");
    } else if (have_to_) {
      Fail("--to is given twice");
    } else {
      r_.to = *a;
      have_to_ = true;
    }
  }

  void PartSize(const std::string& value) {
    std::size_t n = 0;
    // Five digits at most keep n below 100000, so it cannot overflow. Once ok is false it stays
    // so: "12x" stops at 12 and is refused.
    bool ok = !value.empty() && value.size() <= 5;
    for (char c : value) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!ok || n < kMessageMin || n > kMessageMax) {
      Fail("--part-size needs a number of bytes from " +
           std::to_string(kMessageMin) + " to " + std::to_string(kMessageMax));
    } else {
      r_.part_size = n;
    }
  }

  void ToName(const std::string& value) {
    if (value.empty() || value.size() > kToNameMax ||
        platform::HasControlByte(value)) {
      Fail("--to-name needs a name of 1 to 35 printable characters");
    } else {
      r_.to_name = value;
    }
  }

  void As(const std::string& value) {
    std::string problem = NameProblem(value);
    if (!problem.empty()) {
      std::string shorter = ShortName(value);
      if (!shorter.empty()) shorter = "; --as " + shorter + " would do";
      Fail("--as " + value + " is no name to send under: " + problem + shorter);
    } else if (as_) {
      Fail("--as is given twice for one FILE");
    } else {
      as_ = value;
    }
  }

  Request Finish() {
    // Checked even with --help or --version, unlike the missing address or file below.
    if (as_) Fail("--as " + *as_ + " names no FILE: give the FILE after it");
    if (error_.empty() && !r_.help && !r_.version) {
      if (!have_to_) {
        Fail("--to ADDRESS is missing");
      } else if (r_.files.empty()) {
        Fail("no FILE to send");
      }
    }
    if (error_.empty()) return r_;
    // Starts from a fresh Request so that nothing half read gets out; help is dropped, while
    // version is kept for the caller to see beside the error.
    Request refused;
    refused.version = r_.version;
    refused.error = error_;
    return refused;
  }

  const std::vector<std::string>& args_;
  std::size_t i_ = 1;
  Request r_;
  bool have_to_ = false;
  bool files_only_ = false;
  std::optional<std::string> as_;  // the name for the next FILE
  std::string error_;              // the first refusal
};

}  // namespace

Request ParseArgs(const std::vector<std::string>& args) {
  return Parser(args).Parse();
}

}  // namespace kivra::send
