#include "decode/text_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace kivra::decode {

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kEOF = 26;

// The characters in front of the first CR or byte 26.
std::size_t LineLength(const char* from, std::size_t avail) {
#if defined(__SSE2__)
  // Both bytes in one pass, sixteen at a time: most lines are short, and
  // two searches of the C library cost more in their start than the line.
  const __m128i cr = _mm_set1_epi8(kCR);
  const __m128i eof = _mm_set1_epi8(kEOF);
  std::size_t i = 0;
  for (; i + 16 <= avail; i += 16) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(c, eof)));
    if (hits) return i + static_cast<std::size_t>(__builtin_ctz(hits));
  }
  for (; i < avail; ++i) {
    if (from[i] == kCR || from[i] == kEOF) return i;
  }
  return avail;
#else
  const void* cr = std::memchr(from, kCR, avail);
  std::size_t n =
      cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - from)
         : avail;
  if (const void* eof = std::memchr(from, kEOF, n)) {
    n = static_cast<std::size_t>(static_cast<const char*>(eof) - from);
  }
  return n;
#endif
}

}  // namespace

TextFile::TextFile(platform::Host& host, char* buffer, std::size_t size)
    : host_(host), buffer_(buffer), size_(size) {}

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& dos_path) {
  Close();
  platform::Opened o = host_.Open(dos_path, platform::Access::kReadOnly);
  file_ = o.file;
  left_ = o.size;
  pos_ = len_ = 0;
  eof_ = false;
  failed_ = file_ == platform::kNoFile;
  failure_ = o.error.text;
  if (failed_ && failure_.empty()) failure_ = "not a regular file";
  return !failed_;
}

void TextFile::Close() {
  if (file_ != platform::kNoFile) host_.Close(file_, nullptr);
  file_ = platform::kNoFile;
}

bool TextFile::Fill() {
  if (pos_ < len_) return true;
  if (eof_ || file_ == platform::kNoFile) return false;
  // The size the open gave says where the file ends: a part file, which
  // fits the buffer, takes one read, and no read is spent on finding its
  // end.
  pos_ = 0;
  std::size_t want = left_ < size_ ? static_cast<std::size_t>(left_) : size_;
  platform::HostError error;
  std::optional<std::size_t> got =
      want ? host_.Read(file_, buffer_, want, &error)
           : std::optional<std::size_t>(0);
  if (!got) {
    failed_ = true;
    failure_ = error.text;
  }
  len_ = got.value_or(0);
  left_ -= len_;
  if (!got || len_ < want || left_ == 0) eof_ = true;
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
  if (file_ == platform::kNoFile) {
    line->clear();
    return false;
  }
  line->assign(NextLine(max));
  return !failed_;
}

std::string_view TextFile::NextLine(std::size_t max) {
  if (!Fill()) return {};
  const char* from = buffer_ + pos_;
  std::size_t avail = len_ - pos_;
  std::size_t n = LineLength(from, avail);
  // The line and its line end lie within the buffer: no refill can come
  // between, so the line is looked at where it lies.
  if (n + 1 < avail || (n < avail && from[n] == kEOF)) {
    pos_ += n;
    if (from[n] == kCR) {
      ++pos_;
      if (buffer_[pos_] == kLF) ++pos_;
    }
    return std::string_view(from, n < max ? n : max);
  }
  return SlowLine(max);
}

std::string_view TextFile::SlowLine(std::size_t max) {
  across_.clear();
  while (Fill()) {
    const char* from = buffer_ + pos_;
    std::size_t avail = len_ - pos_;
    std::size_t n = LineLength(from, avail);
    if (across_.size() < max) {
      across_.append(from, std::min(n, max - across_.size()));
    }
    pos_ += n;
    if (n == avail) continue;    // the line goes on in the next block
    if (from[n] == kEOF) break;  // left in place: it ends the text
    ++pos_;                      // the CR
    if (Fill() && buffer_[pos_] == kLF) ++pos_;
    break;
  }
  return across_;
}

}  // namespace kivra::decode
