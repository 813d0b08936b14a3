#include "core/model/timed_monitor.h"

namespace kx {

bool TimedMonitor::TryEnter(std::chrono::milliseconds timeout) {
  const auto self = std::this_thread::get_id();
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
