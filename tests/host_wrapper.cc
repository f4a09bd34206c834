/*
 * Passes host calls through to a real host while letting a test refuse them, note them or raise a
 * break at a chosen moment. Forwarding methods ask Let, which puts the call's name and one
 * argument to Before; on a refusal the real host is normally left untouched and the caller gets
 * that method's own failure value. FaultyHost answers Before from a list of rules and keeps a log
 * of what it was asked. FaultyRig joins it to a real host with captured output, the two sharing
 * one break flag, and runs the whole program on top.
 */
#include "host_wrapper.h"

#include "run/run.h"
#include "test_support.h"

namespace kivra::testing {

using platform::File;

// The plain wrapper lets everything through; FaultyHost's own Before is what refuses.
bool HostWrapper::Before(const char*, const std::string&) { return true; }

// Writes to e only on a refusal, so an allowed call leaves it for the real host to fill. Callers
// with no error to report pass null.
bool HostWrapper::Let(const char* call, const std::string& arg,
                      platform::HostError* e) {
  if (Before(call, arg)) return true;
  if (e) *e = Refused();
  return false;
}

void HostWrapper::Write(std::string_view t) {
  // The verdict is dropped because this method has no way to report failure. Asking still matters:
  // the call is logged and counts towards a break.
  Let("Write", std::string(t), nullptr);
  real_.Write(t);
}
void HostWrapper::WriteName(std::string_view t) {
  Let("WriteName", std::string(t), nullptr);
  real_.WriteName(t);
}
void HostWrapper::EndLine() {
  Let("EndLine", "", nullptr);
  real_.EndLine();
}
// Goes straight to the real host, as do InferDrive and HostPath, so these three can neither be
// refused nor show up in the log.
std::optional<std::string> HostWrapper::GetEnv(const std::string& n) {
  return real_.GetEnv(n);
}
void HostWrapper::InferDrive(const std::string& fd, const std::string& sp) {
  real_.InferDrive(fd, sp);
}
std::string HostWrapper::HostPath(const std::string& p) {
  return real_.HostPath(p);
}
platform::Opened HostWrapper::Open(const std::string& p, platform::Access a) {
  platform::Opened o;
  // Let fills the error inside the result itself; the refusal kind has to be set beside it, as the
  // caller reads both.
  if (!Let("Open", p, &o.error)) {
    o.refusal = platform::Refusal::kFailed;
    return o;
  }
  return real_.Open(p, a);
}
platform::Opened HostWrapper::OpenFound(platform::Dir dir,
                                        const platform::FoundFile& f,
                                        platform::Access a) {
  platform::Opened o;
  if (!Let("OpenFound", f.name, &o.error)) {
    o.refusal = platform::Refusal::kFailed;
    return o;
  }
  return real_.OpenFound(dir, f, a);
}
platform::Head HostWrapper::ReadHead(platform::Dir dir,
                                     const platform::FoundFile& f, char* d,
                                     std::size_t n) {
  platform::Head h;
  if (!Let("ReadHead", f.name, &h.error)) {
    h.refusal = platform::Refusal::kFailed;
    return h;
  }
  return real_.ReadHead(dir, f, d, n);
}
File HostWrapper::CreatePart(const std::string& p,
                             const platform::MayReplace& may,
                             platform::PartRefusal* why,
                             platform::HostError* e) {
  // On a refusal both outputs are set: e by Let, if given, and why here, which must therefore not
  // be null. ProbePart works the same way.
  if (!Let("CreatePart", p, e)) {
    *why = platform::PartRefusal::kFailed;
    return platform::kNoFile;
  }
  return real_.CreatePart(p, may, why, e);
}
bool HostWrapper::ProbePart(const std::string& p,
                            const platform::MayReplace& may,
                            platform::PartRefusal* why,
                            platform::HostError* e) {
  if (!Let("ProbePart", p, e)) {
    *why = platform::PartRefusal::kFailed;
    return false;
  }
  return real_.ProbePart(p, may, why, e);
}
bool HostWrapper::RemovePart(const std::string& p,
                             const std::function<bool(std::string_view)>& holds,
                             platform::HostError* e) {
  // The && keeps the real host from running after a refusal, so the error Let stored is not
  // overwritten.
  return Let("RemovePart", p, e) && real_.RemovePart(p, holds, e);
}
std::optional<platform::Pending> HostWrapper::CreateTemporary(
    const std::string& p, platform::HostError* e) {
  if (!Let("CreateTemporary", p, e)) return std::nullopt;
  return real_.CreateTemporary(p, e);
}
bool HostWrapper::ProbeTemporary(const std::string& p, platform::HostError* e) {
  return Let("ProbeTemporary", p, e) && real_.ProbeTemporary(p, e);
}
bool HostWrapper::Publish(const platform::Pending& pending,
                          const std::string& p, platform::HostError* e) {
  return Let("Publish", p, e) && real_.Publish(pending, p, e);
}
bool HostWrapper::Discard(const platform::Pending& pending,
                          platform::HostError* e) {
  // Rules are matched against the temporary's name here, but against the final path in Publish.
  return Let("Discard", pending.temp, e) && real_.Discard(pending, e);
}
std::optional<std::vector<std::string>> HostWrapper::ListNames(
    const std::string& d, platform::HostError* e) {
  if (!Let("ListNames", d, e)) return std::nullopt;
  return real_.ListNames(d, e);
}
bool HostWrapper::RemoveUnheld(const std::string& d, const std::string& n,
                               platform::HostError* e) {
  // Only the name is put to the rules, so a match on the directory finds nothing.
  return Let("RemoveUnheld", n, e) && real_.RemoveUnheld(d, n, e);
}
bool HostWrapper::Exists(const std::string& p) {
  // A refusal looks just like a missing file, since no error can be passed back.
  return Let("Exists", p, nullptr) && real_.Exists(p);
}
std::optional<std::size_t> HostWrapper::Read(File f, char* d, std::size_t n,
                                             platform::HostError* e) {
  // Open files are known to the rules by their number as text. Matching is by substring, so "1"
  // also hits file 12.
  if (!Let("Read", std::to_string(f), e)) return std::nullopt;
  return real_.Read(f, d, n, e);
}
bool HostWrapper::WriteFile(File f, const char* d, std::size_t n,
                            platform::HostError* e) {
  return Let("WriteFile", std::to_string(f), e) && real_.WriteFile(f, d, n, e);
}
bool HostWrapper::Sync(File f, platform::HostError* e) {
  return Let("Sync", std::to_string(f), e) && real_.Sync(f, e);
}
bool HostWrapper::SyncDir(const std::string& d, platform::HostError* e) {
  return Let("SyncDir", d, e) && real_.SyncDir(d, e);
}
bool HostWrapper::Close(File f, platform::HostError* e) {
  // The file is closed in any case; a refusal is a close that reported an
  // error.
  bool let = Let("Close", std::to_string(f), e);
  // Kept apart from e so that, when the call was refused and the real close fails too, the
  // refusal's error is the one reported.
  platform::HostError real_error;
  bool ok = real_.Close(f, &real_error);
  if (!ok && let && e) *e = real_error;
  return let && ok;
}
std::optional<platform::Searched> HostWrapper::Search(const std::string& d,
                                                      std::string_view s,
                                                      platform::HostError* e) {
  if (!Let("Search", d, e)) return std::nullopt;
  return real_.Search(d, s, e);
}
bool HostWrapper::DeleteFound(platform::Dir dir, const platform::FoundFile& f,
                              const platform::FileId& id,
                              platform::HostError* e) {
  return Let("DeleteFound", f.name, e) && real_.DeleteFound(dir, f, id, e);
}
void HostWrapper::RestoreHidden(const std::string& d) {
  if (Let("RestoreHidden", d, nullptr)) real_.RestoreHidden(d);
}
std::optional<platform::FileId> HostWrapper::DirectoryId(const std::string& d) {
  if (!Let("DirectoryId", d, nullptr)) return std::nullopt;
  return real_.DirectoryId(d);
}
platform::LockState HostWrapper::Lock(const std::string& d, bool wait,
                                      platform::HostError* e) {
  // Refused before the real lock is tried, so even a waiting call returns at once.
  if (!Let("Lock", d, e)) return platform::LockState::kFailed;
  return real_.Lock(d, wait, e);
}
File HostWrapper::OpenLog(const std::string& p, platform::HostError* e) {
  if (!Let("OpenLog", p, e)) return platform::kNoFile;
  return real_.OpenLog(p, e);
}
std::optional<platform::WorkFile> HostWrapper::ReadWorkFile(
    const std::string& n, std::size_t limit, platform::HostError* e) {
  if (!Let("ReadWorkFile", n, e)) return std::nullopt;
  return real_.ReadWorkFile(n, limit, e);
}
std::optional<platform::FileStat> HostWrapper::StatWorkDir(
    platform::HostError* e) {
  if (!Let("StatWorkDir", "", e)) return std::nullopt;
  return real_.StatWorkDir(e);
}
bool HostWrapper::WriteWorkFile(const std::string& n, const std::string& b,
                                platform::HostError* e) {
  return Let("WriteWorkFile", n, e) && real_.WriteWorkFile(n, b, e);
}
bool HostWrapper::RemoveWorkFile(const std::string& n, platform::HostError* e) {
  return Let("RemoveWorkFile", n, e) && real_.RemoveWorkFile(n, e);
}

void FaultyHost::Fail(std::string call, int nth, std::string match,
                      bool from_then_on, std::string reason) {
  // The braces follow Rule's member order, in which match comes before nth, unlike the parameters.
  rules_.push_back({std::move(call), std::move(match), nth, from_then_on,
                    std::move(reason)});
}

void FaultyHost::BreakAt(long nth, std::string call) {
  // The count of calls seen so far is not reset. After a break at 3 has fired, asking for 5 fires
  // two matching calls later.
  break_at_ = nth;
  break_call_ = std::move(call);
}

bool FaultyHost::Before(const char* call, const std::string& arg) {
  // Logged before any rule is tried, so refused calls are listed too, in the form "Open 1.MSG".
  calls.push_back(std::string(call) + " " + arg);
  // The increment stands last so that only calls of the wanted name are counted, or all calls if
  // no name was given. The flag is raised before the call goes ahead, and the rules below may
  // still refuse it.
  if (break_at_ > 0 && (break_call_.empty() || break_call_ == call) &&
      ++seen_ == break_at_) {
    *pressed_ = true;
  }
  // By reference, because each rule's count must last between calls.
  for (Rule& r : rules_) {
    if (r.call != call) continue;
    if (!r.match.empty() && arg.find(r.match) == std::string::npos) continue;
    ++r.seen;
    // With nth 2, the first matching call passes, the second is refused and the third passes
    // again, unless from_then_on is set, which refuses the third and later ones as well. Returning
    // here means rules added later do not count this call.
    if (r.seen == r.nth || (r.from_then_on && r.seen > r.nth)) {
      reason_ = r.reason;
      return false;
    }
  }
  return true;
}

FaultyRig::FaultyRig(const std::string& cwd,
                     const std::map<std::string, std::string>& env) {
  platform::SystemHostOptions o = Captured(cwd, &out, &err, env);
  // Reads the flag anew each time it is asked, so a break raised in the middle of a run is
  // noticed. It holds this, so the rig must stay where it was built.
  o.break_source = [this] { return pressed; };
  real = std::make_unique<platform::SystemHost>(std::move(o));
  // Built after the real host, which it refers to and which must outlive it.
  host = std::make_unique<FaultyHost>(*real, &pressed);
}

// Puts the program name in front, so args holds only what follows it. The log, rule counts and
// break flag carry over from one Run to the next on the same rig.
int FaultyRig::Run(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"kivra"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run::Run(*host, argv);
}

}  // namespace kivra::testing
