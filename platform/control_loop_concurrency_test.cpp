#include "platform/control_loop.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kx {
namespace {

TEST(ControlLoop, TasksPostedFromOtherThreadsRunOnTheLoopInTheirOrder) {
  ControlLoop loop;
  std::vector<int> seen;  // written only on the loop's thread
  bool all_on_loop = true;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      loop.Post([&, i] {
        all_on_loop = all_on_loop && loop.InLoopThread();
        seen.push_back(i);
      });
    }
    loop.Post([&] { loop.Quit(7); });
  });
  EXPECT_EQ(loop.Run(), 7);
  poster.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_TRUE(all_on_loop);
  EXPECT_FALSE(loop.InLoopThread()) << "outside Run no thread is the loop's";
}

TEST(ControlLoop, QuitFromAnotherThreadEndsRunWithTheFirstCode) {
  ControlLoop loop;
  std::thread quitter([&] {
    loop.Quit(3);
    loop.Quit(0);
  });
  EXPECT_EQ(loop.Run(), 3);
  quitter.join();
}

TEST(ControlLoop, ATaskThatRaisesDoesNotEndTheLoop) {
  ControlLoop loop;
  bool after = false;
  loop.Post([] { throw std::runtime_error("task failed"); });
  loop.Post([&] {
    after = true;
    loop.Quit(0);
  });
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_TRUE(after);
}

TEST(ControlLoop, BlockedSignalsReachTheHandlerOnTheLoop) {
  // Blocked in this thread before the helper thread starts, so that it inherits the mask and no
  // thread of the test program takes the signal in its default way.
  BlockSignals({SIGUSR1, SIGUSR2});
  ControlLoop loop;
  std::vector<int> received;
  loop.HandleSignals({SIGUSR1, SIGUSR2}, [&](int signal) {
    EXPECT_TRUE(loop.InLoopThread());
    received.push_back(signal);
    if (received.size() == 2) loop.Quit(0);
  });
  std::thread sender([] {
    ::kill(::getpid(), SIGUSR1);
    ::kill(::getpid(), SIGUSR2);
  });
  EXPECT_EQ(loop.Run(), 0);
  sender.join();
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<int>{SIGUSR1, SIGUSR2}));
}

}  // namespace
}  // namespace kx
