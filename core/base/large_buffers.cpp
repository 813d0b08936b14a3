#include "core/base/large_buffers.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/keep_large_buffers.h"

namespace kx {

thread_local bool detail::t_keep_large_buffers = false;

namespace {

struct Pool {
  std::mutex mutex;
  std::size_t max_bytes = 0;
  std::size_t bytes = 0;
  // By capacity, smallest first.
  std::vector<std::pair<std::size_t, std::uint8_t*>> kept;
  // Large buffers taken under a keeping scope and not given back yet: only these are kept.
  std::unordered_set<const std::uint8_t*> lent;
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // never destroyed: buffers may be given back during exit
  return *pool;
}

}  // namespace

void EnableLargeBufferPool(std::size_t max_bytes) {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  pool.max_bytes = max_bytes;
}

std::uint8_t* TakeBuffer(std::size_t& capacity) {
  NoteBufferSize(capacity);
  if (capacity < kLargeBufferBytes) return std::make_unique_for_overwrite<std::uint8_t[]>(capacity).release();
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  if (!detail::t_keep_large_buffers) {
    auto fresh = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    // The address may be that of a lent buffer someone freed without giving it back.
    pool.lent.erase(fresh.get());
    return fresh.release();
  }
  auto it = std::lower_bound(pool.kept.begin(), pool.kept.end(), capacity,
                             [](const auto& entry, std::size_t size) { return entry.first < size; });
  if (it != pool.kept.end() && it->first <= capacity + capacity / 8) {
    std::uint8_t* buffer = it->second;
    pool.lent.insert(buffer);  // may fail, while the buffer is still kept
    capacity = it->first;
    pool.bytes -= it->first;
    pool.kept.erase(it);
    return buffer;
  }
  auto fresh = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  pool.lent.insert(fresh.get());
  return fresh.release();
}

void GiveBuffer(std::uint8_t* buffer, std::size_t capacity) noexcept {
  if (buffer == nullptr) return;
  if (capacity >= kLargeBufferBytes) {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    if (pool.lent.erase(buffer) != 0 && pool.bytes + capacity <= pool.max_bytes) {
      try {
        auto it = std::lower_bound(pool.kept.begin(), pool.kept.end(), capacity,
                                   [](const auto& entry, std::size_t size) { return entry.first < size; });
        pool.kept.insert(it, {capacity, buffer});
        pool.bytes += capacity;
        return;
      } catch (...) {
        // No room for the entry: the buffer is freed below.
      }
    }
  }
  delete[] buffer;
}

void DropLargeBuffers() noexcept {
  Pool& pool = ThePool();
  std::vector<std::pair<std::size_t, std::uint8_t*>> kept;
  {
    std::lock_guard lock(pool.mutex);
    kept.swap(pool.kept);
    pool.bytes = 0;
  }
  for (const auto& entry : kept) delete[] entry.second;
}

std::size_t LargeBufferPoolBytes() noexcept {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  return pool.bytes;
}

}  // namespace kx
