#include "extract/part_list.h"

#include <algorithm>
#include <set>

#include "extract/transfer_format.h"
#include "platform/strings.h"

namespace kivra::extract {

bool ADD_NAME(PartList& list, std::string_view name) {
  if (list.NAMES.size() >= kMaxNames) return false;
  std::string cut(name.substr(0, kPartNameMax));
  auto at = std::lower_bound(list.NAMES.begin(), list.NAMES.end(), cut);
  list.NAMES.insert(at, std::move(cut));
  return true;
}

void RemoveRepeats(PartList& list) {
  std::set<std::string> seen;
  list.NAMES.erase(
      std::remove_if(list.NAMES.begin(), list.NAMES.end(),
                     [&](const std::string& n) {
                       return !seen.insert(platform::STUPCASE(n)).second;
                     }),
      list.NAMES.end());
}

}  // namespace kivra::extract
