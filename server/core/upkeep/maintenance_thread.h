#pragma once
// The maintenance thread: the server's timers (auto-save, the one-shot on-disk synchronisation,
// backup, idle sessions, the two directory synchronisations and the mirror push). One thread
// runs every handler, so two handlers never overlap, and no handler runs on a request thread or
// on the control loop. A timer is off while its handler runs: it fires again one interval after
// the handler returned, unless the handler (or another thread) switched it meanwhile, as a
// one-shot timer switches itself off. Intervals count on the monotonic clock, so a change of the
// wall clock neither fires nor holds back a timer.
//
// Each part of the server registers the handler of its own timer; a timer without a handler
// never fires.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kx {

enum class ServerTimer : std::size_t {
  AutoSave,        // TimerAutoSave
  Synchronize,     // TimerSynchronize: one-shot on-disk synchronisation
  Backup,          // TimerBackup
  AutoDisconnect,  // TimerAutoDisconnect
  ADSync,          // TimerADSync
  AzureSync,       // TimerAzureSync
  BackupClient,    // TimerBackupClient: the mirror push, on a principal only
  QRCleanup,       // QRTimer: removes the REST API's expired two-factor QR images
};
inline constexpr std::size_t kServerTimerCount = 8;

class MaintenanceThread {
public:
  using Clock = std::chrono::steady_clock;

  // report receives the text of a handler that raised (handlers catch their own failures; this
  // is the last line).
  explicit MaintenanceThread(std::function<void(const std::string&)> report = {});
  ~MaintenanceThread();
  MaintenanceThread(const MaintenanceThread&) = delete;
  MaintenanceThread& operator=(const MaintenanceThread&) = delete;

  // Starts the thread; timers enabled before fire from then on.
  void Start();
  // Waits for a handler in progress, then ends the thread. The timers keep their state.
  void Stop();

  void SetHandler(ServerTimer timer, std::function<void()> handler);
  void SetInterval(ServerTimer timer, std::chrono::milliseconds interval);
  std::chrono::milliseconds Interval(ServerTimer timer) const;

  // Switches the timer on; its interval counts from now (also when it was on already).
  void Enable(ServerTimer timer);
  // Switches the timer on with its first firing first_due from now; later ones keep the interval.
  void Enable(ServerTimer timer, std::chrono::milliseconds first_due);
  void Disable(ServerTimer timer);
  // Off, then on: the interval counts from now.
  void Restart(ServerTimer timer) { Enable(timer); }
  // False while the handler runs, unless the handler switched it on again.
  bool Enabled(ServerTimer timer) const;
  bool Running(ServerTimer timer) const;
  // Returns once the timer's handler is not running. From a handler on this thread it returns
  // at once (it would wait for itself).
  void WaitIdle(ServerTimer timer);

  // The timer's Tag: a number its owner keeps with it (the mirror push counts failed passes).
  std::atomic<int>& Tag(ServerTimer timer) { return tags_[static_cast<std::size_t>(timer)]; }

private:
  struct Timer {
    std::shared_ptr<const std::function<void()>> handler;
    std::chrono::milliseconds interval{1000};
    bool enabled = false;
    bool running = false;
    std::uint64_t generation = 0;  // changes with every switch, so a handler's own switch is seen
    Clock::time_point due{};
  };

  void Run();
  // first_due empty: one interval.
  void SwitchOn(ServerTimer timer, std::optional<std::chrono::milliseconds> first_due);
  Timer& At(ServerTimer timer) { return timers_[static_cast<std::size_t>(timer)]; }
  const Timer& At(ServerTimer timer) const { return timers_[static_cast<std::size_t>(timer)]; }

  std::function<void(const std::string&)> report_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Timer, kServerTimerCount> timers_;
  std::array<std::atomic<int>, kServerTimerCount> tags_{};
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kx
