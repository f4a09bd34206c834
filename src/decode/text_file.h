// Reading a part file as lines of text through the run's read buffer.
#ifndef KIVRA_DECODE_TEXT_FILE_H_
#define KIVRA_DECODE_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extract/content_hash.h"
#include "platform/host.h"

namespace kivra::decode {

/// A line ends at CR; one LF right after the CR belongs to the line end, an
/// LF anywhere else is an ordinary character. The byte 26 ends the readable
/// text as the physical end does. Nothing is translated or trimmed.
class TextFile {
 public:
  TextFile(platform::Host& host, char* buffer, std::size_t size);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  /// Opens a file for reading; false when it cannot be opened. The file is
  /// read as long as it was when it opened.
  bool Open(const std::string& dos_path);
  void Close();

  /// Reads the next line into `line`, keeping its first `max` characters and
  /// skipping the rest up to its line end. At the end of the text the line
  /// is empty. False when no file is open or a read failed.
  bool ReadLine(std::size_t max, std::string* line);
  /// The next line as ReadLine gives it, without a copy where it can be:
  /// the view points into the read buffer, or into the reader's own string
  /// for a line that runs across a refill. It is valid until the next read.
  /// Empty at the end of the text and when no file is open.
  std::string_view NextLine(std::size_t max);

  /// True at the physical end or in front of a byte 26. Skips nothing.
  bool AtEnd();

  /// From the next Open on, every byte read from the file goes into `*into`
  /// as well; nullptr stops it.
  void Record(extract::Hasher* into) { record_ = into; }
  /// Reads the rest of the file to its physical end, so that a record holds
  /// all of it.
  void ReadRest();

  /// True once the file did not open or a read of it failed; the text ends
  /// there, and failure() tells why.
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  bool Fill();  // false when no more bytes can be had
  // A line that runs across a refill, or whose line end does.
  std::string_view SlowLine(std::size_t max);

  platform::Host& host_;
  char* buffer_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  std::string failure_;
  std::uint64_t left_ = 0;  // bytes of the file not read yet
  std::string across_;      // the line that ran across a refill
  platform::File file_ = platform::kNoFile;
  extract::Hasher* record_ = nullptr;
};

}  // namespace kivra::decode

#endif  // KIVRA_DECODE_TEXT_FILE_H_
