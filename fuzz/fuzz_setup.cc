// The mailer's setup file, of any length and content.
#include <cstdint>

#include "common/setup_reader.h"
#include "fuzz_support.h"
#include "platform/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kivra;
  const std::string& dir = fuzz::Scratch();
  testing::WriteFile(dir + "/SETUP.FD",
                     std::string(reinterpret_cast<const char*>(data), size));
  std::string console, diag;
  platform::Host host(
      testing::Captured(dir + "/work", &console, &diag, {{"FD", dir}}));
  common::Setup setup;
  common::ReadSetup(host, &setup);
  if (setup.NET_MAIL.size() > 79 || setup.FILES_DIR.size() > 79 ||
      setup.NAME.size() > 35 || !console.empty()) {
    std::abort();
  }
  // The paths it gives are mapped like any other.
  host.HostPath(setup.NET_MAIL + "1.MSG");
  host.HostPath(setup.FILES_DIR + "X");
  return 0;
}
