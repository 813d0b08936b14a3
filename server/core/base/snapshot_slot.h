#pragma once
// One published immutable value: readers take a shared snapshot, a writer replaces it whole.
// A plain mutex guards only the pointer copy; libstdc++ 12's std::atomic<std::shared_ptr>
// spins on a bit that ThreadSanitizer cannot see, so it is not used here.

#include <memory>
#include <mutex>

namespace kx {

template <class T>
class SnapshotSlot {
public:
  explicit SnapshotSlot(std::shared_ptr<const T> value) : value_(std::move(value)) {}

  std::shared_ptr<const T> Load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Store(std::shared_ptr<const T> value) {
    {
      std::lock_guard lock(mutex_);
      value_.swap(value);
    }
    // The old value is released here, outside the lock.
  }

private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace kx
