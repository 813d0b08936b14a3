#pragma once
// The per-object monitors of the object model (each item, the settings storage, the sync list):
// re-entrant for the thread that holds them, entered with a time-out so that a stuck holder
// cannot block a request thread for ever. Code that enters one uses MonitorGuard, which throws
// when the wait times out; the thread then neither works on the object nor releases a lock that
// it does not hold.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/base/exceptions.h"

namespace kx {

// The wait of a monitor for which no other time-out was given.
inline constexpr std::chrono::milliseconds kDefaultMonitorTimeout{10'000};

// Raised by MonitorGuard when the monitor was not entered in time.
class EMonitorTimeout : public Exception {
public:
  EMonitorTimeout() : Exception("The object is locked by another operation. Try again later.") {}
};

class TimedMonitor {
public:
  explicit TimedMonitor(std::chrono::milliseconds timeout = kDefaultMonitorTimeout) : timeout_(timeout) {}
  TimedMonitor(const TimedMonitor&) = delete;
  TimedMonitor& operator=(const TimedMonitor&) = delete;

  // True when entered within the monitor's time-out (at once when this thread holds it already).
  // Every true result needs one Leave.
  [[nodiscard]] bool TryEnter() { return TryEnter(timeout_.load()); }
  [[nodiscard]] bool TryEnter(std::chrono::milliseconds timeout);
  // Leaves once. A thread that does not hold the monitor releases nothing (false).
  bool Leave();
  // Whether the calling thread holds the monitor.
  bool HeldByThisThread() const;

  std::chrono::milliseconds Timeout() const { return timeout_.load(); }
  // Tests shorten the wait.
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
  // A mutex and a condition rather than std::recursive_timed_mutex: the timed lock of the latter
  // is invisible to ThreadSanitizer on our toolchain, which then reports every unlock.
  mutable std::mutex mutex_;
  std::condition_variable released_;
  // Written under mutex_; atomic so that a thread about to enter can look without it.
  std::atomic<std::thread::id> owner_;
  unsigned depth_ = 0;
  std::atomic<std::chrono::milliseconds> timeout_;
};

// Holds a monitor for its scope. The constructor throws EMonitorTimeout when the wait ends
// without the monitor; the destructor then has nothing to release.
class MonitorGuard {
public:
  explicit MonitorGuard(TimedMonitor& monitor) : monitor_(monitor) {
    if (!monitor_.TryEnter()) throw EMonitorTimeout();
  }
  MonitorGuard(TimedMonitor& monitor, std::chrono::milliseconds timeout) : monitor_(monitor) {
    if (!monitor_.TryEnter(timeout)) throw EMonitorTimeout();
  }
  ~MonitorGuard() { monitor_.Leave(); }
  MonitorGuard(const MonitorGuard&) = delete;
  MonitorGuard& operator=(const MonitorGuard&) = delete;

private:
  TimedMonitor& monitor_;
};

}  // namespace kx
