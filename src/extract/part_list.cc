#include "extract/part_list.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "format/transfer_format.h"
#include "platform/strings.h"

namespace kivra::extract {

ListedName::ListedName(std::string_view name) {
  name = name.substr(0, format::kPartNameMax);
  bytes_[0] = static_cast<char>(name.size());
  std::memcpy(bytes_.data() + 1, name.data(), name.size());
}

std::vector<std::string> PartList::Names() const {
  return {NAMES.begin(), NAMES.end()};
}

void ADD_NAME(PartList& list, std::string_view name) {
  list.NAMES.push_back(ListedName(name));
}

void RemoveRepeats(PartList& list) {
  std::set<std::string> seen;
  list.NAMES.RemoveIf([&](const ListedName& n) {
    return !seen.insert(platform::STUPCASE(n.view())).second;
  });
}

}  // namespace kivra::extract
