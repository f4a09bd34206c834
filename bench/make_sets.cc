// Writes a station of N one-part sets, each a message of its own carrying
// a small file, for the growth and memory of a run over many transfer
// messages. ORDER gives the part names in the order of the messages:
// ascending (S0000001.UUA, S0000002.UUA, ...), descending, or the same
// name for every message.
// Usage: make_sets DIR N ascending|descending|same
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "test_support.h"

using namespace kivra::testing;

int main(int argc, char** argv) {
  std::string order = argc == 4 ? argv[3] : "";
  if (order != "ascending" && order != "descending" && order != "same") {
    std::cerr << "usage: make_sets DIR N ascending|descending|same\n";
    return 2;
  }
  std::string dir = argv[1];
  long n = std::atol(argv[2]);
  std::string fd = dir + "/c/fd";
  MakeDirs(fd + "/mail");
  MakeDirs(fd + "/files");
  MakeDirs(dir + "/work");
  WriteFile(fd + "/SETUP.FD", MakeSetup(StationSetup()));
  std::string data = RandomBytes(90, 7);
  for (long i = 1; i <= n; ++i) {
    long k = order == "ascending" ? i : order == "descending" ? n + 1 - i : 0;
    char stem[32];
    std::snprintf(stem, sizeof stem, "S%07ld", k);
    std::string part = EncodeParts(data, std::string(stem) + ".BIN", 495)[0];
    MsgFields m = Transfer(std::string(stem) + ".UUA", part);
    WriteFile(fd + "/mail/" + std::to_string(i) + ".MSG", MakeMsg(m));
  }
  std::cout << n << " one-part sets, names " << order << "\n";
  return 0;
}
