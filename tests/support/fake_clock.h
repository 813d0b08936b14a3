#pragma once
// Clocks that stand still until a test moves them; install with kx::SetClockForTesting.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/base/date_time.h"

namespace kx::test {

class FakeClock final : public Clock {
public:
  std::chrono::system_clock::time_point SystemNow() const override {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(now_.load()));
  }
  std::chrono::steady_clock::time_point MonotonicNow() const override {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(now_.load()));
  }
  // Sets the time as a point of the system clock.
  void Set(std::chrono::system_clock::time_point now) { now_ = now.time_since_epoch().count(); }
  // Sets the local wall-clock time.
  void SetLocal(const DateParts& parts) { Set(SystemFromLocal(EncodeDateTime(parts))); }
  // Sets the time as seconds since 1970-01-01 UTC.
  void SetUnixSeconds(std::int64_t seconds) {
    Set(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  }
  // Moves both clocks forward together.
  void Advance(std::chrono::system_clock::duration by) { now_ += by.count(); }

private:
  std::atomic<std::chrono::system_clock::rep> now_{0};
};

// A clock whose wall time can jump while the monotonic time only moves forward.
class SplitClock final : public Clock {
public:
  std::chrono::system_clock::time_point SystemNow() const override { return system_; }
  std::chrono::steady_clock::time_point MonotonicNow() const override { return monotonic_; }
  void SetLocal(const DateParts& parts) { system_ = SystemFromLocal(EncodeDateTime(parts)); }
  void Advance(std::chrono::hours real, std::chrono::hours wall) {
    monotonic_ += real;
    system_ += wall;
  }

private:
  std::chrono::system_clock::time_point system_{};
  std::chrono::steady_clock::time_point monotonic_{std::chrono::hours(1000)};
};

// Installs a fake clock for the scope and restores the real one afterwards.
class ScopedFakeClock {
public:
  ScopedFakeClock() : clock_(std::make_shared<FakeClock>()) { SetClockForTesting(clock_); }
  ~ScopedFakeClock() { SetClockForTesting(nullptr); }
  FakeClock& operator*() { return *clock_; }
  FakeClock* operator->() { return clock_.get(); }

private:
  std::shared_ptr<FakeClock> clock_;
};

}  // namespace kx::test
