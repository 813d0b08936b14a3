#pragma once
// Large buffers: a pool that keeps them for the next request, and a mark on the thread that
// allocates them.
//
// Buffers of kLargeBufferBytes and more are mapped by the allocator on their own (the server
// sets its mmap threshold there), so that its arenas never hold what large requests used; but
// every fresh mapping faults on each page at first touch. A server therefore enables the pool:
// memory streams and packet parts of that size take a kept buffer of fitting capacity instead
// of a fresh one, and give it back (wiped) when done. Once a burst of large work is over the
// server drops the pool (server/core/base/memory_return.h), which returns the mappings to the system.
// It learns which requests were large from the mark instead of asking the allocator, which
// would cost every request a walk over its arenas. Without the pool enabled, buffers are
// allocated and freed as usual. Which buffers are kept: core/base/keep_large_buffers.h.

#include <cstddef>
#include <cstdint>

namespace kx {

inline constexpr std::size_t kLargeBufferBytes = std::size_t{1} << 20;

namespace detail {
inline thread_local bool t_large_buffer_used = false;
}  // namespace detail

inline void NoteBufferSize(std::size_t bytes) noexcept {
  if (bytes >= kLargeBufferBytes) detail::t_large_buffer_used = true;
}

// Whether this thread allocated a large buffer since the last call; clears the mark.
inline bool TakeLargeBufferMark() noexcept {
  const bool used = detail::t_large_buffer_used;
  detail::t_large_buffer_used = false;
  return used;
}

// Keeps given buffers, up to max_bytes in all, from now on.
void EnableLargeBufferPool(std::size_t max_bytes);
// A buffer (new[]) of at least capacity bytes, which becomes its real capacity: under a keeping
// scope a kept one of at most an eighth more when there is one, else a fresh one. Marks the
// thread for large sizes.
std::uint8_t* TakeBuffer(std::size_t& capacity);
// Takes back a buffer of TakeBuffer (or new[]) whose capacity is at least capacity: kept when it
// was taken under a keeping scope and the pool is on and has room, else freed. The caller has
// wiped what it held.
void GiveBuffer(std::uint8_t* buffer, std::size_t capacity) noexcept;
// Frees every kept buffer.
void DropLargeBuffers() noexcept;
// The bytes kept now.
std::size_t LargeBufferPoolBytes() noexcept;

}  // namespace kx
