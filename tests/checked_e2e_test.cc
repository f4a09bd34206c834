// End-to-end runs of checked sendings: kivra-send writes its KIVRA-PART
// line into every message, and kivra, on the receiving station, checks each
// set against it, joins volumes and keeps what does not match.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "format/kivra_part_line.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// Bytes of one part: 482 data lines of 45 bytes.
constexpr std::size_t kPerPart = 482 * 45;

RunResult Send(Station& st, const std::vector<std::string>& args) {
  SetCodeCounter(st);
  return RunBinary(KIVRA_SEND_BINARY, st.work, args, st.env);
}

// The station's messages in the order of their numbers.
std::vector<std::string> Numbered(const Station& st) {
  std::vector<std::string> mail = ListMail(st.mail);
  std::sort(mail.begin(), mail.end(),
            [](const std::string& a, const std::string& b) {
              return std::stoul(a) < std::stoul(b);
            });
  return mail;
}

// The messages kivra-send writes for `data` sent as `name` from a station
// of its own, whose part-name counter starts at `code`, in their order.
std::vector<std::string> Sent(const std::string& name, const std::string& data,
                              unsigned code = 0,
                              const std::vector<std::string>& more = {}) {
  Station a;
  SetCodeCounter(a, code);
  WriteFile(a.work + "/" + name, data);
  std::vector<std::string> args = {"--to", "1:100/7"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(name);
  RunResult r = Send(a, args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> messages;
  for (const std::string& m : Numbered(a))
    messages.push_back(ReadFile(a.mail + "/" + m));
  return messages;
}

// Puts `messages` into the receiver's netmail as N.MSG from `first` on.
void Deliver(Station& b, const std::vector<std::string>& messages,
             int first = 1) {
  for (const std::string& m : messages)
    WriteFile(b.mail + "/" + std::to_string(first++) + ".MSG", m);
}

const std::string kFiles = "C:\\FD\\FILES\\";

TEST(CheckedE2eTest, RoundTripsDeleteEveryMessageOnceTheFileIsHad) {
  struct Row {
    const char* what;
    std::size_t size;
    std::size_t messages;
  };
  for (const Row& row :
       {Row{"one part", 1000, 1}, Row{"26 parts", 26 * kPerPart, 26},
        Row{"two volumes", 27 * kPerPart, 27}, Row{"10 MB", 10'000'000, 0}}) {
    SCOPED_TRACE(row.what);
    const std::string data = RandomBytes(row.size, 5);
    std::vector<std::string> sent = Sent("file.bin", data);
    if (row.messages > 0) {
      ASSERT_EQ(sent.size(), row.messages);
    }
    Station b;
    b.MakeReceiver();
    Deliver(b, sent);
    RunResult k = b.Run({"/K"});
    EXPECT_EQ(k.exit_code, 0) << k.err;
    EXPECT_EQ(k.err, "");
    const std::string last = sent.size() > 26
                                 ? "Joined: " + kFiles + "file.bin\n"
                                 : "\nBuilding: " + kFiles + "file.bin\n";
    EXPECT_TRUE(EndsWith(k.out, last)) << k.out;
    EXPECT_EQ(ListDir(b.files), std::vector<std::string>{"file.bin"});
    EXPECT_TRUE(ReadFile(b.files + "/file.bin") == data);
    EXPECT_EQ(ListMail(b.mail), std::vector<std::string>{});
  }
}

// A volume that has not come: nothing is published and every message
// stays, each volume told as not built; once it comes, the next run joins
// the file and deletes every message.
TEST(CheckedE2eTest, AVolumeMissingThenArriving) {
  const std::string data = RandomBytes(27 * kPerPart, 3);
  std::vector<std::string> sent = Sent("file.bin", data);
  ASSERT_EQ(sent.size(), 27u);
  Station b;
  b.MakeReceiver();
  std::vector<std::string> first(sent.begin(), sent.begin() + 26);
  Deliver(b, first);
  RunResult k = b.Run({"/K", "--verbose"});
  EXPECT_EQ(k.exit_code, 0) << k.err;
  EXPECT_TRUE(EndsWith(k.out, "Building: " + kFiles + "FILE.001\n" +
                                  "Not built: " + kFiles + "FILE.001\n"))
      << k.out;
  EXPECT_NE(k.err.find("kivra: kept " + b.mail + "/1.MSG: " + kFiles +
                       "file.bin: waiting for volumes 2 (1 of 2 here)\n"),
            std::string::npos)
      << k.err;
  EXPECT_EQ(ListDir(b.files), std::vector<std::string>{});
  EXPECT_EQ(ListMail(b.mail).size(), 26u);
  RunResult pending = b.Run({"--pending"});
  EXPECT_EQ(pending.exit_code, 0) << pending.err;
  EXPECT_EQ(pending.out.substr(0, pending.out.find("  since ")),
            "file.bin  1 of 2 volumes  waiting for FILE.002");
  for (bool kill : {false, true}) {
    RunResult again = b.Run({kill ? "/K" : ""});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(ListDir(b.files), std::vector<std::string>{});
  }

  Deliver(b, {sent[26]}, 27);
  RunResult joined = b.Run({"/K"});
  EXPECT_EQ(joined.exit_code, 0) << joined.err;
  EXPECT_EQ(joined.err, "");
  EXPECT_TRUE(EndsWith(joined.out, "Building: " + kFiles + "FILE.001\n" +
                                       "Building: " + kFiles + "FILE.002\n" +
                                       "Joined: " + kFiles + "file.bin\n"))
      << joined.out;
  EXPECT_TRUE(ReadFile(b.files + "/file.bin") == data);
  EXPECT_EQ(ListDir(b.files), std::vector<std::string>{"file.bin"});
  EXPECT_EQ(ListMail(b.mail), std::vector<std::string>{});
}

// A volume damaged on the way: the file is never published, with or
// without /K, and a volume is never published alone.
TEST(CheckedE2eTest, ADamagedVolumePublishesNothing) {
  const std::string data = RandomBytes(27 * kPerPart, 6);
  std::vector<std::string> sent = Sent("file.bin", data);
  ASSERT_EQ(sent.size(), 27u);
  std::size_t at = sent[26].find("\nM", sent[26].find("begin 644")) + 9;
  sent[26][at] = sent[26][at] == 'A' ? 'B' : 'A';
  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "with /K" : "without");
    Station b;
    b.MakeReceiver();
    Deliver(b, sent);
    RunResult k = b.Run({kill ? "/K" : ""});
    EXPECT_EQ(k.exit_code, 1);
    EXPECT_EQ(k.err, "kivra: " + kFiles +
                         "FILE.002 does not match what was sent: part "
                         "FILE01.UUA\n");
    EXPECT_TRUE(EndsWith(k.out, "Building: " + kFiles + "FILE.002\n" +
                                    "Not built: " + kFiles + "FILE.001\n" +
                                    "Not built: " + kFiles + "FILE.002\n"))
        << k.out;
    EXPECT_EQ(ListDir(b.files), std::vector<std::string>{});
    EXPECT_EQ(ListMail(b.mail).size(), 27u);
  }
}

// The line of message `m` without its kludge byte's word: the first
// character of its ID.
std::size_t IdAt(const std::string& m) {
  return m.find("\x01KIVRA-PART: ") + 13;
}

// A data line of part C changed, its line garbled or gone, or part C
// itself gone on the way: with /K nothing that does not match is
// published, and every message stays; without /K the file gets its name
// as the format always gave it, and standard error tells.
TEST(CheckedE2eTest, DamageOnTheWay) {
  struct Row {
    const char* what;
    std::function<void(std::vector<std::string>&)> damage;
    std::string err;  // what standard error gets, with and without /K
    int status;
    bool bytes = true;  // the file's bytes changed, not only a line
  };
  const std::string damaged =
      "kivra: " + kFiles + "five.bin does not match what was sent: ";
  const std::vector<Row> rows = {
      {"a data byte",
       [](std::vector<std::string>& m) {
         std::size_t at = m[2].find("\nM", m[2].find("begin part c")) + 9;
         m[2][at] = m[2][at] == 'A' ? 'B' : 'A';
       },
       damaged + "part FIVE00.UUC\n", 1},
      {"the line garbled",
       [](std::vector<std::string>& m) { m[2][IdAt(m[2])] = 'X'; },
       damaged + "a KIVRA-PART line is missing\n", 1, false},
      {"the line gone",
       [](std::vector<std::string>& m) {
         std::size_t at = m[2].find("\x01KIVRA-PART: ");
         m[2].erase(at, m[2].find('\r', at) + 1 - at);
       },
       damaged + "a KIVRA-PART line is missing\n", 1, false},
      {"the line of another sending",
       [](std::vector<std::string>& m) {
         char& c = m[2][IdAt(m[2])];
         c = c == '0' ? '1' : '0';
       },
       damaged + "two sendings\n", 1, false},
      {"part C gone",
       [](std::vector<std::string>& m) { m.erase(m.begin() + 2); }, "", 0},
  };
  const std::string data = RandomBytes(100000, 9);
  const std::vector<std::string> sent = Sent("five.bin", data);
  ASSERT_EQ(sent.size(), 5u);
  for (const Row& row : rows) {
    for (bool kill : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (kill ? " with /K" : ""));
      std::vector<std::string> messages = sent;
      row.damage(messages);
      Station b;
      b.MakeReceiver();
      Deliver(b, messages);
      RunResult k = b.Run({kill ? "/K" : ""});
      EXPECT_EQ(k.exit_code, row.status) << k.err;
      EXPECT_EQ(k.err, row.err);
      EXPECT_EQ(ListMail(b.mail).size(), messages.size());
      bool named = k.out.find("Not built: " + kFiles + "five.bin\n") !=
                   std::string::npos;
      EXPECT_EQ(named, kill) << k.out;
      EXPECT_EQ(FileExists(b.files + "/five.bin"), !kill);
      if (!kill) {
        EXPECT_EQ(ReadFile(b.files + "/five.bin") == data, !row.bytes);
      }
    }
  }
}

// A file that came damaged, sent again under other part names: the run
// that has it whole deletes the damaged set's messages too, and still
// tells of the damage.
TEST(CheckedE2eTest, ADamagedSetGoesOnceItsFileIsHad) {
  const std::string data = RandomBytes(100000, 4);
  std::vector<std::string> damaged = Sent("five.bin", data, 0);
  std::size_t at = damaged[1].find("\nM", damaged[1].find("begin part b")) + 9;
  damaged[1][at] = damaged[1][at] == 'A' ? 'B' : 'A';
  const std::vector<std::string> again = Sent("five.bin", data, 1);
  for (bool resent : {false, true}) {
    SCOPED_TRACE(resent ? "sent again" : "alone");
    Station b;
    b.MakeReceiver();
    Deliver(b, damaged);
    if (resent) Deliver(b, again, 10);
    RunResult k = b.Run({"/K"});
    EXPECT_EQ(k.exit_code, 1);
    EXPECT_EQ(k.err, "kivra: " + kFiles +
                         "five.bin does not match what was sent: part "
                         "FIVE00.UUB\n");
    EXPECT_EQ(ListMail(b.mail).size(), resent ? 0u : 5u);
    EXPECT_EQ(ListDir(b.files), resent ? std::vector<std::string>{"five.bin"}
                                       : std::vector<std::string>{});
    if (resent) {
      EXPECT_TRUE(ReadFile(b.files + "/five.bin") == data);
      continue;
    }
    RunResult pending = b.Run({"--pending"});
    EXPECT_EQ(pending.exit_code, 0) << pending.err;
    EXPECT_EQ(pending.err, "");
    EXPECT_EQ(pending.out.substr(0, pending.out.find("  since ")),
              "five.bin  5 of 5 parts  kept: it does not match what was "
              "sent: part FIVE00.UUB");
  }
}

// Two sendings of one file under the same part names, another ID each (a
// corrected file sent again): the file built is one of them whole, never
// a mix; a mix is kept whole for a person to look at.
TEST(CheckedE2eTest, TwoSendingsUnderTheSameNamesNeverMix) {
  const std::string first = RandomBytes(100000, 1);
  const std::string second = RandomBytes(100000, 2);
  const std::vector<std::string> x = Sent("five.bin", first);
  const std::vector<std::string> y = Sent("five.bin", second);
  ASSERT_EQ(x.size(), 5u);
  ASSERT_EQ(y.size(), 5u);
  auto interleaved = [](const std::vector<std::string>& a,
                        const std::vector<std::string>& b) {
    std::vector<std::string> m;
    for (std::size_t i = 0; i < a.size(); ++i) {
      m.push_back(a[i]);
      m.push_back(b[i]);
    }
    return m;
  };
  auto then = [](std::vector<std::string> a,
                 const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Row {
    const char* what;
    std::vector<std::string> messages;
    const std::string* built;  // null: none
    std::size_t kept;
  };
  std::vector<std::string> crossed = interleaved(x, y);
  std::swap(crossed[2], crossed[3]);  // part B of the first comes last
  const std::vector<Row> rows = {
      {"first, then second", then(x, y), &second, 5},
      {"second, then first", then(y, x), &first, 5},
      {"interleaved", interleaved(x, y), &second, 5},
      {"interleaved the other way", interleaved(y, x), &first, 5},
      {"crossed", crossed, nullptr, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Station b;
    b.MakeReceiver();
    Deliver(b, row.messages);
    RunResult k = b.Run({"/K"});
    EXPECT_EQ(ListMail(b.mail).size(), row.kept);
    if (!row.built) {
      EXPECT_EQ(k.exit_code, 1);
      EXPECT_EQ(k.err, "kivra: " + kFiles +
                           "five.bin does not match what was sent: two "
                           "sendings\n");
      EXPECT_FALSE(FileExists(b.files + "/five.bin"));
      continue;
    }
    EXPECT_EQ(k.exit_code, 0) << k.err;
    EXPECT_EQ(k.err, "");
    EXPECT_TRUE(ReadFile(b.files + "/five.bin") == *row.built);
    // The next run rebuilds the other sending, from what was kept.
    RunResult again = b.Run({"/K"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(ListMail(b.mail), std::vector<std::string>{});
    const std::string& other = row.built == &first ? second : first;
    EXPECT_TRUE(ReadFile(b.files + "/five.bi0") == other);
  }
}

}  // namespace
}  // namespace kivra::testing
