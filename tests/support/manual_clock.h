#pragma once
// A clock that tests move by hand. The wall clock and the monotonic clock advance together, so
// code that stores local times and code that measures spans see the same story.

#include <chrono>
#include <memory>
#include <mutex>

#include "core/base/date_time.h"

namespace kx::test {

class ManualClock final : public Clock {
public:
  explicit ManualClock(std::chrono::system_clock::time_point start) : system_(start) {}

  std::chrono::system_clock::time_point SystemNow() const override {
    std::lock_guard lock(mutex_);
    return system_;
  }
  std::chrono::steady_clock::time_point MonotonicNow() const override {
    std::lock_guard lock(mutex_);
    return monotonic_;
  }
  void Advance(std::chrono::system_clock::duration by) {
    std::lock_guard lock(mutex_);
    system_ += by;
    monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
  }
  void SetSystem(std::chrono::system_clock::time_point tp) {
    std::lock_guard lock(mutex_);
    system_ = tp;
  }

private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point system_;
  std::chrono::steady_clock::time_point monotonic_{std::chrono::hours(1000)};
};

// Installs a ManualClock for the scope and restores the real clock after it.
class ScopedManualClock {
public:
  explicit ScopedManualClock(std::chrono::system_clock::time_point start)
      : clock_(std::make_shared<ManualClock>(start)) {
    SetClockForTesting(clock_);
  }
  // Starts at a number of seconds since 1970-01-01 UTC.
  explicit ScopedManualClock(std::int64_t unix_seconds)
      : ScopedManualClock(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds))) {}
  ~ScopedManualClock() { SetClockForTesting(nullptr); }
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;

  ManualClock& operator*() const { return *clock_; }
  ManualClock* operator->() const { return clock_.get(); }

private:
  std::shared_ptr<ManualClock> clock_;
};

}  // namespace kx::test
