// Part files: what makes a file one, and the rule that a new part file
// replaces only an earlier part file and goes only while it holds what was
// read from it.
#ifndef KIVRA_EXTRACT_PART_FILE_H_
#define KIVRA_EXTRACT_PART_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace kivra::extract {

/// True for a file that a new part file may replace: an empty one, or one
/// whose first five bytes are "table", as every part file begins, with or
/// without /C. A message, the setup or a sysop's own file is none.
bool IsPartFile(std::string_view first_bytes, std::uint64_t size);

/// How many first bytes of an existing file IsPartFile is shown.
constexpr std::size_t kFirstBytes = 64;

/// Why no part file could be made: kNotPartFile, a file of that name that
/// is no part file; kFailed, the host's refusal, with its reason.
enum class PartRefusal { kNone, kNotPartFile, kFailed };

/// Creates a part file, or replaces an existing regular file of the same
/// name (ignoring case) that IsPartFile accepts. Any other file is left
/// alone (kNotPartFile); a link or anything but a regular file counts as a
/// name under which nothing can be created. The host holds the file made
/// until it is closed.
platform::File CreatePart(platform::Host& host, const std::string& dos_path,
                          PartRefusal* why, platform::HostError* error);

/// Whether CreatePart would succeed, creating and changing nothing.
bool ProbePart(platform::Host& host, const std::string& dos_path,
               PartRefusal* why, platform::HostError* error);

/// Removes the part file of that name (found as CreatePart finds it) only
/// while it is a regular file of at most `largest` bytes whose bytes
/// `still_holds` accepts; false, leaving it as it is, otherwise. Nothing
/// is flushed.
bool RemovePart(platform::Host& host, const std::string& dos_path,
                std::uint64_t largest,
                const std::function<bool(std::string_view bytes)>& still_holds,
                platform::HostError* error);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_PART_FILE_H_
