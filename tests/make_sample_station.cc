// Writes the sample station of examples/: the mailer's setup, a plain
// netmail message and the transfer messages that carry examples/original;
// with RECEIVER_DIR also the setup of the station that sent them, Ada's at
// 2:203/14, which the demo sends a file to.
// Usage: make_sample_station ORIGINAL STATION_DIR [RECEIVER_DIR]
#include <iostream>

#include "test_support.h"

using namespace kivra::testing;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: make_sample_station ORIGINAL STATION_DIR "
                 "[RECEIVER_DIR]\n";
    return 2;
  }
  if (argc == 4) {
    std::string receiver = std::string(argv[3]) + "/c/fd";
    MakeDirs(receiver + "/mail");
    SetupFields r = StationSetup();
    r.zone = 2;
    r.net = 203;
    r.node = 14;
    r.name = "Ada Point";
    WriteFile(receiver + "/SETUP.FD", MakeSetup(r));
  }
  std::string data = ReadFile(argv[1]);
  std::string fd = std::string(argv[2]) + "/c/fd";
  MakeDirs(fd + "/mail");
  SetupFields s = StationSetup();
  s.zone = 2;
  s.net = 203;
  WriteFile(fd + "/SETUP.FD", MakeSetup(s));

  MsgFields note;
  note.from = "Ada Point";
  note.to = "Sam Sysop";
  note.subject = "Poem on its way";
  note.orig_net = 203;
  note.orig_node = 14;
  note.body =
      "\x01INTL 2:203/1 2:203/14\r\x01MSGID: 2:203/14 5f3a0001\r"
      "Hi Sam,\r\rI am sending you the poem in three parts.\r\rAda\r";
  note.body += '\0';
  WriteFile(fd + "/mail/1.MSG", MakeMsg(note));

  std::vector<std::string> parts =
      EncodeParts(data, "POEM.TXT", 23, "\r\n", "POEM");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    MsgFields m;
    m.from = "Ada Point";
    m.to = "Sam Sysop";
    m.subject = "TARVEX v1 POEM.UU" + std::string(1, char('A' + i));
    m.orig_net = 203;
    m.orig_node = 14;
    m.body = "\x01INTL 2:203/1 2:203/14\r\x01MSGID: 2:203/14 5f3a00" +
             std::to_string(10 + i) + "\r" + TransferBody(parts[i]) + '\0';
    WriteFile(fd + "/mail/" + std::to_string(i + 2) + ".MSG", MakeMsg(m));
  }
  std::cout << parts.size() << " parts\n";
  return 0;
}
