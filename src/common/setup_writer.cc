/*
 * Builds in memory the record that the setup reader decodes, with the same ctl offsets and byte
 * order; writing it to disk is left to the caller.
 */
#include "common/setup_writer.h"

#include <algorithm>
#include <cstdint>

#include "common/ctl.h"

namespace kivra::run {

namespace {

// The last byte of the field stays the zero it was made with, as the NUL: a size of 10 takes 9
// characters. `size` must be at least 1, or size - 1 wraps.
void PutText(std::string& rec, std::size_t at, std::size_t size,
             const std::string& text) {
  text.copy(&rec[at], std::min(text.size(), size - 1));
}

void Put16(std::string& rec, std::size_t at, std::uint16_t v) {
  rec[at] = static_cast<char>(v & 0xFF);
  rec[at + 1] = static_cast<char>(v >> 8);
}

}  // namespace

std::string MakeSetupRecord(const SetupValues& values) {
  std::string rec(ctl::kRecordSize, '\0');
  PutText(rec, ctl::kSystemPath, ctl::kPathSize, values.system_path);
  PutText(rec, ctl::kMailPath, ctl::kPathSize, values.mail_path);
  PutText(rec, ctl::kInFilePath, ctl::kPathSize, values.infile_path);
  // Entries past kAkaCount are dropped, and missing ones stay zero.
  for (std::size_t i = 0; i < values.aka.size() && i < ctl::kAkaCount; ++i) {
    const OwnAddress& a = values.aka[i];
    std::size_t at = ctl::Aka(i);
    Put16(rec, at, a.ZONE);
    Put16(rec, at + 2, a.NET);
    Put16(rec, at + 4, a.NODE);
    Put16(rec, at + 6, a.POINT);
  }
  PutText(rec, ctl::kUser1Name, ctl::kUserNameSize, values.name);
  return rec;
}

}  // namespace kivra::run
