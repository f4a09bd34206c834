#include "extract/content_hash.h"

// XXH3 reads eight bytes at a step and is compiled in, so the program keeps
// linking statically and needs no library at run time.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <memory>

namespace kivra::extract {

// The state wants 64-byte alignment, but an aligned allocation takes its
// block apart around the aligned piece, and one such a set left holes that
// the heap could not close again (about 500 bytes of memory a transfer
// message over 100,000 one-part sets). It is placed in an ordinary block.
struct Hasher::State {
  unsigned char room[sizeof(XXH3_state_t) + alignof(XXH3_state_t)];
  XXH3_state_t* xxh() {
    void* at = room;
    std::size_t size = sizeof room;
    return static_cast<XXH3_state_t*>(
        std::align(alignof(XXH3_state_t), sizeof(XXH3_state_t), at, size));
  }
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
  XXH3_64bits_reset(state_->xxh());
}

Hasher::~Hasher() = default;

void Hasher::Add(std::string_view bytes) {
  XXH3_64bits_update(state_->xxh(), bytes.data(), bytes.size());
  size_ += bytes.size();
}

Digest Hasher::Value() const {
  return {XXH3_64bits_digest(state_->xxh()), size_};
}

Digest DigestOf(std::string_view bytes) {
  return {XXH3_64bits(bytes.data(), bytes.size()), bytes.size()};
}

}  // namespace kivra::extract
