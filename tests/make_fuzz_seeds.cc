// Writes the seed corpus of the fuzz targets: realistic messages, setup
// files and part files made by the test-support encoder.
// Usage: make_fuzz_seeds CORPUS_DIR
#include <iostream>

#include "test_support.h"

using namespace kivra::testing;

namespace {

// Makes the directory itself, so seeds can be written in any order into a corpus that does not
// exist yet.
void Seed(const std::string& dir, const std::string& name,
          const std::string& bytes) {
  MakeDirs(dir);
  WriteFile(dir + "/" + name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds CORPUS_DIR\n";
    return 2;
  }
  std::string top = argv[1];
  std::string msg = top + "/fuzz_message";
  // 400 bytes are nine data lines, at four a part three parts; the "gap" seed below relies on
  // parts[2].
  std::vector<std::string> parts = EncodeParts(RandomBytes(400, 1), "A.ZIP", 4);

  MsgFields plain;
  plain.subject = "Hello";
  plain.body = "Just a note.\r";
  // One byte goes before the message in every fuzz_message seed. It is built by count because the
  // literal "\0" would convert to an empty string.
  Seed(msg, "plain", std::string(1, '\0') + MakeMsg(plain));
  MsgFields transfer;
  transfer.subject = "TARVEX v1 A.UUA";
  transfer.body = TransferBody(parts[0]);
  Seed(msg, "transfer", std::string(1, '\1') + MakeMsg(transfer));
  Seed(msg, "transfer-c", std::string(1, '\2') + MakeMsg(transfer));
  // The same transfer, now from the station's own name and address.
  MsgFields own = transfer;
  own.from = "Sam Sysop";
  own.orig_net = 100;
  own.orig_node = 1;
  Seed(msg, "own", std::string(1, '\0') + MakeMsg(own));
  Seed(msg, "own-f", std::string(1, '\4') + MakeMsg(own));
  MsgFields lf = transfer;
  lf.body = "*** TARVEX BEGIN\n" + EncodeParts("abc", "B.TXT", 4, "\n")[0] +
            "*** TARVEX END\n";
  Seed(msg, "lf-c", std::string(1, '\2') + MakeMsg(lf));
  MsgFields nostop = transfer;
  // Broken off inside the table, with no END line.
  nostop.body = "*** TARVEX BEGIN\rtable\r";
  Seed(msg, "nostop", std::string(1, '\0') + MakeMsg(nostop));

  std::string setup = top + "/fuzz_setup";
  SetupFields s = StationSetup();
  Seed(setup, "station", MakeSetup(s));
  s.size = 10000;
  Seed(setup, "short", MakeSetup(s));

  std::string rebuild = top + "/fuzz_rebuild";
  std::string set;
  // The separator goes between parts, not before the first.
  for (const std::string& p : parts) set += (set.empty() ? "" : "\n--\n") + p;
  Seed(rebuild, "set", set);
  Seed(rebuild, "one", EncodeParts("hello", "H.TXT", 4)[0]);
  // The second part is missing, so the order breaks after the first.
  Seed(rebuild, "gap", parts[0] + "\n--\n" + parts[2]);
  Seed(rebuild, "cut", parts[0].substr(0, 150) + "\r\n\r\n");
  return 0;
}
