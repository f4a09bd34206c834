#include "platform/sender_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace kivra::platform {

SenderHost::SenderHost(PosixHostOptions options)
    : PosixHost(options), diag_(options.diag) {}

void SenderHost::Diag(std::string_view text) {
  std::string line = "kivra-send: ";
  line.append(text);
  line += '\n';
  if (diag_) {
    diag_->append(line);
    return;
  }
  PosixHost::Finish();  // what the console holds goes out first
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

void SenderHost::Failed(int error) {
  // A failure the system gave no number for is still a failure.
  error_ = error != 0 ? error : EIO;
  taken_ = false;
}

File SenderHost::OpenRead(const std::string& dos_path) {
  errno = 0;
  File f = PosixHost::OpenRead(dos_path);
  if (f == kNoFile) Failed(errno == 0 ? EISDIR : errno);
  return f;
}

File SenderHost::CreateNew(const std::string& dos_path) {
  // The POSIX host refuses a name taken in another case without a number
  // for it; the caller wants to know that the name was taken.
  if (PosixHost::Exists(dos_path)) {
    Failed(EEXIST);
    taken_ = true;
    return kNoFile;
  }
  errno = 0;
  File f = PosixHost::CreateNew(dos_path);
  if (f == kNoFile) {
    int error = errno;
    Failed(error);
    taken_ = error == EEXIST;
  }
  return f;
}

std::size_t SenderHost::Read(File file, char* data, std::size_t size) {
  errno = 0;
  std::size_t n = PosixHost::Read(file, data, size);
  read_failed_ = n < size && errno != 0;
  if (read_failed_) Failed(errno);
  return n;
}

bool SenderHost::WriteFile(File file, const char* data, std::size_t size) {
  errno = 0;
  bool ok = PosixHost::WriteFile(file, data, size);
  // A write that wrote nothing and gave no number: the disk is full.
  if (!ok) Failed(errno == 0 ? ENOSPC : errno);
  return ok;
}

bool SenderHost::Sync(File file) {
  errno = 0;
  bool ok = PosixHost::Sync(file);
  if (!ok) Failed(errno);
  return ok;
}

bool SenderHost::Close(File file) {
  errno = 0;
  bool ok = PosixHost::Close(file);
  if (!ok) Failed(errno);
  return ok;
}

bool SenderHost::Delete(const std::string& dos_path) {
  errno = 0;
  bool ok = PosixHost::Delete(dos_path);
  if (!ok) Failed(errno);
  return ok;
}

std::optional<std::vector<FoundFile>> SenderHost::Search(
    const std::string& dos_dir, std::string_view suffix) {
  errno = 0;
  auto found = PosixHost::Search(dos_dir, suffix);
  // A path on an unmapped drive does not exist; the host gives no number.
  if (!found) Failed(errno == 0 ? ENOENT : errno);
  return found;
}

bool SenderHost::SyncDir(const std::string& dos_dir) {
  std::string path = HostPath(dos_dir.empty() ? std::string(".") : dos_dir);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Failed(errno);
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  if (!ok) Failed(errno);
  ::close(fd);
  return ok;
}

std::string SenderHost::Reason() { return std::strerror(error_); }

bool SenderHost::Taken() { return taken_; }

bool SenderHost::ReadFailed() { return read_failed_; }

LocalTime SenderHost::Now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.epoch = static_cast<std::int64_t>(now);
  return t;
}

}  // namespace kivra::platform
