#include "platform/setup_host.h"

#include <cerrno>

#include "platform/case_lookup.h"

namespace kivra::platform {

namespace {

HostOptions Named(HostOptions options) {
  options.program = "kivra-setup";
  // Its temporaries stand beside their targets, where it looks for them.
  options.names.temporaries.clear();
  return options;
}

// The directory part of a host path ("." for a bare name) and its last
// component.
void Split(const std::string& path, std::string* dir, std::string* name) {
  SplitLast(path, dir, name);
  if (dir->empty()) *dir = ".";
}

}  // namespace

SetupHost::SetupHost(HostOptions options)
    : Host(Named(std::move(options))), fs_(file_system()) {}

DirState SetupHost::Directory(const std::string& path) {
  std::optional<Stat> st = fs_.StatAt(Dir::Cwd(), path, true, nullptr);
  if (!st) return DirState::kMissing;
  if (st->kind != Kind::kDirectory) return DirState::kNotDirectory;
  // Creating and deleting entries takes write and search access; one this
  // user cannot even open is of no use to kivra either.
  std::optional<Dir> dir = fs_.OpenDir(Dir::Cwd(), path, nullptr);
  bool may = dir && fs_.MayCreateIn(*dir, nullptr);
  if (dir) fs_.CloseDir(*dir);
  return may ? DirState::kWritable : DirState::kReadOnly;
}

// Writes `bytes` to a new file `name` in `dir`, one of that name that a
// dead run left replaced, and puts it on stable storage; on failure the
// file is removed.
bool SetupHost::WriteNew(Dir dir, const std::string& name,
                         const std::string& bytes, HostError* error) {
  fs_.Unlink(dir, name, nullptr);
  std::optional<File> file = fs_.Create(dir, name, 0666, error);
  if (!file) return false;
  bool ok = fs_.Write(*file, bytes.data(), bytes.size(), error) &&
            fs_.Flush(*file, error);
  HostError closing;
  if (!fs_.Close(*file, &closing) && ok) {
    ok = false;
    if (error) *error = closing;
  }
  if (!ok) fs_.Unlink(dir, name, nullptr);
  return ok;
}

Installed SetupHost::Install(const std::string& path, const std::string& bytes,
                             bool replace, HostError* error) {
  std::string dir_path, name;
  Split(path, &dir_path, &name);
  std::optional<Dir> dir = fs_.OpenDir(Dir::Cwd(), dir_path, error);
  if (!dir) return Installed::kFailed;
  if (!replace && fs_.StatAt(*dir, name, false, nullptr)) {
    fs_.CloseDir(*dir);
    return Installed::kExists;
  }
  // A hidden name of this run beside the file, so that a reader never sees
  // half a setup, and a run that is killed leaves the old one whole.
  // One of this name can only be left by a dead run that had this pid.
  std::string temp =
      names().temporary + "setup-" + name + "-" + std::to_string(ProcessId());
  Installed done = Installed::kFailed;
  HostError e;
  if (!WriteNew(*dir, temp, bytes, &e)) {
    // said in `e`
  } else if (!(replace ? fs_.Replace(*dir, temp, *dir, name, &e)
                       : fs_.Rename(*dir, temp, *dir, name, &e))) {
    fs_.Unlink(*dir, temp, nullptr);
    if (e.code == EEXIST && !replace) done = Installed::kExists;
  } else {
    // The new entry on stable storage too; a failure here leaves the file
    // written all the same, so it is not reported.
    fs_.FlushDir(*dir, nullptr);
    done = Installed::kWritten;
  }
  fs_.CloseDir(*dir);
  if (done == Installed::kFailed && error) *error = e;
  return done;
}

}  // namespace kivra::platform
