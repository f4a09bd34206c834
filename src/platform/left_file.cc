#include "platform/left_file.h"

namespace kivra::platform {

namespace {

// The permission bits that let others than the owner write a file.
constexpr unsigned kGroupOrOthersMayWrite = 0022;

}  // namespace

std::string Distrust(const Stat& st) {
  if (st.kind != Kind::kRegular) return "not a regular file";
  if (st.links != 1) return "it has more than one link";
  if (!st.owned) return "not owned by this user";
  if ((st.mode & kGroupOrOthersMayWrite) != 0) {
    return "writable by group or others";
  }
  return {};
}

}  // namespace kivra::platform
