#include "core/base/deferred_release.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace kx {

namespace {

struct Releaser {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;
  std::deque<std::unique_ptr<detail::Releasable>> waiting;
  std::thread thread;
  bool busy = false;
  bool stopped = false;

  void Run() {
    // Waking up must not push aside the thread that handed the graph over: that thread is the
    // one that should not wait. A batch thread never preempts a running one when it wakes.
    const sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopped || !waiting.empty(); });
      if (waiting.empty()) return;
      std::unique_ptr<detail::Releasable> next = std::move(waiting.front());
      waiting.pop_front();
      busy = true;
      lock.unlock();
      next.reset();
      lock.lock();
      busy = false;
      if (waiting.empty()) drained.notify_all();
    }
  }
};

// Never destroyed: graphs may still be dropped by other static objects' destructors, which then
// free them themselves. A releaser that falls behind makes the callers free their own again, so
// the memory waiting to be freed stays bounded.
Releaser& TheReleaser() {
  static Releaser* releaser = new Releaser;
  return *releaser;
}

// Frees what waits and stops the thread when the process exits normally, so that nothing
// handed over is left unfreed.
struct StopAtExit {
  ~StopAtExit() {
    Releaser& releaser = TheReleaser();
    std::thread thread;
    {
      std::lock_guard lock(releaser.mutex);
      releaser.stopped = true;
      thread = std::move(releaser.thread);
    }
    releaser.wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

void detail::ReleaseLater(std::unique_ptr<Releasable> object) noexcept {
  static StopAtExit stop_at_exit;
  Releaser& releaser = TheReleaser();
  {
    std::lock_guard lock(releaser.mutex);
    if (!releaser.stopped && releaser.waiting.size() < kMaxWaitingReleases) {
      try {
        if (!releaser.thread.joinable()) releaser.thread = std::thread([&releaser] { releaser.Run(); });
        releaser.waiting.push_back(std::move(object));
      } catch (...) {
        // No thread or no room: freed below.
      }
    }
  }
  if (object) {
    object.reset();
  } else {
    releaser.wake.notify_one();
  }
}

void WaitForReleases() {
  Releaser& releaser = TheReleaser();
  std::unique_lock lock(releaser.mutex);
  releaser.drained.wait(lock, [&] { return releaser.waiting.empty() && !releaser.busy; });
}

}  // namespace kx
