// The console: standard output, written in sequence, and standard error.
#ifndef KIVRA_PLATFORM_CONSOLE_H_
#define KIVRA_PLATFORM_CONSOLE_H_

#include <functional>
#include <string>
#include <string_view>

namespace kivra::platform {

/// `text` with every byte below 32, the byte 127 and the bytes 128 to 159
/// shown as '?', so that a name from outside cannot send control sequences
/// (7-bit or 8-bit) to a terminal.
std::string SafeText(std::string_view text);

/// Buffers standard output unless it is a terminal, and remembers whether
/// the last line is unfinished and whether a write failed. With `out` or
/// `err` set, the text is appended there instead (tests). Hosts that work
/// for one run share one console, so that its text stays in sequence.
class Console {
 public:
  /// Each standard-error line starts with `program` and ": ". Breaks come
  /// from `break_source`, the break signals when it is empty.
  Console(std::string program, std::string* out, std::string* err,
          std::function<bool()> break_source = {});
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// When a break is pending, writes "^C" and a line end and throws Break,
  /// once: from then on the run's calls are carried out, so that it can
  /// finish what it has begun. Every call of the run that touches the
  /// console or a file asks first.
  void CheckBreak();

  /// Writes the program's own text as it stands.
  void Write(std::string_view text);
  /// Writes text that came from outside (file names, part and output
  /// names) as SafeText shows it.
  void WriteName(std::string_view text);
  /// Ends the last line when it is unfinished.
  void EndLine();
  /// Nothing more goes to standard output at all.
  void Silence() { silent_ = true; }
  /// While on, standard output takes nothing but the "^C" of a break: the
  /// run's own report is written later (--pending).
  void Hush(bool on) { hushed_ = on; }
  /// One line on standard error, after what standard output holds so far,
  /// also handed (without the program's name) to the copy, when there is
  /// one.
  void Diag(std::string_view text);
  void CopyDiag(std::function<void(std::string_view)> copy) {
    copy_ = std::move(copy);
  }
  /// Ends an unfinished line and writes out the buffer; false, with the
  /// reason, when some write of the run failed. Never throws.
  bool Finish(std::string* reason);

 private:
  void Put(std::string_view text);  // without looking for the break
  void Flush();

  std::string program_;
  std::string* out_;
  std::string* err_;
  std::function<void(std::string_view)> copy_;
  std::function<bool()> break_source_;
  bool breaking_ = false;
  bool to_terminal_ = false;
  bool line_open_ = false;
  bool silent_ = false;
  bool hushed_ = false;
  int error_ = 0;  // errno of the first failed write
  std::string buffer_;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_CONSOLE_H_
