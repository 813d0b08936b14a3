#include "core/model/timed_monitor.h"

namespace kx {

namespace {

// About a microsecond of waiting: holders keep a monitor for a few lookups, so a thread that finds
// it busy usually gets it without falling asleep, and the holder is spared waking it.
constexpr int kSpinsBeforeSleep = 64;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool TimedMonitor::TryEnter(std::chrono::milliseconds timeout) {
  const auto self = std::this_thread::get_id();
  const auto busy = [this] { return owner_.load(std::memory_order_relaxed) != std::thread::id(); };
  if (owner_.load(std::memory_order_relaxed) != self) {
    for (int spin = 0; spin < kSpinsBeforeSleep && busy(); ++spin) CpuRelax();
  }
  std::unique_lock lock(mutex_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return true;
  }
  if (!released_.wait_for(lock, timeout, [this] { return depth_ == 0; })) return false;
  owner_ = self;
  depth_ = 1;
  return true;
}

bool TimedMonitor::Leave() {
  std::unique_lock lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    lock.unlock();
    released_.notify_one();
  }
  return true;
}

bool TimedMonitor::HeldByThisThread() const {
  std::lock_guard lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace kx
