// End to end: set rebuilding, each scenario run twice on fresh stations, once
// as it comes and once with /K. Each side says its console, standard error,
// status, and every file left in the netmail, inbound and work directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "test_support.h"

namespace kivra::testing {
namespace {

const std::string kFiles = "C:\\FD\\FILES\\";

// A message to put into the netmail directory.
using Sent = NamedMsg;

Sent Msg(int number, const std::string& part_name, const std::string& part) {
  return {std::to_string(number) + ".MSG", Transfer(part_name, part)};
}

// The parts as STEM.UUA, STEM.UUB and so on, from message `first` on.
std::vector<Sent> Parts(const std::vector<std::string>& parts,
                        const std::string& stem, int first = 1) {
  return PartMessages(parts, stem, first);
}

std::vector<Sent> Join(std::vector<Sent> a, const std::vector<Sent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> Names(int from, int to) {
  std::vector<std::string> n;
  for (int i = from; i <= to; ++i) n.push_back(std::to_string(i) + ".MSG");
  std::sort(n.begin(), n.end());
  return n;
}

// The part file each message leaves in the work directory: its part name
// and the text between its markers. A later message of a name wins.
std::map<std::string, std::string> PartFiles(const std::vector<Sent>& mail) {
  std::map<std::string, std::string> files;
  for (const Sent& s : mail) {
    files[s.msg.subject.substr(10)] = CutText(MakeMsg(s.msg));
  }
  return files;
}

// What one side of a run leaves and says.
struct Expect {
  std::string console;                       // after the scan's lines
  std::map<std::string, std::string> files;  // the inbound directory
  std::vector<std::string> mail;             // the messages left
  std::map<std::string, std::string> work;   // the part files left
  std::string err = "";                      // @mail, @files for the paths
  int code = 0;
};

struct Step {
  std::vector<std::string> switches;  // both sides; the second adds /K
  std::vector<Sent> mail;             // put into the netmail directory first
  std::function<void(Station&)> before = nullptr;
  long fsize_limit = -1;
  Expect plain, kill;
};

struct SetCase {
  std::string name;
  std::vector<Step> runs;  // one after the other on the same station
};

// The scan's lines for the messages of `sent` that are still there.
std::string Scan(const Station& st, const std::vector<Sent>& sent) {
  std::vector<const Sent*> there;
  for (const Sent& s : sent) {
    if (FileExists(st.mail + "/" + s.name)) there.push_back(&s);
  }
  std::sort(there.begin(), there.end(), [](const Sent* a, const Sent* b) {
    return std::stoi(a->name) < std::stoi(b->name);
  });
  std::string lines;
  for (const Sent* s : there) {
    lines += "Checking: " + s->name + "  contains " +
             s->msg.subject.substr(10) + "\n";
  }
  return lines + "Checking: \n";
}

// Compares contents by name first, so that a failure names the file rather
// than printing whole files.
void ExpectFiles(const std::map<std::string, std::string>& got,
                 const std::map<std::string, std::string>& want,
                 const std::string& where) {
  std::vector<std::string> got_names, want_names;
  for (const auto& f : got) got_names.push_back(f.first);
  for (const auto& f : want) want_names.push_back(f.first);
  EXPECT_EQ(got_names, want_names) << where;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) continue;
    EXPECT_TRUE(it->second == bytes)
        << where << "/" << name << ": " << it->second.size() << " bytes, not "
        << bytes.size();
  }
}

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class Sets : public ::testing::TestWithParam<SetCase> {};

TEST_P(Sets, BothSides) {
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "with /K" : "without /K");
    Station st;
    std::vector<Sent> sent;
    int n = 0;
    for (const Step& run : GetParam().runs) {
      SCOPED_TRACE("run " + std::to_string(++n));
      for (const Sent& s : run.mail) {
        st.AddMsg(s.name, s.msg);
        sent.push_back(s);
      }
      if (run.before) run.before(st);
      std::vector<std::string> args = run.switches;
      if (kill) args.insert(args.begin(), "/K");
      const std::string scan = Scan(st, sent);
      RunResult r = st.Run(args, run.fsize_limit);
      const Expect& want = kill ? run.kill : run.plain;
      EXPECT_EQ(r.out, kBanner + scan + want.console);
      EXPECT_EQ(r.err, WithPaths(want.err, st.Paths()));
      EXPECT_EQ(r.exit_code, want.code);
      EXPECT_EQ(ListMail(st.mail), want.mail);
      ExpectFiles(DirContents(st.files), want.files, "inbound");
      ExpectFiles(DirContents(st.work), want.work, "work");
    }
  }
}

std::string Building(const std::string& file) {
  return "Building: " + kFiles + file + "\n";
}
std::string NotBuilt(const std::string& file) {
  return "Not built: " + kFiles + file + "\n";
}
std::string Incomplete(const std::string& file) {
  return "\aincomplete file " + kFiles + file + "\n";
}
std::string NoName(const std::string& part) {
  return "\aerror reading output filename, skipping" + part + "\n";
}
std::string BadTable(const std::string& part) {
  return "\atable bad, skipping file " + part + "\n";
}

// A message from the far system, by the sender's name and node.
Sent From(int number, const std::string& part_name, const std::string& part,
          std::int16_t node = 7, const std::string& from = "Far Away") {
  Sent s = Msg(number, part_name, part);
  s.msg.orig_node = node;
  s.msg.from = from;
  return s;
}

// Runs in which a set is whole, broken or unfinished.
void AddBrokenSets(std::vector<SetCase>& cases) {
  {
    const std::string data = RandomBytes(1000, 2);
    const auto mail = Parts(EncodeParts(data, "A.ZIP", 8), "X");
    EXPECT_EQ(mail.size(), 3u);
    cases.push_back(
        {"ThreePartSet",
         {{{},
           mail,
           nullptr,
           -1,
           {Building("A.ZIP"), {{"A.ZIP", data}}, Names(1, 3), PartFiles(mail)},
           {Building("A.ZIP"), {{"A.ZIP", data}}, {}, {}}}}});
  }
  {
    const std::string data = RandomBytes(1000, 3);
    const auto parts = EncodeParts(data, "A.ZIP", 8);
    const std::vector<Sent> mail = {Msg(1, "X.UUA", parts[0]),
                                    Msg(3, "X.UUC", parts[2])};
    const std::string said =
        Building("A.ZIP") + "file sequence error in X.UUC\n";
    cases.push_back({"MissingMiddlePart",
                     {{{},
                       mail,
                       nullptr,
                       -1,
                       {said,
                        {{"A.ZIP", data.substr(0, 8 * 45)}},
                        {"1.MSG", "3.MSG"},
                        PartFiles(mail)},
                       {said + NotBuilt("A.ZIP"),
                        {},
                        {"1.MSG", "3.MSG"},
                        PartFiles(mail)}}}});
  }
  {
    const auto parts = EncodeParts(RandomBytes(2000, 4), "A.ZIP", 8);
    const std::vector<Sent> mail = {Msg(2, "X.UUB", parts[1]),
                                    Msg(3, "X.UUC", parts[2]),
                                    Msg(4, "X.UUD", parts[3])};
    const std::string said =
        NoName("X.UUB") + NoName("X.UUC") + NoName("X.UUD");
    cases.push_back({"LostFirstPartCascades",
                     {{{},
                       mail,
                       nullptr,
                       -1,
                       {said, {}, Names(2, 4), PartFiles(mail)},
                       {said, {}, Names(2, 4), PartFiles(mail)}}}});
  }
  {
    const std::string one = RandomBytes(500, 5), two = RandomBytes(100, 6);
    const auto a = EncodeParts(one, "ONE.BIN", 5);
    const auto b = EncodeParts(two, "TWO.BIN", 10);
    EXPECT_EQ(a.size(), 3u);
    const std::vector<Sent> mail = {
        Msg(1, "A.UUA", a[0]), Msg(2, "A.UUB", a[1]), Msg(3, "B.UUA", b[0])};
    const std::string said =
        Building("ONE.BIN") + "file sequence error in B.UUA\n";
    cases.push_back({"LostLastPartDoesNotCostTheNextSet",
                     {{{},
                       mail,
                       nullptr,
                       -1,
                       {said + Building("TWO.BIN"),
                        {{"ONE.BIN", one.substr(0, 450)}, {"TWO.BIN", two}},
                        Names(1, 3),
                        PartFiles(mail)},
                       {said + Building("TWO.BIN") + NotBuilt("ONE.BIN"),
                        {{"TWO.BIN", two}},
                        Names(1, 2),
                        PartFiles({mail[0], mail[1]})}}}});
  }
  // A three-part A.ZIP sent in some broken way beside a whole B.TXT: under /K
  // the whole set's message goes and every message of the other stays.
  const std::string data = RandomBytes(600, 21);
  const std::vector<std::string> parts = EncodeParts(data, "A.ZIP", 5);
  EXPECT_EQ(parts.size(), 3u);
  const Sent whole = Msg(9, "0.UUA", EncodeParts("fine", "B.TXT", 5)[0]);
  const std::string b_txt = Building("B.TXT");
  struct Broken {
    std::string name;
    std::vector<std::string> a_parts;  // sent as A.UUA, A.UUB, ...
    std::string said;                  // after B.TXT is built, both sides
    std::string a_zip = "";            // without /K
    std::string not_built = "";        // with /K
  } broken[] = {
      {"LastPartStillToCome",
       {parts[0], parts[1]},
       Building("A.ZIP") + Incomplete("A.ZIP"),
       data.substr(0, 450),
       NotBuilt("A.ZIP")},
      {"SequenceError",
       {parts[0], parts[2]},
       Building("A.ZIP") + "file sequence error in A.UUB\n",
       data.substr(0, 225),
       NotBuilt("A.ZIP")},
      {"LostFirstPart",
       {parts[1], parts[2]},
       NoName("A.UUA") + NoName("A.UUB")},
      {"BadTable",
       {"table\r\nlost a line\r\n" + parts[0].substr(40), parts[1], parts[2]},
       BadTable("A.UUA") + NoName("A.UUB") + NoName("A.UUC")},
      {"EmptyLineInTheLastPart",
       {parts[0], parts[1], parts[2].substr(0, parts[2].size() - 5) + "\r\n"},
       Building("A.ZIP") + "Unexpected end of file \n",
       data,
       NotBuilt("A.ZIP")},
  };
  for (const Broken& c : broken) {
    std::vector<Sent> mail = Join(Parts(c.a_parts, "A"), {whole});
    std::vector<Sent> kept(mail.begin(), mail.end() - 1);
    std::map<std::string, std::string> files = {{"B.TXT", "fine"}};
    if (!c.a_zip.empty()) files["A.ZIP"] = c.a_zip;
    std::vector<std::string> left = Names(1, int(c.a_parts.size()));
    std::vector<std::string> all = left;
    all.push_back("9.MSG");
    cases.push_back({c.name,
                     {{{},
                       mail,
                       nullptr,
                       -1,
                       {b_txt + c.said, files, all, PartFiles(mail)},
                       {b_txt + c.said + c.not_built,
                        {{"B.TXT", "fine"}},
                        left,
                        PartFiles(kept)}}}});
  }
  {
    // Junk in front of a real set costs the real set nothing, however many
    // messages it takes.
    std::vector<Sent> junk;
    std::string said;
    for (int i = 1; i <= 24; ++i) {
      junk.push_back(
          Msg(i, "J" + std::to_string(i) + ".UUA", "table\r\njunk\r\n"));
    }
    std::vector<std::string> sorted;
    for (const Sent& s : junk) sorted.push_back(s.msg.subject.substr(10));
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& p : sorted) said += BadTable(p);
    const std::string real = RandomBytes(600, 24);
    std::vector<Sent> mail =
        Join(junk, Parts(EncodeParts(real, "REAL.ZIP", 5), "R", 25));
    cases.push_back({"JunkInFrontOfARealSet",
                     {{{},
                       mail,
                       nullptr,
                       -1,
                       {said + Building("REAL.ZIP"),
                        {{"REAL.ZIP", real}},
                        Names(1, 27),
                        PartFiles(mail)},
                       {said + Building("REAL.ZIP"),
                        {{"REAL.ZIP", real}},
                        Names(1, 24),
                        PartFiles(junk)}}}});
  }
  {
    // A set has at most 26 parts: a 27th is a sequence error.
    const std::string big = RandomBytes(26 * 45, 6);
    const auto mail = Parts(EncodeParts(big, "BIG.BIN", 1), "B");
    EXPECT_EQ(mail.size(), 27u);
    const std::string said =
        Building("BIG.BIN") + "file sequence error in B.UU[\n";
    cases.push_back(
        {"ATwentySeventhPartIsRefused",
         {{{},
           mail,
           nullptr,
           -1,
           {said, {{"BIG.BIN", big}}, Names(1, 27), PartFiles(mail)},
           {said + NotBuilt("BIG.BIN"), {}, Names(1, 27), PartFiles(mail)}}}});
  }
}

// Runs whose set is finished, or kept, by a later run.
void AddSetsOverTwoRuns(std::vector<SetCase>& cases) {
  {
    // The last part arrives with the next mail session.
    const std::string data = RandomBytes(600, 22);
    const auto parts = EncodeParts(data, "A.ZIP", 5);
    const auto first = Parts({parts[0], parts[1]}, "A");
    const std::vector<Sent> then = {Msg(3, "A.UUC", parts[2])};
    const std::string part = data.substr(0, 450);
    cases.push_back(
        {"LastPartInTheNextRun",
         {{{},
           first,
           nullptr,
           -1,
           {Building("A.ZIP") + Incomplete("A.ZIP"),
            {{"A.ZIP", part}},
            Names(1, 2),
            PartFiles(first)},
           {Building("A.ZIP") + Incomplete("A.ZIP") + NotBuilt("A.ZIP"),
            {},
            Names(1, 2),
            PartFiles(first)}},
          {{},
           then,
           nullptr,
           -1,
           {Building("A.ZI0"),
            {{"A.ZIP", part}, {"A.ZI0", data}},
            Names(1, 3),
            PartFiles(Join(first, then))},
           {Building("A.ZIP"), {{"A.ZIP", data}}, {}, {}}}}});
  }
  {
    // LF-only line ends from a tosser: a bad table until a run with /C.
    const std::string data = RandomBytes(300, 10);
    const auto mail = Parts(EncodeParts(data, "LF.BIN", 10, "\n"), "LF");
    EXPECT_EQ(mail.size(), 1u);
    // With /C the part file holds the text with its line ends mended.
    const auto mended = PartFiles(Parts(EncodeParts(data, "LF.BIN", 10), "LF"));
    cases.push_back(
        {"LineFeedTextIsRebuiltWithC",
         {{{},
           mail,
           nullptr,
           -1,
           {BadTable("LF.UUA"), {}, {"1.MSG"}, PartFiles(mail)},
           {BadTable("LF.UUA"), {}, {"1.MSG"}, PartFiles(mail)}},
          {{"/C"},
           {},
           nullptr,
           -1,
           {Building("LF.BIN"), {{"LF.BIN", data}}, {"1.MSG"}, mended},
           {Building("LF.BIN"), {{"LF.BIN", data}}, {}, {}}}}});
  }
  {
    // Repeats of a part name: a resend costs nothing; two texts under one
    // name are two sendings, and under /K the later one is built whole
    // while the earlier message stays, for the next run to build alone.
    const std::string first = EncodeParts("first", "A.TXT", 10)[0];
    const std::string second = EncodeParts("second", "B.TXT", 10)[0];
    const std::vector<Sent> mail = {
        Msg(1, "X.UUA", first), Msg(2, "X.UUA", second), Msg(3, "Y.UUA", first),
        Msg(4, "Y.UUA", first)};
    const std::string said = Building("B.TXT") + Building("A.TXT");
    cases.push_back(
        {"RepeatedPartNames",
         {{{},
           mail,
           nullptr,
           -1,
           {said,
            {{"A.TXT", "first"}, {"B.TXT", "second"}},
            Names(1, 4),
            PartFiles(mail)},
           {said,
            {{"A.TXT", "first"}, {"B.TXT", "second"}},
            Names(1, 1),
            PartFiles({mail[0], mail[1]})}},
          {{},
           {},
           nullptr,
           -1,
           {Building("B.TX0") + Building("A.TX0"),
            {{"A.TXT", "first"},
             {"B.TXT", "second"},
             {"A.TX0", "first"},
             {"B.TX0", "second"}},
            Names(1, 4),
            PartFiles(mail)},
           {Building("A.TX0"),
            {{"A.TXT", "first"}, {"B.TXT", "second"}, {"A.TX0", "first"}},
            {},
            {}}}}});
  }
}

// Runs that meet a full disk.
void AddFullDisks(std::vector<SetCase>& cases) {
  {
    // The output cannot be written to its end: without /K the file keeps
    // what was written; with /K it is removed and every message stays.
    const std::string data = RandomBytes(60000, 8);
    const auto mail = Parts(EncodeParts(data, "BIG.BIN", 400), "BIG");
    EXPECT_EQ(mail.size(), 4u);
    const std::string said = Building("BIG.BIN") +
                             "\aerror writing output file, skippingBIG.UUC\n" +
                             NoName("BIG.UUD");
    const std::string err =
        "kivra: cannot write @files/BIG.BIN: File too large\n";
    cases.push_back({"FullDiskWhileWritingTheOutput",
                     {{{},
                       mail,
                       nullptr,
                       40000,
                       {said,
                        {{"BIG.BIN", data.substr(0, 40000)}},
                        Names(1, 4),
                        PartFiles(mail),
                        err,
                        1},
                       {said + NotBuilt("BIG.BIN"),
                        {},
                        Names(1, 4),
                        PartFiles(mail),
                        err,
                        1}}}});
  }
  {
    // The part file is cut short, so its set never ends.
    const std::string data = RandomBytes(20000, 1);
    const auto parts = EncodeParts(data, "BIG.BIN", 1000);
    EXPECT_EQ(parts.size(), 1u);
    const std::vector<Sent> mail = {Msg(1, "BIG.UUA", parts[0])};
    const std::string said = Building("BIG.BIN") + Incomplete("BIG.BIN");
    const std::string err =
        "kivra: cannot write part file BIG.UUA: File too large\n";
    const std::map<std::string, std::string> cut = {
        {"BIG.UUA", parts[0].substr(0, 10000)}};
    // The part file ends inside its 158th data line, "M" and 14 characters:
    // the line is padded with spaces, so of its last group "GW" only the
    // first byte is whole, the second keeps W's low bits, and the rest of
    // the 45 bytes are zero.
    const std::string written =
        data.substr(0, 7075) + "\x70" + std::string(34, '\0');
    cases.push_back(
        {"FullDiskKeepsTheMessage",
         {{{},
           mail,
           nullptr,
           10000,
           {said, {{"BIG.BIN", written}}, {"1.MSG"}, cut, err, 1},
           {said + NotBuilt("BIG.BIN"), {}, {"1.MSG"}, cut, err, 1}}}});
  }
  {
    const std::string data = RandomBytes(300000, 9);
    const auto mail = Parts(EncodeParts(data, "ARCHIVE.ZIP", 500), "ARC");
    EXPECT_EQ(mail.size(), 14u);
    cases.push_back(
        {"RoundTripOfALargeFile",
         {{{},
           mail,
           nullptr,
           -1,
           {Building("ARCHIVE.ZIP"),
            {{"ARCHIVE.ZIP", data}},
            Names(1, 14),
            PartFiles(mail)},
           {Building("ARCHIVE.ZIP"), {{"ARCHIVE.ZIP", data}}, {}, {}}}}});
  }
}

// Runs that look for a free name for the rebuilt file: the digits 0 to 9
// in its last character, names equal but for case taken too.
void AddFreeNames(std::vector<SetCase>& cases) {
  auto old = [](std::map<std::string, std::string> files, const char* stem,
                char last) {
    for (char d = '0'; d <= last; ++d) files[stem + std::string(1, d)] = "old";
    return files;
  };
  auto put = [](std::map<std::string, std::string> files) {
    return [files](Station& st) {
      for (const auto& [name, bytes] : files) {
        WriteFile(st.files + "/" + name, bytes);
      }
    };
  };
  {
    const auto mail = Parts(EncodeParts("abc", "A.ZIP", 5), "X");
    const std::map<std::string, std::string> before = {{"a.zip", "old"},
                                                       {"A.ZI0", "old"}};
    auto built = before;
    built["A.ZI1"] = "abc";
    const auto full = old(before, "A.ZI", '9');
    cases.push_back({"FreeOutputNames",
                     {{{},
                       mail,
                       put(before),
                       -1,
                       {Building("A.ZI1"), built, {"1.MSG"}, PartFiles(mail)},
                       {Building("A.ZI1"), built, {}, {}}},
                      {{},
                       {},
                       put(full),
                       -1,
                       {NoName("X.UUA"), full, {"1.MSG"}, PartFiles(mail)},
                       {"", full, {}, {}}}}});
  }
  const std::vector<Sent> mail = {
      Msg(1, "A.UUA", EncodeParts("new", "A.TXT", 5)[0])};
  {
    const auto before = old({{"A.TXT", "old"}}, "A.TX", '8');
    auto built = before;
    built["A.TX9"] = "new";
    cases.push_back({"TheFreeNameSearchReachesNine",
                     {{{},
                       mail,
                       put(before),
                       -1,
                       {Building("A.TX9"), built, {"1.MSG"}, PartFiles(mail)},
                       {Building("A.TX9"), built, {}, {}}}}});
  }
  {
    const auto before = old({{"A.TXT", "old"}}, "A.TX", '9');
    cases.push_back(
        {"NoFreeNameAfterNine",
         {{{},
           mail,
           put(before),
           -1,
           {NoName("A.UUA"), before, {"1.MSG"}, PartFiles(mail)},
           {NoName("A.UUA"), before, {"1.MSG"}, PartFiles(mail)}}}});
  }
}

// Parts of two files that follow each other in name order make one set in
// the eyes of set rebuilding. Under /K such a set is not built and keeps
// every message, saying why, and the run fails so that a person looks;
// without /K its file gets its name, as it always did.
void AddSetsOfTwoFiles(std::vector<SetCase>& cases) {
  const std::string a_data = RandomBytes(400, 1), b_data = RandomBytes(400, 2);
  const auto a = EncodeParts(a_data, "A.BIN", 5, "\r\n", "A");
  const auto b = EncodeParts(b_data, "B.BIN", 5, "\r\n", "B");
  const std::string a2_data = RandomBytes(400, 3);
  const auto a2 = EncodeParts(a2_data, "A.BIN", 5, "\r\n", "A");
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(b.size(), 2u);
  struct Mixed {
    std::string name;
    std::vector<Sent> mail;
    std::string a_bin;  // without /K
  } mixed[] = {
      {"TwoFilesInFlight",
       {From(1, "A.UUA", a[0]), From(2, "B.UUB", b[1])},
       a_data.substr(0, 225) + b_data.substr(225)},
      {"ACorrectedFileSentAgainUnderTheSameNames",
       {From(1, "A.UUA", a[0]), From(2, "A.UUB", a[1]),
        From(3, "A.UUA", a2[0])},
       a2_data.substr(0, 225) + a_data.substr(225)},
      {"AStrangersPartBUnderARealSetsName",
       {From(1, "A.UUA", a[0]), From(2, "A.UUB", a[1], 9, "Mallory")},
       a_data},
      {"TheSameSenderFromAnotherNode",
       {From(1, "A.UUA", a[0]), From(2, "A.UUB", a[1], 9)},
       a_data},
  };
  for (const Mixed& c : mixed) {
    std::vector<std::string> names;
    std::string kept;
    for (const Sent& s : c.mail) {
      names.push_back(s.name);
      kept += "kivra: kept @mail/" + s.name +
              ": its set mixes parts of more than one file\n";
    }
    cases.push_back(
        {c.name,
         {{{"--verbose"},
           c.mail,
           nullptr,
           -1,
           {Building("A.BIN"), {{"A.BIN", c.a_bin}}, names, PartFiles(c.mail)},
           {Building("A.BIN") + NotBuilt("A.BIN"),
            {},
            names,
            PartFiles(c.mail),
            "kivra: C:\\FD\\FILES\\A.BIN: its parts come from more than one "
            "sending; its messages are kept\n" +
                kept,
            1}}}});
  }
  struct One {
    std::string name;
    std::vector<Sent> mail;
  } one[] = {
      {"OneFileAsSent", {From(1, "A.UUA", a[0]), From(2, "A.UUB", a[1])}},
      {"AnIncludeLineThatNamesNothing",
       {From(1, "A.UUA", EncodeParts(a_data, "A.BIN", 5)[0]),
        From(2, "A.UUB", a[1])}},
      {"AnIncludeLineThatNamesTheNextPartInAnotherCase",
       {From(1, "a.uua", a[0]), From(2, "a.uub", a[1])}},
  };
  for (const One& c : one) {
    std::vector<std::string> names;
    std::string deleted, removed;
    for (const Sent& s : c.mail) {
      names.push_back(s.name);
      deleted += "kivra: deleted @mail/" + s.name + "\n";
      removed += "kivra: removed part file " + s.msg.subject.substr(10) + "\n";
    }
    cases.push_back(
        {c.name,
         {{{"--verbose"},
           c.mail,
           nullptr,
           -1,
           {Building("A.BIN"), {{"A.BIN", a_data}}, names, PartFiles(c.mail)},
           {Building("A.BIN"),
            {{"A.BIN", a_data}},
            {},
            {},
            deleted + removed}}}});
  }
}

std::vector<SetCase> Cases() {
  std::vector<SetCase> cases;
  AddBrokenSets(cases);
  AddSetsOverTwoRuns(cases);
  AddFullDisks(cases);
  AddFreeNames(cases);
  AddSetsOfTwoFiles(cases);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Sets, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SetCase>& c) {
                           return c.param.name;
                         });

}  // namespace
}  // namespace kivra::testing
