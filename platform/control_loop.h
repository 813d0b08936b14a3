#pragma once
// The control loop of a server program. The window-message loop and the service manager's
// control thread of the Windows builds have one stand-in on Linux: the main thread waits here for
// signals and for tasks posted by other threads, and runs their handlers one at a time. Starting
// and stopping the server happen on this thread only, so a request that asks for a stop posts it
// here and returns.
//
// Signals are read through signalfd. They must be blocked in every thread, so BlockSignals runs
// first in main, before any thread is started (threads inherit the mask).

#include <signal.h>

#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace kx {

// Blocks the signals in the calling thread (and the threads it starts later).
void BlockSignals(std::initializer_list<int> signals);

class ControlLoop {
public:
  ControlLoop();
  ~ControlLoop();
  ControlLoop(const ControlLoop&) = delete;
  ControlLoop& operator=(const ControlLoop&) = delete;

  // Runs the task on the loop's thread, after the tasks posted before it. Any thread.
  void Post(std::function<void()> task);
  // Delivers these signals to the handler on the loop's thread. They must be blocked already
  // (BlockSignals). Call before Run, on the thread that runs the loop.
  void HandleSignals(std::initializer_list<int> signals, std::function<void(int)> handler);
  // Runs until Quit; returns Quit's code. A task or handler that raises is reported to
  // standard error and the loop goes on.
  int Run();
  // Ends Run after the handler in progress. Any thread; the first code counts.
  void Quit(int code);
  bool InLoopThread() const;

private:
  void Wake();
  void RunPosted();
  void ReadSignals();

  int wake_fd_ = -1;
  int signal_fd_ = -1;
  std::function<void(int)> signal_handler_;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::atomic<bool> quit_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<std::thread::id> loop_thread_{};
};

}  // namespace kx
