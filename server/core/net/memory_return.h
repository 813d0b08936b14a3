#pragma once
// Gives the memory that large requests used back to the system once a burst of them is over.
// The server keeps large buffers for the next request (core/base/large_buffers.h), so that
// large requests do not pay the page faults of fresh mappings. After large work, and once no
// large work ended for a quiet period, the kept buffers are freed and every arena is trimmed;
// under steady large traffic nothing is dropped. This runs on a thread of its own, started at
// the first large work: the requests never wait for it, and it frees what other threads kept
// only after all of them are done with it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kx {

// Frees the kept large buffers and returns the free pages of every arena to the system now.
void ReturnFreeMemory() noexcept;

class MemoryReturn {
public:
  static constexpr std::chrono::milliseconds kQuietPeriod{500};

  explicit MemoryReturn(std::chrono::milliseconds quiet = kQuietPeriod) : quiet_(quiet) {}
  // Stops the thread; a pending trim is dropped.
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;

  // Work that used large buffers has ended (or freed them): a trim follows the quiet period
  // unless more such work ends within it.
  void LargeWorkEnded();
  // The trims done so far.
  std::uint64_t Returns() const;

private:
  void Run();

  const std::chrono::milliseconds quiet_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool pending_ = false;
  bool stop_ = false;
  std::chrono::steady_clock::time_point last_{};
  std::uint64_t returns_ = 0;
};

}  // namespace kx
