#include "server/core/net/memory_return.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/keep_large_buffers.h"
#include "core/base/large_buffers.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// After large work the kept buffers go; the wait below bounds the test, it measures nothing.
TEST(MemoryReturn, LargeWorkIsFollowedByOneReturnOfTheKeptBuffers) {
  EnableLargeBufferPool(std::size_t{8} << 20);
  std::size_t capacity = std::size_t{2} << 20;
  {
    const KeepLargeBuffers keep;
    GiveBuffer(TakeBuffer(capacity), capacity);
  }
  ASSERT_EQ(LargeBufferPoolBytes(), capacity);
  {
    MemoryReturn memory(0ms);
    EXPECT_EQ(memory.Returns(), 0u);
    memory.LargeWorkEnded();
    for (auto end = std::chrono::steady_clock::now() + 30s;
         memory.Returns() == 0 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(memory.Returns(), 1u);
  }
  EXPECT_EQ(LargeBufferPoolBytes(), 0u);
  EnableLargeBufferPool(0);
}

}  // namespace
}  // namespace kx
