#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/model/item.h"
#include "core/model/timed_monitor.h"

namespace kx {
namespace {

// A second thread gets a time-out instead of waiting for ever, and after the holder leaves it
// enters. Nothing depends on how long anything takes: the holder keeps the monitor until the
// other thread has reported.
TEST(TimedMonitorConcurrencyTest, SecondThreadTimesOutWhileTheMonitorIsHeld) {
  TKVLItem item;
  item.Monitor().SetTimeout(std::chrono::milliseconds(20));
  MonitorGuard holder(item.Monitor());
  MonitorGuard reentry(item.Monitor());

  auto attempt = std::async(std::launch::async, [&item] {
    try {
      MonitorGuard guard(item.Monitor());
      return false;
    } catch (const EMonitorTimeout&) {
      return true;
    }
  });
  EXPECT_TRUE(attempt.get());

  auto plain = std::async(std::launch::async, [&item] { return item.Lock(); });
  EXPECT_FALSE(plain.get());

  // A thread that does not hold the monitor cannot release it for the holder.
  auto stray = std::async(std::launch::async, [&item] { return item.Monitor().Leave(); });
  EXPECT_FALSE(stray.get());
  EXPECT_TRUE(item.Monitor().HeldByThisThread());
}

TEST(TimedMonitorConcurrencyTest, SecondThreadEntersAfterTheHolderLeft) {
  TKVLItem item;
  item.Monitor().SetTimeout(std::chrono::milliseconds(20));
  {
    MonitorGuard holder(item.Monitor());
    MonitorGuard reentry(item.Monitor());
  }
  auto attempt = std::async(std::launch::async, [&item] {
    MonitorGuard guard(item.Monitor());
    return true;
  });
  EXPECT_TRUE(attempt.get());
}

}  // namespace
}  // namespace kx
