#include "core/base/wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/base/stream.h"

namespace kx {
namespace {

TEST(WipeTest, WipeStreamBlocksWritesWholeBlocksOfThePattern) {
  struct Case {
    std::size_t size, wiped;
  };
  const Case cases[] = {{0, 4096}, {10, 4096}, {4096, 4096}, {4097, 8192}};
  for (const auto& c : cases) {
    MemoryStream stream(std::string(c.size, '\x01'));
    stream.SetPosition(stream.Size());
    WipeStreamBlocks(stream);
    ASSERT_EQ(stream.Size(), c.wiped) << c.size;
    const Byte value = WipePattern()[0];
    const auto bytes = stream.Bytes();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [value](Byte b) { return b == value; })) << c.size;
  }
}

}  // namespace
}  // namespace kx
