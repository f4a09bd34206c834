/*
 * Keeps the text for descriptors 1 and 2, or for the strings that replace them, in sequence.
 * Write, WriteName and EndLine look for a break and then use Put, which drops silenced text, notes
 * whether the line is still open and fills the buffer that Flush writes out. The first write error
 * stays in error_ until Finish reports it.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/break_flag.h"
#include "platform/posix_files.h"
#include "platform/strings.h"

namespace kivra::platform {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Writes all of `data` to `fd`; the errno of a failure, 0 when all went.
int WriteAllOf(int fd, std::string_view data) {
  return WriteAll(fd, data) ? 0 : errno;
}

}  // namespace

std::string SafeText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    if (IsMaskedByte(static_cast<unsigned char>(c))) c = '?';
  }
  return safe;
}

Console::Console(std::string program, std::string* out, std::string* err,
                 std::function<bool()> break_source)
    : program_(std::move(program)),
      out_(out),
      err_(err),
      break_source_(std::move(break_source)) {
  to_terminal_ = out_ == nullptr && ::isatty(1) == 1;
}

Console::~Console() {
  std::string ignored;
  Finish(&ignored);
}

void Console::CheckBreak() {
  if (breaking_) return;
  bool pending = break_source_ ? break_source_() : BreakSignalled();
  if (!pending) return;
  breaking_ = true;
  // A hush must not swallow the "^C"; silent_ stays in force and does drop it.
  hushed_ = false;
  Put("^C\n");
  throw Break{};
}

void Console::Write(std::string_view text) {
  CheckBreak();
  Put(text);
}

void Console::WriteName(std::string_view text) {
  CheckBreak();
  Put(SafeText(text));
}

void Console::Put(std::string_view text) {
  if (text.empty() || silent_ || hushed_) return;
  line_open_ = text.back() != '\n';
  if (out_) {
    out_->append(text);
    return;
  }
  buffer_.append(text);
  if (to_terminal_ || buffer_.size() >= kChunk) Flush();
}

void Console::EndLine() {
  CheckBreak();
  if (line_open_) Put("\n");
}

void Console::Flush() {
  if (buffer_.empty()) return;
  // A console that cannot be written does not stop the run; the first
  // failure is reported at its end.
  int e = error_ ? 0 : WriteAllOf(1, buffer_);
  if (e) error_ = e;
  // Cleared after a failure as well, and no further write is tried then, so a lost console does
  // not make the buffer grow for the rest of the run.
  buffer_.clear();
}

void Console::Diag(std::string_view text) {
  std::string line = program_ + ": ";
  line.append(text);
  // Masked before the line end is added, since SafeText would turn the '\n' into '?' too.
  line = SafeText(line);
  line += '\n';
  if (err_) {
    err_->append(line);
  } else {
    Flush();
    WriteAllOf(2, line);
  }
  if (copy_) copy_(text);
}

bool Console::Finish(std::string* reason) {
  if (line_open_) Put("\n");
  Flush();
  if (error_ == 0) return true;
  *reason = std::strerror(error_);
  return false;
}

}  // namespace kivra::platform
