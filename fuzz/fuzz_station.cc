// A whole station, run twice: random messages from a few real sets (parts
// left out, repeated, renumbered, damaged, with LF-only line ends, their
// part names in other cases) among junk transfers and letters, with random
// switches and links, FIFOs, directories and hard links planted in the
// program's way; more messages arrive between the runs. After each run:
// nothing outside the three directories changed, no message altered, every
// deleted message's file is in the inbound directory whole, as it was sent,
// no ".kivra-" file left, console safe. Some sets carry the KIVRA-PART
// line kivra-send writes: right, with a part's CRC wrong, garbled, or
// under another ID.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

#include "format/kivra_part_line.h"
#include "fuzz_support.h"
#include "platform/host.h"
#include "platform/strings.h"
#include "run/run.h"
#include "test_support.h"

namespace {

using namespace kivra;

constexpr int kSets = 3;

struct Sent {
  std::string bytes;   // the message file as written
  int set = -1;        // which real set it carries a part of, or -1
  bool exact = false;  // carries the part as sent, undamaged
};

struct Station {
  testing::Station st;
  std::string outside;
  std::map<std::string, Sent> sent;  // netmail name -> message
  std::string data[kSets];
  std::vector<std::string> parts[kSets];
  std::size_t lines_per_part[kSets] = {};
  bool checked[kSets] = {};  // its messages carry the KIVRA-PART line
  int next = 1;

  explicit Station(FuzzedDataProvider& in) {
    outside = st.root() + "/outside";
    testing::MakeDirs(outside);
    testing::WriteFile(outside + "/target", "keep");
    for (int k = 0; k < kSets; ++k) {
      data[k] = testing::RandomBytes(in.ConsumeIntegralInRange(0, 900),
                                     in.ConsumeIntegral<std::uint32_t>());
      // As the sender writes them: each "include" line names the part
      // file that follows, so that parts of two files never pass for one.
      lines_per_part[k] = in.ConsumeIntegralInRange(1, 8);
      parts[k] = testing::EncodeParts(data[k], "F" + std::to_string(k) + ".BIN",
                                      lines_per_part[k], "\r\n",
                                      "S" + std::to_string(k));
      checked[k] = in.ConsumeBool();
    }
  }

  void Plant(FuzzedDataProvider& in) {
    std::string name =
        "S" + std::to_string(in.ConsumeIntegralInRange(0, 2)) + ".UU" +
        std::string(1, char('A' + in.ConsumeIntegralInRange(0, 3)));
    std::string dir = in.ConsumeBool() ? st.work : st.files;
    if (dir == st.files)
      name = "F" + std::to_string(in.ConsumeIntegralInRange(0, 2)) + ".BIN";
    std::string path = dir + "/" + name;
    if (testing::FileExists(path)) return;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        ::symlink((outside + "/target").c_str(), path.c_str());
        break;
      case 1:
        ::mkfifo(path.c_str(), 0644);
        break;
      case 2:
        ::mkdir(path.c_str(), 0755);
        break;
      default:
        ::link((outside + "/target").c_str(), path.c_str());
    }
  }

  void AddMessage(FuzzedDataProvider& in) {
    testing::MsgFields m;
    Sent s;
    int kind = in.ConsumeIntegralInRange(0, 9);
    if (kind < 6) {
      int k = in.ConsumeIntegralInRange(0, kSets - 1);
      std::size_t p =
          in.ConsumeIntegralInRange<std::size_t>(0, parts[k].size() - 1);
      std::string name =
          "S" + std::to_string(k) + ".UU" + std::string(1, char('A' + p));
      if (in.ConsumeIntegralInRange(0, 3) == 0) name = "s" + name.substr(1);
      std::string text = parts[k][p];
      s.set = k;
      s.exact = true;
      switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:  // cut short
          text = text.substr(
              0, in.ConsumeIntegralInRange<std::size_t>(0, text.size()));
          s.exact = false;
          break;
        case 1: {  // a byte of the table lines changed
          std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, 40);
          text[at] = static_cast<char>(text[at] ^ 0x20);
          s.exact = false;
          break;
        }
        case 2:  // LF-only line ends, as some tossers store them
          for (std::size_t i; (i = text.find("\r\n")) != std::string::npos;) {
            text.replace(i, 2, "\n");
          }
          break;
        default:
          break;
      }
      m.subject = "TARVEX v1 " + name;
      m.body = testing::TransferBody(text);
      if (checked[k]) m.body = PartLine(in, k, p) + "\r" + m.body;
    } else if (kind < 8) {  // junk under a transfer subject
      m.subject = "TARVEX v1 " + in.ConsumeRandomLengthString(16);
      m.body = in.ConsumeRandomLengthString(300);
    } else {
      m.subject = in.ConsumeRandomLengthString(20);
      m.body = in.ConsumeRandomLengthString(100);
    }
    if (in.ConsumeBool()) {  // now and then from this system itself
      m.from = "Sam Sysop";
      m.orig_net = 100;
      m.orig_node = 1;
      if (s.set >= 0) s.exact = false;
    }
    std::string file =
        in.ConsumeBool() || sent.empty()
            ? std::to_string(next++) + ".MSG"
            : std::to_string(in.ConsumeIntegralInRange(1, 60)) + ".MSG";
    if (sent.count(file)) return;
    s.bytes = testing::MakeMsg(m);
    testing::WriteFile(st.mail + "/" + file, s.bytes);
    if (in.ConsumeIntegralInRange(0, 15) == 0)
      ::chmod((st.mail + "/" + file).c_str(), 0444);
    sent[file] = s;
  }

  // The KIVRA-PART line of part `p` of set `k`, as sent or not.
  std::string PartLine(FuzzedDataProvider& in, int k, std::size_t p) {
    std::size_t per = lines_per_part[k] * 45;
    std::string_view bytes(data[k]);
    format::PartLine l;
    l.id = 0x1000 + static_cast<std::uint64_t>(k);
    l.part = static_cast<unsigned>(p + 1);
    l.parts = static_cast<unsigned>(parts[k].size());
    l.part_crc = format::Crc32(
        0, p * per < bytes.size() ? bytes.substr(p * per, per) : "");
    l.size = data[k].size();
    l.crc = format::Crc32(0, data[k]);
    std::string line;
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0:  // a part's CRC wrong
        l.part_crc ^= 1;
        break;
      case 1:  // another sending
        l.id ^= 0x100;
        break;
      case 2:  // garbled
        line = format::FormatPartLine(l);
        line[in.ConsumeIntegralInRange<std::size_t>(0, line.size() - 1)] ^= 4;
        return line;
      default:
        break;
    }
    return format::FormatPartLine(l);
  }

  std::string Outside() {
    std::string s = testing::ReadFile(st.fd + "/SETUP.FD");
    for (const std::string& n : testing::ListDir(outside)) {
      s += n + "=" + testing::ReadFile(outside + "/" + n) + ";";
    }
    for (const std::string& n : testing::ListDir(st.root())) s += n + ",";
    for (const std::string& n : testing::ListDir(st.fd)) s += n + ",";
    return s;
  }

  void Run(FuzzedDataProvider& in) {
    std::string before = Outside();
    std::vector<std::string> args;
    if (in.ConsumeBool()) args.push_back("/K");
    if (in.ConsumeBool()) args.push_back("/C");
    if (in.ConsumeBool()) args.push_back("/F");
    if (in.ConsumeIntegralInRange(0, 7) == 0) args.push_back("--dry-run");
    std::string console, diag;
    int code;
    {
      platform::Host host(testing::Captured(st.work, &console, &diag, st.env));
      std::vector<std::string> argv = {"kivra"};
      argv.insert(argv.end(), args.begin(), args.end());
      code = run::Run(host, argv);
    }
    if (code != 0 && code != 1) std::abort();
    fuzz::CheckConsole(console);
    fuzz::CheckConsole(diag);
    if (Outside() != before) std::abort();
    for (const std::string& dir : {st.work, st.files}) {
      for (const std::string& n : testing::ListDir(dir)) {
        if (n.rfind(".kivra-", 0) == 0) std::abort();
      }
    }
    std::set<std::string> files;
    for (const std::string& n : testing::ListDir(st.files)) {
      struct stat info;
      std::string path = st.files + "/" + n;
      if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        files.insert(testing::ReadFile(path));
      }
    }
    for (auto it = sent.begin(); it != sent.end();) {
      std::string path = st.mail + "/" + it->first;
      if (testing::FileExists(path)) {
        if (testing::ReadFile(path) != it->second.bytes) std::abort();
        ++it;
        continue;
      }
      // Gone: the file it carried a part of is in the inbound directory
      // whole, as it was sent. A set made of parts of two files keeps its
      // messages, so there is no other way for a part to go.
      const Sent& s = it->second;
      bool found = s.set >= 0 && files.count(data[s.set]) > 0;
      if (s.set >= 0 && s.exact && !found) {
        std::fprintf(stderr,
                     "%s was deleted, its file is not whole in the inbound "
                     "directory\n%s%s",
                     it->first.c_str(), console.c_str(), diag.c_str());
        if (std::getenv("KIVRA_FUZZ_KEEP")) {
          std::string keep = std::getenv("KIVRA_FUZZ_KEEP");
          std::system(("rm -rf " + keep + " && cp -a " + st.root() + " " + keep)
                          .c_str());
          for (const auto& [name, m] : sent) {
            testing::WriteFile(keep + "/sent-" + name, m.bytes);
          }
          std::fprintf(stderr, "args:");
          for (const std::string& a : args)
            std::fprintf(stderr, " %s", a.c_str());
          std::fprintf(stderr, "\n");
        }
        std::abort();
      }
      it = sent.erase(it);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  Station station(in);
  for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i) station.Plant(in);
  for (int i = in.ConsumeIntegralInRange(0, 30); i > 0; --i)
    station.AddMessage(in);
  station.Run(in);
  for (int i = in.ConsumeIntegralInRange(0, 10); i > 0; --i)
    station.AddMessage(in);
  station.Run(in);
  return 0;
}
