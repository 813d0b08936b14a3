/*
 * Checks with real threads that graphs handed to ReleaseLater are destroyed on one other thread,
 * and that the calling thread destroys a graph itself once the waiting line is full. Each Graph
 * reports its destruction into a Shared record on the test's stack, guarded by one mutex. Each
 * test therefore calls WaitForReleases before it reads the final record and lets it go out of
 * scope.
 */
#include "core/base/deferred_release.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kx {
namespace {

// Records the thread that frees it; the first one can hold the releaser until the test lets go.
class Graph {
public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool let_go = false;
    std::vector<std::thread::id> freed_on;
  };

  Graph(Shared& shared, bool hold) : shared_(&shared), hold_(hold) {}
  // The moved-from graph loses its pointer, so destroying the temporary passed to ReleaseLater
  // records nothing and each graph counts once.
  Graph(Graph&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)), hold_(other.hold_) {}
  ~Graph() {
    if (shared_ == nullptr) return;
    std::unique_lock lock(shared_->mutex);
    if (hold_) {
      shared_->holding = true;
      shared_->changed.notify_all();
      // Waiting gives up the mutex, so the test can inspect freed_on while the releaser is stuck
      // here.
      shared_->changed.wait(lock, [&] { return shared_->let_go; });
    }
    shared_->freed_on.push_back(std::this_thread::get_id());
    shared_->changed.notify_all();
  }

private:
  Graph::Shared* shared_;
  bool hold_;
};

TEST(DeferredRelease, GraphsAreFreedOnTheReleasersThreadInTheOrderTheyCame) {
  Graph::Shared shared;
  for (int i = 0; i < 3; ++i) ReleaseLater(Graph(shared, false));
  WaitForReleases();
  std::lock_guard lock(shared.mutex);
  ASSERT_EQ(shared.freed_on.size(), 3u);
  for (const auto& id : shared.freed_on) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, shared.freed_on.front());
  }
}

// While the releaser is busy, at most kMaxWaitingReleases graphs wait; the caller frees the next
// one itself.
TEST(DeferredRelease, AReleaserThatFallsBehindMakesTheCallerFreeItsOwn) {
  Graph::Shared shared;
  ReleaseLater(Graph(shared, true));
  {
    std::unique_lock lock(shared.mutex);
    // The first graph must already be in its destructor; if it were still waiting, it would take
    // one of the places filled below.
    shared.changed.wait(lock, [&] { return shared.holding; });
  }
  for (std::size_t i = 0; i < kMaxWaitingReleases; ++i) ReleaseLater(Graph(shared, false));
  {
    std::lock_guard lock(shared.mutex);
    EXPECT_TRUE(shared.freed_on.empty());
  }
  ReleaseLater(Graph(shared, false));
  {
    std::lock_guard lock(shared.mutex);
    ASSERT_EQ(shared.freed_on.size(), 1u);
    EXPECT_EQ(shared.freed_on.front(), std::this_thread::get_id());
    // Set under the mutex so that the releaser cannot miss the change between testing let_go and
    // going to sleep.
    shared.let_go = true;
  }
  shared.changed.notify_all();
  WaitForReleases();
  std::lock_guard lock(shared.mutex);
  // One held graph, kMaxWaitingReleases waiting ones and the one the caller freed.
  EXPECT_EQ(shared.freed_on.size(), kMaxWaitingReleases + 2);
}

}  // namespace
}  // namespace kx
