// Set rebuilding over arbitrary part files: the input is cut into up to 26
// part files at each "\n--\n"; they are decoded in name order into files/.
#include <cstdint>
#include <string_view>

#include "decode/rebuild.h"
#include "fuzz_support.h"
#include "platform/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kivra;
  const std::string& dir = fuzz::Scratch();
  fuzz::Empty(dir + "/work");
  fuzz::Empty(dir + "/files");
  std::string_view in(reinterpret_cast<const char*>(data), size);
  extract::PartList list;
  for (int i = 0; i < 26 && !in.empty(); ++i) {
    std::size_t cut = in.find("\n--\n");
    std::string_view part = in.substr(0, cut);
    std::string name = "X.UU" + std::string(1, char('A' + i));
    testing::WriteFile(dir + "/work/" + name, std::string(part));
    list.NAMES.push_back(name);
    in =
        cut == std::string_view::npos ? std::string_view() : in.substr(cut + 4);
  }
  if (list.NAMES.empty()) return 0;

  common::Switches sw;
  common::Setup setup;
  setup.FILES_DIR = dir + "\\files\\";
  // Small read buffers, so that lines cross block boundaries.
  common::Buffers buffers;
  buffers.BSIZE = static_cast<std::uint16_t>(1 + size % 64);
  buffers.BUF.reset(new char[buffers.BSIZE]);
  std::string console, diag;
  {
    platform::Host host(testing::Captured(dir + "/work", &console, &diag));
    common::Outcome outcome;
    decode::DECODE(host, sw, setup, buffers, list, &outcome);
    host.RemoveTemporaryDirs();  // as the run does once it is over
  }
  fuzz::CheckConsole(console);
  fuzz::CheckNames(dir + "/files");
  return 0;
}
