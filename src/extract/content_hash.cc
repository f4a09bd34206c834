#include "extract/content_hash.h"

// XXH3 reads eight bytes at a step and is compiled in, so the program keeps
// linking statically and needs no library at run time.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kivra::extract {

struct Hasher::State {
  XXH3_state_t xxh;
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
  XXH3_64bits_reset(&state_->xxh);
}

Hasher::~Hasher() = default;

void Hasher::Add(std::string_view bytes) {
  XXH3_64bits_update(&state_->xxh, bytes.data(), bytes.size());
  size_ += bytes.size();
}

Digest Hasher::Value() const {
  return {XXH3_64bits_digest(&state_->xxh), size_};
}

Digest DigestOf(std::string_view bytes) {
  return {XXH3_64bits(bytes.data(), bytes.size()), bytes.size()};
}

}  // namespace kivra::extract
