#include "decode/output_file.h"

#include "format/kivra_part_line.h"

namespace kivra::decode {

namespace {

// Added flushes from 65536 bytes on, so at most 65535 are held when Room is called, and the extra
// kRoomMax bytes of the buffer always cover one more piece.
constexpr std::size_t kFlushAt = 1 << 16;

}  // namespace

// Returns false so that callers can chain it after a failed call with ||.
bool OutputFile::Fail() {
  failed_ = true;
  failure_ = error_.text;
  return false;
}

void OutputFile::Begin() {
  failed_ = false;
  failure_.clear();
  // Made once; only the bytes filled since the last write are written.
  if (!buffer_) buffer_.reset(new unsigned char[kFlushAt + kRoomMax]);
  used_ = 0;
  appended_ = 0;
  crc_from_ = 0;
  crc_ = 0;
}

bool OutputFile::Create(const std::string& name) {
  Begin();
  name_ = name;
  placed_ = false;
  pending_ = host_.CreateTemporary(name, &error_);
  return pending_.has_value() || Fail();
}

void OutputFile::Place(platform::File file, std::uint64_t offset) {
  Begin();
  placed_ = true;
  place_ = offset;
  written_ = 0;
  pending_ = platform::Pending{file, {}};
}

unsigned char* OutputFile::Room() {
  return failed_ || !pending_ ? nullptr : buffer_.get() + used_;
}

bool OutputFile::Added(std::size_t size) {
  if (failed_ || !pending_) return false;
  appended_ += size;
  used_ += size;
  return used_ < kFlushAt || Flush();
}

void OutputFile::TakeInCrc() {
  if (crc_on_ && used_ > crc_from_) {
    crc_ = format::Crc32(
        crc_, std::string_view(
                  reinterpret_cast<const char*>(buffer_.get()) + crc_from_,
                  used_ - crc_from_));
  }
  crc_from_ = used_;
}

void OutputFile::StartCrc(bool on) {
  crc_on_ = on;
  crc_ = 0;
  crc_from_ = used_;
}

std::uint32_t OutputFile::TakeCrc() {
  TakeInCrc();
  std::uint32_t crc = crc_;
  crc_ = 0;
  return crc;
}

bool OutputFile::Flush() {
  if (failed_ || !pending_) return false;
  if (used_ == 0) return true;
  TakeInCrc();
  crc_from_ = 0;
  const char* bytes = reinterpret_cast<const char*>(buffer_.get());
  bool ok = placed_ ? host_.WriteFileAt(pending_->file, place_ + written_,
                                        bytes, used_, &error_)
                    : host_.WriteFile(pending_->file, bytes, used_, &error_);
  written_ += used_;
  used_ = 0;
  return ok || Fail();
}

bool OutputFile::CloseFile() {
  bool ok = host_.Close(pending_->file, &error_) || Fail();
  pending_->file = platform::kNoFile;
  return ok;
}

// The temporary is given its name while it is still open and locked: a
// temporary whose lock can be taken is stale, and another run removes it.
bool OutputFile::Complete(bool sync, bool keep) {
  if (!pending_) return false;
  bool ok = Flush();
  if (placed_) return Unplace() && ok;
  if (ok && sync) ok = host_.Sync(pending_->file, &error_) || Fail();
  // A file that could not be written whole keeps, where asked, what was
  // written of it, as any unfinished set's file does.
  bool published = (ok || keep) && host_.Publish(*pending_, name_, &error_);
  if (!published && ok) Fail();
  ok = CloseFile() && ok;
  // A close that fails is a failed write: a file that is not to be kept
  // as far as it was written loses its name again.
  if (published && !ok && !keep) {
    published = !host_.Withdraw(*pending_, name_, nullptr);
  }
  if (!published) host_.Discard(*pending_, nullptr);
  pending_.reset();
  return ok && published;
}

bool OutputFile::Unplace() {
  placed_ = false;
  pending_.reset();
  return true;
}

bool OutputFile::Abandon(bool keep) {
  if (!pending_) return true;
  // A volume's bytes are of no use alone: the whole is not published.
  if (placed_) return Unplace();
  if (!failed_) Flush();
  bool ok = true;
  if (keep) ok = host_.Publish(*pending_, name_, &error_) || Fail();
  if (pending_->file != platform::kNoFile) CloseFile();
  if (!keep || !ok) host_.Discard(*pending_, nullptr);
  pending_.reset();
  return ok;
}

}  // namespace kivra::decode
