/*
 * Keeps a table of timers and runs the handler of the one due next, one at a time, on its own
 * thread. mutex_ guards the table and stop_; a change to them notifies changed_, which makes Run
 * choose again and WaitIdle look again. Handlers run with the mutex released, so they may switch
 * timers themselves.
 */
#include "server/core/upkeep/maintenance_thread.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace kx {

MaintenanceThread::MaintenanceThread(std::function<void(const std::string&)> report) : report_(std::move(report)) {}

MaintenanceThread::~MaintenanceThread() { Stop(); }

void MaintenanceThread::Start() {
  std::lock_guard lock(mutex_);
  // Assigning to a std::thread that is still joinable would terminate the process.
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void MaintenanceThread::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Taken out under the lock but joined after it: Run needs the mutex once more when its handler
    // returns, so joining with it held would deadlock. A handler must not call Stop, as a thread
    // cannot join itself.
    thread.swap(thread_);
  }
  changed_.notify_all();
  if (thread.joinable()) thread.join();
}

void MaintenanceThread::SetHandler(ServerTimer timer, std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  // Run holds its own reference during a call, so replacing the handler meanwhile does not destroy
  // the one running. An empty function becomes null, which Run skips.
  At(timer).handler = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
  changed_.notify_all();
}

void MaintenanceThread::SetInterval(ServerTimer timer, std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  Timer& t = At(timer);
  // With zero or less, the timer would be due again at once, without a pause.
  t.interval = std::max(interval, std::chrono::milliseconds(1));
  // As a timer component does: a new interval on a running timer counts from now.
  if (t.enabled) t.due = Clock::now() + t.interval;
  changed_.notify_all();
}

std::chrono::milliseconds MaintenanceThread::Interval(ServerTimer timer) const {
  std::lock_guard lock(mutex_);
  return At(timer).interval;
}

void MaintenanceThread::Enable(ServerTimer timer) { SwitchOn(timer, std::nullopt); }

void MaintenanceThread::Enable(ServerTimer timer, std::chrono::milliseconds first_due) {
  SwitchOn(timer, std::optional(std::max(first_due, std::chrono::milliseconds(0))));
}

void MaintenanceThread::SwitchOn(ServerTimer timer, std::optional<std::chrono::milliseconds> first_due) {
  std::lock_guard lock(mutex_);
  Timer& t = At(timer);
  t.enabled = true;
  ++t.generation;
  t.due = Clock::now() + first_due.value_or(t.interval);
  changed_.notify_all();
}

void MaintenanceThread::Disable(ServerTimer timer) {
  std::lock_guard lock(mutex_);
  Timer& t = At(timer);
  t.enabled = false;
  // Does not wait for a running handler; the new number only keeps Run from switching the timer on
  // again afterwards.
  ++t.generation;
  changed_.notify_all();
}

bool MaintenanceThread::Enabled(ServerTimer timer) const {
  std::lock_guard lock(mutex_);
  return At(timer).enabled;
}

bool MaintenanceThread::Running(ServerTimer timer) const {
  std::lock_guard lock(mutex_);
  return At(timer).running;
}

void MaintenanceThread::WaitIdle(ServerTimer timer) {
  if (std::this_thread::get_id() == thread_.get_id()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !At(timer).running; });
}

void MaintenanceThread::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // The next timer due, among those that are on and have a handler.
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < timers_.size(); ++i) {
      const Timer& t = timers_[i];
      // With equal due times the lower index wins, because the comparison is strict.
      if (t.enabled && t.handler && (!next || t.due < timers_[*next].due)) next = i;
    }
    if (!next) {
      changed_.wait(lock);
      continue;
    }
    if (Clock::now() < timers_[*next].due) {
      changed_.wait_until(lock, timers_[*next].due);
      continue;  // the timers may have changed meanwhile
    }
    Timer& t = timers_[*next];
    t.enabled = false;
    t.running = true;
    // If this makes it 5 and the handler calls Disable, it becomes 6; the comparison after the run
    // then fails and the handler's choice stands.
    const std::uint64_t generation = ++t.generation;
    const auto handler = t.handler;
    lock.unlock();
    try {
      (*handler)();
    } catch (const std::exception& e) {
      if (report_) report_(e.what());
    } catch (...) {
      if (report_) report_("unknown exception");
    }
    lock.lock();
    t.running = false;
    if (t.generation == generation) {
      t.enabled = true;
      // Counted from the handler's return: with a 1 s interval and a 3 s handler, runs start about
      // 4 s apart.
      t.due = Clock::now() + t.interval;
    }
    changed_.notify_all();
  }
}

}  // namespace kx
