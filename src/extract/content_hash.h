// Telling two texts apart without keeping them: a 64-bit hash and the size.
#ifndef KIVRA_EXTRACT_CONTENT_HASH_H_
#define KIVRA_EXTRACT_CONTENT_HASH_H_

#include <cstdint>
#include <memory>
#include <string_view>

namespace kivra::extract {

/// What a text was, for comparing it with what it is later.
struct Digest {
  std::uint64_t hash = 0;
  std::uint64_t size = 0;
  bool operator==(const Digest& o) const {
    return hash == o.hash && size == o.size;
  }
  bool operator!=(const Digest& o) const { return !(*this == o); }
};

/// The digest of a text given in pieces, as if they were one.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Add(std::string_view bytes);
  Digest Value() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

/// The digest of one text.
Digest DigestOf(std::string_view bytes);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_CONTENT_HASH_H_
