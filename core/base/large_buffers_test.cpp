#include "core/base/large_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/base/keep_large_buffers.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"

namespace kx {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The pool is the process's: each test turns it on and leaves it off and empty. The tests take
// their buffers under a keeping scope, as a server serving a logged-in session does.
class LargeBuffers : public ::testing::Test {
protected:
  void SetUp() override { EnableLargeBufferPool(8 * kMiB); }
  void TearDown() override {
    EnableLargeBufferPool(0);
    DropLargeBuffers();
  }

  KeepLargeBuffers keep_;
};

TEST_F(LargeBuffers, AKeptBufferServesRequestsUpToAnEighthSmaller) {
  struct Case {
    std::size_t kept, asked;
    bool reused;
  };
  const Case cases[] = {
      {2 * kMiB, 2 * kMiB, true},
      {2 * kMiB, 2 * kMiB - 2 * kMiB / 10, true},
      {2 * kMiB, kMiB, false},
      {2 * kMiB, 2 * kMiB + 1, false},
      {kMiB - 1, kMiB - 1, false},  // small buffers are never kept
  };
  for (const Case& c : cases) {
    std::size_t capacity = c.kept;
    std::uint8_t* kept = TakeBuffer(capacity);
    GiveBuffer(kept, capacity);
    const std::size_t pooled = c.kept >= kMiB ? c.kept : 0;
    EXPECT_EQ(LargeBufferPoolBytes(), pooled) << c.kept;
    std::size_t asked = c.asked;
    std::uint8_t* taken = TakeBuffer(asked);
    EXPECT_EQ(LargeBufferPoolBytes(), c.reused ? 0 : pooled) << c.kept << " for " << c.asked;
    if (c.reused) EXPECT_EQ(taken, kept);
    EXPECT_EQ(asked, c.reused ? c.kept : c.asked);
    GiveBuffer(taken, asked);
    DropLargeBuffers();
    EXPECT_EQ(LargeBufferPoolBytes(), 0u);
  }
}

TEST_F(LargeBuffers, ThePoolKeepsNoMoreThanItsLimitAndNothingWhenOff) {
  std::vector<std::uint8_t*> buffers;
  for (int i = 0; i < 5; ++i) {
    std::size_t capacity = 2 * kMiB;
    buffers.push_back(TakeBuffer(capacity));
  }
  for (std::uint8_t* b : buffers) GiveBuffer(b, 2 * kMiB);
  EXPECT_EQ(LargeBufferPoolBytes(), 8 * kMiB);
  DropLargeBuffers();
  EnableLargeBufferPool(0);
  std::size_t capacity = 2 * kMiB;
  GiveBuffer(TakeBuffer(capacity), capacity);
  EXPECT_EQ(LargeBufferPoolBytes(), 0u);
}

// Buffers taken outside a keeping scope (by a peer without a log-in, a background thread) go
// back to the system wherever they are given back; those taken inside one are kept, also when
// another thread gives them back.
TEST_F(LargeBuffers, OnlyBuffersTakenUnderAKeepingScopeAreKept) {
  struct Case {
    const char* name;
    bool taken_keeping, given_keeping, kept;
  };
  const Case cases[] = {
      {"taken and given keeping", true, true, true},
      {"taken keeping, given elsewhere", true, false, true},
      {"taken elsewhere, given keeping", false, true, false},
      {"taken and given elsewhere", false, false, false},
  };
  for (const Case& c : cases) {
    std::size_t capacity = 2 * kMiB;
    std::uint8_t* buffer = nullptr;
    std::thread([&] {
      const KeepLargeBuffers keep(c.taken_keeping);
      buffer = TakeBuffer(capacity);
    }).join();
    std::thread([&] {
      const KeepLargeBuffers keep(c.given_keeping);
      GiveBuffer(buffer, capacity);
    }).join();
    EXPECT_EQ(LargeBufferPoolBytes(), c.kept ? capacity : 0u) << c.name;
    DropLargeBuffers();
  }
  // A scope that does not keep, inside one that does, decides for its own buffers only.
  {
    const KeepLargeBuffers not_here(false);
    MemoryStream stream;
    stream.SetCapacity(2 * kMiB);
  }
  EXPECT_EQ(LargeBufferPoolBytes(), 0u);
  {
    MemoryStream stream;
    stream.SetCapacity(2 * kMiB);
  }
  EXPECT_EQ(LargeBufferPoolBytes(), 2 * kMiB);
}

TEST_F(LargeBuffers, StreamsAndSecureBytesGiveTheirBuffersBackWiped) {
  const std::uint8_t* stream_buffer = nullptr;
  std::size_t stream_capacity = 0;
  {
    MemoryStream stream;
    stream.SetCapacity(3 * kMiB);
    const std::vector<std::uint8_t> bytes(3 * kMiB, 0xAB);
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream_buffer = stream.Memory();
    stream_capacity = stream.Capacity();
  }
  {
    SecureBytes secret(2 * kMiB, 0xCD);
  }
  EXPECT_EQ(LargeBufferPoolBytes(), stream_capacity + 2 * kMiB);
  std::size_t capacity = stream_capacity;
  std::uint8_t* reused = TakeBuffer(capacity);
  EXPECT_EQ(reused, stream_buffer);
  EXPECT_TRUE(std::all_of(reused, reused + 3 * kMiB, [](std::uint8_t b) { return b == 0; }));
  GiveBuffer(reused, capacity);
  capacity = 2 * kMiB;
  reused = TakeBuffer(capacity);
  EXPECT_TRUE(std::all_of(reused, reused + capacity, [](std::uint8_t b) { return b == 0; }));
  GiveBuffer(reused, capacity);
}

TEST_F(LargeBuffers, ALargeBufferMarksItsThreadUntilTheMarkIsTaken) {
  TakeLargeBufferMark();
  {
    MemoryStream small;
    small.SetCapacity(kMiB - 1);
  }
  EXPECT_FALSE(TakeLargeBufferMark());
  {
    MemoryStream large;
    large.SetCapacity(kMiB);
  }
  EXPECT_TRUE(TakeLargeBufferMark());
  EXPECT_FALSE(TakeLargeBufferMark());
}

}  // namespace
}  // namespace kx
