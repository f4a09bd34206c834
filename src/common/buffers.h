// The two work buffers of a run.
#ifndef KIVRA_COMMON_BUFFERS_H_
#define KIVRA_COMMON_BUFFERS_H_

#include <cstdint>
#include <memory>

namespace kivra::common {

constexpr std::uint16_t kBufferSize = 45495;  // a multiple of 45 below 45520
constexpr std::uint16_t kMessageBufferSize = 32000;

struct Buffers {
  std::unique_ptr<char[]> BUF;  // part files are read through it
  std::uint16_t BSIZE = 0;
  std::unique_ptr<char[]> OBUF;  // holds one message text
  std::uint16_t OSIZE = 0;
};

}  // namespace kivra::common

#endif  // KIVRA_COMMON_BUFFERS_H_
