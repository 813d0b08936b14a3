/*
 * Checks the wipe routines and the fingerprint text. The wipe value is random for each process, so
 * the tests compare against WipePattern or against the wiped data's own first byte. Sizes are
 * chosen around the 4,096-byte pattern length to reach partial and repeated blocks.
 */
#include "core/base/wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "core/base/fingerprint.h"
#include "core/base/stream.h"

namespace kx {
namespace {

TEST(Wipe, PatternIsOneByteValueRepeated) {
  const auto pattern = WipePattern();
  for (Byte b : pattern) ASSERT_EQ(b, pattern[0]);
}

TEST(Wipe, WipeStreamOverwritesEverythingAndKeepsTheSize) {
  MemoryStream s;
  // 5,000 bytes need one full pattern and 904 bytes of a second, so a wipe that stopped after one
  // block would fail.
  const std::string secret(5000, 's');
  s.WriteBuffer(secret.data(), secret.size());
  WipeStream(s);
  EXPECT_EQ(s.Size(), 5000u);
  for (Byte b : s.Bytes()) ASSERT_EQ(b, WipePattern()[0]);
}

TEST(Wipe, WipeBytesUsesThePattern) {
  TKey256 key;
  key.fill(7);
  WipeBytes(key);
  for (Byte b : key) EXPECT_EQ(b, WipePattern()[0]);
  std::vector<Byte> bytes(9000, 1);
  WipeBytes(bytes);
  for (Byte b : bytes) ASSERT_EQ(b, WipePattern()[0]);
}

TEST(Wipe, WipeStringKeepsTheLength) {
  std::string s = "password";
  WipeString(s);
  ASSERT_EQ(s.size(), 8u);
  EXPECT_NE(s, "password");
  EXPECT_EQ(s, std::string(8, s[0]));
}

TEST(Wipe, WipeStreamBlocksWritesWholeBlocksOfThePattern) {
  struct Case {
    std::size_t size, wiped;
  };
  // An empty stream still gets one block, an exact multiple does not grow, and 4,097 bytes round
  // up to 8,192.
  const Case cases[] = {{0, 4096}, {10, 4096}, {4096, 4096}, {4097, 8192}};
  for (const auto& c : cases) {
    MemoryStream stream(std::string(c.size, '\x01'));
    // Starting at the end shows that the wipe itself goes back to position 0.
    stream.SetPosition(stream.Size());
    WipeStreamBlocks(stream);
    ASSERT_EQ(stream.Size(), c.wiped) << c.size;
    const Byte value = WipePattern()[0];
    const auto bytes = stream.Bytes();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [value](Byte b) { return b == value; })) << c.size;
  }
}

TEST(FingerPrint, IsAnUpperCaseGuidWithoutBraces) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  const std::string a = CreateFingerPrint(), b = CreateFingerPrint();
  // 32 hexadecimal digits plus 4 hyphens.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kx
