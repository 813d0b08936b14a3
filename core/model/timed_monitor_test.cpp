/*
 * Checks a monitor from a single thread: its default wait, repeated entry by the holder, and
 * leaving without holding it.
 */
#include "core/model/timed_monitor.h"

#include <gtest/gtest.h>

#include "core/model/item.h"

namespace kx {
namespace {

TEST(TimedMonitorTest, DefaultWaitIsTenSeconds) {
  TimedMonitor monitor;
  EXPECT_EQ(monitor.Timeout(), std::chrono::milliseconds(10'000));
  TKVLItem item;
  EXPECT_EQ(item.Monitor().Timeout(), std::chrono::milliseconds(10'000));
}

TEST(TimedMonitorTest, TheHoldingThreadEntersAgain) {
  TKVLItem item;
  MonitorGuard outer(item.Monitor());
  {
    // With a zero wait, entry succeeds only because this thread is already the owner; nobody could
    // release the monitor meanwhile.
    MonitorGuard inner(item.Monitor(), std::chrono::milliseconds(0));
    ASSERT_TRUE(item.Lock());
    item.Unlock();
  }
  // Still held by outer: entering once more works without waiting.
  MonitorGuard again(item.Monitor(), std::chrono::milliseconds(0));
  EXPECT_TRUE(item.Monitor().HeldByThisThread());
}

TEST(TimedMonitorTest, LeavingAMonitorThatIsNotHeldReleasesNothing) {
  TimedMonitor monitor;
  EXPECT_FALSE(monitor.Leave());
  ASSERT_TRUE(monitor.TryEnter());
  EXPECT_TRUE(monitor.Leave());
  // One entry is balanced by one Leave, so the depth is back at zero and a second Leave is
  // refused.
  EXPECT_FALSE(monitor.Leave());
  EXPECT_FALSE(monitor.HeldByThisThread());
}

}  // namespace
}  // namespace kx
