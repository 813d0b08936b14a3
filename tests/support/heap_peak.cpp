#include "tests/support/heap_peak.h"

#include <atomic>
#include <cstddef>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KX_HEAP_HOOKS 1
// The sanitizers' allocator interface (g++ ships the runtime without its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const void* p);
}
#endif

namespace kx::test {

namespace {

#ifdef KX_HEAP_HOOKS

std::atomic<std::int64_t> g_in_use{0};
std::atomic<std::int64_t> g_peak{0};

void RaisePeak(std::int64_t now) {
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void OnMalloc(const volatile void*, std::size_t size) {
  RaisePeak(g_in_use.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
            static_cast<std::int64_t>(size));
}

// Runs before the block is released, so its size is still known.
void OnFree(const volatile void* ptr) {
  if (ptr == nullptr) return;
  const auto size = __sanitizer_get_allocated_size(const_cast<const void*>(ptr));
  g_in_use.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
}

std::int64_t StartCounting() {
  static const bool installed = [] {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return true;
  }();
  (void)installed;
  const std::int64_t now = g_in_use.load();
  g_peak.store(now);
  return now;
}

std::int64_t Peak() { return g_peak.load(); }

#else

// VmHWM or VmRSS of /proc/self/status, in bytes.
std::int64_t StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

std::int64_t StartCounting() {
  // Writing 5 resets the peak resident size to the current one.
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusBytes("VmRSS");
}

std::int64_t Peak() { return StatusBytes("VmHWM"); }

#endif

}  // namespace

HeapPeak::HeapPeak() : base_(StartCounting()) {}

std::int64_t HeapPeak::PeakAboveStart() const { return Peak() - base_; }

}  // namespace kx::test
