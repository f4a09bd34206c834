/*
 * Locates the mailer's setup file through FD, reads one record into memory and copies the needed
 * fields out by the fixed offsets in ctl. Paths and names go through the string helpers, addresses
 * through Word. Without a readable file it reports that and returns before touching the setup or
 * the drive inference.
 */
#include "run/setup_reader.h"

#include <cstdint>
#include <vector>

#include "platform/strings.h"
#include "run/ctl.h"

namespace kivra::run {

namespace {

constexpr std::size_t kPathMax = 79;
constexpr std::size_t kFieldChars = 60;
constexpr std::size_t kNameChars = 35;

// Low byte first, whatever the machine's own order: bytes 0x9C 0x13 give 0x139C, or 5020. The
// unsigned casts keep bytes above 0x7F from being sign-extended into the high half.
std::uint16_t Word(const std::vector<char>& rec, std::size_t at) {
  return static_cast<std::uint16_t>(
      static_cast<unsigned char>(rec[at]) |
      (static_cast<unsigned char>(rec[at + 1]) << 8));
}

std::string Path(const std::vector<char>& rec, std::size_t at) {
  return platform::ADDBACKSLASH(
      platform::ASC2STR(&rec[at], ctl::kPathSize, kFieldChars), kPathMax);
}

std::string FdDir(platform::Host& host) {
  std::string fd = platform::TRIM(host.GetEnv("FD").value_or(""));
  if (fd.size() > kPathMax) fd.resize(kPathMax);
  return fd;
}

}  // namespace

std::string SetupFileName(platform::Host& host) {
  return platform::ADDBACKSLASH(FdDir(host), kPathMax) + "SETUP.FD";
}

void READ_SETUP(platform::Host& host, Setup* setup) {
  std::string name = SetupFileName(host);
  // The setup belongs to the mailer, often under another account: it is
  // only ever read, so it is opened for reading alone.
  platform::File file = host.OpenRead(name);
  if (file == platform::kNoFile) {
    host.Diag("cannot read setup file " + host.HostPath(name));
    return;
  }
  // Always the full record size, since the offsets below index it without a bounds check.
  std::vector<char> rec(ctl::kRecordSize, 0);
  host.Read(file, rec.data(), rec.size());
  host.Close(file);

  setup->NET_MAIL = Path(rec, ctl::kMailPath);
  setup->FILES_DIR = Path(rec, ctl::kInFilePath);
  setup->own.ZONE = Word(rec, ctl::kAka0);
  setup->own.NET = Word(rec, ctl::kAka0 + 2);
  setup->own.NODE = Word(rec, ctl::kAka0 + 4);
  setup->own.POINT = Word(rec, ctl::kAka0 + 6);
  setup->NAME =
      platform::ASC2STR(&rec[ctl::kUser1Name], ctl::kUserNameSize, kNameChars);
  host.InferDrive(FdDir(host), platform::ASC2STR(&rec[ctl::kSystemPath],
                                                 ctl::kPathSize, kFieldChars));
}

}  // namespace kivra::run
