#include "decode/text_file.h"

#include <algorithm>
#include <cstring>

namespace kivra::decode {

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kEOF = 26;

}  // namespace

TextFile::TextFile(platform::Host& host, char* buffer, std::size_t size)
    : host_(host), buffer_(buffer), size_(size) {}

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& dos_path) {
  Close();
  file_ = host_.Open(dos_path, platform::Access::kReadOnly).file;
  pos_ = len_ = 0;
  eof_ = false;
  failed_ = false;
  failure_.clear();
  return file_ != platform::kNoFile;
}

void TextFile::Close() {
  if (file_ != platform::kNoFile) host_.Close(file_);
  file_ = platform::kNoFile;
}

bool TextFile::Fill() {
  if (pos_ < len_) return true;
  if (eof_ || file_ == platform::kNoFile) return false;
  pos_ = 0;
  std::optional<std::size_t> got = host_.Read(file_, buffer_, size_);
  len_ = got.value_or(0);
  if (!got) {
    failed_ = true;
    failure_ = host_.Reason();
  }
  if (len_ == 0) eof_ = true;
  if (record_) record_->Add(std::string_view(buffer_, len_));
  return len_ > 0;
}

void TextFile::ReadRest() {
  while (file_ != platform::kNoFile && !eof_) {
    pos_ = len_;
    Fill();
  }
}

bool TextFile::AtEnd() {
  if (file_ == platform::kNoFile) return true;
  return !Fill() || buffer_[pos_] == kEOF;
}

bool TextFile::ReadLine(std::size_t max, std::string* line) {
  line->clear();
  if (file_ == platform::kNoFile) return false;
  while (Fill()) {
    const char* from = buffer_ + pos_;
    std::size_t avail = len_ - pos_;
    // The line runs to the first CR or byte 26 in the buffer.
    const void* cr = std::memchr(from, kCR, avail);
    std::size_t n =
        cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - from)
           : avail;
    if (const void* eof = std::memchr(from, kEOF, n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(eof) - from);
    }
    if (line->size() < max) {
      line->append(from, std::min(n, max - line->size()));
    }
    pos_ += n;
    if (n == avail) continue;          // the line goes on in the next block
    if (from[n] == kEOF) return true;  // left in place: it ends the text
    ++pos_;                            // the CR
    if (Fill() && buffer_[pos_] == kLF) ++pos_;
    return !failed_;
  }
  return !failed_;
}

}  // namespace kivra::decode
