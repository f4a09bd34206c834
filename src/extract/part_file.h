// What makes a file a part file, for the rule that a part file replaces
// only an earlier part file.
#ifndef KIVRA_EXTRACT_PART_FILE_H_
#define KIVRA_EXTRACT_PART_FILE_H_

#include <cstdint>
#include <string_view>

namespace kivra::extract {

/// True for a file that a new part file may replace: an empty one, or one
/// whose first five bytes are "table", as every part file begins, with or
/// without /C. A message, the setup or a sysop's own file is none.
bool IsPartFile(std::string_view first_bytes, std::uint64_t size);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_PART_FILE_H_
