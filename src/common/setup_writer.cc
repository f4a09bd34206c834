/*
 * Fills one zeroed record at the same offsets setup_reader.cc reads, so that ReadSetupFile finds
 * each value where it looks.
 */
#include "common/setup_writer.h"

#include <algorithm>
#include <cstdint>

#include "format/setup_record.h"
#include "platform/strings.h"

namespace kivra::common {

using platform::PutField;
using platform::PutU16LE;

std::string MakeSetupRecord(const SetupValues& values) {
  std::string rec(format::ctl::kRecordSize, '\0');
  PutField(rec, format::ctl::kSystemPath, format::ctl::kPathSize,
           values.system_path);
  PutField(rec, format::ctl::kMailPath, format::ctl::kPathSize,
           values.mail_path);
  PutField(rec, format::ctl::kInFilePath, format::ctl::kPathSize,
           values.infile_path);
  // Entries not given stay zero, and those from kAkaCount on are dropped; entry 0 becomes the
  // reader's `own`.
  for (std::size_t i = 0; i < values.aka.size() && i < format::ctl::kAkaCount;
       ++i) {
    const format::Address& a = values.aka[i];
    std::size_t at = format::ctl::Aka(i);
    // Low byte first, in the order AkaEntry reads them: zone 2 is stored as 02 00.
    PutU16LE(rec, at, a.ZONE);
    PutU16LE(rec, at + 2, a.NET);
    PutU16LE(rec, at + 4, a.NODE);
    PutU16LE(rec, at + 6, a.POINT);
  }
  PutField(rec, format::ctl::kUser1Name, format::ctl::kUserNameSize,
           values.name);
  return rec;
}

}  // namespace kivra::common
