// End-to-end runs of the built kivra-send: into one station's netmail, the
// messages carried to a second station, and the built kivra rebuilding the
// files there. Exact console bytes, exit codes and the files left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>

#include "format/kivra_part_line.h"
#include "format/msg_header.h"
#include "send/encoder.h"
#include "send/journal.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// The largest file that fits into 26 messages, as the manual page gives it.
constexpr std::size_t kLargest = 563940;
// Bytes of one part: 482 data lines of 45 bytes.
constexpr std::size_t kPerPart = 482 * 45;

RunResult Send(Station& st, const std::vector<std::string>& args,
               long fsize_limit = -1) {
  SetCodeCounter(st);
  return RunBinary(KIVRA_SEND_BINARY, st.work, args, st.env, fsize_limit);
}

struct Original {
  std::string name;
  std::size_t size;
  std::string part;  // the first part's name
  std::string data = {};
};

// Writes the originals into root/out and returns their paths.
std::vector<std::string> WriteOriginals(Station& st,
                                        std::vector<Original>& files) {
  MakeDirs(st.root() + "/out");
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].data =
        RandomBytes(files[i].size, static_cast<std::uint32_t>(100 + i));
    paths.push_back(st.root() + "/out/" + files[i].name);
    WriteFile(paths.back(), files[i].data);
  }
  return paths;
}

TEST(SendE2eTest, EveryAllowedNameAndSmallSizesComeBackWhole) {
  std::vector<Original> files = {
      {"poem.txt", 0, "POEM00.UUA"},
      {"README", 1, "README01.UUA"},
      {"a", 44, "A02.UUA"},
      {"x.tar.gz", 45, "X_TAR03.UUA"},
      {"my file.txt", 46, "MY_FIL04.UUA"},
      {"123456789012", 1000, "12345605.UUA"},
      {"\xe9t\xe9.bin", 100, "_T_06.UUA"},
      {"A~B{C}.D", 7, "A~B{C}07.UUA"},
      {"b.", 3, "B08.UUA"},
      {"table.txt", 50, "TABLE09.UUA"},
      {"Stable.DAT", 60, "STABLE0A.UUA"},
      {"report.txt", 2, "REPORT0B.UUA"},
      {"Report.doc", 2, "REPORT0C.UUA"},
      {"-dash", 9, "-DASH0D.UUA"},
      {"sp ace ", 11, "SP_ACE0E.UUA"},
  };
  Station a;
  std::vector<std::string> args = {"--to", "1:100/7", "--to-name", "Ada Point",
                                   "--"};
  std::vector<std::string> paths = WriteOriginals(a, files);
  args.insert(args.end(), paths.begin(), paths.end());
  RunResult r = Send(a, args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string want;
  for (std::size_t i = 0; i < files.size(); ++i) {
    want += SentLine(a, static_cast<int>(i) + 2, files[i].part);
  }
  EXPECT_EQ(r.out, want);

  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "/K" : "without /K");
    Station b;
    b.MakeReceiver();
    CarryMail(a, b);
    RunResult k = b.Run(kill ? std::vector<std::string>{"/K"}
                             : std::vector<std::string>{});
    EXPECT_EQ(k.exit_code, 0) << k.err;
    EXPECT_EQ(k.err, "");
    for (const Original& f : files) {
      EXPECT_TRUE(ReadFile(b.files + "/" + f.name) == f.data) << f.name;
      EXPECT_NE(k.out.find("Building: C:\\FD\\FILES\\" + f.name + "\n"),
                std::string::npos)
          << f.name << "\n"
          << k.out;
    }
    EXPECT_EQ(ListDir(b.files).size(), files.size());
    EXPECT_EQ(ListMail(b.mail).size(), kill ? 0u : files.size());
  }
}

TEST(SendE2eTest, LargerFilesInSeveralParts) {
  std::vector<Original> files = {
      {"one.bin", kPerPart, "ONE00.UUA"},
      {"two.bin", kPerPart + 1, "TWO01.UUA"},
      {"five.bin", 100000, "FIVE02.UUA"},
      {"many.bin", 300001, "MANY03.UUA"},
  };
  Station a;
  std::vector<std::string> args = {"--to", "1:100/7"};
  std::vector<std::string> paths = WriteOriginals(a, files);
  args.insert(args.end(), paths.begin(), paths.end());
  RunResult r = Send(a, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string want;
  int number = 2;
  for (const Original& f : files) {
    std::size_t parts = (f.size + kPerPart - 1) / kPerPart;
    for (std::size_t k = 0; k < parts; ++k) {
      std::string part = f.part;
      part.back() = static_cast<char>('A' + k);
      want += SentLine(a, number++, part);
    }
  }
  EXPECT_EQ(r.out, want);  // 1 + 2 + 5 + 14 messages
  Station b;
  b.MakeReceiver();
  CarryMail(a, b);
  RunResult k = b.Run({"/K"});
  EXPECT_EQ(k.exit_code, 0) << k.err;
  for (const Original& f : files) {
    EXPECT_TRUE(ReadFile(b.files + "/" + f.name) == f.data) << f.name;
  }
  EXPECT_EQ(ListMail(b.mail), std::vector<std::string>{});
}

// Two files of 14 parts sent in one call make 28 messages, more part names
// than the receiver's list once held: one /K run builds both.
TEST(SendE2eTest, TwoFilesOf14PartsInOneRun) {
  std::vector<Original> files = {
      {"one.bin", 13 * kPerPart + 1, "ONE00.UUA"},
      {"two.bin", 14 * kPerPart, "TWO01.UUA"},
  };
  Station a;
  std::vector<std::string> args = {"--to", "1:100/7"};
  std::vector<std::string> paths = WriteOriginals(a, files);
  args.insert(args.end(), paths.begin(), paths.end());
  RunResult r = Send(a, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ListMail(a.mail).size(), 28u);
  EXPECT_TRUE(EndsWith(r.out, SentLine(a, 29, "TWO01.UUN")));
  Station b;
  b.MakeReceiver();
  CarryMail(a, b);
  RunResult k = b.Run({"/K"});
  EXPECT_EQ(k.exit_code, 0) << k.err;
  for (const Original& f : files) {
    EXPECT_TRUE(ReadFile(b.files + "/" + f.name) == f.data) << f.name;
  }
  EXPECT_EQ(ListMail(b.mail), std::vector<std::string>{});
}

// The KIVRA-PART line of a message, without its CR; empty when it has none.
std::string PartLineOf(const std::string& message) {
  std::size_t at = message.find("\r\x01KIVRA-PART: ");
  if (at == std::string::npos) return "";
  std::size_t end = message.find('\r', at + 1);
  return message.substr(at + 1, end - at - 1);
}

// The lines that every message of the station's netmail carries, in the
// order of their numbers; the ID of the first in *id.
std::vector<format::PartLine> PartLines(const Station& st, std::uint64_t* id) {
  std::vector<format::PartLine> lines;
  std::vector<std::string> mail = ListMail(st.mail);
  std::sort(mail.begin(), mail.end(),
            [](const std::string& a, const std::string& b) {
              return std::stoul(a) < std::stoul(b);
            });
  for (const std::string& m : mail) {
    std::optional<format::PartLine> p =
        format::ParsePartLine(PartLineOf(ReadFile(st.mail + "/" + m)));
    EXPECT_TRUE(p.has_value()) << m;
    if (p) lines.push_back(*p);
  }
  if (!lines.empty()) *id = lines[0].id;
  return lines;
}

// The largest file goes as one set of 26 messages; one byte more as two
// volumes, each a set of its own that a receiver without volumes rebuilds
// under the volume's name, and `cat` joins.
TEST(SendE2eTest, TheLargestFileIsOneSetAndOneByteMoreTwoVolumes) {
  const std::string data = RandomBytes(kLargest + 1, 77);
  for (std::size_t size : {kLargest, kLargest + 1}) {
    SCOPED_TRACE(size);
    Station a;
    const std::string sent = data.substr(0, size);
    WriteFile(a.work + "/big.bin", sent);
    RunResult r = Send(a, {"--to", "1:100/7", "big.bin"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> mail = ListMail(a.mail);
    ASSERT_EQ(mail.size(), size == kLargest ? 26u : 27u);
    for (const std::string& m : mail) {
      EXPECT_LE(ReadFile(a.mail + "/" + m).size(), 31000u) << m;
    }
    std::uint64_t id = 0;
    std::vector<format::PartLine> lines = PartLines(a, &id);
    ASSERT_EQ(lines.size(), mail.size());
    const std::uint32_t crc = format::Crc32(0, sent);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      SCOPED_TRACE(k);
      const format::PartLine& p = lines[k];
      EXPECT_EQ(p.id, id);
      const std::size_t in_set = k < 26 ? k : k - 26;
      EXPECT_EQ(p.part, in_set + 1);
      EXPECT_EQ(p.part_crc, format::Crc32(0, std::string_view(sent).substr(
                                                 k * kPerPart, kPerPart)));
      if (size == kLargest) {
        EXPECT_EQ(p.parts, 26u);
        EXPECT_EQ(p.size, kLargest);
        EXPECT_EQ(p.crc, crc);
        EXPECT_FALSE(p.volume.has_value());
        continue;
      }
      ASSERT_TRUE(p.volume.has_value());
      const format::PartLineVolume want{k < 26 ? 1u : 2u, 2, kLargest + 1, crc,
                                        "big.bin"};
      EXPECT_TRUE(*p.volume == want);
      const std::string_view mine =
          std::string_view(sent).substr(k < 26 ? 0 : kLargest, kLargest);
      EXPECT_EQ(p.parts, k < 26 ? 26u : 1u);
      EXPECT_EQ(p.size, mine.size());
      EXPECT_EQ(p.crc, format::Crc32(0, mine));
    }
    if (size == kLargest) {
      EXPECT_TRUE(EndsWith(r.out, SentLine(a, 27, "BIG00.UUZ")));
    } else {
      // A volume's part names have a code of their own.
      EXPECT_TRUE(EndsWith(
          r.out, SentLine(a, 27, "BIG00.UUZ") + SentLine(a, 28, "BIG01.UUA")));
    }

    Station b;
    b.MakeReceiver();
    CarryMail(a, b);
    RunResult k = b.Run({"/K"});
    EXPECT_EQ(k.exit_code, 0) << k.err;
    EXPECT_EQ(ListMail(b.mail), std::vector<std::string>{});
    EXPECT_TRUE(ReadFile(b.files + "/big.bin") == sent);
    if (size == kLargest) continue;
    // The volumes are joined into the one file sent.
    EXPECT_EQ(ListDir(b.files), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(EndsWith(k.out,
                         "Building: C:\\FD\\FILES\\BIG.001\n"
                         "Building: C:\\FD\\FILES\\BIG.002\n"
                         "Joined: C:\\FD\\FILES\\big.bin\n"))
        << k.out;

    // Without the lines, as a receiver without them reads the mail.
    Station c;
    c.MakeReceiver();
    for (const std::string& m : ListMail(a.mail)) {
      std::string text = ReadFile(a.mail + "/" + m);
      std::size_t at = text.find("\x01KIVRA-PART: ");
      text.erase(at, text.find('\r', at) + 1 - at);
      WriteFile(c.mail + "/" + m, text);
    }
    RunResult plain = c.Run({"/K"});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(ListDir(c.files),
              (std::vector<std::string>{"BIG.001", "BIG.002"}));
    RunResult cat = RunBinary("/bin/sh", c.files,
                              {"-c", "cat BIG.001 BIG.002 >joined"}, c.env);
    ASSERT_EQ(cat.exit_code, 0) << cat.err;
    EXPECT_TRUE(ReadFile(c.files + "/joined") == sent);
  }

  std::string man =
      ReadFile(std::string(KIVRA_SOURCE_DIR) + "/man/kivra-send.1.in");
  EXPECT_NE(man.find("\n.B 563940\nbytes"), std::string::npos);
}

TEST(SendE2eTest, RefusedNamesWriteNothing) {
  Station a;
  for (std::string name : {".profile", "a:b", "x\\y", "tab\tx", "1234567890123",
                           "c1\x85", "good.txt", "annual-report.pdf"}) {
    WriteFile(a.work + "/" + name, "data");
  }
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{".profile"},
       "kivra-send: cannot send .profile under its name: it starts with '.'; "
       "give it another with --as NAME\n"},
      {{"a:b", "x\\y"},
       "kivra-send: cannot send a:b under its name: it holds ':', '\\' or "
       "'/'; give it another with --as NAME\n"
       "kivra-send: cannot send x\\y under its name: it holds ':', '\\' or "
       "'/'; give it another with --as NAME\n"},
      {{"tab\tx"},
       "kivra-send: cannot send tab?x under its name: it holds a control "
       "character; give it another with --as NAME\n"},
      {{"c1\x85"},
       "kivra-send: cannot send c1? under its name: it holds a control "
       "character; give it another with --as NAME\n"},
      {{"1234567890123"},
       "kivra-send: cannot send 1234567890123 under its name: it is longer "
       "than 12 characters; send it with --as 12345678\n"},
      {{"good.txt", "annual-report.pdf"},
       "kivra-send: cannot send annual-report.pdf under its name: it is "
       "longer than 12 characters; send it with --as annual-r.pdf\n"},
      {{"--as", ".x", "1234567890123"},
       "kivra-send: --as .x is no name to send under: it starts with '.' "
       "(kivra-send --help shows the usage)\n"},
      {{"--as", "annual-report.pdf", "good.txt"},
       "kivra-send: --as annual-report.pdf is no name to send under: it is "
       "longer than 12 characters; --as annual-r.pdf would do (kivra-send "
       "--help shows the usage)\n"},
      {{"--as", "a/b", ".profile"},
       "kivra-send: --as a/b is no name to send under: it holds ':', '\\' or "
       "'/' (kivra-send --help shows the usage)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"--to", "1:100/7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Send(a, args);
    EXPECT_EQ(r.exit_code, 2);
    // A refused name stops the whole call, and says so; a usage error
    // stops it before any file is looked at.
    bool usage = c.args[0] == "--as";
    EXPECT_EQ(r.err, usage ? c.err : c.err + "kivra-send: nothing was sent\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{});
  }
  // Under --as they go, and come back under the names given.
  RunResult r = Send(a, {"--to", "1:100/7", "--as", "PROFILE", ".profile",
                         "--as", "LONG.TXT", "1234567890123"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            SentLine(a, 2, "PROFIL00.UUA") + SentLine(a, 3, "LONG01.UUA"));
  Station b;
  b.MakeReceiver();
  CarryMail(a, b);
  b.Run({});
  EXPECT_EQ(ListDir(b.files),
            (std::vector<std::string>{"LONG.TXT", "PROFILE"}));
  EXPECT_EQ(ReadFile(b.files + "/PROFILE"), "data");
}

TEST(SendE2eTest, UsageErrors) {
  Station a;
  WriteFile(a.work + "/f", "data");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"f"}, "--to ADDRESS is missing"},
      {{"--to", "1:100", "f"}, "--to 1:100 is not an address such as 2:5020/1"},
      {{"--to", "0:100/7", "f"},
       "--to 0:100/7 is not an address such as 2:5020/1"},
      {{"--to", "1:100/70000", "f"},
       "--to 1:100/70000 is not an address such as 2:5020/1"},
      {{"--to", "1:100/7"}, "no FILE to send"},
      {{"--to", "1:100/7", "--keep", "f"}, "unknown option --keep"},
      {{"--to", "1:100/7", "--dry-run=yes", "f"},
       "unknown option --dry-run=yes"},
      {{"--to", "1:100/7", "f", "--as"}, "--as needs a value"},
      {{"--to", "1:100/7", "f", "--as", "X"},
       "--as X names no FILE: give the FILE after it"},
      {{"--to", "1:100/7", "--to", "1:100/8", "f"}, "--to is given twice"},
      {{"--to", "1:100/7", "--to-name", std::string(36, 'n'), "f"},
       "--to-name needs a name of 1 to 35 printable characters"},
      {{"--help", "--bogus"}, "unknown option --bogus"},
      {{"--to", "1:100/7", "--part-size=3999", "f"},
       "--part-size needs a number of bytes from 4000 to 32000"},
      {{"--to", "1:100/7", "--part-size", "32001", "f"},
       "--part-size needs a number of bytes from 4000 to 32000"},
      {{"--to", "1:100/7", "--part-size=4k", "f"},
       "--part-size needs a number of bytes from 4000 to 32000"},
      {{"--to", "1:100/7", "--part-size=", "f"},
       "--part-size needs a number of bytes from 4000 to 32000"},
      {{"--to", "1:100/7", "f", "--part-size"}, "--part-size needs a value"},
      {{"--to", "1:100/7", "--kill-sent=yes", "f"},
       "unknown option --kill-sent=yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = Send(a, c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "kivra-send: " + c.err +
                         " (kivra-send --help shows the usage)\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{});

  for (std::string help : {"--help", "-h"}) {
    RunResult h = Send(a, {help});
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(h.out.substr(0, 40), "Usage: kivra-send --to ADDRESS [--to-nam");
    EXPECT_EQ(h.err, "");
    // Every option is in the help and in the manual page.
    std::string man =
        ReadFile(std::string(KIVRA_SOURCE_DIR) + "/man/kivra-send.1.in");
    for (const char* option : {"--part-size BYTES", "--kill-sent"}) {
      EXPECT_NE(h.out.find(option), std::string::npos) << option;
    }
    for (const char* option :
         {".BI \\-\\-part\\-size \" BYTES\"", ".B \\-\\-kill\\-sent"}) {
      EXPECT_NE(man.find(option), std::string::npos) << option;
    }
  }
  RunResult v = Send(a, {"--version", "--bogus"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, "kivra-send version 1.0\n");
}

TEST(SendE2eTest, MissingSetupOrAddress) {
  Station a;
  WriteFile(a.work + "/f", "data");
  ::unlink((a.fd + "/SETUP.FD").c_str());
  RunResult r = Send(a, {"--to", "1:100/7", "f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kivra-send: cannot read setup file " + a.fd +
                       "/SETUP.FD: No such file or directory\n"
                       "kivra-send: nothing was sent\n");
  EXPECT_EQ(r.out, "");

  a.setup.zone = a.setup.net = a.setup.node = 0;
  a.WriteSetup();
  r = Send(a, {"--to", "1:100/7", "f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kivra-send: setup file " + a.fd +
                       "/SETUP.FD gives no own address\n"
                       "kivra-send: nothing was sent\n");
  EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{});

  a.setup = StationSetup();
  a.setup.mail_path = "";
  a.WriteSetup();
  r = Send(a, {"--to", "1:100/7", "f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kivra-send: setup file " + a.fd +
                       "/SETUP.FD names no netmail directory\n"
                       "kivra-send: nothing was sent\n");
  EXPECT_EQ(ListDir(a.work), std::vector<std::string>{"f"});

  a.setup = StationSetup();
  a.setup.size = 10000;  // paths and address, but no operator's name
  a.WriteSetup();
  r = Send(a, {"--to", "1:100/7", "f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kivra-send: setup file " + a.fd +
                       "/SETUP.FD is too short (10000 bytes)\n"
                       "kivra-send: nothing was sent\n");
  EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{});

  // Not set up for drive C: the netmail directory cannot be found.
  a.setup = StationSetup();
  a.setup.system_path = "D:\\FD\\";
  a.WriteSetup();
  r = Send(a, {"--to", "1:100/7", "f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "kivra-send: drive C: is not mapped; set KIVRA_DRIVE_C to its "
            "directory\n"
            "kivra-send: cannot read netmail directory C:\\FD\\MAIL\\: No such "
            "file or directory; nothing was sent\n");
}

TEST(SendE2eTest, FilesThatCannotBeRead) {
  Station a;
  MakeDirs(a.work + "/dir");
  WriteFile(a.work + "/x\\y", "data");
  WriteFile(a.work + "/good", "data");
  WriteFile(a.work + "/huge", "");
  ASSERT_EQ(::truncate((a.work + "/huge").c_str(), 3000000000), 0);  // sparse
  RunResult r = Send(a, {"--to", "1:100/7", "missing", "dir", "good", "--as",
                         "XY", "x\\y", "huge"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "kivra-send: cannot read missing: No such file or directory\n"
            "kivra-send: cannot read dir: Is a directory\n"
            "kivra-send: cannot read x\\y: a path with '\\' in it cannot be "
            "read; rename the file\n"
            "kivra-send: cannot send huge: it needs more than 999 volumes\n"
            "kivra-send: nothing was sent\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{});

  // A device without end is not read for ever, whether the host refuses to
  // open it or it is counted and found too large.
  RunResult z = Send(a, {"--to", "1:100/7", "/dev/zero"});
  EXPECT_NE(z.exit_code, 0);
  EXPECT_EQ(z.err.rfind("kivra-send: cannot ", 0), 0u) << z.err;
  EXPECT_NE(z.err.find("/dev/zero"), std::string::npos) << z.err;
  EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{});
}

TEST(SendE2eTest, NumbersFollowTheHighestMessage) {
  Station a;
  // Half a message that a killed run left goes; one that a live run holds
  // locked stays, whatever process ids their names hold.
  const std::string dead = ".kivra-" + std::to_string(::getpid()) + "-1";
  const std::string live = ".kivra-999999999-1";
  WriteFile(a.mail + "/" + dead, "half");
  WriteFile(a.mail + "/" + live, "half");
  int held = ::open((a.mail + "/" + live).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (std::string name : {"1.msg", "5.msg", "12.MSG", "abc.MSG", "99x.MSG",
                           "0007.Msg", "20.txt", "30.MSG.bak"}) {
    WriteFile(a.mail + "/" + name, "x");
  }
  WriteFile(a.work + "/f", "data");
  RunResult r = Send(a, {"--to", "1:100/7", "f"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, SentLine(a, 13, "F00.UUA"));
  EXPECT_EQ(ReadFile(a.mail + "/12.MSG"), "x");
  EXPECT_FALSE(FileExists(a.mail + "/" + dead));
  EXPECT_TRUE(FileExists(a.mail + "/" + live));
  ::close(held);
}

TEST(SendE2eTest, DryRunShowsWhatARunWrites) {
  Station a;
  WriteFile(a.mail + "/4.msg", "x");
  WriteFile(a.work + "/f.bin", RandomBytes(50000, 3));
  WriteFile(a.work + "/g", "data");
  std::vector<std::string> args = {"--to", "2:5020/1.3", "--dry-run", "f.bin",
                                   "g"};
  RunResult dry = Send(a, args);
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.err, "kivra-send: dry run: nothing is written\n");
  EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{"4.msg"});
  args.erase(args.begin() + 2);
  RunResult real = Send(a, args);
  EXPECT_EQ(real.exit_code, 0);
  EXPECT_EQ(real.err, "");
  EXPECT_EQ(real.out, dry.out);
  EXPECT_EQ(real.out, SentLine(a, 5, "F00.UUA") + SentLine(a, 6, "F00.UUB") +
                          SentLine(a, 7, "F00.UUC") +
                          SentLine(a, 8, "G01.UUA"));
}

// A write that fails: the file being sent leaves nothing behind, the ones
// sent before it stay, the ones after it are not sent.
TEST(SendE2eTest, AFullDiskTakesBackTheFile) {
  Station a;
  WriteFile(a.work + "/a.txt", "small");
  WriteFile(a.work + "/b.bin", RandomBytes(50000, 5));
  WriteFile(a.work + "/c.txt", "small");
  RunResult r = Send(a, {"--to", "1:100/7", "a.txt", "b.bin", "c.txt"}, 5000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, SentLine(a, 2, "A00.UUA"));
  EXPECT_EQ(r.err, "kivra-send: cannot write a message in " + a.mail +
                       "/: File too large; b.bin was not sent\n"
                       "kivra-send: c.txt was not sent either\n");
  EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{"2.msg"});
}

// A dry run meets what the call itself would: it shows no messages that
// the call could not write.
TEST(SendE2eTest, UnwritableNetmailDirectory) {
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "call");
    Station a;
    WriteFile(a.work + "/f", "data");
    ASSERT_EQ(::chmod(a.mail.c_str(), 0555), 0);
    // Root writes anywhere: run as an ordinary user.
    if (!CanRunAsUser()) GTEST_SKIP() << WhyNotAsUser();
    std::vector<std::string> args = {"--to", "1:100/7", "f"};
    if (dry) args.insert(args.begin(), "--dry-run");
    RunResult r = a.RunAsUser(KIVRA_SEND_BINARY, args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string(dry ? "kivra-send: dry run: nothing is "
                                       "written\n"
                                     : "") +
                         "kivra-send: cannot write " + a.mail +
                         "/.kivra_send_codes: Permission denied\n"
                         "kivra-send: nothing was sent\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{});
  }
}

// Every entry of a directory with its bytes.
platform::FileId IdOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
              st.st_mtim.tv_nsec};
}

// What a call killed between two renames leaves of the file `name`: the
// list of its staged messages, the first `named` of them under the numbers
// from 2 on, the rest under the temporary names of a process that is gone.
// Returns the list's name.
std::string LeaveHalfSent(Station& st, const std::string& name,
                          const std::string& data, std::size_t named) {
  send::Envelope e;
  e.from = "Sam Sysop";
  e.to = "Sysop";
  e.orig = {1, 100, 1, 0};
  e.dest = {1, 100, 7, 0};
  std::string problem;
  std::vector<send::Message> ms =
      send::EncodeFile(e, data, name, "F00", 1, &problem);
  send::Journal j{name, {}, false};
  for (std::size_t k = 0; k < ms.size(); ++k) {
    std::string temp = ".kivra-999999999-" + std::to_string(k + 1);
    WriteFile(st.mail + "/" + temp, ms[k].bytes);
    j.messages.push_back({temp, ms[k].part_name, IdOf(st.mail + "/" + temp)});
    if (k < named) {
      ::rename((st.mail + "/" + temp).c_str(),
               (st.mail + "/" + std::to_string(k + 2) + ".msg").c_str());
    }
  }
  const std::string list = ".kivra_send_journal-999999999-1";
  WriteFile(st.mail + "/" + list, send::FormatJournal(j));
  ::chmod((st.mail + "/" + list).c_str(), 0600);
  WriteFile(st.mail + "/.kivra_send_codes", "1\n");
  return list;
}

// A dry run changes nothing that a killed call left; the next real call
// finishes that file first, then sends its own.
TEST(SendE2eTest, ADryRunLeavesAStagedLeftover) {
  Station a;
  const std::string data = RandomBytes(50000, 21);  // three parts
  LeaveHalfSent(a, "f.bin", data, 1);
  WriteFile(a.work + "/g", "next");
  const auto before = DirContents(a.mail);
  RunResult dry = Send(a, {"--to", "1:100/7", "--dry-run", "g"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.err, "kivra-send: dry run: nothing is written\n");
  EXPECT_EQ(dry.out.substr(0, 27), "C:\\FD\\MAIL\\3.msg  G01.UUA  ");
  EXPECT_TRUE(DirContents(a.mail) == before);

  RunResult r = Send(a, {"--to", "1:100/7", "g"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "kivra-send: finished sending f.bin, which a call that was "
            "broken off left half sent\n");
  EXPECT_EQ(r.out, SentLine(a, 3, "F00.UUB") + SentLine(a, 4, "F00.UUC") +
                       SentLine(a, 5, "G01.UUA"));
  EXPECT_EQ(ListMail(a.mail),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));
  Station b;
  b.MakeReceiver();
  CarryMail(a, b);
  RunResult k = b.Run({"/K"});
  EXPECT_EQ(k.exit_code, 0) << k.err;
  EXPECT_TRUE(ReadFile(b.files + "/f.bin") == data);
  EXPECT_EQ(ReadFile(b.files + "/g"), "next");
}

// A list that this program did not write, or that others could have
// changed, is left as it is and says why; nothing it names is touched.
TEST(SendE2eTest, AListThatCannotBeTrustedIsLeftAlone) {
  struct Case {
    std::string what;
    std::function<void(const std::string& path)> spoil;
    std::string why;
  } cases[] = {
      {"others may write it",
       [](const std::string& p) { ::chmod(p.c_str(), 0620); },
       "writable by group or others"},
      {"forged", [](const std::string& p) { WriteFile(p, "delete 2.msg\n"); },
       "it is not a list of staged messages"},
      {"a link",
       [](const std::string& p) {
         std::string real = p.substr(0, p.rfind('/')) + "/../list";
         ::rename(p.c_str(), real.c_str());
         ::symlink(real.c_str(), p.c_str());
       },
       "Too many levels of symbolic links"},
      {"too large", [](const std::string& p) { ::truncate(p.c_str(), 70000); },
       "it is larger than 64 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station a;
    std::string list = LeaveHalfSent(a, "f.bin", RandomBytes(50000, 21), 1);
    c.spoil(a.mail + "/" + list);
    // A dead call's temporary that no list names.
    const std::string stray = a.mail + "/.kivra-999999999-9";
    WriteFile(stray, "half");
    WriteFile(a.work + "/g", "next");
    RunResult r = Send(a, {"--to", "1:100/7", "g"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "kivra-send: ignoring " + a.mail + "/" + list + ": " +
                         c.why + "\n");
    EXPECT_EQ(r.out, SentLine(a, 3, "G01.UUA"));
    EXPECT_TRUE(FileExists(a.mail + "/" + list));
    EXPECT_TRUE(FileExists(a.mail + "/2.msg"));
    // While a list is left as it is, no temporary is removed: it may hold
    // the staged messages that the list, once mended, finishes the file
    // from.
    for (const char* left : {"-2", "-3"}) {
      EXPECT_TRUE(FileExists(a.mail + "/.kivra-999999999" + left)) << left;
    }
    EXPECT_TRUE(FileExists(stray));
    // Once it is gone, they are leftovers like any other.
    ::unlink((a.mail + "/" + list).c_str());
    r = Send(a, {"--to", "1:100/7", "g"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(FileExists(stray));
    EXPECT_FALSE(FileExists(a.mail + "/.kivra-999999999-2"));
  }
}

// Message numbers end at 99999999: a file that does not fit below it is
// not sent, and nothing of it is left.
TEST(SendE2eTest, TheLastMessageNumber) {
  struct Case {
    std::string highest;
    std::size_t size;
    bool sent;
  } cases[] = {
      {"99999998.msg", 10, true},
      {"99999998.MSG", 30000, false},
      {"99999999.msg", 10, false},
      {"123456789.msg", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.highest + " " + std::to_string(c.size));
    Station a;
    WriteFile(a.mail + "/" + c.highest, "x");
    WriteFile(a.work + "/f", RandomBytes(c.size, 3));
    RunResult r = Send(a, {"--to", "1:100/7", "f"});
    std::vector<std::string> want = {c.highest};
    if (c.sent) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, SentLine(a, 99999999, "F00.UUA"));
      want.push_back("99999999.msg");
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "kivra-send: no message number is left in " + a.mail +
                           "/; f was not sent\nkivra-send: nothing was sent\n");
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ListMail(a.mail), want);
  }
}

// The addressee's name fills the 35 characters a header holds.
TEST(SendE2eTest, AToNameOf35Characters) {
  Station a;
  WriteFile(a.work + "/f", "data");
  const std::string name = "Ada Point of the Far Away Net 12345";
  ASSERT_EQ(name.size(), 35u);
  RunResult r = Send(a, {"--to", "1:100/7", "--to-name", name, "f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string m = ReadFile(a.mail + "/2.msg");
  format::MSG h = format::ParseHeader(m.data(), m.size());
  EXPECT_EQ(std::string(h.TO.data()), name);
}

// The number of a part-name code, "00" to "ZZ".
unsigned CodeOf(const std::string& code) {
  auto digit = [](char c) {
    return static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
  };
  return digit(code[0]) * 36 + digit(code[1]);
}

// Each call gives its files part names of their own, from a counter that
// goes round after ZZ and is written at a fixed width.
TEST(SendE2eTest, PartNamesOfEachCallAreItsOwn) {
  struct Case {
    std::string counter;
    std::vector<std::string> parts;
    std::string after;
  } cases[] = {
      {"0000\n", {"F00.UUA", "F01.UUA", "F02.UUA"}, "0003\n"},
      {"1294\n", {"FZY.UUA"}, "1295\n"},
      {"1295\n", {"FZZ.UUA", "F00.UUA", "F01.UUA"}, "0002\n"},
      // As an earlier version wrote it.
      {"7\n", {"F07.UUA"}, "0008\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    Station a;
    WriteFile(a.mail + "/.kivra_send_codes", c.counter);
    WriteFile(a.work + "/f", "data");
    int number = 2;
    for (const std::string& part : c.parts) {
      RunResult r = Send(a, {"--to", "1:100/7", "f"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, SentLine(a, number++, part));
    }
    EXPECT_EQ(ReadFile(a.mail + "/.kivra_send_codes"), c.after);
  }
}

// A station's first call, or one whose counter holds no number, starts at a
// code drawn at random: two stations' first sends do not share part names,
// and each goes on from there.
TEST(SendE2eTest, AStationsFirstCodeIsDrawnAtRandom) {
  std::set<std::string> firsts;
  for (const char* counter : {"", "", "", "rubbish"}) {
    SCOPED_TRACE(counter);
    Station a;
    if (*counter != 0) WriteFile(a.mail + "/.kivra_send_codes", counter);
    WriteFile(a.work + "/f", "data");
    std::vector<std::string> args = {"--to", "1:100/7", "f"};
    RunResult r = RunBinary(KIVRA_SEND_BINARY, a.work, args, a.env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string code =
        r.out.substr(std::string("C:\\FD\\MAIL\\2.msg  F").size(), 2);
    EXPECT_EQ(r.out, SentLine(a, 2, "F" + code + ".UUA"));
    firsts.insert(code);
    char after[16];
    std::snprintf(after, sizeof after, "%04u\n", (CodeOf(code) + 1) % 1296);
    // Written over the start of what was there.
    EXPECT_EQ(ReadFile(a.mail + "/.kivra_send_codes").substr(0, 5), after);
    r = RunBinary(KIVRA_SEND_BINARY, a.work, args, a.env);
    EXPECT_EQ(r.out,
              SentLine(a, 3, "F" + send::PartCode(CodeOf(code) + 1) + ".UUA"));
  }
  // Four draws of 1296 that are all the same: once in two billion.
  EXPECT_GT(firsts.size(), 1u);
}

// A counter that another account made (root, trying the program once) and
// this user may not write, or not even read, is replaced, not a reason to
// send nothing for good; one that cannot be read starts anew at random.
TEST(SendE2eTest, ACounterOfAnotherAccountIsReplaced) {
  if (!CanRunAsUser()) GTEST_SKIP() << WhyNotAsUser();
  for (mode_t mode : {0444, 0000}) {
    SCOPED_TRACE(mode);
    Station a;
    WriteFile(a.work + "/f", "data");
    WriteFile(a.mail + "/.kivra_send_codes", "0007\n");
    std::vector<std::string> args = {"--to", "1:100/7", "f"};
    OpenUp(a.root());
    ::chmod((a.mail + "/.kivra_send_codes").c_str(), mode);
    RunResult r = a.RunAsUser(KIVRA_SEND_BINARY, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string code =
        mode == 0444
            ? "07"
            : r.out.substr(std::string("C:\\FD\\MAIL\\2.msg  F").size(), 2);
    EXPECT_EQ(r.out, SentLine(a, 2, "F" + code + ".UUA"));
    char after[16];
    std::snprintf(after, sizeof after, "%04u\n", CodeOf(code) + 1);
    EXPECT_EQ(ReadFile(a.mail + "/.kivra_send_codes"), after);
    EXPECT_EQ(ListMail(a.mail), std::vector<std::string>{"2.msg"});
  }
}

// Calls at once over one netmail directory: none takes another's staged
// messages for a dead call's, none shares its part names with another, and
// every file comes back whole.
TEST(SendE2eTest, CallsAtOnce) {
  constexpr int kCalls = 4;
  Station a;
  std::vector<std::string> data;
  for (int i = 0; i < kCalls; ++i) {
    std::string dir = a.root() + "/out" + std::to_string(i);
    MakeDirs(dir);
    data.push_back(RandomBytes(100000, 200 + i));  // five parts each
    WriteFile(dir + "/f.bin", data.back());
  }
  std::vector<Child> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(Spawn(
        KIVRA_SEND_BINARY, a.work,
        {"--to", "1:100/7", a.root() + "/out" + std::to_string(i) + "/f.bin"},
        a.env));
  }
  std::set<std::string> parts;
  for (const Child& c : calls) {
    RunResult r = Wait(c);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (std::size_t at = 0; (at = r.out.find("  F", at)) != std::string::npos;
         ++at) {
      parts.insert(r.out.substr(at + 2, 3));
    }
  }
  EXPECT_EQ(parts.size(), static_cast<std::size_t>(kCalls));
  std::vector<std::string> mail = ListMail(a.mail);
  EXPECT_EQ(mail.size(), 5u * kCalls);
  for (const std::string& m : mail) EXPECT_NE(m[0], '.') << m;
  Station b;
  b.MakeReceiver();
  CarryMail(a, b);
  RunResult k = b.Run({"/K"});
  EXPECT_EQ(k.exit_code, 0) << k.err;
  std::multiset<std::string> built, sent(data.begin(), data.end());
  for (const std::string& f : ListDir(b.files)) {
    built.insert(ReadFile(b.files + "/" + f));
  }
  EXPECT_TRUE(built == sent);
}

// strace, when it is there and may trace: its fault injection sends a
// signal at the Nth call of a kind.
bool CanInject() {
  static const bool can = [] {
    Station st;
    return ::access("/usr/bin/strace", X_OK) == 0 &&
           RunBinary("/usr/bin/strace", st.work, {"-o", "/dev/null", "true"},
                     {})
                   .exit_code == 0;
  }();
  return can;
}

// The built program killed with SIGKILL as it gives a file's messages
// their names: at the list's own rename, and at each link of a message to
// its number. The next call finishes the file, or, killed before the list
// was in place, leaves nothing of it; the receiver builds what was sent
// whole.
TEST(SendE2eTest, KilledAtEachName) {
  if (!CanInject()) GTEST_SKIP() << "strace cannot inject signals here";
  const std::string data = RandomBytes(50000, 31);  // three parts
  for (int when = 1; when <= 4; ++when) {
    // The list's rename, then the links of the three messages.
    const std::string call = when == 1 ? "renameat2" : "linkat";
    const int nth = when == 1 ? 1 : when - 1;
    SCOPED_TRACE("killed at " + call + " " + std::to_string(nth));
    Station a;
    WriteFile(a.work + "/f.bin", data);
    WriteFile(a.work + "/g", "next");
    SetCodeCounter(a);
    RunResult killed = RunBinary(
        "/usr/bin/strace", a.work,
        {"-f", "-o", "/dev/null", "-e", "trace=" + call, "-e",
         "inject=" + call + ":signal=KILL:when=" + std::to_string(nth),
         KIVRA_SEND_BINARY, "--to", "1:100/7", "f.bin"},
        a.env);
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
    const int named = std::max(0, when - 2);  // messages named before it
    RunResult r = Send(a, {"--to", "1:100/7", "g"});
    EXPECT_EQ(r.exit_code, 0);
    std::string want;
    for (int k = named; k < 3 && when > 1; ++k) {
      want += SentLine(a, 2 + k, std::string("F00.UU") + char('A' + k));
    }
    const int g = when > 1 ? 5 : 2;
    EXPECT_EQ(r.out, want + SentLine(a, g, "G01.UUA"));
    EXPECT_EQ(r.err, when > 1 ? "kivra-send: finished sending f.bin, which a "
                                "call that was broken off left half sent\n"
                              : "");
    std::vector<std::string> mail;
    for (int n = 2; n <= g; ++n) mail.push_back(std::to_string(n) + ".msg");
    std::sort(mail.begin(), mail.end());
    EXPECT_EQ(ListMail(a.mail), mail);
    Station b;
    b.MakeReceiver();
    CarryMail(a, b);
    RunResult k = b.Run({"/K"});
    EXPECT_EQ(k.exit_code, 0) << k.err;
    EXPECT_EQ(ReadFile(b.files + "/g"), "next");
    EXPECT_EQ(FileExists(b.files + "/f.bin"), when > 1);
    if (when > 1) {
      EXPECT_TRUE(ReadFile(b.files + "/f.bin") == data);
    }
    EXPECT_EQ(ListMail(b.mail), std::vector<std::string>{});
  }
}

// A netmail directory on FAT through FUSE, which keeps no permission bits
// and stamps a renamed file with the time: kivra-send sends into it, and
// kivra /K deletes each message and holds it.
TEST(SendE2eTest, ANetmailDirectoryOnFat) {
  if (!HaveTool("fusefat") || !HaveTool("mkfs.fat") || !HaveTool("fusermount"))
    GTEST_SKIP() << "fusefat, mkfs.fat or fusermount is not installed";
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "/dev/fuse cannot be opened here";
  Station st;
  const std::string image = st.root() + "/fat.img";
  const std::string log = st.root() + "/fat.log";
  ASSERT_EQ(Sh("truncate -s 16M " + ShellQuote(image) + " && mkfs.fat " +
                   ShellQuote(image),
               log),
            0)
      << ReadFile(log);
  if (Sh("fusefat -o rw+ " + ShellQuote(image) + " " + ShellQuote(st.mail),
         log) != 0) {
    GTEST_SKIP() << "fusefat cannot mount here: " << ReadFile(log);
  }
  struct Unmount {
    std::string dir;
    ~Unmount() { std::system(("fusermount -u " + ShellQuote(dir)).c_str()); }
  } unmount{st.mail};
  std::vector<Original> files = {{"photo.jpg", 300000, ""}};
  std::vector<std::string> paths = WriteOriginals(st, files);
  RunResult sent =
      Send(st, {"--to", "1:100/7", "--to-name", "Ada Point", paths[0]});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  std::vector<std::string> messages = ListMail(st.mail);
  ASSERT_GT(messages.size(), 10u);
  st.MakeReceiver();
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(st.files + "/photo.jpg") == files[0].data) << r.out;
  for (const std::string& n : ListMail(st.mail)) {
    EXPECT_FALSE(EndsWith(n, ".msg") || EndsWith(n, ".MSG")) << n << " left";
  }
  EXPECT_EQ(ListDir(st.mail + "/.kivra-held").size(), messages.size());
}

// A call holds a volume's 26 messages open until they have their numbers;
// a file of many volumes must still go where few files may be open (a
// mailer or a service started with a low limit), as it did when each
// volume went alone.
TEST(SendE2eTest, AFileOfEightVolumesGoesWithSixtyFourFilesOpen) {
  Station st;
  SetCodeCounter(st);
  WriteFile(st.work + "/f.bin", RandomBytes(8 * 43290, 3));
  const std::string out = st.root() + "/out", err = st.root() + "/err";
  const int status = Sh("cd " + ShellQuote(st.work) +
                        " && ulimit -n 64 && FD=" + ShellQuote(st.fd) + " " +
                        ShellQuote(KIVRA_SEND_BINARY) +
                        " --to 1:100/7 --part-size=4000 f.bin >" +
                        ShellQuote(out) + " 2>" + ShellQuote(err));
  EXPECT_EQ(status, 0) << ReadFile(err);
  std::size_t messages = 0;
  for (const std::string& n : ListMail(st.mail)) {
    if (EndsWith(n, ".msg")) ++messages;
  }
  EXPECT_EQ(messages, 8u * 26u);
}

}  // namespace
}  // namespace kivra::testing
