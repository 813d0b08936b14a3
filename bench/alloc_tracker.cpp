#include "bench/alloc_tracker.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Counting costs a size look-up and two atomic updates per call: it runs only while a
// measurement is open, so that timed loops outside one see the plain allocator.
std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_in_use{0};
std::atomic<std::int64_t> g_peak{0};

void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (g_counting.load(std::memory_order_relaxed)) {
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t now = g_in_use.fetch_add(bytes) + bytes;
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  // A block made before the measurement and freed during it counts against it, as it should:
  // the measurement is of the bytes in use on top of those at its start.
  if (g_counting.load(std::memory_order_relaxed)) g_in_use.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace kx::bench {

void ResetPeak() {
  g_in_use = 0;
  g_peak = 0;
  g_counting = true;
}

std::size_t PeakSinceReset() {
  g_counting = false;
  return static_cast<std::size_t>(g_peak.load());
}

}  // namespace kx::bench
