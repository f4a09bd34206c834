#include "send/command_line.h"

#include <cstdint>

#include "platform/strings.h"

namespace kivra::send {

namespace {

constexpr std::size_t kToNameMax = 35;

// A decimal number from 0 to 65535 that takes all of `text`.
std::optional<std::uint16_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::string LastComponent(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  Address a;
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    auto zone = Number(text.substr(0, colon));
    if (!zone || *zone == 0) return std::nullopt;
    a.zone = *zone;
    text.remove_prefix(colon + 1);
  }
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto net = Number(text.substr(0, slash));
  text.remove_prefix(slash + 1);
  std::size_t dot = text.find('.');
  auto node = Number(text.substr(0, dot));
  std::optional<std::uint16_t> point = std::uint16_t{0};
  if (dot != std::string_view::npos) point = Number(text.substr(dot + 1));
  if (!net || !node || !point) return std::nullopt;
  a.net = *net;
  a.node = *node;
  a.point = *point;
  return a;
}

Request ParseArgs(const std::vector<std::string>& args) {
  Request r;
  bool have_to = false;
  bool files_only = false;
  std::optional<std::string> as;
  std::string error;
  auto fail = [&error](const std::string& e) {
    if (error.empty()) error = e;
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (files_only || arg.empty() || arg[0] != '-' || arg == "-") {
      Item item{arg, LastComponent(arg), as.has_value()};
      if (as) item.name = *as;
      as.reset();
      r.files.push_back(item);
      continue;
    }
    std::string option = arg;
    std::optional<std::string> value;
    std::size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      option = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool takes_value =
        option == "--to" || option == "--to-name" || option == "--as";
    if (takes_value && !value) {
      if (i + 1 >= args.size()) {
        fail(option + " needs a value");
        continue;
      }
      value = args[++i];
    } else if (!takes_value && value) {
      fail("unknown option " + arg);
      continue;
    }
    if (option == "--") {
      files_only = true;
    } else if (option == "--help" || option == "-h") {
      r.help = true;
    } else if (option == "--version") {
      r.version = true;
    } else if (option == "--dry-run") {
      r.dry_run = true;
    } else if (option == "--to") {
      auto a = ParseAddress(*value);
      if (!a) {
        fail("--to " + *value + " is not an address such as 2:5020/1");
      } else if (have_to) {
        fail("--to is given twice");
      } else {
        r.to = *a;
        have_to = true;
      }
    } else if (option == "--to-name") {
      if (value->empty() || value->size() > kToNameMax ||
          platform::HasControlByte(*value)) {
        fail("--to-name needs a name of 1 to 35 printable characters");
      } else {
        r.to_name = *value;
      }
    } else if (option == "--as") {
      std::string problem = NameProblem(*value);
      if (!problem.empty()) {
        std::string shorter = ShortName(*value);
        if (!shorter.empty()) shorter = "; --as " + shorter + " would do";
        fail("--as " + *value + " is no name to send under: " + problem +
             shorter);
      } else if (as) {
        fail("--as is given twice for one FILE");
      } else {
        as = *value;
      }
    } else {
      fail("unknown option " + arg);
    }
  }
  if (as) fail("--as " + *as + " names no FILE: give the FILE after it");
  if (error.empty() && !r.help && !r.version) {
    if (!have_to) {
      fail("--to ADDRESS is missing");
    } else if (r.files.empty()) {
      fail("no FILE to send");
    }
  }
  if (!error.empty()) {
    Request refused;
    refused.version = r.version;
    refused.error = error;
    return refused;
  }
  return r;
}

}  // namespace kivra::send
