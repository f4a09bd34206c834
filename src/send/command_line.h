// Reading the sending program's command line.
#ifndef KIVRA_SEND_COMMAND_LINE_H_
#define KIVRA_SEND_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/fido_address.h"
#include "send/encoder.h"

namespace kivra::send {

/// One file to send: the path it is read from and the name it is sent
/// under (the path's last component, or the name given with --as).
struct Item {
  std::string path;
  std::string name;
  bool renamed = false;  // the name came from --as
};

struct Request {
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool kill_sent = false;               // --kill-sent
  std::size_t part_size = kMessageMax;  // --part-size
  format::Address to;                   // zone 0 when the argument gave none
  std::string to_name = "Sysop";
  std::vector<Item> files;
  std::string error;  // a usage error; the rest is unset then
};

/// "zone:net/node[.point]" or "net/node[.point]" (zone 0 then), decimal
/// numbers from 0 to 65535; nullopt for anything else or zone 0 given.
std::optional<format::Address> ParseAddress(std::string_view text);

/// Reads args[1...]: --to ADDR, --to-name NAME, --as NAME (names the FILE
/// that follows it), --part-size BYTES (kMessageMin to kMessageMax),
/// --kill-sent, --dry-run, --help or -h, --version, "--" (only files
/// follow), FILE... Options may also be written --to=ADDR. --version wins
/// over a usage error, a usage error over --help.
Request ParseArgs(const std::vector<std::string>& args);

}  // namespace kivra::send

#endif  // KIVRA_SEND_COMMAND_LINE_H_
