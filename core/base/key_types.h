#pragma once
// Keys as values that wipe themselves.
//
// A TKey256 or TKey128 reads like the std::array it replaces (data, size, indexing, iteration,
// fill, ==) but overwrites its bytes with SecureZero when it is destroyed, so a key copied into
// a local, a temporary or a member never outlives its owner in memory, also on the paths where
// an exception leaves a scope. Copies copy the bytes; a move copies them too and zeroes the
// source, so that the key lives on in one place only (the moved-from key reads as all zeros).
// Value-initialisation (TKey256 key{}) and default construction give zeros.
//
// Keys of the same size compare with == in constant time (CRYPTO_memcmp); SameKey in
// key_derivation.h says the same for the call sites that compare secrets on purpose.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kx {

using Byte = std::uint8_t;

// OPENSSL_cleanse; declared again in wipe.h, where the other wiping routines live.
void SecureZero(void* data, std::size_t size);
// True when the n bytes are equal; the time taken does not depend on where they differ.
bool EqualInConstantTime(const void* a, const void* b, std::size_t n);

template <std::size_t N>
class TKeyBytes {
public:
  using value_type = Byte;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Byte&;
  using const_reference = const Byte&;
  using pointer = Byte*;
  using const_pointer = const Byte*;
  using iterator = Byte*;
  using const_iterator = const Byte*;

  static constexpr std::size_t kSize = N;

  TKeyBytes() noexcept = default;
  // Exactly N bytes: a fixed-size span, or a std::array of N (the deployment constants).
  explicit TKeyBytes(std::span<const Byte, N> bytes) noexcept { Assign(bytes); }
  TKeyBytes(const std::array<Byte, N>& bytes) noexcept { Assign(bytes); }  // NOLINT: same size, same bytes

  TKeyBytes(const TKeyBytes& other) noexcept { Assign(other.bytes_); }
  TKeyBytes(TKeyBytes&& other) noexcept {
    Assign(other.bytes_);
    other.Wipe();
  }
  TKeyBytes& operator=(const TKeyBytes& other) noexcept {
    if (this != &other) Assign(other.bytes_);
    return *this;
  }
  TKeyBytes& operator=(TKeyBytes&& other) noexcept {
    if (this != &other) {
      Assign(other.bytes_);
      other.Wipe();
    }
    return *this;
  }
  ~TKeyBytes() { Wipe(); }

  static constexpr std::size_t size() noexcept { return N; }
  Byte* data() noexcept { return bytes_.data(); }
  const Byte* data() const noexcept { return bytes_.data(); }
  Byte* begin() noexcept { return bytes_.data(); }
  Byte* end() noexcept { return bytes_.data() + N; }
  const Byte* begin() const noexcept { return bytes_.data(); }
  const Byte* end() const noexcept { return bytes_.data() + N; }
  Byte& operator[](std::size_t i) noexcept { return bytes_[i]; }
  const Byte& operator[](std::size_t i) const noexcept { return bytes_[i]; }
  void fill(Byte value) noexcept { bytes_.fill(value); }

  std::span<Byte, N> span() noexcept { return std::span<Byte, N>(bytes_); }
  std::span<const Byte, N> span() const noexcept { return std::span<const Byte, N>(bytes_); }

  // Overwrites the bytes with zeros now (the destructor does it anyway).
  void Wipe() noexcept { SecureZero(bytes_.data(), N); }

  friend bool operator==(const TKeyBytes& a, const TKeyBytes& b) noexcept {
    return EqualInConstantTime(a.bytes_.data(), b.bytes_.data(), N);
  }

private:
  void Assign(std::span<const Byte, N> bytes) noexcept { std::memcpy(bytes_.data(), bytes.data(), N); }

  std::array<Byte, N> bytes_{};
};

// A database key, a user key or a transport key.
using TKey256 = TKeyBytes<32>;
// An entry's second-password key and the string key.
using TKey128 = TKeyBytes<16>;

}  // namespace kx
