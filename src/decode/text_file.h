// Reading a part file as lines of text through the run's read buffer.
#ifndef KIVRA_DECODE_TEXT_FILE_H_
#define KIVRA_DECODE_TEXT_FILE_H_

#include <cstddef>
#include <string>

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

  /// Opens a file for reading; false when it cannot be opened.
  bool Open(const std::string& dos_path);
  void Close();

  /// Reads the next line into `line`, keeping its first `max` characters and
  /// skipping the rest up to its line end. At the end of the text the line
  /// is empty. False when no file is open or a read failed.
  bool ReadLine(std::size_t max, std::string* line);

  /// True at the physical end or in front of a byte 26. Skips nothing.
  bool AtEnd();

  /// From the next Open on, every byte read from the file goes into `*into`
  /// as well; nullptr stops it.
  void Record(extract::Hasher* into) { record_ = into; }
  /// Reads the rest of the file to its physical end, so that a record holds
  /// all of it.
  void ReadRest();

  /// True once a read of the open file failed; the text ends there, and
  /// failure() tells why.
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  bool Fill();  // false when no more bytes can be had

  platform::Host& host_;
  char* buffer_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  std::string failure_;
  platform::File file_ = platform::kNoFile;
  extract::Hasher* record_ = nullptr;
};

}  // namespace kivra::decode

#endif  // KIVRA_DECODE_TEXT_FILE_H_
