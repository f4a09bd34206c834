/*
 * Answers file calls from a map of contents held in memory where the run made the file, and from
 * the real host otherwise. A create puts an empty entry in the map and returns a handle that
 * refers to it by key, so that writes, reads and later opens meet the same bytes. A temporary is
 * created, written and closed, then either published, which moves its bytes to the final key, or
 * discarded.
 */
#include "platform/dry_run_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/strings.h"

namespace kivra::platform {

std::string DryRunHost::Key(const std::string& dos_path) {
  return STUPCASE(real_.HostPath(dos_path));
}

File DryRunHost::NewHandle(std::string key) {
  // Numbers only go up from kFirstHandle: IsOurs tells the two hosts' files apart by that, and a
  // closed number is not given out again.
  File f = next_++;
  handles_[f] = {std::move(key), 0};
  return f;
}

Opened DryRunHost::Open(const std::string& dos_path, Access access) {
  auto it = files_.find(Key(dos_path));
  // Memory is asked first, so that a part made in this run hides a real file of the same key.
  if (it == files_.end()) return real_.Open(dos_path, access);
  Opened o;
  o.file = NewHandle(it->first);
  o.size = it->second.size();
  return o;
}

File DryRunHost::CreatePart(const std::string& dos_path,
                            const MayReplace& may_replace, PartRefusal* why,
                            HostError* error) {
  std::string key = Key(dos_path);
  // A file of this run's own is replaced; for any other, the real host
  // says what a real run would meet.
  if (!files_.count(key) && !real_.ProbePart(dos_path, may_replace, why, error))
    return kNoFile;
  *why = PartRefusal::kNone;
  files_[key].clear();
  return NewHandle(key);
}

bool DryRunHost::RemovePart(
    const std::string& dos_path,
    const std::function<bool(std::string_view)>& still_holds, HostError*) {
  // Every part file of a dry run is one of its own.
  auto it = files_.find(Key(dos_path));
  if (it == files_.end() || !still_holds(it->second)) return false;
  files_.erase(it);
  return true;
}

std::optional<Pending> DryRunHost::CreateTemporary(const std::string& dos_path,
                                                   HostError* error) {
  if (!real_.ProbeTemporary(dos_path, error)) return std::nullopt;
  std::string key = "\n" + std::to_string(++temps_);  // no path looks so
  files_[key].clear();
  // The map key itself serves as the temporary name; Publish and Discard look it up as it stands,
  // without Key.
  return Pending{NewHandle(key), key};
}

std::optional<std::vector<FoundFile>> DryRunHost::Search(
    const std::string& dos_dir, std::string_view suffix, HostError* error) {
  auto found = real_.Search(dos_dir, suffix, error);
  if (found) {
    found->erase(std::remove_if(found->begin(), found->end(),
                                [&](const FoundFile& f) {
                                  return deleted_.count(f.name) > 0;
                                }),
                 found->end());
  }
  return found;
}

bool DryRunHost::Publish(const Pending& pending, const std::string& dos_path,
                         HostError* error) {
  if (Exists(dos_path)) {
    if (error) *error = {EEXIST, std::strerror(EEXIST)};
    return false;
  }
  auto it = files_.find(pending.temp);
  if (it == files_.end()) return false;
  // Close comes before this: an open handle would keep the temporary key, and a write through it
  // would start a new entry there.
  files_[Key(dos_path)] = std::move(it->second);
  files_.erase(pending.temp);
  return true;
}

bool DryRunHost::Discard(const Pending& pending, HostError*) {
  return files_.erase(pending.temp) > 0;
}

bool DryRunHost::Exists(const std::string& dos_path) {
  return files_.count(Key(dos_path)) > 0 || real_.Exists(dos_path);
}

std::optional<std::size_t> DryRunHost::Read(File file, char* data,
                                            std::size_t size,
                                            HostError* error) {
  if (!IsOurs(file)) return real_.Read(file, data, size, error);
  auto h = handles_.find(file);
  if (h == handles_.end()) return std::nullopt;
  const std::string& bytes = files_[h->second.key];
  // The inner min keeps the subtraction from wrapping when CreatePart has emptied the file under
  // an open handle: 10 bytes at pos 4 leave 6, 0 bytes at pos 4 leave 0.
  std::size_t n =
      std::min(size, bytes.size() - std::min(bytes.size(), h->second.pos));
  std::memcpy(data, bytes.data() + h->second.pos, n);
  h->second.pos += n;
  return n;
}

bool DryRunHost::WriteFile(File file, const char* data, std::size_t size,
                           HostError* error) {
  if (!IsOurs(file)) return real_.WriteFile(file, data, size, error);
  auto h = handles_.find(file);
  if (h == handles_.end()) return false;
  // Writes go to the end whatever pos is; only Read uses and moves it.
  files_[h->second.key].append(data, size);
  return true;
}

bool DryRunHost::Sync(File file, HostError* error) {
  return IsOurs(file) || real_.Sync(file, error);
}

bool DryRunHost::Close(File file, HostError* error) {
  if (!IsOurs(file)) return real_.Close(file, error);
  // Only the handle goes; the bytes stay in files_ for later opens. A second close of the same
  // handle gives false.
  return handles_.erase(file) > 0;
}

}  // namespace kivra::platform
