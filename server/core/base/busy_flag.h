#pragma once
// A running flag (FSavingFiles, FRunningBackup, ...): tested and set in one step, so that a run
// started from a timer never overlaps a run started by a request, and waited for by the stop,
// which must not save or free what a running pass still uses.

#include <condition_variable>
#include <mutex>

namespace kx {

class BusyFlag {
public:
  // Sets the flag; false when it was set already (another run is under way).
  bool TryEnter() {
    std::lock_guard lock(mutex_);
    if (set_) return false;
    set_ = true;
    return true;
  }
  void Leave() {
    {
      std::lock_guard lock(mutex_);
      set_ = false;
    }
    cleared_.notify_all();
  }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // Returns once no run holds the flag.
  void WaitIdle() {
    std::unique_lock lock(mutex_);
    cleared_.wait(lock, [this] { return !set_; });
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable cleared_;
  bool set_ = false;
};

// Holds the flag for its scope when it could take it.
class BusyFlagGuard {
public:
  explicit BusyFlagGuard(BusyFlag& flag) : flag_(flag), entered_(flag.TryEnter()) {}
  ~BusyFlagGuard() {
    if (entered_) flag_.Leave();
  }
  BusyFlagGuard(const BusyFlagGuard&) = delete;
  BusyFlagGuard& operator=(const BusyFlagGuard&) = delete;
  bool Entered() const { return entered_; }

private:
  BusyFlag& flag_;
  bool entered_;
};

}  // namespace kx
