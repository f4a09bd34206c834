#include "extract/part_list.h"

#include <algorithm>

#include "extract/transfer_format.h"

namespace kivra::extract {

bool ADD_NAME(PartList& list, std::string_view name) {
  if (list.NAMES.size() >= kMaxNames) return false;
  std::string cut(name.substr(0, kPartNameMax));
  auto at = std::lower_bound(list.NAMES.begin(), list.NAMES.end(), cut);
  list.NAMES.insert(at, std::move(cut));
  return true;
}

void REMOVE_REPEATS(PartList& list) {
  list.NAMES.erase(std::unique(list.NAMES.begin(), list.NAMES.end()),
                   list.NAMES.end());
}

}  // namespace kivra::extract
