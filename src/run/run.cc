#include "run/run.h"

#include <new>

#include "decode/rebuild.h"
#include "extract/part_list.h"
#include "extract/scan.h"
#include "kivra_version.h"
#include "run/abort.h"
#include "run/buffers.h"
#include "run/command_line.h"
#include "run/setup.h"
#include "run/setup_reader.h"

namespace kivra::run {

namespace {

constexpr const char* kBanner =
    "KIVRA version " KIVRA_VERSION
    "\n"
    "Extracts TARVEX encoded files from Front Door netmail\n"
    "Free software under the MIT license\n"
    "\n";

constexpr const char* kHelp =
    "\n"
    "KIVRA will extract TARVEX encoded files from any netmail messages "
    "residing\n"
    "in your netmail area including any previously extracted.  Note that some\n"
    "echomail handlers remove line feed characters from each line within the\n"
    "body of a message and these characters MUST BE REPLACED before KIVRA can "
    "decode\n"
    "them.  If your tosser strips line feed characters, you can instruct KIVRA "
    "to\n"
    "replace them.  (TOSSCAN requires using the /C option!)\n"
    "\n"
    "Front Door (Setup.FD) is REQUIRED to run this program.  (If you are\n"
    "running 1.99c, copy setup.sys as setup.fd.)\n"
    "\n"
    "OPTIONS:  /?  displays this screen\n"
    "          /K  kill (erase) .MSG files as extracted\n"
    "          /C  replace CRLF characters in body of text\n"
    "          /F  Force extraction of ALL TARVEX files\n";

[[noreturn]] void HELP(platform::Host& host) {
  host.Write(kHelp);
  throw platform::EarlyEnd{0};
}

// The read buffer and the message buffer, at their full sizes: the size of
// the largest free block means nothing on this system.
void INIT_BUFFERS(platform::Host& host, Buffers* b) {
  b->BUF.reset(new (std::nothrow) char[kBufferSize]);
  b->OBUF.reset(new (std::nothrow) char[kMessageBufferSize]);
  if (!b->BUF || !b->OBUF) ABORT(host, "Insufficient ram to continue");
  b->BSIZE = kBufferSize;
  b->OSIZE = kMessageBufferSize;
}

int Sequence(platform::Host& host, const std::vector<std::string>& args) {
  host.Write(kBanner);
  CommandLine cl = ParseCommandLine(args);
  if (cl.version) return 0;
  if (!cl.refused.empty()) {
    host.Diag("unknown option " + cl.refused +
              " (the switches are /K /C /F /?)");
    return 2;
  }
  if (cl.help) HELP(host);

  Setup setup;
  READ_SETUP(host, &setup);
  Buffers buffers;
  INIT_BUFFERS(host, &buffers);
  decode::DecodingTables();

  extract::PartList list;
  extract::GET_FILES(host, cl.switches, setup, buffers, &list);
  if (!list.NAMES.empty()) {
    decode::DECODE(host, cl.switches, setup, buffers, list);
  }
  return 0;
}

}  // namespace

int Run(platform::Host& host, const std::vector<std::string>& args) {
  int code;
  try {
    code = Sequence(host, args);
  } catch (const platform::EarlyEnd& end) {
    code = end.exit_code;
  }
  host.Finish();
  return code;
}

}  // namespace kivra::run
