#include "core/storage/crypto/secure_random.h"

#include <openssl/rand.h>

#include <cstring>

#include "core/base/exceptions.h"

namespace kx {

std::uint32_t RandomBelow(std::uint32_t bound) {
  if (bound == 0) throw Exception("RandomBelow: empty range");
  // The largest multiple of bound that fits: values at or above it would favour small results.
  const std::uint64_t range = std::uint64_t{1} << 32;
  const std::uint64_t limit = range - range % bound;
  for (;;) {
    unsigned char bytes[4];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw Exception("Random generator failed.");
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    if (value < limit) return value % bound;
  }
}

}  // namespace kx
