// Which of the run's directories are one and the same: a name that is
// harmless in a directory of its own may not be in the netmail directory.
#ifndef KIVRA_EXTRACT_PLACES_H_
#define KIVRA_EXTRACT_PLACES_H_

#include <optional>
#include <string_view>

#include "common/setup.h"
#include "platform/host.h"

namespace kivra::extract {

struct Places {
  /// Part files go into the netmail directory (a run without a setup, or
  /// started there): no part name may make a message of it.
  bool work_is_netmail = false;
  /// Rebuilt files go into the netmail directory.
  bool inbound_is_netmail = false;
  /// Rebuilt files go into the directory of the part files, where a rebuilt
  /// file may begin with "table" like a part file.
  bool inbound_is_work = false;
};

/// Compares the directories by device and inode; one that does not exist
/// is the same as none.
Places LocatePlaces(platform::Host& host, const common::Setup& setup);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_PLACES_H_
