#include "host_wrapper.h"

#include "run/run.h"
#include "test_support.h"

namespace kivra::testing {

using platform::File;

bool HostWrapper::Before(const char*, const std::string&) { return true; }

bool HostWrapper::Let(const char* call, const std::string& arg) {
  if (Before(call, arg)) return true;
  refused_last_ = true;
  return false;
}

bool HostWrapper::Forwarded(bool ok) {
  if (!ok) refused_last_ = false;  // the real host has the reason now
  return ok;
}

std::string HostWrapper::Reason() {
  return refused_last_ ? Refused() : real_.Reason();
}

void HostWrapper::Write(std::string_view t) {
  Let("Write", std::string(t));
  real_.Write(t);
}
void HostWrapper::WriteName(std::string_view t) {
  Let("WriteName", std::string(t));
  real_.WriteName(t);
}
void HostWrapper::EndLine() {
  Let("EndLine", "");
  real_.EndLine();
}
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
  if (!Let("Open", p)) {
    platform::Opened o;
    o.refusal = platform::Refusal::kFailed;
    return o;
  }
  platform::Opened o = real_.Open(p, a);
  Forwarded(o.ok());
  return o;
}
platform::Opened HostWrapper::OpenFound(const platform::FoundFile& f,
                                        platform::Access a) {
  if (!Let("OpenFound", f.name)) {
    platform::Opened o;
    o.refusal = platform::Refusal::kFailed;
    return o;
  }
  platform::Opened o = real_.OpenFound(f, a);
  Forwarded(o.ok());
  return o;
}
platform::Head HostWrapper::ReadHead(const platform::FoundFile& f, char* d,
                                     std::size_t n) {
  if (!Let("ReadHead", f.name)) {
    platform::Head h;
    h.refusal = platform::Refusal::kFailed;
    return h;
  }
  platform::Head h = real_.ReadHead(f, d, n);
  Forwarded(h.refusal == platform::Refusal::kNone && h.size);
  return h;
}
File HostWrapper::CreatePart(const std::string& p, platform::PartRefusal* why) {
  if (!Let("CreatePart", p)) {
    *why = platform::PartRefusal::kFailed;
    return platform::kNoFile;
  }
  File f = real_.CreatePart(p, why);
  Forwarded(f != platform::kNoFile);
  return f;
}
bool HostWrapper::ProbePart(const std::string& p, platform::PartRefusal* why) {
  if (!Let("ProbePart", p)) {
    *why = platform::PartRefusal::kFailed;
    return false;
  }
  return Forwarded(real_.ProbePart(p, why));
}
File HostWrapper::OpenLog(const std::string& p) {
  if (!Let("OpenLog", p)) return platform::kNoFile;
  File f = real_.OpenLog(p);
  Forwarded(f != platform::kNoFile);
  return f;
}
bool HostWrapper::RemovePart(
    const std::string& p, const std::function<bool(std::string_view)>& holds) {
  return Let("RemovePart", p) && Forwarded(real_.RemovePart(p, holds));
}
bool HostWrapper::ProbeTemporary(const std::string& p) {
  return Let("ProbeTemporary", p) && Forwarded(real_.ProbeTemporary(p));
}
std::optional<platform::Pending> HostWrapper::CreateTemporary(
    const std::string& p) {
  if (!Let("CreateTemporary", p)) return std::nullopt;
  auto t = real_.CreateTemporary(p);
  Forwarded(t.has_value());
  return t;
}
bool HostWrapper::Publish(const platform::Pending& pending,
                          const std::string& p) {
  return Let("Publish", p) && Forwarded(real_.Publish(pending, p));
}
bool HostWrapper::Discard(const platform::Pending& pending) {
  return Let("Discard", pending.temp) && Forwarded(real_.Discard(pending));
}
void HostWrapper::RemoveStaleTemporaries(const std::string& d) {
  if (Let("RemoveStaleTemporaries", d)) real_.RemoveStaleTemporaries(d);
}
bool HostWrapper::Exists(const std::string& p) {
  return Let("Exists", p) && Forwarded(real_.Exists(p));
}
std::optional<std::size_t> HostWrapper::Read(File f, char* d, std::size_t n) {
  if (!Let("Read", std::to_string(f))) return std::nullopt;
  auto got = real_.Read(f, d, n);
  Forwarded(got.has_value());
  return got;
}
bool HostWrapper::WriteFile(File f, const char* d, std::size_t n) {
  return Let("WriteFile", std::to_string(f)) &&
         Forwarded(real_.WriteFile(f, d, n));
}
bool HostWrapper::Sync(File f) {
  return Let("Sync", std::to_string(f)) && Forwarded(real_.Sync(f));
}
bool HostWrapper::SyncDir(const std::string& d) {
  return Let("SyncDir", d) && Forwarded(real_.SyncDir(d));
}
bool HostWrapper::Close(File f) {
  // The file is closed in any case; a refusal is a close that reported an
  // error.
  bool let = Let("Close", std::to_string(f));
  bool ok = Forwarded(real_.Close(f));
  return let && ok;
}
std::optional<std::vector<platform::FoundFile>> HostWrapper::Search(
    const std::string& d, std::string_view s) {
  if (!Let("Search", d)) return std::nullopt;
  auto found = real_.Search(d, s);
  Forwarded(found.has_value());
  return found;
}
bool HostWrapper::DeleteFound(const platform::FoundFile& f,
                              const platform::FileId& id) {
  return Let("DeleteFound", f.name) && Forwarded(real_.DeleteFound(f, id));
}
void HostWrapper::RestoreHidden(const std::string& d) {
  if (Let("RestoreHidden", d)) real_.RestoreHidden(d);
}
std::optional<platform::FileId> HostWrapper::DirectoryId(const std::string& d) {
  if (!Let("DirectoryId", d)) return std::nullopt;
  auto id = real_.DirectoryId(d);
  Forwarded(id.has_value());
  return id;
}
platform::LockState HostWrapper::Lock(const std::string& d, bool wait) {
  if (!Let("Lock", d)) return platform::LockState::kFailed;
  auto state = real_.Lock(d, wait);
  Forwarded(state != platform::LockState::kFailed);
  return state;
}
std::optional<platform::WorkFile> HostWrapper::ReadWorkFile(
    const std::string& n, std::size_t limit) {
  if (!Let("ReadWorkFile", n)) return std::nullopt;
  auto w = real_.ReadWorkFile(n, limit);
  Forwarded(w.has_value());
  return w;
}
std::optional<platform::FileStat> HostWrapper::StatWorkDir() {
  if (!Let("StatWorkDir", "")) return std::nullopt;
  auto st = real_.StatWorkDir();
  Forwarded(st.has_value());
  return st;
}
bool HostWrapper::WriteWorkFile(const std::string& n, const std::string& b) {
  return Let("WriteWorkFile", n) && Forwarded(real_.WriteWorkFile(n, b));
}
bool HostWrapper::RemoveWorkFile(const std::string& n) {
  return Let("RemoveWorkFile", n) && Forwarded(real_.RemoveWorkFile(n));
}

void FaultyHost::Fail(std::string call, int nth, std::string match,
                      bool from_then_on, std::string reason) {
  rules_.push_back({std::move(call), std::move(match), nth, from_then_on,
                    std::move(reason)});
}

void FaultyHost::BreakAt(long nth, std::string call) {
  break_at_ = nth;
  break_call_ = std::move(call);
}

bool FaultyHost::Before(const char* call, const std::string& arg) {
  calls.push_back(std::string(call) + " " + arg);
  if (break_at_ > 0 && (break_call_.empty() || break_call_ == call) &&
      ++seen_ == break_at_) {
    *pressed_ = true;
  }
  for (Rule& r : rules_) {
    if (r.call != call) continue;
    if (!r.match.empty() && arg.find(r.match) == std::string::npos) continue;
    ++r.seen;
    if (r.seen == r.nth || (r.from_then_on && r.seen > r.nth)) {
      reason_ = r.reason;
      return false;
    }
  }
  return true;
}

FaultyRig::FaultyRig(const std::string& cwd,
                     const std::map<std::string, std::string>& env) {
  platform::PosixHostOptions o = Captured(cwd, &out, &err, env);
  o.break_source = [this] { return pressed; };
  real = std::make_unique<platform::PosixHost>(std::move(o));
  host = std::make_unique<FaultyHost>(*real, &pressed);
}

int FaultyRig::Run(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"kivra"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run::Run(*host, argv);
}

}  // namespace kivra::testing
