#include "send/outbox.h"

#include <algorithm>
#include <vector>

#include "run/setup_reader.h"

namespace kivra::send {

namespace {

constexpr std::size_t kReadChunk = 1 << 16;

std::string Printable(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  return s;
}

// The number of a message name whose part before ".MSG" is all digits.
std::optional<std::uint64_t> MessageNumber(const std::string& name) {
  std::string_view stem(name.data(), name.size() - 4);  // Search: ".MSG"
  if (stem.empty() || stem.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

void Outbox::Say(std::string_view text) { host_.Write(text); }

void Outbox::SayName(std::string_view name) { host_.WriteName(name); }

void Outbox::Complain(std::string_view text) { host_.Diag(Printable(text)); }

void Outbox::Finish() { host_.Finish(); }

void Outbox::ReadSetup(run::Setup* setup) { run::READ_SETUP(host_, setup); }

Stamp Outbox::Now(std::int64_t* epoch) {
  platform::LocalTime t = host_.Now();
  *epoch = t.epoch;
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

bool Outbox::ReadInput(const std::string& path, std::uint64_t keep,
                       std::string* bytes, std::uint64_t* size,
                       std::string* reason) {
  // The path is the user's own, but the host reads DOS-form paths: there a
  // '\' separates directories, so such a path would name another file, and
  // a leading "X:" a drive, so such a path is read from here.
  if (path.find('\\') != std::string::npos) {
    *reason = "a path with '\\' in it cannot be read; rename the file";
    return false;
  }
  std::string dos = path;
  if (dos.size() >= 2 && dos[1] == ':') dos = "./" + dos;
  platform::File f = host_.OpenRead(dos);
  if (f == platform::kNoFile) {
    *reason = host_.Reason();
    return false;
  }
  bytes->clear();
  *size = 0;
  std::vector<char> chunk(kReadChunk);
  bool ok = true;
  // Beyond what is kept the bytes are only counted, up to a bound, so that
  // a device without end is refused as too large too.
  while (*size <= kCountedMax) {
    std::size_t n = host_.Read(f, chunk.data(), chunk.size());
    if (host_.ReadFailed()) {
      ok = false;
      *reason = host_.Reason();
      break;
    }
    if (n == 0) break;
    if (bytes->size() < keep) {
      bytes->append(chunk.data(),
                    std::min<std::uint64_t>(n, keep - bytes->size()));
    }
    *size += n;
  }
  host_.Close(f);
  return ok;
}

std::optional<std::uint64_t> Outbox::HighestNumber(const std::string& dir,
                                                   std::string* reason) {
  auto found = host_.Search(dir, ".MSG");
  if (!found) {
    *reason = host_.Reason();
    return std::nullopt;
  }
  std::uint64_t highest = 0;
  for (const platform::FoundFile& f : *found) {
    if (auto n = MessageNumber(f.name)) highest = std::max(highest, *n);
  }
  return highest;
}

Outbox::Put Outbox::PutMessage(const std::string& path, std::string_view bytes,
                               std::string* reason) {
  platform::File f = host_.CreateNew(path);
  if (f == platform::kNoFile) {
    if (host_.Taken()) return Put::kTaken;
    *reason = host_.Reason();
    return Put::kFailed;
  }
  bool ok;
  try {
    ok = host_.WriteFile(f, bytes.data(), bytes.size()) && host_.Sync(f);
  } catch (const platform::EarlyEnd&) {
    host_.Close(f);  // a break leaves no half-written message behind
    host_.Delete(path);
    throw;
  }
  if (!ok) *reason = host_.Reason();
  if (!host_.Close(f) && ok) {
    ok = false;
    *reason = host_.Reason();
  }
  if (!ok && !host_.Delete(path)) {
    *reason += "; the part written is left in " + host_.HostPath(path) + ": " +
               host_.Reason();
  }
  return ok ? Put::kWritten : Put::kFailed;
}

bool Outbox::Remove(const std::string& path, std::string* reason) {
  if (host_.Delete(path)) return true;
  *reason = host_.Reason();
  return false;
}

bool Outbox::SyncDir(const std::string& dir, std::string* reason) {
  if (host_.SyncDir(dir)) return true;
  *reason = host_.Reason();
  return false;
}

std::string Outbox::HostPath(const std::string& dos_path) {
  return host_.HostPath(dos_path);
}

}  // namespace kivra::send
