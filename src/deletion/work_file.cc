#include "deletion/work_file.h"

#include <cerrno>

#include "platform/host_error.h"

namespace kivra::deletion {

namespace {

using platform::Dir;
using platform::File;
using platform::HostError;
using platform::Stat;

using platform::Fail;

// Reads the open work file `file` into `*w` as ReadWorkFile gives it;
// false, with the reason, when it cannot be looked at or read.
bool ReadOpen(platform::Host& host, File file, std::size_t limit, WorkFile* w,
              HostError* error) {
  HostError e;
  std::optional<Stat> st = host.Files().StatOf(file, &e);
  if (!st) return Fail(error, e);
  w->stat = *st;
  if (w->stat.kind != platform::Kind::kRegular || w->stat.size > limit) {
    return true;
  }
  w->bytes.resize(limit + 1);
  std::optional<std::size_t> n =
      host.Read(file, w->bytes.data(), w->bytes.size(), error);
  w->bytes.resize(n.value_or(0));
  return n.has_value();
}

}  // namespace

std::optional<WorkFile> ReadWorkFile(platform::Host& host,
                                     const std::string& name, std::size_t limit,
                                     HostError* error) {
  host.LookForBreak();
  WorkFile w;
  platform::FileSystem& fs = host.Files();
  HostError e;
  std::optional<File> file =
      fs.Open(Dir::Cwd(), host.WorkPath(name), {false, false}, &e);
  if (!file && e.code == ENOENT) return w;
  w.found = true;
  if (!file && e.code == ELOOP) return w;  // a link: not regular
  if (!file) {
    Fail(error, e);
    return std::nullopt;
  }
  bool ok = ReadOpen(host, *file, limit, &w, error);
  fs.Close(*file, nullptr);
  if (!ok) return std::nullopt;
  return w;
}

std::optional<Stat> StatWorkDir(platform::Host& host, HostError* error) {
  host.LookForBreak();
  HostError e;
  std::optional<Stat> st =
      host.Files().StatAt(Dir::Cwd(), host.WorkPath(""), true, &e);
  if (!st) Fail(error, e);
  return st;
}

bool WriteWorkFile(platform::Host& host, const std::string& name,
                   const std::string& bytes, HostError* error) {
  host.LookForBreak();
  std::string path = host.WorkPath(name);
  // A new file each time: nothing is written through a link, a hard link
  // or into a FIFO someone put under the name.
  // Private to this user whatever the umask: one that others could write
  // is not trusted by the next run.
  HostError e;
  if (!host.Files().Unlink(Dir::Cwd(), path, &e) && e.code != ENOENT)
    return Fail(error, e);
  std::optional<File> file = host.CreateEntry(path, 0600, &e);
  if (!file) return Fail(error, e);
  // One flush: for a file just created, the file systems that journal
  // their metadata put its directory entry on stable storage with it. The
  // first failure is the one reported: the close after a failed write
  // must not hide why the write failed.
  bool ok = host.WriteFile(*file, bytes.data(), bytes.size(), error) &&
            host.Sync(*file, error);
  HostError closing;
  if (!host.Close(*file, &closing) && ok) {
    ok = false;
    if (error) *error = closing;
  }
  return ok;
}

bool RemoveWorkFile(platform::Host& host, const std::string& name,
                    HostError* error) {
  host.LookForBreak();
  HostError e;
  return host.Files().Unlink(Dir::Cwd(), host.WorkPath(name), &e) ||
         Fail(error, e);
}

}  // namespace kivra::deletion
