// A power cut at every file system call of kivra-setup writing a setup over
// an old one, each way the directory may then be found. Whatever the cut
// took away, a reader finds the old setup whole or the new one whole, never
// a part of either; and the next run writes its setup as if none was cut.
#include <gtest/gtest.h>

#include <set>

#include "faulty_file_system.h"
#include "platform/setup_host.h"
#include "setup/setup_tool.h"
#include "stable_storage.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// The machine stops: thrown from a file system call, it passes every
// handler.
struct Cut {};

// One run of kivra-setup with `args`, stopped before its `at`-th file
// system call that changes the disk or flushes (0: never). The calls it
// made in `*calls`; its exit status, -1 when it was cut.
int SetupCut(const Station& st, const std::vector<std::string>& args, long at,
             long* calls, std::string* said) {
  FaultyFileSystem fs;
  std::string out, err;
  platform::HostOptions options = Captured(st.work, &out, &err, st.env);
  options.file_system = &fs;
  platform::SetupHost host(options);
  long made = 0;
  fs.before_each = [&](FsCall c, const std::vector<std::string>&) {
    if (Changes(c) && ++made == at) throw Cut{};
  };
  std::vector<std::string> argv = {"kivra-setup"};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = -1;
  try {
    code = setup::Run(host, argv);
  } catch (const Cut&) {
  }
  *said = out + err;
  if (calls) *calls = made;
  return code;
}

std::vector<std::string> NewArgs(const Station& st, const std::string& sysop,
                                 const std::string& file) {
  return {"new",       "--force", "--address", "2:203/1", "--sysop", sysop,
          "--netmail", st.mail,   "--inbound", st.files,  file};
}

// Cut before each call of a run that writes a setup over an old one; each
// way the setup's directory may then be found holds the old setup or the
// new one, whole, and nothing else once the next run has written its own.
// The run is safe only with the flush of the new setup before its rename.
TEST(SetupCrashTest, PowerCutAtEveryCallLeavesAWholeSetup) {
  Station st;
  const std::string dir = st.root() + "/setup";
  MakeDirs(dir);
  const std::string file = dir + "/SETUP.FD";
  std::string said;
  ASSERT_EQ(SetupCut(st, NewArgs(st, "Old Sysop", file), 0, nullptr, &said), 0)
      << said;
  const std::string old_setup = ReadFile(file);
  DiskImage start;
  {
    StableStorage disk({dir});
    start = disk.AfterCut().front();
  }
  long calls = 0;
  std::string new_setup;
  {
    StableStorage disk({dir});
    ASSERT_EQ(SetupCut(st, NewArgs(st, "New Sysop", file), 0, &calls, &said), 0)
        << said;
    ASSERT_GT(disk.flushes(), 0) << "the flushes were not seen";
    new_setup = ReadFile(file);
  }
  ASSERT_NE(old_setup, new_setup);
  ASSERT_GT(calls, 0);
  std::set<std::map<std::string, std::map<std::string, DiskImage::File>>> tried;
  for (long at = 1; at <= calls + 1; ++at) {
    Restore(start);
    std::vector<DiskImage> images;
    {
      StableStorage disk({dir});
      SetupCut(st, NewArgs(st, "New Sysop", file), at, nullptr, &said);
      images = disk.AfterCut();
    }
    for (const DiskImage& image : images) {
      if (!tried.insert(image.dirs).second) continue;
      SCOPED_TRACE("cut before call " + std::to_string(at) + " of " +
                   std::to_string(calls) + ", " + image.what);
      auto setup = image.dirs.at(dir).find("SETUP.FD");
      ASSERT_NE(setup, image.dirs.at(dir).end()) << "no setup is left";
      std::string bytes = setup->second.bytes;
      EXPECT_TRUE(bytes == old_setup || bytes == new_setup)
          << "a setup of " << bytes.size() << " bytes, neither old nor new";
      Restore(image);
      ASSERT_EQ(
          SetupCut(st, NewArgs(st, "Next Sysop", file), 0, nullptr, &said), 0)
          << said;
      EXPECT_EQ(ListDir(dir), std::vector<std::string>{"SETUP.FD"});
    }
  }
}

}  // namespace
}  // namespace kivra::testing
