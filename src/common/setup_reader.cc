#include "common/setup_reader.h"

#include <algorithm>
#include <vector>

#include "format/setup_record.h"
#include "platform/strings.h"

namespace kivra::common {

namespace {

constexpr std::size_t kPathMax = 79;

std::string Field(const std::vector<char>& rec, std::size_t at) {
  return platform::ASC2STR(&rec[at], format::ctl::kPathSize,
                           format::ctl::kPathChars);
}

std::string Path(const std::vector<char>& rec, std::size_t at) {
  return platform::AddBackslash(Field(rec, at), kPathMax);
}

format::Address AkaEntry(const std::vector<char>& rec, std::size_t at) {
  format::Address a;
  a.ZONE = platform::U16LE(&rec[at]);
  a.NET = platform::U16LE(&rec[at + 2]);
  a.NODE = platform::U16LE(&rec[at + 4]);
  a.POINT = platform::U16LE(&rec[at + 6]);
  return a;
}

}  // namespace

std::string FdDir(platform::Host& host) {
  std::string fd = platform::Trim(host.GetEnv("FD").value_or(""));
  if (fd.size() > kPathMax) fd.resize(kPathMax);
  return fd;
}

std::string SetupFileName(platform::Host& host) {
  return platform::AddBackslash(FdDir(host), kPathMax) + "SETUP.FD";
}

std::uint64_t SetupBytesRead() {
  return format::ctl::kUser1Name + format::ctl::kUserNameSize;
}

std::vector<std::string> SetupProblems(const SetupRead& read,
                                       const std::string& path, bool fd_set) {
  std::vector<std::string> lines;
  if (!read.opened) {
    lines.push_back("cannot read setup file " + path + ": " + read.error.text);
    if (!fd_set) lines.push_back("set FD to the directory that holds SETUP.FD");
  } else if (read.size < SetupBytesRead()) {
    lines.push_back("setup file " + path + " is too short (" +
                    std::to_string(read.size) + " bytes)");
  }
  return lines;
}

SetupRead ReadSetup(platform::Host& host, Setup* setup) {
  return ReadSetupFile(host, SetupFileName(host), setup);
}

SetupRead ReadSetupFile(platform::Host& host, const std::string& dos_path,
                        Setup* setup) {
  SetupRead result;
  // The setup belongs to the mailer, often under another account: it is
  // only ever read, so it is opened for reading alone.
  platform::Opened file = host.Open(dos_path, platform::Access::kReadOnly);
  if (!file.ok()) {
    result.error = file.error;
    return result;
  }
  std::vector<char> rec(format::ctl::kRecordSize, 0);
  // A read that fails is no short file: the paths would be guesses.
  std::optional<std::size_t> got =
      host.Read(file.file, rec.data(), rec.size(), &result.error);
  host.Close(file.file, nullptr);
  if (!got) return result;
  result.opened = true;
  result.size = file.size;
  // A setup cut short holds zeros where its last fields should be: the
  // directories it names are guesses then, and nothing may be deleted by
  // them.
  setup->read = std::min<std::uint64_t>(*got, file.size) >= SetupBytesRead();

  result.mail_path = Field(rec, format::ctl::kMailPath);
  result.infile_path = Field(rec, format::ctl::kInFilePath);
  setup->NET_MAIL = Path(rec, format::ctl::kMailPath);
  setup->FILES_DIR = Path(rec, format::ctl::kInFilePath);
  for (std::size_t i = 0; i < format::ctl::kAkaCount; ++i) {
    setup->AKA[i] = AkaEntry(rec, format::ctl::Aka(i));
  }
  setup->own = setup->AKA[0];
  setup->NAME =
      platform::ASC2STR(&rec[format::ctl::kUser1Name],
                        format::ctl::kUserNameSize, format::ctl::kNameChars);
  setup->SYSTEMPATH = Field(rec, format::ctl::kSystemPath);
  return result;
}

}  // namespace kivra::common
