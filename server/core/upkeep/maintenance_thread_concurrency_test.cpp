/*
 * Runs real maintenance threads and a BusyFlag under contention, to check what callers rely on: no
 * overlapping runs, switches during a run that stick, and stops that wait. Intervals of 1 ms keep
 * the tests quick, while promises and the Calls counter tell a test when a handler has got
 * somewhere. Handlers write to the test's local variables, so the tests call Stop before their
 * final checks: after the join no handler can change them.
 */
#include "server/core/upkeep/maintenance_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "server/core/base/busy_flag.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// Counts calls and lets the test wait for a number of them (a safety net of 10 s).
class Calls {
public:
  void Add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    // Counts from the object's creation, not from this call, so it returns at once when the number
    // is already reached; false means the 10 s ran out.
    return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A stop waits for a scan under way: WaitIdle returns only once the handler has ended, and a
// handler that asks for itself is not held up.
TEST(MaintenanceThread, WaitIdleReturnsOnlyAfterTheRunningHandler) {
  MaintenanceThread timers;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false}, waited_on_itself{false};
  timers.SetInterval(ServerTimer::Synchronize, 1ms);
  timers.SetHandler(ServerTimer::Synchronize, [&] {
    // Keeps this to one run: a second one would call set_value on a promise already fulfilled,
    // which throws.
    timers.Disable(ServerTimer::Synchronize);
    timers.WaitIdle(ServerTimer::Synchronize);
    // Reached only if WaitIdle let its own thread through; otherwise the handler would hang here
    // and started would never be set.
    waited_on_itself = true;
    started.set_value();
    released.wait();
    finished = true;
  });
  timers.Enable(ServerTimer::Synchronize);
  timers.Start();
  started.get_future().wait();
  // launch::async forces a separate thread; a deferred call would not start until get. The value
  // returned is finished as it stood when WaitIdle came back.
  auto waiter = std::async(std::launch::async, [&] {
    timers.WaitIdle(ServerTimer::Synchronize);
    return finished.load();
  });
  // A timeout is the result wanted here: the handler is still held by released, so the waiter has
  // to be blocked.
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout) << "returned while the handler ran";
  release.set_value();
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(waited_on_itself);
  timers.Stop();
}

TEST(MaintenanceThread, AnEnabledTimerFiresAgainAndIsOffWhileItsHandlerRuns) {
  MaintenanceThread timers;
  Calls calls;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false}, seen_enabled{false};
  timers.SetInterval(ServerTimer::AutoSave, 1ms);
  timers.SetHandler(ServerTimer::AutoSave, [&] {
    // fetch_add returns the value before the addition, so anything but 0 means another run is
    // still inside.
    if (running.fetch_add(1) != 0) overlapped = true;
    if (timers.Enabled(ServerTimer::AutoSave)) seen_enabled = true;
    // The flag also records this second breach: during its own run the timer must count as
    // running.
    if (!timers.Running(ServerTimer::AutoSave)) seen_enabled = true;
    std::this_thread::sleep_for(2ms);  // longer than the interval
    running.fetch_sub(1);
    calls.Add();
  });
  timers.Enable(ServerTimer::AutoSave);
  timers.Start();
  ASSERT_TRUE(calls.WaitFor(5));
  timers.Stop();
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(seen_enabled);
  // Run switches the timer on again before it looks at stop_, so after the join this state is
  // settled.
  EXPECT_TRUE(timers.Enabled(ServerTimer::AutoSave)) << "on again after each run";
  EXPECT_FALSE(timers.Running(ServerTimer::AutoSave));
}

TEST(MaintenanceThread, AFirstDueEarlierThanTheIntervalFiresOnceThenTheIntervalCounts) {
  MaintenanceThread timers;
  Calls calls;
  // So long that a second run within the test could only come from a wrong due time.
  timers.SetInterval(ServerTimer::ADSync, std::chrono::hours(1));
  timers.SetHandler(ServerTimer::ADSync, [&] { calls.Add(); });
  timers.Enable(ServerTimer::ADSync, 1ms);
  timers.Start();
  ASSERT_TRUE(calls.WaitFor(1));
  timers.Stop();
  // On again, with the full hour before the next run.
  EXPECT_EQ(calls.Count(), 1);
  EXPECT_TRUE(timers.Enabled(ServerTimer::ADSync));
}

TEST(MaintenanceThread, AHandlerThatSwitchesItsTimerOffRunsOnce) {
  MaintenanceThread timers;
  Calls once, other;
  timers.SetInterval(ServerTimer::Synchronize, 1ms);
  timers.SetHandler(ServerTimer::Synchronize, [&] {
    timers.Disable(ServerTimer::Synchronize);
    once.Add();
  });
  // A second timer keeps firing, so the first has had its chances when the second ran often.
  timers.SetInterval(ServerTimer::Backup, 1ms);
  timers.SetHandler(ServerTimer::Backup, [&] { other.Add(); });
  timers.Enable(ServerTimer::Synchronize);
  timers.Enable(ServerTimer::Backup);
  timers.Start();
  ASSERT_TRUE(once.WaitFor(1));
  // The count is read at the call, so this asks for 20 further runs after the first timer's only
  // one.
  ASSERT_TRUE(other.WaitFor(other.Count() + 20));
  timers.Stop();
  EXPECT_EQ(once.Count(), 1);
  EXPECT_FALSE(timers.Enabled(ServerTimer::Synchronize));
}

TEST(MaintenanceThread, ADisableFromAnotherThreadDuringTheRunKeepsTheTimerOff) {
  MaintenanceThread timers;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released(release.get_future());
  Calls calls;
  timers.SetInterval(ServerTimer::AutoDisconnect, 1ms);
  timers.SetHandler(ServerTimer::AutoDisconnect, [&] {
    // Only the first run may fulfil the promise. The count stays 0 until that run is released, so
    // a repeat run would skip this.
    if (calls.Count() == 0) started.set_value();
    released.wait();
    calls.Add();
  });
  timers.Enable(ServerTimer::AutoDisconnect);
  timers.Start();
  started.get_future().wait();
  // Has to return while the handler is held: release comes only on the next line, so a Disable
  // that waited would hang the test.
  timers.Disable(ServerTimer::AutoDisconnect);  // as StopServer does while the handler runs
  release.set_value();
  ASSERT_TRUE(calls.WaitFor(1));
  timers.Stop();  // waits for the handler to return
  EXPECT_FALSE(timers.Enabled(ServerTimer::AutoDisconnect));
  EXPECT_EQ(calls.Count(), 1);
}

TEST(MaintenanceThread, StopWaitsForTheHandlerInProgress) {
  MaintenanceThread timers;
  std::promise<void> started;
  std::atomic<bool> finished{false};
  timers.SetInterval(ServerTimer::ADSync, 1ms);
  timers.SetHandler(ServerTimer::ADSync, [&] {
    timers.Disable(ServerTimer::ADSync);
    started.set_value();
    // Gives Stop time to arrive during the run; if it returned early, finished would still be
    // false.
    std::this_thread::sleep_for(20ms);
    finished = true;
  });
  timers.Enable(ServerTimer::ADSync);
  timers.Start();
  started.get_future().wait();
  timers.Stop();
  EXPECT_TRUE(finished);
}

TEST(MaintenanceThread, AHandlerThatRaisesIsReportedAndTheTimerGoesOn) {
  std::mutex mutex;
  std::vector<std::string> reports;
  MaintenanceThread timers([&](const std::string& message) {
    // The report is called on the maintenance thread, while the vector belongs to the test's
    // thread.
    std::lock_guard lock(mutex);
    reports.push_back(message);
  });
  Calls calls;
  timers.SetInterval(ServerTimer::AzureSync, 1ms);
  timers.SetHandler(ServerTimer::AzureSync, [&] {
    calls.Add();
    throw std::runtime_error("directory unreachable");
  });
  timers.Enable(ServerTimer::AzureSync);
  timers.Start();
  // The second call proves that the timer was switched on again after the first exception. Stop
  // then lets that run's report finish, hence at least two reports.
  ASSERT_TRUE(calls.WaitFor(2));
  timers.Stop();
  std::lock_guard lock(mutex);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[0], "directory unreachable");
}

TEST(BusyFlag, OneHolderAtATimeAndWaitersSeeItsEnd) {
  BusyFlag flag;
  std::atomic<int> holders{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> entered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 200; ++n) {
        BusyFlagGuard guard(flag);
        // Not getting the flag is normal here; the thread goes on to its next attempt without
        // waiting.
        if (!guard.Entered()) continue;
        ++entered;
        if (holders.fetch_add(1) != 0) overlapped = true;
        holders.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  // How many of the 1,600 attempts succeed depends on scheduling, so only zero is ruled out.
  EXPECT_GT(entered.load(), 0);
  EXPECT_FALSE(flag.IsSet());

  ASSERT_TRUE(flag.TryEnter());
  // The flag is not recursive: even the thread that holds it is refused a second entry.
  EXPECT_FALSE(flag.TryEnter());
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    flag.WaitIdle();
    waited = true;
  });
  // Gives the waiter time to reach WaitIdle and to return wrongly, if it did not block.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(waited);
  flag.Leave();
  waiter.join();
  EXPECT_TRUE(waited);
}

}  // namespace
}  // namespace kx
