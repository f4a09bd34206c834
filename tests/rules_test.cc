// The program's rules about the files it finds, each as a table over a file
// system in memory: which file a part file may replace, which name an output
// file gets, which temporary is stale, which list of deletions is trusted,
// when a message may go, and what the shared open lets through. In memory a
// case can hold what a disk test cannot set up as root: a file of another
// user, a FIFO, a name that changes between two calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/own_names.h"
#include "decode/rebuild.h"
#include "deletion/deleting.h"
#include "deletion/deletion_list.h"
#include "deletion/earlier_list.h"
#include "deletion/holding.h"
#include "extract/deletion_ledger.h"
#include "extract/part_file.h"
#include "format/msg_header.h"
#include "platform/host.h"
#include "platform/memory_file_system.h"
#include "test_support.h"

namespace kivra {
namespace {

using extract::PartRefusal;
using platform::Access;
using platform::File;
using platform::kNoFile;
using platform::MemoryFileSystem;
using platform::Refusal;

using Plant = std::function<void(MemoryFileSystem&)>;

/// A station in memory: the work directory (the current one), the netmail
/// and the inbound directories on drive C:.
struct MemoryStation {
  static constexpr char kWork[] = "/st/work";
  static constexpr char kMail[] = "/st/c/fd/mail";
  static constexpr char kFiles[] = "/st/c/fd/files";

  explicit MemoryStation(const Plant& plant = {}) {
    fs.AddDir(kWork, 0700);
    fs.AddDir(kMail);
    fs.AddDir(kFiles);
    fs.SetCwd(kWork);
    if (plant) plant(fs);
  }

  /// A host over the file system, as a run makes it.
  std::unique_ptr<platform::Host> Host() {
    platform::HostOptions o =
        testing::Captured(kWork, &out, &err, {{"KIVRA_DRIVE_C", "/st/c"}});
    o.file_system = &fs;
    return std::make_unique<platform::Host>(o);
  }

  std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names = fs.Names(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  MemoryFileSystem fs;
  std::string out, err;
};

// A part file replaces only an earlier part file (empty, or starting with
// "table"), found by its name in any case, and never through a link or over
// anything but a regular file. Asking first agrees, and changes nothing.
TEST(Rules, WhichFileAPartFileReplaces) {
  struct Case {
    const char* what;
    Plant plant;
    PartRefusal why;      // for A.UUA
    const char* written;  // where the new bytes land; null when refused
  } cases[] = {
      {"nothing there", {}, PartRefusal::kNone, "/st/work/A.UUA"},
      {"an earlier part file",
       [](auto& fs) { fs.AddFile("/st/work/A.UUA", "table\r\n old part"); },
       PartRefusal::kNone, "/st/work/A.UUA"},
      {"an empty file", [](auto& fs) { fs.AddFile("/st/work/A.UUA", ""); },
       PartRefusal::kNone, "/st/work/A.UUA"},
      {"a part file in another case, which keeps its name",
       [](auto& fs) { fs.AddFile("/st/work/a.uua", "table"); },
       PartRefusal::kNone, "/st/work/a.uua"},
      {"a part file of another user, marked read-only",
       [](auto& fs) { fs.AddFile("/st/work/A.UUA", "table", 0444, false); },
       PartRefusal::kNone, "/st/work/A.UUA"},
      {"a file that only starts like a table",
       [](auto& fs) { fs.AddFile("/st/work/A.UUA", "tabl"); },
       PartRefusal::kNotPartFile, nullptr},
      {"a sysop's file",
       [](auto& fs) { fs.AddFile("/st/work/A.UUA", "#!/bin/sh\n"); },
       PartRefusal::kNotPartFile, nullptr},
      {"a link to a part file",
       [](auto& fs) {
         fs.AddFile("/st/work/target", "table keep");
         fs.AddLink("/st/work/A.UUA", "target");
       },
       PartRefusal::kFailed, nullptr},
      {"a directory", [](auto& fs) { fs.AddDir("/st/work/A.UUA"); },
       PartRefusal::kFailed, nullptr},
      {"a FIFO", [](auto& fs) { fs.AddOther("/st/work/A.UUA"); },
       PartRefusal::kFailed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStation st(c.plant);
    std::vector<std::string> before = st.Names(MemoryStation::kWork);
    auto host = st.Host();
    PartRefusal probed;
    EXPECT_EQ(extract::ProbePart(*host, "A.UUA", &probed, nullptr),
              c.why == PartRefusal::kNone);
    EXPECT_EQ(probed, c.why);
    EXPECT_EQ(st.Names(MemoryStation::kWork), before);

    PartRefusal why;
    File f = extract::CreatePart(*host, "A.UUA", &why, nullptr);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(f != kNoFile, c.written != nullptr);
    if (f == kNoFile) {
      EXPECT_EQ(st.Names(MemoryStation::kWork), before);
      continue;
    }
    EXPECT_TRUE(host->WriteFile(f, "table new", 9, nullptr));
    EXPECT_TRUE(host->Close(f, nullptr));
    EXPECT_EQ(st.fs.Bytes(c.written), "table new");
    EXPECT_EQ(st.Names(MemoryStation::kWork).size(),
              std::max<std::size_t>(before.size(), 1));
  }
}

// An output file takes its own name when no entry of that name is there
// (ignoring case), else the first free one with a digit for its last
// character; any entry takes a name, whatever it is.
TEST(Rules, WhichNameAnOutputFileGets) {
  struct Case {
    const char* what;
    Plant plant;
    std::optional<std::string> name;
  } cases[] = {
      {"a free name", {}, "C:\\FD\\FILES\\A.ZIP"},
      {"an older file ignoring case",
       [](auto& fs) { fs.AddFile("/st/c/fd/files/a.zip", "old"); },
       "C:\\FD\\FILES\\A.ZI0"},
      {"a directory, a link and a FIFO take names too",
       [](auto& fs) {
         fs.AddFile("/st/c/fd/files/A.ZIP", "old");
         fs.AddDir("/st/c/fd/files/A.ZI0");
         fs.AddLink("/st/c/fd/files/A.ZI1", "nowhere");
         fs.AddOther("/st/c/fd/files/A.ZI2");
       },
       "C:\\FD\\FILES\\A.ZI3"},
      {"a later digit taken, an earlier free",
       [](auto& fs) {
         fs.AddFile("/st/c/fd/files/A.ZIP", "");
         fs.AddFile("/st/c/fd/files/A.ZI1", "");
       },
       "C:\\FD\\FILES\\A.ZI0"},
      {"all ten taken",
       [](auto& fs) {
         fs.AddFile("/st/c/fd/files/A.ZIP", "");
         for (char d = '0'; d <= '9'; ++d) {
           fs.AddFile(std::string("/st/c/fd/files/A.ZI") + d, "");
         }
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStation st(c.plant);
    auto host = st.Host();
    EXPECT_EQ(decode::FreeName(*host, "C:\\FD\\FILES\\A.ZIP"), c.name);
  }
}

// A temporary is stale when no run holds its lock, whatever process id its
// name holds; the program's other files, and what only looks like one of
// them, stay. Temporaries stand in the program's own directory, the only
// one looked through.
TEST(Rules, WhichTemporaryIsStale) {
  const std::string own = std::string(MemoryStation::kWork) + "/.kivra-temp";
  MemoryStation st([&](auto& fs) {
    fs.AddDir(own, 0700);
    fs.AddFile(own + "/.kivra-999999999-1", "left by a killed run");
    fs.AddFile(own + "/.kivra-1-7", "a reused process id");
    fs.AddFile(own + "/.kivra-deleting-801-2a", "the list");
    fs.AddFile(own + "/.kivra-x", "not a name of ours");
    fs.AddDir(own + "/.kivra-5-1");
    fs.AddLink(own + "/.kivra-5-2", ".kivra-x");
    fs.AddOther(own + "/.kivra-5-3");
    fs.AddFile("/st/work/.kivra-gone-1.MSG", "a message being deleted");
  });
  auto writer = st.Host();
  std::optional<platform::Pending> live =
      writer->CreateTemporary("A.ZIP", nullptr);
  ASSERT_TRUE(live);
  std::string live_name = live->temp.substr(own.size() + 1);
  std::vector<std::string> left = {".kivra-5-1", ".kivra-5-2",
                                   ".kivra-5-3", ".kivra-deleting-801-2a",
                                   ".kivra-x",   live_name};
  std::sort(left.begin(), left.end());

  auto cleaner = st.Host();
  common::RemoveStaleTemporaries(*cleaner, "");
  EXPECT_EQ(st.Names(own), left);
  writer->Close(live->file, nullptr);  // its run is over
  common::RemoveStaleTemporaries(*cleaner, "");
  left.erase(std::find(left.begin(), left.end(), live_name));
  EXPECT_EQ(st.Names(own), left);
  EXPECT_EQ(st.Names(MemoryStation::kWork),
            (std::vector<std::string>{".kivra-gone-1.MSG", ".kivra-temp"}));
}

std::string TransferMessage(const std::string& body) {
  testing::MsgFields m;
  m.subject = "TARVEX v1 A.UUA";
  m.body = body;
  return testing::MakeMsg(m);
}

std::uint64_t HashOf(const std::string& all) {
  return extract::ContentHash(
      std::string_view(all).substr(0, format::kHeaderSize),
      std::string_view(all).substr(format::kHeaderSize));
}

// A list of deletions left by a killed run is carried out only when no one
// but this user could have written it; otherwise it is left, with its
// reason, and the messages it names stay.
TEST(Rules, WhichListOfDeletionsIsTrusted) {
  std::string msg = TransferMessage("part a");
  std::string list = deletion::FormatJournal(
      {std::string(MemoryStation::kMail) + "/", {{"1.MSG", HashOf(msg)}}});
  struct Case {
    const char* why;  // empty: trusted
    std::function<void(MemoryFileSystem&, const std::string& path)> plant;
  } cases[] = {
      {"", [&](auto& fs, const std::string& p) { fs.AddFile(p, list, 0600); }},
      {"not owned by this user",
       [&](auto& fs, const std::string& p) {
         fs.AddFile(p, list, 0644, false);
       }},
      {"writable by group or others",
       [&](auto& fs, const std::string& p) { fs.AddFile(p, list, 0620); }},
      {"writable by group or others",
       [&](auto& fs, const std::string& p) { fs.AddFile(p, list, 0602); }},
      {"larger than 64 KB",
       [&](auto& fs, const std::string& p) {
         fs.AddFile(p, list + std::string(70000, '0'), 0600);
       }},
      {"not a regular file",
       [&](auto& fs, const std::string& p) {
         fs.AddFile("/st/work/other", list, 0600);
         fs.AddLink(p, "other");
       }},
      {"not a regular file",
       [&](auto& fs, const std::string& p) { fs.AddOther(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.why ? c.why : "trusted");
    MemoryStation st([&](auto& fs) { fs.AddFile("/st/c/fd/mail/1.MSG", msg); });
    auto host = st.Host();
    common::Setup setup;
    setup.NET_MAIL = "C:\\FD\\MAIL\\";
    setup.read = true;
    std::optional<std::string> name = deletion::JournalName(*host, setup);
    ASSERT_TRUE(name);
    std::string path = std::string(MemoryStation::kWork) + "/" + *name;
    c.plant(st.fs, path);
    common::Outcome outcome;
    deletion::FinishEarlierDeletions(*host, setup, common::Switches{},
                                     &outcome);
    if (!*c.why) {
      EXPECT_EQ(st.Names(MemoryStation::kMail), std::vector<std::string>{});
      EXPECT_FALSE(st.fs.Bytes(path));
      EXPECT_EQ(st.err, "");
    } else {
      EXPECT_EQ(st.Names(MemoryStation::kMail),
                std::vector<std::string>{"1.MSG"});
      EXPECT_EQ(st.err, "kivra: ignoring " + path + ": " + c.why + "\n");
    }
    EXPECT_FALSE(outcome.host_failed);
  }
}

// A held name is the run's start in UTC and a number drawn for the message,
// of one length whatever the date; only names of exactly that form give a
// time back.
TEST(Rules, HeldNames) {
  EXPECT_EQ(deletion::HeldName(0, 0), "19700101-000000-00000000.MSG");
  EXPECT_EQ(deletion::HeldName(1798193696, 0xdeadbeef),
            "20261225-101456-deadbeef.MSG");
  for (std::int64_t t : {0LL, 951782400LL, 1798193696LL, 4102444799LL}) {
    EXPECT_EQ(deletion::HeldTime(deletion::HeldName(t, 7)), t) << t;
  }
  for (const char* bad :
       {"20261225-100136-deadbeef.msg", "20261225-100136-DEADBEEF.MSG",
        "20261325-100136-deadbeef.MSG", "20261225-250136-deadbeef.MSG",
        "20261225-100136-deadbee.MSG", "2026122-5100136-deadbeef.MSG",
        "x20261225-100136-deadbeef.MSG", "1.MSG", ""}) {
    EXPECT_FALSE(deletion::HeldTime(bad)) << bad;
  }
}

// The held messages of more than DAYS days before the run's start go; the
// newer ones, names not of the form and anything but a regular file stay.
TEST(Rules, WhatThePurgeRemoves) {
  const std::int64_t start = 1798193696;  // 2026-12-25 10:14:56 UTC
  const std::string held = std::string(MemoryStation::kMail) + "/.kivra-held";
  auto name = [&](std::int64_t ago) {
    return deletion::HeldName(start - ago, 1);
  };
  const std::int64_t week = 7 * deletion::kSecondsPerDay;
  MemoryStation st([&](auto& fs) {
    fs.AddDir(held, 0700);
    fs.AddFile(held + "/" + name(week + 1), "old");
    fs.AddFile(held + "/" + name(week), "exactly a week");
    fs.AddFile(held + "/" + name(60), "new");
    fs.AddFile(held + "/notes.txt", "the sysop's");
    fs.AddDir(held + "/" + deletion::HeldName(0, 2));
  });
  std::optional<platform::Dir> dir =
      st.fs.OpenDir(platform::Dir::Cwd(), held, nullptr);
  ASSERT_TRUE(dir);
  EXPECT_EQ(deletion::Purge(st.fs, *dir, start, 7, true), 1u);
  EXPECT_EQ(st.Names(held).size(), 5u);  // a dry run only counts
  EXPECT_EQ(deletion::Purge(st.fs, *dir, start, 7, false), 1u);
  std::vector<std::string> left = {name(week), name(60), "notes.txt",
                                   deletion::HeldName(0, 2)};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(st.Names(held), left);
  EXPECT_EQ(deletion::Purge(st.fs, *dir, start, 0, false), 2u);
  st.fs.CloseDir(*dir);
}

// A list of deletions is whole only up to its count line; one cut short,
// with a count that does not match or with a line not of the form is no
// list.
TEST(Rules, TheListOfDeletionsEndsWithItsCount) {
  std::vector<deletion::ListedMessage> entries = {
      {"1.MSG", deletion::HeldName(0, 1), false, 0x0123456789abcdefull},
      {"odd name%\n..\\x.MSG", deletion::HeldName(0, 2), true, 42}};
  std::string text = deletion::FormatList(entries);
  std::string why;
  auto back = deletion::ParseList(text, &why);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].name, entries[1].name);
  EXPECT_TRUE((*back)[1].aside);
  EXPECT_EQ((*back)[0].hash, entries[0].hash);
  EXPECT_EQ((*back)[0].held, entries[0].held);
  struct Case {
    std::string bytes;
    const char* why;
  } cases[] = {
      {text.substr(0, text.size() - 1), "it does not end with its count line"},
      {text.substr(0, text.rfind("count")),
       "it does not end with its count line"},
      {text.substr(0, text.rfind("count")) + "count 3\n",
       "its count line does not match"},
      {"something else\n", "it is not a list of deletions"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(deletion::ParseList(c.bytes, &why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

// A list in the netmail directory is finished only when no one but this
// user could have written it; otherwise it is left, with its reason, the
// messages it names stay, and the run deletes nothing of its own.
TEST(Rules, WhichListInTheNetmailDirectoryIsTrusted) {
  std::string msg = TransferMessage("part a");
  std::string list = deletion::FormatList(
      {{"1.MSG", deletion::HeldName(0, 1), false, HashOf(msg)}});
  const std::string mail = MemoryStation::kMail;
  const std::string path = mail + "/.kivra-deleting";
  struct Case {
    const char* why;  // empty: trusted
    std::function<void(MemoryFileSystem&)> plant;
  } cases[] = {
      {"", [&](auto& fs) { fs.AddFile(path, list, 0600); }},
      {"not owned by this user",
       [&](auto& fs) { fs.AddFile(path, list, 0644, false); }},
      {"writable by group or others",
       [&](auto& fs) { fs.AddFile(path, list, 0620); }},
      {"not a regular file",
       [&](auto& fs) {
         fs.AddFile(mail + "/other", list, 0600);
         fs.AddLink(path, "other");
       }},
      {"its count line does not match",
       [&](auto& fs) {
         fs.AddFile(path, list.substr(0, list.rfind("count")) + "count 2\n",
                    0600);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.why ? c.why : "trusted");
    MemoryStation st([&](auto& fs) {
      fs.AddFile(mail + "/1.MSG", msg);
      fs.AddDir(mail + "/.kivra-held", 0700);
      c.plant(fs);
    });
    auto host = st.Host();
    common::Setup setup;
    setup.NET_MAIL = "C:\\FD\\MAIL\\";
    setup.read = true;
    common::Switches sw;
    sw.ERASEIT = true;
    common::Outcome outcome;
    deletion::Before before =
        deletion::FinishEarlierRun(*host, setup, sw, {7, 0}, &outcome);
    if (!*c.why) {
      EXPECT_EQ(st.fs.Bytes(mail + "/.kivra-held/" + deletion::HeldName(0, 1)),
                msg);
      EXPECT_FALSE(st.fs.Bytes(path));
      EXPECT_EQ(st.err, "");
      EXPECT_EQ(before.blocked, "");
      EXPECT_FALSE(outcome.host_failed);
    } else {
      EXPECT_TRUE(st.fs.Bytes(mail + "/1.MSG"));
      EXPECT_EQ(st.err, "kivra: ignoring " + path + ": " + c.why + "\n");
      EXPECT_EQ(before.blocked, path + " is in the way");
      EXPECT_TRUE(outcome.host_failed);
    }
  }
}

// A message is deleted by the entry the scan read, and only while that
// entry still names the very file read: whatever happened to it meanwhile,
// a message that changed stays, under its own name.
TEST(Rules, WhenAMessageMayGo) {
  struct Case {
    const char* what;
    Plant meanwhile;
    bool deleted;
    std::vector<std::string> left;
    const char* bytes;  // of 1.MSG after, when it is left
  } cases[] = {
      {"nothing", {}, true, {}, nullptr},
      {"rewritten in place",
       [](auto& fs) {
         auto f = fs.Open(platform::Dir::Cwd(), "/st/c/fd/mail/1.MSG",
                          {true, false}, nullptr);
         ASSERT_TRUE(f);
         fs.Write(*f, "X", 1, nullptr);
         fs.Close(*f, nullptr);
       },
       false,
       {"1.MSG"},
       "Xessage"},
      {"replaced by another message",
       [](auto& fs) {
         fs.Unlink(platform::Dir::Cwd(), "/st/c/fd/mail/1.MSG", nullptr);
         fs.AddFile("/st/c/fd/mail/1.MSG", "another");
       },
       false,
       {"1.MSG"},
       "another"},
      {"removed",
       [](auto& fs) {
         fs.Unlink(platform::Dir::Cwd(), "/st/c/fd/mail/1.MSG", nullptr);
       },
       false,
       {},
       nullptr},
      {"its private name taken",
       [](auto& fs) { fs.AddFile("/st/c/fd/mail/.kivra-gone-1.MSG", "x"); },
       false,
       {".kivra-gone-1.MSG", "1.MSG"},
       "message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStation st(
        [](auto& fs) { fs.AddFile("/st/c/fd/mail/1.MSG", "message"); });
    auto host = st.Host();
    auto found = host->Search("C:\\FD\\MAIL\\", ".MSG", nullptr);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->files.size(), 1u);
    platform::Opened o =
        host->OpenFound(found->dir, found->files.front(), Access::kShared);
    ASSERT_TRUE(o.ok());
    host->Close(o.file, nullptr);
    if (c.meanwhile) c.meanwhile(st.fs);
    EXPECT_EQ(
        host->DeleteFound(found->dir, found->files.front(), o.id, nullptr),
        c.deleted);
    EXPECT_EQ(st.Names(MemoryStation::kMail), c.left);
    if (c.bytes) {
      EXPECT_EQ(st.fs.Bytes("/st/c/fd/mail/1.MSG"), c.bytes);
    }
  }
}

// A message that a killed run left under its private name gets its own
// name back in the next search of its directory; where the name was taken
// since by another file, both stay; where a power cut kept both names of
// the one file, the private one goes. Only a regular file is given back.
TEST(Rules, WhatANameSetAsideBecomes) {
  struct Case {
    const char* what;
    Plant plant;
    std::vector<std::string> left;
    std::vector<std::string> found;
  } cases[] = {
      {"the message alone, aside",
       [](auto& fs) { fs.AddFile("/st/c/fd/mail/.kivra-gone-1.MSG", "a"); },
       {"1.MSG"},
       {"1.MSG"}},
      {"both names of the one message",
       [](auto& fs) {
         fs.AddFile("/st/c/fd/mail/1.MSG", "a");
         fs.Link(platform::Dir::Cwd(), "/st/c/fd/mail/1.MSG",
                 platform::Dir::Cwd(), "/st/c/fd/mail/.kivra-gone-1.MSG",
                 nullptr);
       },
       {"1.MSG"},
       {"1.MSG"}},
      {"another message under its name since",
       [](auto& fs) {
         fs.AddFile("/st/c/fd/mail/1.MSG", "new");
         fs.AddFile("/st/c/fd/mail/.kivra-gone-1.MSG", "old");
       },
       {".kivra-gone-1.MSG", "1.MSG"},
       {"1.MSG"}},
      {"a file that is no message",
       [](auto& fs) { fs.AddFile("/st/c/fd/mail/.kivra-gone-x.txt", "a"); },
       {"x.txt"},
       {}},
      {"a directory under such a name, which is none of ours",
       [](auto& fs) { fs.AddDir("/st/c/fd/mail/.kivra-gone-2.MSG"); },
       {".kivra-gone-2.MSG"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStation st(c.plant);
    auto host = st.Host();
    host->RestoreHidden("C:\\FD\\MAIL\\");
    auto found = host->Search("C:\\FD\\MAIL\\", ".MSG", nullptr);
    ASSERT_TRUE(found);
    std::vector<std::string> names;
    for (const platform::FoundFile& f : found->files) names.push_back(f.name);
    EXPECT_EQ(names, c.found);
    EXPECT_EQ(st.Names(MemoryStation::kMail), c.left);
  }
}

// The shared mode of the messages asks for write access: a file marked
// read-only does not open in it, and it follows no link; the read-only mode
// of the setup follows links. Neither opens anything but a regular file.
TEST(Rules, WhatTheSharedOpenLetsThrough) {
  struct Case {
    const char* what;
    Plant plant;  // of /st/work/F
    Refusal shared, read_only;
  } cases[] = {
      {"a message", [](auto& fs) { fs.AddFile("/st/work/F", "x", 0644); },
       Refusal::kNone, Refusal::kNone},
      {"marked read-only",
       [](auto& fs) { fs.AddFile("/st/work/F", "x", 0444); },
       Refusal::kReadOnly, Refusal::kNone},
      {"a link to a message",
       [](auto& fs) {
         fs.AddFile("/st/work/target", "x");
         fs.AddLink("/st/work/F", "target");
       },
       Refusal::kNotRegular, Refusal::kNone},
      {"a directory", [](auto& fs) { fs.AddDir("/st/work/F"); },
       Refusal::kNotRegular, Refusal::kNotRegular},
      {"a FIFO", [](auto& fs) { fs.AddOther("/st/work/F"); },
       Refusal::kNotRegular, Refusal::kNotRegular},
      {"nothing", {}, Refusal::kFailed, Refusal::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStation st(c.plant);
    auto host = st.Host();
    for (Access access : {Access::kShared, Access::kReadOnly}) {
      platform::Opened o = host->Open("F", access);
      EXPECT_EQ(o.refusal, access == Access::kShared ? c.shared : c.read_only);
      EXPECT_EQ(o.ok(), o.refusal == Refusal::kNone);
      if (o.ok()) host->Close(o.file, nullptr);
    }
  }
}

}  // namespace
}  // namespace kivra
