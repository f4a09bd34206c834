// The names of a directory, for matching ignoring case: held as their
// bytes in blocks, with an index of 4 bytes a name.
#ifndef KIVRA_PLATFORM_NAME_SET_H_
#define KIVRA_PLATFORM_NAME_SET_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::platform {

/// <0, 0, >0 as `a` is less than, equal to or greater than `b`, ignoring
/// case (ASCII letters).
int CompareFolded(std::string_view a, std::string_view b);

/// A set of names ordered by their upper-case form, then in byte order:
/// the names equal ignoring case stand together, the least first. A name
/// takes its bytes and 5 more, where a tree node of a std::string took 80.
/// An insert goes into a short sorted list of the latest names, which is
/// merged into the rest at 2048 names, so adding n names costs
/// O(n log n) and a little copying, in any order; a removed name is only
/// marked, and comes back to life if it is added again.
class NameSet {
 public:
  /// Adds `name` while the set is being filled; Sorted() must follow
  /// before any other call.
  void AddUnsorted(std::string_view name);
  void Sorted();
  /// Adds `name`; nothing when it is there.
  void Insert(std::string_view name);
  /// Removes `name`; nothing when it is not there.
  void Erase(std::string_view name);
  bool Contains(std::string_view name) const;
  /// The least name equal to `name` ignoring case; empty when there is none.
  std::string FirstFolded(std::string_view name) const;

 private:
  static constexpr std::uint32_t kGone = 0x80000000u;
  std::string_view At(std::uint32_t entry) const;
  std::uint32_t Store(std::string_view name);
  bool Less(std::uint32_t a, std::uint32_t b) const;
  // The place of `name` in `index`, live or gone, or index.end().
  std::vector<std::uint32_t>::const_iterator Find(
      const std::vector<std::uint32_t>& index, std::string_view name) const;
  // The first live name of `index` equal to `name` ignoring case, or none.
  const std::uint32_t* Folded(const std::vector<std::uint32_t>& index,
                              std::string_view name) const;
  void Merge();

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;               // of the last block
  std::vector<std::uint32_t> names_;   // in order
  std::vector<std::uint32_t> latest_;  // in order, merged when long
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_NAME_SET_H_
