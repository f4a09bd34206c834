// What the mailer's setup tells the run.
#ifndef KIVRA_COMMON_SETUP_H_
#define KIVRA_COMMON_SETUP_H_

#include <array>
#include <cstdint>
#include <string>

#include "format/fido_address.h"

namespace kivra::common {

/// Empty and zero until the setup file has been read, and so when it can't be.
struct Setup {
  std::string NET_MAIL;   // netmail directory, ending in '\' unless empty
  std::string FILES_DIR;  // inbound files directory, likewise
  /// The system's primary address. The mailer's copies are named _ZONE,
  /// _NET, _NODE and _POINT; C++ reserves names of that form, so they lose
  /// the underscore here.
  format::Address own;
  /// The setup's AKA entries 0 to 10 (entry 0 is `own`): mail addressed to
  /// the net and node of any of them is for this system.
  std::array<format::Address, 11> AKA{};
  std::string NAME;        // the system operator's name, at most 35 characters
  std::string SYSTEMPATH;  // the mailer's own directory, for drive inference
  /// The setup file was opened and read, as far as its last field the run
  /// reads.
  bool read = false;
};

}  // namespace kivra::common

#endif  // KIVRA_COMMON_SETUP_H_
