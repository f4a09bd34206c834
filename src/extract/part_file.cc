#include "extract/part_file.h"

#include "format/transfer_format.h"

namespace kivra::extract {

bool IsPartFile(std::string_view first_bytes, std::uint64_t size) {
  return size == 0 ||
         first_bytes.substr(0, format::kTableWord.size()) == format::kTableWord;
}

}  // namespace kivra::extract
