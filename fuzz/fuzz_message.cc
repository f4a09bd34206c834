// One netmail message from a stranger: header, subject, marker search, the
// cut with and without line-end rebuilding, and the part file written.
// The first byte picks the switches; the rest is the message file.
#include <cstdint>

#include "extract/scan.h"
#include "fuzz_support.h"
#include "platform/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kivra;
  if (size < 1) return 0;
  const std::string& dir = fuzz::Scratch();
  fuzz::Empty(dir + "/mail");
  fuzz::Empty(dir + "/work");
  testing::WriteFile(
      dir + "/mail/1.MSG",
      std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  common::Switches sw;
  sw.ERASEIT = data[0] & 1;
  sw.ADDCRS = data[0] & 2;
  sw.FORCEIT = data[0] & 4;
  common::Setup setup;
  setup.NET_MAIL = dir + "\\mail\\";
  setup.own.NET = 100;
  setup.own.NODE = 1;
  setup.NAME = "Sam Sysop";
  common::Buffers buffers;
  buffers.BUF.reset(new char[common::kBufferSize]);
  buffers.BSIZE = common::kBufferSize;
  buffers.OBUF.reset(new char[common::kMessageBufferSize]);
  buffers.OSIZE = common::kMessageBufferSize;

  std::string console, diag;
  {
    platform::Host host(testing::Captured(dir + "/work", &console, &diag));
    extract::PartList list;
    extract::DeletionLedger ledger;
    common::Outcome outcome;
    extract::GET_FILES(host, sw, setup, buffers, &list, &ledger, &outcome);
    if (list.NAMES.size() > 1) std::abort();
  }
  fuzz::CheckConsole(console);
  fuzz::CheckNames(dir + "/work");
  return 0;
}
