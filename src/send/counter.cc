#include "send/counter.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/host_error.h"

namespace kivra::send {

namespace {

using platform::Dir;
using platform::File;
using platform::HostError;
using platform::SenderHost;

// The counter opened to be read, or to be taken from (made when missing).
constexpr platform::OpenHow kReading{false, false, false};
constexpr platform::OpenHow kUpdatingOrNew{true, false, true};

using platform::Fail;

// The number a counter file holds, modulo `wrap`: its leading digits;
// `start` when it holds none (a counter just made).
std::uint64_t CounterValue(std::string_view bytes, std::uint64_t wrap,
                           std::uint64_t start) {
  if (bytes.empty() || bytes[0] < '0' || bytes[0] > '9') return start % wrap;
  std::uint64_t n = 0;
  for (char c : bytes) {
    if (c < '0' || c > '9') break;
    n = (n * 10 + static_cast<std::uint64_t>(c - '0')) % wrap;
  }
  return n;
}

// What a counter of the number `n` holds: as many digits as the largest
// number has, so that every write covers the one before and the file
// needs no truncation.
std::string CounterText(std::uint64_t n, std::uint64_t wrap) {
  const int width = static_cast<int>(std::to_string(wrap - 1).size());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llu\n", width,
                static_cast<unsigned long long>(n % wrap));
  return buf;
}

// TakeNumbers with a `count` of 0.
std::optional<std::uint64_t> PeekCounter(SenderHost& host,
                                         const std::string& path,
                                         std::uint64_t wrap,
                                         std::uint64_t start,
                                         HostError* error) {
  platform::FileSystem& fs = host.Files();
  HostError e;
  std::optional<File> file = fs.Open(Dir::Cwd(), path, kReading, &e);
  if (!file && e.code == ENOENT) return start % wrap;
  if (!file) {
    Fail(error, e);
    return std::nullopt;
  }
  std::optional<std::string> bytes = host.ReadLocked(*file, true, error);
  fs.Close(*file, nullptr);
  if (!bytes) return std::nullopt;
  return CounterValue(*bytes, wrap, start);
}

// TakeNumbers on the counter open for writing.
std::optional<std::uint64_t> AdvanceInPlace(SenderHost& host, File file,
                                            std::uint64_t count,
                                            std::uint64_t wrap,
                                            std::uint64_t start,
                                            HostError* error) {
  platform::FileSystem& fs = host.Files();
  std::optional<std::uint64_t> first;
  if (std::optional<std::string> bytes = host.ReadLocked(file, false, error)) {
    first = CounterValue(*bytes, wrap, start);
    const std::string next = CounterText(*first + count, wrap);
    if (!fs.WriteAt(file, 0, next.data(), next.size(), error)) first.reset();
  }
  fs.Close(file, nullptr);
  return first;
}

// Puts a counter of `bytes` in place of the counter `name` of the host
// directory `dir_path` that this user may not write.
bool ReplaceCounter(SenderHost& host, const std::string& dir_path,
                    const std::string& name, const std::string& bytes,
                    HostError* error) {
  platform::FileSystem& fs = host.Files();
  std::optional<Dir> dir = fs.OpenDir(Dir::Cwd(), dir_path, error);
  if (!dir) return false;
  std::string temp;
  std::optional<File> file = host.CreateLocked(*dir, 0644, &temp, error);
  bool ok = file && fs.WriteAt(*file, 0, bytes.data(), bytes.size(), error) &&
            fs.Replace(*dir, temp, *dir, name, error);
  if (file) {
    if (!ok) fs.Unlink(*dir, temp, nullptr);
    fs.Close(*file, nullptr);
  }
  fs.CloseDir(*dir);
  return ok;
}

// TakeNumbers on a counter this user may not write.
std::optional<std::uint64_t> AdvanceForeign(
    SenderHost& host, const std::string& dir_path, const std::string& name,
    std::uint64_t count, std::uint64_t wrap, std::uint64_t start,
    HostError* error) {
  platform::FileSystem& fs = host.Files();
  HostError e;
  std::optional<File> file =
      fs.Open(Dir::Cwd(), platform::JoinPath(dir_path, name), kReading, &e);
  if (!file && e.code == EACCES) {  // not even readable: it starts anew
    if (!ReplaceCounter(host, dir_path, name, CounterText(start + count, wrap),
                        error)) {
      return std::nullopt;
    }
    return start % wrap;
  }
  if (!file) {
    // No counter at all: the directory is what may not be written.
    Fail(error, e.code == ENOENT ? platform::ErrorOf(EACCES) : e);
    return std::nullopt;
  }
  std::optional<std::uint64_t> first;
  if (std::optional<std::string> bytes = host.ReadLocked(*file, false, error)) {
    first = CounterValue(*bytes, wrap, start);
    if (!ReplaceCounter(host, dir_path, name, CounterText(*first + count, wrap),
                        error)) {
      first.reset();
    }
  }
  fs.Close(*file, nullptr);
  return first;
}

}  // namespace

std::optional<std::uint64_t> TakeNumbers(
    SenderHost& host, const std::string& dos_dir, const std::string& name,
    std::uint64_t count, std::uint64_t wrap, std::uint64_t start,
    HostError* error) {
  const std::string dir_path = host.HostPath(dos_dir);
  const std::string path = platform::JoinPath(dir_path, name);
  if (count == 0) return PeekCounter(host, path, wrap, start, error);
  HostError e;
  std::optional<File> file =
      host.Files().Open(Dir::Cwd(), path, kUpdatingOrNew, &e);
  if (file) return AdvanceInPlace(host, *file, count, wrap, start, error);
  // A counter that another account made (root, once) is replaced.
  if (e.code == EACCES) {
    return AdvanceForeign(host, dir_path, name, count, wrap, start, error);
  }
  Fail(error, e);
  return std::nullopt;
}

}  // namespace kivra::send
