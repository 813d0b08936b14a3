#pragma once
// Overwriting plaintext and keys before their memory is released.
//
// Two kinds of wipe exist. SecureZero is OPENSSL_cleanse: the compiler cannot drop it, so it
// guards buffers on their way back to the heap. The wipe pattern is the system's own: a
// 4,096-byte block filled once per process with one random byte value, written over work
// streams and byte arrays by the Wipe* routines.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/base/key_types.h"
#include "core/base/large_buffers.h"

namespace kx {

class Stream;

void SecureZero(void* data, std::size_t size);

// The process's wipe pattern (4,096 bytes of one random value).
std::span<const Byte, 4096> WipePattern();

// Overwrites the bytes with the wipe pattern.
void WipeBytes(std::span<Byte> bytes);
// Overwrites the stream from position 0 to its size with the wipe pattern; the size stays.
void WipeStream(Stream& stream);
// Overwrites from position 0 in whole 4,096-byte blocks until the position reaches the size:
// always at least one block, so the stream grows to the next multiple of 4,096. Never raises.
// Only the legacy file reader uses it.
void WipeStreamBlocks(Stream& stream) noexcept;
// Overwrites every character with one random byte value (drawn once per process); the length stays.
void WipeString(std::string& text);

// Zeroes a buffer with SecureZero when the scope ends, also on failure.
class WipeOnExit {
public:
  explicit WipeOnExit(std::span<Byte> bytes) : bytes_(bytes) {}
  explicit WipeOnExit(std::vector<Byte>& bytes) : bytes_(bytes.data(), bytes.size()) {}
  ~WipeOnExit() { SecureZero(bytes_.data(), bytes_.size()); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
  std::span<Byte> bytes_;
};

// An allocator that zeroes memory before handing it back: for containers of secrets. Its
// buffers come from TakeBuffer, so that large ones are kept for reuse where a server wants it.
template <class T>
struct WipingAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    std::size_t bytes = n * sizeof(T);
    return reinterpret_cast<T*>(TakeBuffer(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    SecureZero(p, n * sizeof(T));
    GiveBuffer(reinterpret_cast<std::uint8_t*>(p), n * sizeof(T));
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

using SecureBytes = std::vector<Byte, WipingAllocator<Byte>>;

}  // namespace kx
