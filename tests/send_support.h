// kivra-send's code run in this process for the tests: the real sending
// host with the clock fixed, over a file system that a test makes fail.
#ifndef KIVRA_TESTS_SEND_SUPPORT_H_
#define KIVRA_TESTS_SEND_SUPPORT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "platform/sender_host.h"
#include "send/send.h"
#include "test_support.h"

namespace kivra::testing {

/// The sending host of a station, its console and standard error into
/// strings, on `fs`, at 07:05:09 on 20 December 2026.
class FixedClockSender : public platform::SenderHost {
 public:
  FixedClockSender(const Station& st, std::string* out, std::string* err,
                   platform::FileSystem& fs)
      : SenderHost(On(Captured(st.work, out, err, st.env), fs)) {}

 private:
  /// The part-name codes of a station without a counter start at 0, and
  /// every sending's ID is 0: the random source gives only zeros.
  static platform::HostOptions On(platform::HostOptions options,
                                  platform::FileSystem& fs) {
    options.file_system = &fs;
    options.clock = [] {
      return platform::LocalTime{2026, 12, 20, 7, 5, 9, 0x5f3a0000};
    };
    options.random_source = [](void* data, std::size_t size) {
      std::memset(data, 0, size);
      return true;
    };
    return options;
  }
};

/// One call of kivra-send in a station: the file system it runs on first,
/// so that it outlives the host.
struct SendCall {
  explicit SendCall(const Station& st) : host(st, &out, &err, fs) {}
  /// Runs the program's code with `args` after its name.
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"kivra-send"};
    argv.insert(argv.end(), args.begin(), args.end());
    return send::Run(host, argv);
  }
  FaultyFileSystem fs;
  std::string out, err;
  FixedClockSender host;
};

}  // namespace kivra::testing

#endif  // KIVRA_TESTS_SEND_SUPPORT_H_
