#include "core/base/wipe.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/base/stream.h"

namespace kx {

namespace {

Byte RandomByte() {
  Byte value = 0;
  if (RAND_bytes(&value, 1) != 1) value = 0xA5;  // any value serves to overwrite memory
  return value;
}

const std::array<Byte, 4096>& Pattern() {
  static const std::array<Byte, 4096> pattern = [] {
    std::array<Byte, 4096> p;
    p.fill(RandomByte());
    return p;
  }();
  return pattern;
}

}  // namespace

void SecureZero(void* data, std::size_t size) {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

std::span<const Byte, 4096> WipePattern() { return Pattern(); }

void WipeBytes(std::span<Byte> bytes) {
  const auto& pattern = Pattern();
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(pattern.size(), bytes.size() - done);
    std::memcpy(bytes.data() + done, pattern.data(), n);
    done += n;
  }
}

bool EqualInConstantTime(const void* a, const void* b, std::size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

void WipeStream(Stream& stream) {
  const auto size = stream.Size();
  if (size == 0) return;
  const auto& pattern = Pattern();
  stream.SetPosition(0);
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(pattern.size(), size - done));
    stream.WriteBuffer(pattern.data(), n);
    done += n;
  }
}

void WipeStreamBlocks(Stream& stream) noexcept {
  try {
    const auto& pattern = Pattern();
    stream.SetPosition(0);
    do {
      stream.WriteBuffer(pattern.data(), pattern.size());
    } while (stream.Position() < stream.Size());
  } catch (...) {
    // A wipe that cannot finish must not turn a successful read into a failure.
  }
}

void WipeString(std::string& text) {
  if (text.empty()) return;
  // The pattern's byte, drawn once: a draw per call would cost a generator call (and its fork
  // check) for every short secret, several of them per log-in.
  std::memset(text.data(), Pattern()[0], text.size());
}

}  // namespace kx
