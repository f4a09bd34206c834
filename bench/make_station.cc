// Writes a benchmark station: SETUP.FD, N ordinary netmail messages of 0.2
// to 2 KB and the transfer messages, close to 32000 bytes each, of one set
// of up to 26 parts. With --uue it also writes the same data as one plain
// uuencoded file, for the standard decoder to read.
// Usage: make_station DIR ORDINARY PARTS [--uue FILE]
#include <cstdlib>
#include <iostream>
#include <string>

#include "test_support.h"

using namespace kivra::testing;

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::cerr << "usage: make_station DIR ORDINARY PARTS [--uue FILE]\n";
    return 2;
  }
  std::string dir = argv[1];
  long ordinary = std::atol(argv[2]);
  long parts = std::atol(argv[3]);
  std::string fd = dir + "/c/fd";
  MakeDirs(fd + "/mail");
  MakeDirs(fd + "/files");
  MakeDirs(dir + "/work");
  WriteFile(fd + "/SETUP.FD", MakeSetup(StationSetup()));

  // 495 data lines of 63 bytes fill a message to just below 32000 bytes.
  const std::size_t per_part = 495;
  std::size_t data_size =
      parts > 0 ? static_cast<std::size_t>(parts) * per_part * 45 - 45 : 0;
  std::string data = RandomBytes(data_size, 7);
  std::vector<std::string> texts;
  if (parts > 0) texts = EncodeParts(data, "BENCH.BIN", per_part);
  long every = parts ? std::max(1L, ordinary / parts) : 0;
  long n = 1;
  std::size_t next = 0;
  std::string filler;
  for (long i = 0; i < ordinary || next < texts.size(); ++i) {
    if (next < texts.size() && (i % every == 0 || i >= ordinary)) {
      MsgFields m;
      m.subject = "TARVEX v1 BENCH.U" + std::string(1, char('A' + next / 26)) +
                  std::string(1, char('A' + next % 26));
      m.body = TransferBody(texts[next++]);
      WriteFile(fd + "/mail/" + std::to_string(n++) + ".MSG", MakeMsg(m));
    }
    if (i < ordinary) {
      MsgFields m;
      m.subject = "Re: the meeting, part " + std::to_string(i);
      std::size_t len = 200 + static_cast<std::size_t>((i * 7919) % 1800);
      if (filler.size() < len) {
        filler.clear();
        while (filler.size() < 2100)
          filler += "Thanks for the note, see you at the meeting.\r";
      }
      m.body = filler.substr(0, len);
      WriteFile(fd + "/mail/" + std::to_string(n++) + ".MSG", MakeMsg(m));
    }
  }
  if (argc == 6) {
    std::string uue = "begin 644 BENCH.BIN\n";
    for (std::size_t at = 0; at < data.size(); at += 45) {
      uue += EncodeLine(data.substr(at, 45)) + "\n";
    }
    uue += "`\nend\n";
    WriteFile(argv[5], uue);
    WriteFile(dir + "/original.bin", data);
  }
  std::cout << n - 1 << " messages, " << texts.size() << " transfers, "
            << data.size() << " data bytes\n";
  return 0;
}
