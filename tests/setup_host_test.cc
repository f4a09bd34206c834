// What the setup host tells of a directory and how it puts a setup file in
// place, over a file system in memory.
#include "platform/setup_host.h"

#include <gtest/gtest.h>

#include <memory>

#include "faulty_file_system.h"
#include "platform/memory_file_system.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

using platform::DirState;
using platform::Installed;

// The host keeps plain pointers to fs, out and err, so it is declared last and destroyed first. It
// is built in the constructor body, once /st exists and is the current directory.
struct Rig {
  Rig() {
    fs.AddDir("/st");
    fs.SetCwd("/st");
    platform::HostOptions o = Captured("/st", &out, &err);
    o.file_system = &fs;
    host = std::make_unique<platform::SetupHost>(std::move(o));
  }
  platform::MemoryFileSystem fs;
  std::string out, err;
  std::unique_ptr<platform::SetupHost> host;
};

TEST(SetupHostTest, Directory) {
  struct Case {
    std::string what;
    // Prepares /st/d before the host looks at it. The missing case does nothing, as a new Rig has
    // only /st.
    std::function<void(platform::MemoryFileSystem&)> make;  // of /st/d
    DirState state;
  } cases[] = {
      {"missing", [](auto&) {}, DirState::kMissing},
      {"a file", [](auto& fs) { fs.AddFile("/st/d", "x"); },
       DirState::kNotDirectory},
      {"writable", [](auto& fs) { fs.AddDir("/st/d", 0755); },
       DirState::kWritable},
      {"read only", [](auto& fs) { fs.AddDir("/st/d", 0555); },
       DirState::kReadOnly},
      {"another user's", [](auto& fs) { fs.AddDir("/st/d", 0755, false); },
       DirState::kReadOnly},
      // kivra lists the directories it uses: one it cannot open is of no
      // use to it.
      {"writable but not readable", [](auto& fs) { fs.AddDir("/st/d", 0355); },
       DirState::kReadOnly},
      {"a link to a directory",
       [](auto& fs) {
         // The link is followed, so the answer is about /st/real; a link whose target is absent
         // counts as missing, not as a file.
         fs.AddDir("/st/real", 0755);
         fs.AddLink("/st/d", "/st/real");
       },
       DirState::kWritable},
      {"a link to nothing", [](auto& fs) { fs.AddLink("/st/d", "/st/none"); },
       DirState::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new file system for each case, or /st/d of the case before would still be there.
    Rig rig;
    c.make(rig.fs);
    EXPECT_EQ(rig.host->Directory("/st/d"), c.state);
  }
}

TEST(SetupHostTest, Install) {
  struct Case {
    std::string what;
    // No value means no file beforehand, which is not the same as an empty one.
    std::optional<std::string> before;  // /st/SETUP.FD
    bool replace;
    Installed result;
    std::string after;
  } cases[] = {
      {"new", std::nullopt, false, Installed::kWritten, "new"},
      {"new, replacing", std::nullopt, true, Installed::kWritten, "new"},
      {"there", "old", false, Installed::kExists, "old"},
      {"there, replaced", "old", true, Installed::kWritten, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    if (c.before) rig.fs.AddFile("/st/SETUP.FD", *c.before);
    platform::HostError e;
    EXPECT_EQ(rig.host->Install("/st/SETUP.FD", "new", c.replace, &e),
              c.result);
    EXPECT_EQ(rig.fs.Bytes("/st/SETUP.FD"), c.after);
    // The exact listing shows that no temporary stays beside the setup, also when the install is
    // turned down with kExists.
    EXPECT_EQ(rig.fs.Names("/st"), std::vector<std::string>{"SETUP.FD"});
  }
}

TEST(SetupHostTest, AFailedInstallSaysWhyAndLeavesNothing) {
  struct Case {
    std::string what;
    std::string path;
    unsigned mode;  // of /st
    std::string why;
    // Without a value nothing is made to fail: the error then comes from the path or from the mode
    // of /st.
    std::optional<FsCall> fails = std::nullopt;  // every call of the kind
  } cases[] = {
      {"no such directory", "/st/none/SETUP.FD", 0755,
       "No such file or directory"},
      {"a directory that may not be written", "/st/SETUP.FD", 0555,
       "Permission denied"},
      {"a full disk", "/st/SETUP.FD", 0755, "No space left on device",
       FsCall::kWrite},
      {"a failed flush", "/st/SETUP.FD", 0755, "No space left on device",
       FsCall::kFlush},
      {"a failed rename", "/st/SETUP.FD", 0755, "No space left on device",
       FsCall::kRename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MemoryFileSystem fs;
    fs.AddDir("/st", c.mode);
    FaultyFileSystem faulty(fs);
    // The faults are set on the wrapper the host is given. The checks below read fs directly and
    // so see what was really left behind.
    if (c.fails) faulty.Fail(*c.fails, 0);
    std::string out, err;
    platform::HostOptions o = Captured("/", &out, &err);
    o.file_system = &faulty;
    platform::SetupHost host(std::move(o));
    platform::HostError e;
    EXPECT_EQ(host.Install(c.path, "new", false, &e), Installed::kFailed);
    EXPECT_EQ(e.text, c.why);
    // Write, flush and rename fail at different stages, and after each the directory must be empty
    // again: neither a temporary nor a partly written SETUP.FD.
    EXPECT_EQ(fs.Names("/st"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kivra::testing
