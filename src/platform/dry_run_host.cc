#include "platform/dry_run_host.h"

#include <algorithm>
#include <cstring>

#include "platform/strings.h"

namespace kivra::platform {

namespace {

constexpr std::string_view kPartFileStart = "table";

}  // namespace

std::string DryRunHost::Key(const std::string& dos_path) {
  return STUPCASE(real_.HostPath(dos_path));
}

File DryRunHost::NewHandle(std::string key) {
  File f = next_++;
  handles_[f] = {std::move(key), 0};
  return f;
}

Opened DryRunHost::Open(const std::string& dos_path, Access access) {
  auto it = files_.find(Key(dos_path));
  if (it == files_.end()) return real_.Open(dos_path, access);
  Opened o;
  o.file = NewHandle(it->first);
  o.size = it->second.size();
  return o;
}

File DryRunHost::CreatePart(const std::string& dos_path, PartRefusal* why) {
  std::string key = Key(dos_path);
  *why = PartRefusal::kNone;
  if (!files_.count(key) && real_.Exists(dos_path)) {
    // The real file would be replaced only if it is an earlier part file.
    Opened old = real_.Open(dos_path, Access::kReadOnly);
    if (!old.ok()) {
      *why = PartRefusal::kFailed;
      return kNoFile;
    }
    char head[kPartFileStart.size()];
    std::size_t n = real_.Read(old.file, head, sizeof head);
    real_.Close(old.file);
    if (old.size != 0 && std::string_view(head, n) != kPartFileStart) {
      *why = PartRefusal::kNotPartFile;
      return kNoFile;
    }
  }
  files_[key].clear();
  return NewHandle(key);
}

std::optional<Pending> DryRunHost::CreateTemporary(const std::string&) {
  std::string key = "\n" + std::to_string(++temps_);  // no path looks so
  files_[key].clear();
  return Pending{NewHandle(key), key};
}

bool DryRunHost::Publish(const Pending& pending, const std::string& dos_path) {
  if (Exists(dos_path)) return false;
  auto it = files_.find(pending.temp);
  if (it == files_.end()) return false;
  files_[Key(dos_path)] = std::move(it->second);
  files_.erase(pending.temp);
  return true;
}

bool DryRunHost::Discard(const Pending& pending) {
  return files_.erase(pending.temp) > 0;
}

bool DryRunHost::Exists(const std::string& dos_path) {
  return files_.count(Key(dos_path)) > 0 || real_.Exists(dos_path);
}

std::size_t DryRunHost::Read(File file, char* data, std::size_t size) {
  if (!IsOurs(file)) return real_.Read(file, data, size);
  auto h = handles_.find(file);
  if (h == handles_.end()) return 0;
  const std::string& bytes = files_[h->second.key];
  std::size_t n =
      std::min(size, bytes.size() - std::min(bytes.size(), h->second.pos));
  std::memcpy(data, bytes.data() + h->second.pos, n);
  h->second.pos += n;
  return n;
}

bool DryRunHost::WriteFile(File file, const char* data, std::size_t size) {
  if (!IsOurs(file)) return real_.WriteFile(file, data, size);
  auto h = handles_.find(file);
  if (h == handles_.end()) return false;
  files_[h->second.key].append(data, size);
  return true;
}

bool DryRunHost::Sync(File file) { return IsOurs(file) || real_.Sync(file); }

bool DryRunHost::Close(File file) {
  if (!IsOurs(file)) return real_.Close(file);
  return handles_.erase(file) > 0;
}

}  // namespace kivra::platform
