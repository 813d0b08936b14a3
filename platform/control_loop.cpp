/*
 * Runs posted tasks and signal handlers one after another on the thread that calls Run. Post and
 * Quit change state under the mutex and then write to an eventfd, which ends the poll; signals
 * arrive through a second descriptor that exists only after HandleSignals. Each round runs the
 * posted tasks first, then the pending signals, and checks the quit flag between them.
 */
#include "platform/control_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>

#include "core/base/exceptions.h"
#include "platform/os_error_text.h"

namespace kx {

void BlockSignals(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : signals) sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ControlLoop::ControlLoop() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_fd_ < 0) throw Exception("Cannot create the control loop: " + ErrnoText(errno));
}

ControlLoop::~ControlLoop() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
  ::close(wake_fd_);
}

void ControlLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  Wake();
}

void ControlLoop::Wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the loop, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void ControlLoop::HandleSignals(std::initializer_list<int> signals, std::function<void(int)> handler) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : signals) sigaddset(&set, signal);
  // Passing the current descriptor makes a later call replace its signal set; the initial -1 asks
  // for a new one.
  const int fd = ::signalfd(signal_fd_, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) throw Exception("Cannot receive signals: " + ErrnoText(errno));
  signal_fd_ = fd;
  signal_handler_ = std::move(handler);
}

void ControlLoop::Quit(int code) {
  {
    // The code is in place before the flag that Run reads: Run may end the moment it sees it.
    std::lock_guard lock(mutex_);
    if (!quit_) {
      exit_code_ = code;
      quit_ = true;
    }
  }
  Wake();
}

bool ControlLoop::InLoopThread() const { return loop_thread_.load() == std::this_thread::get_id(); }

namespace {

template <class F>
void Guarded(const F& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::cerr << "control loop: " << e.what() << std::endl;
  }
}

}  // namespace

// Drains the wake counter before taking the queue. A Post landing between the two steps costs at
// most one empty round; in the opposite order its wake-up could be swallowed and the task left
// waiting.
void ControlLoop::RunPosted() {
  std::uint64_t count = 0;
  while (::read(wake_fd_, &count, sizeof count) > 0) {
  }
  // Tasks posted by the tasks below wait for the next round, behind a new wake-up.
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(posted_);
  }
  for (auto& task : tasks) {
    // Tasks behind the one that quit are dropped without running.
    if (quit_) break;
    Guarded(task);
  }
}

void ControlLoop::ReadSignals() {
  signalfd_siginfo info{};
  while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (signal_handler_) Guarded([&] { signal_handler_(static_cast<int>(info.ssi_signo)); });
    if (quit_) return;
  }
}

int ControlLoop::Run() {
  loop_thread_ = std::this_thread::get_id();
  while (!quit_) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    // The wait has no timeout, so a change made by another thread is noticed only through Wake.
    // Without a signal descriptor only the first slot is polled.
    const int ready = ::poll(fds, signal_fd_ >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::cerr << "control loop: " << ErrnoText(errno) << std::endl;
      return 1;
    }
    if (fds[0].revents != 0) RunPosted();
    if (signal_fd_ >= 0 && !quit_ && fds[1].revents != 0) ReadSignals();
  }
  loop_thread_ = std::thread::id{};
  return exit_code_;
}

}  // namespace kx
