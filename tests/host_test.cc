// The real host in a real temporary directory.
#include "platform/host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "common/own_names.h"
#include "deletion/work_file.h"
#include "extract/part_file.h"
#include "faulty_file_system.h"
#include "test_support.h"

namespace kivra::platform {
namespace {

using extract::PartRefusal;
using testing::FileExists;
using testing::ListDir;
using testing::MakeDirs;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct HostFixture : ::testing::Test {
  TempDir dir;
  std::string console, diag;
  std::map<std::string, std::string> env;

  std::unique_ptr<Host> Make(
      std::chrono::milliseconds lock_wait = std::chrono::minutes(10)) {
    HostOptions o = testing::Captured(dir.path(), &console, &diag, env);
    o.lock_wait = lock_wait;
    return std::make_unique<Host>(std::move(o));
  }
  std::string P(const std::string& rel) { return dir.path() + "/" + rel; }
  /// The messages of the directory, as searched; `in` is where they are.
  std::vector<FoundFile> Found(Host& host) {
    auto found = host.Search("", ".MSG", nullptr);
    EXPECT_TRUE(found);
    if (!found) return {};
    in = found->dir;
    return found->files;
  }
  Dir in;
};

TEST_F(HostFixture, DriveVariableWinsOverInference) {
  MakeDirs(P("dos/c/fd/mail"));
  MakeDirs(P("other/FD/MAIL"));
  env["KIVRA_DRIVE_C"] = P("other");
  Host host(testing::Captured("", &console, &diag, env));
  host.InferDrive(P("dos/c/fd"), "C:\\FD\\");
  EXPECT_EQ(host.HostPath("C:\\FD\\MAIL\\"), P("other/FD/MAIL/"));
  EXPECT_EQ(host.HostPath("c:fd"), P("other/FD"));
}

TEST_F(HostFixture, InferredDriveAndUnmappedDrives) {
  MakeDirs(P("dos/c/Fd/Mail"));
  auto host = Make();
  host->InferDrive("dos/c/Fd", "C:\\FD\\");  // relative to the directory
  EXPECT_EQ(host->HostPath("C:\\FD\\MAIL\\12.MSG"), P("dos/c/Fd/Mail/12.MSG"));
  EXPECT_EQ(diag, "");
  EXPECT_FALSE(host->Open("D:\\X", Access::kReadOnly).ok());
  EXPECT_FALSE(host->Exists("d:\\Y"));
  EXPECT_EQ(host->HostPath("D:\\Z"), "D:\\Z");
  EXPECT_EQ(
      diag,
      "kivra: drive D: is not mapped; set KIVRA_DRIVE_D to its directory\n");
}

TEST_F(HostFixture, CaseInsensitiveComponentsFirstInByteOrder) {
  MakeDirs(P("Net/Mail"));
  WriteFile(P("Net/Mail/a.msg"), "lower");
  WriteFile(P("Net/Mail/A.MSG"), "upper");
  WriteFile(P("Net/Mail/b.msg"), "b");
  auto host = Make();
  Opened o = host->Open("NET\\MAIL\\B.MSG", Access::kReadOnly);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.size, 1u);
  host->Close(o.file, nullptr);
  EXPECT_EQ(host->HostPath("net/mail/a.Msg"), P("Net/Mail/A.MSG"));
  EXPECT_EQ(host->HostPath("Net\\Mail\\a.msg"), P("Net/Mail/a.msg"));
  EXPECT_EQ(host->HostPath("NET\\NEW.TXT"), P("Net/NEW.TXT"));
}

TEST_F(HostFixture, SearchYieldsRegularFilesInMessageOrder) {
  for (const char* n : {"10.MSG", "2.msg", "b.MSG", "A.MSG", ".5.MSG", "x.txt",
                        "sub\\..\\x.MSG"}) {
    WriteFile(P(n), "x");
  }
  MakeDirs(P("3.MSG"));
  ::symlink("10.MSG", P("4.MSG").c_str());
  ::mkfifo(P("5.MSG").c_str(), 0644);
  auto host = Make();
  std::vector<std::string> names;
  for (const FoundFile& f : Found(*host)) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"2.msg", "10.MSG", "A.MSG",
                                             "b.MSG", "sub\\..\\x.MSG"}));
  HostError error;
  EXPECT_FALSE(host->Search("NOWHERE\\", ".MSG", &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(error.text, "No such file or directory");
}

// The shared mode asks for write access: a file whose owner write bit is
// clear does not open in it, also for root; the read-only mode opens it.
TEST_F(HostFixture, SharedOpenRefusesReadOnlyFilesAndGivesTheSize) {
  WriteFile(P("1.MSG"), "xy");
  WriteFile(P("2.MSG"), "x");
  ::chmod(P("2.MSG").c_str(), 0444);
  auto host = Make();
  std::vector<FoundFile> found = Found(*host);
  ASSERT_EQ(found.size(), 2u);
  Opened o = host->OpenFound(in, found[0], Access::kShared);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.size, 2u);
  host->Close(o.file, nullptr);
  Opened ro = host->OpenFound(in, found[1], Access::kShared);
  EXPECT_FALSE(ro.ok());
  EXPECT_EQ(ro.refusal, Refusal::kReadOnly);
  Opened peek = host->OpenFound(in, found[1], Access::kReadOnly);
  ASSERT_TRUE(peek.ok());
  host->Close(peek.file, nullptr);
  // The header of a letter is read through an open that asks for nothing
  // more, not write access.
  char two[2] = {};
  Head head = host->ReadHead(in, found[1], two, 2);
  EXPECT_EQ(head.refusal, Refusal::kNone);
  EXPECT_EQ(head.size, std::optional<std::size_t>(1));
  EXPECT_EQ(two[0], 'x');
  Opened setup = host->Open("2.MSG", Access::kReadOnly);
  EXPECT_TRUE(setup.ok());
  host->Close(setup.file, nullptr);
}

// A header is read with no more than an open, a read and a close; what
// was put in a message's place after the search is no regular file, and
// says so, however far its read gets.
TEST_F(HostFixture, ReadHeadTellsWhatIsNotAFile) {
  for (const char* name : {"1.MSG", "2.MSG", "3.MSG", "4.MSG"}) {
    WriteFile(P(name), std::string(300, 'm'));
  }
  auto host = Make();
  std::vector<FoundFile> found = Found(*host);
  ASSERT_EQ(found.size(), 4u);
  ::unlink(P("2.MSG").c_str());
  ::mkfifo(P("2.MSG").c_str(), 0644);
  ::unlink(P("3.MSG").c_str());
  ::mkdir(P("3.MSG").c_str(), 0755);
  ::unlink(P("4.MSG").c_str());
  ::symlink(P("1.MSG").c_str(), P("4.MSG").c_str());
  const Refusal want[] = {Refusal::kNone, Refusal::kNotRegular,
                          Refusal::kNotRegular, Refusal::kNotRegular};
  const char* why[] = {"", "not a regular file", "Is a directory",
                       "Too many levels of symbolic links"};
  for (std::size_t i = 0; i < found.size(); ++i) {
    char raw[190];
    Head h = host->ReadHead(in, found[i], raw, sizeof raw);
    EXPECT_EQ(h.refusal, want[i]) << found[i].name;
    EXPECT_EQ(h.error.text, why[i]) << found[i].name;
    if (h.refusal == Refusal::kNone) {
      EXPECT_EQ(h.size, std::size_t(190));
    }
  }
}

// Heads read in batches, side by side or one by one, are what ReadHead
// gives each file, its error too; the break is looked at first.
TEST_F(HostFixture, ReadHeadsGiveWhatReadHeadGives) {
  const std::size_t n = HeadReader::kSharedFrom * 2 + 3;
  for (std::size_t i = 1; i <= n; ++i) {
    WriteFile(P(std::to_string(i) + ".MSG"),
              std::to_string(i) + std::string(i % 3 ? 300 : 10, 'm'));
  }
  auto host = Make();
  std::vector<FoundFile> found = Found(*host);
  ASSERT_EQ(found.size(), n);
  // Put in their place after the search.
  ::unlink(P("2.MSG").c_str());
  ::mkfifo(P("2.MSG").c_str(), 0644);
  ::unlink(P("70.MSG").c_str());
  ::mkdir(P("70.MSG").c_str(), 0755);
  ::unlink(P("71.MSG").c_str());
  ::chmod(P("72.MSG").c_str(), 0444);
  const std::size_t size = 190;
  std::vector<Head> one(n);
  std::vector<char> one_data(n * size);
  for (std::size_t i = 0; i < n; ++i) {
    one[i] = host->ReadHead(in, found[i], &one_data[i * size], size);
  }
  EXPECT_EQ(one[1].error.text, "not a regular file");
  EXPECT_EQ(one[70].error.text, "No such file or directory");
  for (std::size_t batch : {n, std::size_t(5)}) {
    SCOPED_TRACE("batches of " + std::to_string(batch));
    std::vector<Head> heads(n);
    std::vector<char> data(n * size);
    for (std::size_t first = 0; first < n; first += batch) {
      host->ReadHeads(in, &found[first], std::min(batch, n - first),
                      &data[first * size], size, &heads[first]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(found[i].name);
      EXPECT_EQ(heads[i].refusal, one[i].refusal);
      EXPECT_EQ(heads[i].size, one[i].size);
      EXPECT_EQ(heads[i].error.code, one[i].error.code);
      EXPECT_EQ(heads[i].error.text, one[i].error.text);
      std::size_t got = heads[i].size ? *heads[i].size : 0;
      EXPECT_EQ(std::string(&data[i * size], got),
                std::string(&one_data[i * size], got));
    }
  }
}

TEST_F(HostFixture, ReadHeadsLooksAtTheBreakFirst) {
  WriteFile(P("1.MSG"), "x");
  bool pressed = false;
  HostOptions o = testing::Captured(dir.path(), &console, &diag, env);
  o.break_source = [&] { return pressed; };
  Host host(std::move(o));
  std::vector<FoundFile> found = Found(host);
  ASSERT_EQ(found.size(), 1u);
  pressed = true;
  char raw[1] = {'-'};
  Head head;
  EXPECT_THROW(host.ReadHeads(in, found.data(), 1, raw, 1, &head), Break);
  EXPECT_EQ(raw[0], '-');
  EXPECT_TRUE(host.Finish(nullptr));
  EXPECT_EQ(console, "^C\n");
}

// Only an earlier part file is replaced: empty, or beginning with "table".
TEST_F(HostFixture, CreatePartReplacesOnlyPartFiles) {
  struct Case {
    std::string existing, create;
    PartRefusal why;
  } cases[] = {
      {"table\r\n old part", "A.UUA", PartRefusal::kNone},
      {"", "B.UUA", PartRefusal::kNone},
      {"Sam Sysop\0...", "2.MSG", PartRefusal::kNotPartFile},
      {"tabl", "C.UUA", PartRefusal::kNotPartFile},
      {"#!/bin/sh\n", "run.sh", PartRefusal::kNotPartFile},
  };
  for (const Case& c : cases) WriteFile(P(c.create), c.existing);
  auto host = Make();
  for (const Case& c : cases) {
    PartRefusal why;
    File f = extract::CreatePart(*host, c.create, &why, nullptr);
    EXPECT_EQ(why, c.why) << c.create;
    if (f != kNoFile) {
      EXPECT_TRUE(host->WriteFile(f, "table", 5, nullptr));
      EXPECT_TRUE(host->Close(f, nullptr));
      EXPECT_EQ(ReadFile(P(c.create)), "table");
    } else {
      EXPECT_EQ(ReadFile(P(c.create)), c.existing) << c.create;
    }
  }
}

// Where two part files differ only in case, each name is its own file: a
// part replaces and removes the one of its exact name, never the other.
TEST_F(HostFixture, PartNamesInBothCasesAreTwoFiles) {
  WriteFile(P("a.uua"), "table lower");
  WriteFile(P("A.UUA"), "table upper");
  auto host = Make();
  PartRefusal why;
  File f = extract::CreatePart(*host, "A.UUA", &why, nullptr);
  ASSERT_NE(f, kNoFile);
  EXPECT_TRUE(host->WriteFile(f, "table new", 9, nullptr));
  EXPECT_TRUE(host->Close(f, nullptr));
  EXPECT_EQ(ReadFile(P("A.UUA")), "table new");
  EXPECT_EQ(ReadFile(P("a.uua")), "table lower");
  auto holds = [](std::string_view b) { return b == "table lower"; };
  EXPECT_TRUE(extract::RemovePart(*host, "a.uua", 100, holds, nullptr));
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"A.UUA"});
}

TEST_F(HostFixture, CreatePartNeverWritesThroughALink) {
  WriteFile(P("target"), "table keep");
  ::symlink("target", P("LINK.UUA").c_str());
  MakeDirs(P("DIR.UUA"));
  WriteFile(P("x.uua"), "table old");
  ::link(P("x.uua").c_str(), P("hard").c_str());
  auto host = Make();
  PartRefusal why;
  EXPECT_EQ(extract::CreatePart(*host, "LINK.UUA", &why, nullptr), kNoFile);
  EXPECT_EQ(why, PartRefusal::kFailed);
  EXPECT_EQ(extract::CreatePart(*host, "DIR.UUA", &why, nullptr), kNoFile);
  File f = extract::CreatePart(*host, "X.UUA", &why,
                               nullptr);  // replaces x.uua, keeping its name
  ASSERT_NE(f, kNoFile);
  EXPECT_TRUE(host->WriteFile(f, "new", 3, nullptr));
  host->Close(f, nullptr);
  EXPECT_EQ(ReadFile(P("target")), "table keep");
  EXPECT_EQ(ReadFile(P("x.uua")), "new");
  EXPECT_EQ(ReadFile(P("hard")), "table old");
  EXPECT_FALSE(FileExists(P("X.UUA")));
}

// A file that another program puts under the part's name after the
// directory was read is judged as any file found there: an earlier part
// file is replaced, anything else is kept and said to be no part file.
TEST_F(HostFixture, APartNameTakenSinceTheDirectoryWasReadIsLookedAtAgain) {
  struct Case {
    const char* put;
    PartRefusal why;
    const char* after;
  } cases[] = {
      {"table old", PartRefusal::kNone, "table new"},
      {"Sam Sysop's notes", PartRefusal::kNotPartFile, "Sam Sysop's notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.put);
    ::unlink(P("A.UUA").c_str());
    testing::FaultyFileSystem fs;
    fs.Before(testing::FsCall::kCreate, 1, "A.UUA",
              [&] { WriteFile(P("A.UUA"), c.put); });
    HostOptions o = testing::Captured(dir.path(), &console, &diag, env);
    o.file_system = &fs;
    Host host(std::move(o));
    PartRefusal why;
    File f = extract::CreatePart(host, "A.UUA", &why, nullptr);
    EXPECT_EQ(why, c.why);
    if (f != kNoFile) {
      EXPECT_TRUE(host.WriteFile(f, "table new", 9, nullptr));
      EXPECT_TRUE(host.Close(f, nullptr));
    }
    EXPECT_EQ(ReadFile(P("A.UUA")), c.after);
  }
}

// A part file goes only while it holds what set rebuilding read from it.
TEST_F(HostFixture, RemovePartOnlyWhileItHoldsWhatWasRead) {
  struct Case {
    std::string what;
    std::function<void(const std::string& path)> make;
    std::string name;  // as listed
    bool removed;
  } cases[] = {
      {"as read", [](const std::string& p) { WriteFile(p, "table 1"); },
       "A.UUA", true},
      {"another case", [](const std::string& p) { WriteFile(p, "table 1"); },
       "a.uua", true},
      {"written since", [](const std::string& p) { WriteFile(p, "table 2"); },
       "A.UUA", false},
      {"grown since",
       [](const std::string& p) { WriteFile(p, "table 1 and more"); }, "A.UUA",
       false},
      {"a link to what was read",
       [this](const std::string& p) {
         WriteFile(P("elsewhere"), "table 1");
         ::symlink(P("elsewhere").c_str(), p.c_str());
       },
       "A.UUA", false},
      {"gone", [](const std::string&) {}, "A.UUA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(P("A.UUA").c_str());
    c.make(P("A.UUA"));
    auto host = Make();
    auto holds = [](std::string_view b) { return b == "table 1"; };
    EXPECT_EQ(extract::RemovePart(*host, c.name, 7, holds, nullptr), c.removed);
    EXPECT_EQ(FileExists(P("A.UUA")), !c.removed && c.what != "gone");
  }
  EXPECT_EQ(ReadFile(P("elsewhere")), "table 1");
}

TEST_F(HostFixture, PublishNeverReplacesAndDiscardRemoves) {
  WriteFile(P("a.zip"), "old");
  auto host = Make();
  EXPECT_TRUE(host->Exists("A.ZIP"));
  std::optional<Pending> p = host->CreateTemporary("A.ZIP", nullptr);
  ASSERT_TRUE(p);
  // In the program's own directory, which goes once it is empty.
  EXPECT_EQ(p->temp.find(P(".kivra-temp/.kivra-")), 0u) << p->temp;
  host->WriteFile(p->file, "new", 3, nullptr);
  host->Close(p->file, nullptr);
  HostError error;
  EXPECT_FALSE(host->Publish(*p, "A.ZIP", &error));  // taken, ignoring case
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_EQ(error.text, "File exists");
  EXPECT_TRUE(host->Publish(*p, "A.ZI0", nullptr));
  EXPECT_TRUE(host->Exists("a.zi0"));
  EXPECT_EQ(ReadFile(P("A.ZI0")), "new");
  std::optional<Pending> q = host->CreateTemporary("B.ZIP", nullptr);
  ASSERT_TRUE(q);
  host->Close(q->file, nullptr);
  EXPECT_TRUE(host->Discard(*q, nullptr));
  host->RemoveTemporaryDirs();  // the run is over: empty, it goes
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"A.ZI0", "a.zip"}));
}

// A temporary is stale when no run holds its lock, whatever process id its
// name holds (a container gives the same ids again); the program's other
// files are no temporaries. They are looked for in the program's own
// directory alone, which goes once it is empty: the directory of the files
// is never listed for them.
TEST_F(HostFixture, StaleTemporariesAreThoseNoRunHolds) {
  MakeDirs(P(".kivra-temp"));
  WriteFile(P(".kivra-temp/.kivra-999999999-1"), "left by a killed run");
  WriteFile(P(".kivra-temp/.kivra-" + std::to_string(::getpid()) + "-7"),
            "same pid");
  WriteFile(P(".kivra-temp/.kivra-x"), "not a name of ours");
  WriteFile(P(".kivra-deleting-801-2a"), "the list");
  WriteFile(P(".kivra-gone-1.MSG"), "a message being deleted");
  auto writer = Make();
  std::optional<Pending> live = writer->CreateTemporary("A.ZIP", nullptr);
  ASSERT_TRUE(live);
  std::string live_name = live->temp.substr(P(".kivra-temp/").size());
  auto host = Make();
  common::RemoveStaleTemporaries(*host, "");
  std::vector<std::string> left = {".kivra-x", live_name};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(ListDir(P(".kivra-temp")), left);
  writer->Close(live->file, nullptr);  // its run is over
  common::RemoveStaleTemporaries(*host, "");
  EXPECT_EQ(ListDir(P(".kivra-temp")), std::vector<std::string>{".kivra-x"});
  std::remove(P(".kivra-temp/.kivra-x").c_str());
  common::RemoveStaleTemporaries(*host, "");
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{".kivra-deleting-801-2a",
                                      ".kivra-gone-1.MSG"}));
}

// The directory of temporaries is the program's own: where that name is a
// link or a file, a temporary is made beside its target instead, never
// where a link leads.
TEST_F(HostFixture, TemporariesGoNowhereALinkLeads) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    MakeDirs(P("elsewhere"));
    if (link) {
      ASSERT_EQ(::symlink("elsewhere", P(".kivra-temp").c_str()), 0);
    } else {
      WriteFile(P(".kivra-temp"), "not a directory");
    }
    auto host = Make();
    std::optional<Pending> p = host->CreateTemporary("A.ZIP", nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->temp.find(P(".kivra-")), 0u) << p->temp;
    EXPECT_EQ(p->temp.find(P(".kivra-temp")), std::string::npos) << p->temp;
    EXPECT_EQ(ListDir(P("elsewhere")), std::vector<std::string>{});
    host->Close(p->file, nullptr);
    EXPECT_TRUE(host->Discard(*p, nullptr));
    std::remove(P(".kivra-temp").c_str());
  }
}

// A deletion goes by the entry the scan read, only while it names that file.
TEST_F(HostFixture, DeleteFoundOnlyTheFileThatWasRead) {
  MakeDirs(P("mail"));
  WriteFile(P("mail/1.MSG"), "one");
  WriteFile(P("mail/2.MSG"), "two");
  WriteFile(P("mail/sub\\..\\..\\x.MSG"), "odd name");
  WriteFile(P("x.MSG"), "outside");
  auto host = Make();
  auto found = host->Search("mail\\", ".MSG", nullptr);
  ASSERT_TRUE(found && found->files.size() == 3);
  std::vector<FileId> ids;
  for (const FoundFile& f : found->files) {
    Opened o = host->OpenFound(found->dir, f, Access::kShared);
    ASSERT_TRUE(o.ok());
    ids.push_back(o.id);
    host->Close(o.file, nullptr);
  }
  ::rename(P("mail/2.MSG").c_str(), P("mail/2.old").c_str());
  WriteFile(P("mail/2.MSG"), "a new message under the old name");
  EXPECT_TRUE(host->DeleteFound(found->dir, found->files[0], ids[0], nullptr));
  EXPECT_FALSE(host->DeleteFound(found->dir, found->files[1], ids[1], nullptr));
  EXPECT_TRUE(host->DeleteFound(found->dir, found->files[2], ids[2], nullptr));
  EXPECT_EQ(ListDir(P("mail")), (std::vector<std::string>{"2.MSG", "2.old"}));
  EXPECT_EQ(ReadFile(P("x.MSG")), "outside");
}

TEST_F(HostFixture, LockIsHeldUntilTheHostGoes) {
  MakeDirs(P("mail"));
  auto first = Make();
  EXPECT_EQ(first->Lock("mail\\", false, nullptr), LockState::kLocked);
  auto second = Make(std::chrono::milliseconds(100));
  EXPECT_EQ(second->Lock("MAIL\\", false, nullptr), LockState::kBusy);
  EXPECT_EQ(second->Lock("MAIL\\", true, nullptr),
            LockState::kBusy);  // after 0.1 s
  first.reset();
  EXPECT_EQ(second->Lock("MAIL\\", true, nullptr), LockState::kLocked);
  EXPECT_EQ(Make()->Lock("nowhere\\", false, nullptr), LockState::kNoDirectory);
}

TEST_F(HostFixture, BreakSourceIsLookedAtBeforeEveryCall) {
  bool pressed = false;
  HostOptions o = testing::Captured(dir.path(), &console, &diag, env);
  o.break_source = [&] { return pressed; };
  Host host(std::move(o));
  host.Write("Checking: ");
  pressed = true;
  EXPECT_THROW(host.Exists("X"), Break);
  host.Write("after");  // once taken, the host carries out every call
  EXPECT_TRUE(host.Finish(nullptr));
  EXPECT_EQ(console, "Checking: ^C\nafter\n");
}

// A work file that fails to be written says why: the first failure of its
// write, flush and close is the one given, never lost to a later call
// that went well or failed otherwise.
TEST_F(HostFixture, AWorkFileThatFailsGivesItsFirstReason) {
  struct Case {
    const char* what;
    std::vector<testing::FsCall> fail;
    int code;
  } cases[] = {
      {"write", {testing::FsCall::kWrite}, ENOSPC},
      {"flush", {testing::FsCall::kFlush}, ENOSPC},
      {"close", {testing::FsCall::kClose}, EIO},
      {"write, then close",
       {testing::FsCall::kWrite, testing::FsCall::kClose},
       ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FaultyFileSystem fs;
    for (testing::FsCall call : c.fail) {
      fs.Fail(call, 1, ".kivra-deleting",
              call == testing::FsCall::kClose
                  ? HostError{EIO, std::strerror(EIO)}
                  : testing::DiskFull());
    }
    HostOptions o = testing::Captured(dir.path(), &console, &diag, env);
    o.file_system = &fs;
    Host host(std::move(o));
    HostError error;
    EXPECT_FALSE(
        deletion::WriteWorkFile(host, ".kivra-deleting", "list", &error));
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text, std::strerror(c.code));
  }
}

TEST_F(HostFixture, WorkFilesInTheCurrentDirectory) {
  auto host = Make();
  auto none = deletion::ReadWorkFile(*host, ".kivra-deleting", 16, nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->found);
  EXPECT_TRUE(
      deletion::WriteWorkFile(*host, ".kivra-deleting", "one", nullptr));
  EXPECT_TRUE(
      deletion::WriteWorkFile(*host, ".kivra-deleting", "two", nullptr));
  auto two = deletion::ReadWorkFile(*host, ".kivra-deleting", 16, nullptr);
  ASSERT_TRUE(two && two->found);
  EXPECT_EQ(two->bytes, "two");
  EXPECT_TRUE(two->stat.kind == Kind::kRegular && two->stat.owned);
  EXPECT_EQ(two->stat.links, 1u);
  // Larger than the limit: told, not read.
  auto big = deletion::ReadWorkFile(*host, ".kivra-deleting", 2, nullptr);
  ASSERT_TRUE(big && big->found);
  EXPECT_EQ(big->stat.size, 3u);
  EXPECT_EQ(big->bytes, "");
  EXPECT_TRUE(deletion::RemoveWorkFile(*host, ".kivra-deleting", nullptr));
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kivra::platform
