/*
 * A lazily started thread waits out a quiet period after the last large work, then trims once for
 * the whole burst.
 */
#include "server/core/net/memory_return.h"

#include <malloc.h>

#include "core/base/large_buffers.h"

namespace kx {

void ReturnFreeMemory() noexcept {
  DropLargeBuffers();
  malloc_trim(0);
}

MemoryReturn::~MemoryReturn() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MemoryReturn::LargeWorkEnded() {
  {
    std::lock_guard lock(mutex_);
    last_ = std::chrono::steady_clock::now();
    pending_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

std::uint64_t MemoryReturn::Returns() const {
  std::lock_guard lock(mutex_);
  return returns_;
}

void MemoryReturn::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!pending_) {
      wake_.wait(lock);
      continue;
    }
    // With a quiet period of 500 ms, work ending at 0 ms and again at 300 ms is trimmed at 800 ms,
    // not 500.
    const auto due = last_ + quiet_;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    // Cleared before unlocking, so that work ending during the trim sets it again and gets its
    // own.
    pending_ = false;
    lock.unlock();
    ReturnFreeMemory();
    lock.lock();
    ++returns_;
  }
}

}  // namespace kx
