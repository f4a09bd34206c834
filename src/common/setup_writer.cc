#include "common/setup_writer.h"

#include <algorithm>
#include <cstdint>

#include "common/ctl.h"
#include "platform/strings.h"

namespace kivra::run {

using platform::PutField;
using platform::PutU16LE;

std::string MakeSetupRecord(const SetupValues& values) {
  std::string rec(ctl::kRecordSize, '\0');
  PutField(rec, ctl::kSystemPath, ctl::kPathSize, values.system_path);
  PutField(rec, ctl::kMailPath, ctl::kPathSize, values.mail_path);
  PutField(rec, ctl::kInFilePath, ctl::kPathSize, values.infile_path);
  for (std::size_t i = 0; i < values.aka.size() && i < ctl::kAkaCount; ++i) {
    const OwnAddress& a = values.aka[i];
    std::size_t at = ctl::Aka(i);
    PutU16LE(rec, at, a.ZONE);
    PutU16LE(rec, at + 2, a.NET);
    PutU16LE(rec, at + 4, a.NODE);
    PutU16LE(rec, at + 6, a.POINT);
  }
  PutField(rec, ctl::kUser1Name, ctl::kUserNameSize, values.name);
  return rec;
}

}  // namespace kivra::run
