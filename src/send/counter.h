// The counter kivra-send keeps in the netmail directory: the numbers it
// gives, taken under an exclusive lock and written back in place.
#ifndef KIVRA_SEND_COUNTER_H_
#define KIVRA_SEND_COUNTER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sender_host.h"

namespace kivra::send {

/// Takes `count` numbers, modulo `wrap`, from the counter file `name` in
/// `dos_dir`, under an exclusive lock, and returns the first. A missing
/// or unreadable counter starts at `start`; one this user may not write
/// (made by another account) is replaced. The counter is written in place
/// at a fixed width, never truncated (FAT through FUSE refuses that).
/// With `count` 0 it only reads the counter and creates nothing.
std::optional<std::uint64_t> TakeNumbers(
    platform::SenderHost& host, const std::string& dos_dir,
    const std::string& name, std::uint64_t count, std::uint64_t wrap,
    std::uint64_t start, platform::HostError* error);

}  // namespace kivra::send

#endif  // KIVRA_SEND_COUNTER_H_
