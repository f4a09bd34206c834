// Makes the mailer's setup record for a station that has no Front Door.
#ifndef KIVRA_COMMON_SETUP_WRITER_H_
#define KIVRA_COMMON_SETUP_WRITER_H_

#include <string>
#include <vector>

#include "common/setup.h"

namespace kivra::common {

/// What a station's setup says: the fields the programs read.
struct SetupValues {
  std::string system_path;           // SYSTEMPATH, for drive inference
  std::string mail_path;             // MAILPATH, the netmail directory
  std::string infile_path;           // INFILEPATH, the inbound files directory
  std::vector<format::Address> aka;  // AKA entries from 0, at most 11
  std::string name;                  // USER[1].NAME, the operator
};

/// The whole record: every field of `values` at its offset, every other
/// byte zero. Text longer than its field can hold with its NUL is cut, so
/// callers check the lengths the reader takes first.
std::string MakeSetupRecord(const SetupValues& values);

}  // namespace kivra::common

#endif  // KIVRA_COMMON_SETUP_WRITER_H_
