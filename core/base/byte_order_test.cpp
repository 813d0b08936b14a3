#include "core/base/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/base/key_types.h"

namespace kx {
namespace {

// The bytes of a value as the formats store them, least significant first.
struct Case16 {
  std::uint16_t value;
  std::array<Byte, 2> bytes;
};
struct Case32 {
  std::uint32_t value;
  std::array<Byte, 4> bytes;
};
struct Case64 {
  std::uint64_t value;
  std::array<Byte, 8> bytes;
};

constexpr Case16 kCases16[] = {
    {0x0000, {0x00, 0x00}}, {0x0001, {0x01, 0x00}}, {0x1234, {0x34, 0x12}},
    {0x7FFF, {0xFF, 0x7F}}, {0x8000, {0x00, 0x80}}, {0xFFFF, {0xFF, 0xFF}},
};
constexpr Case32 kCases32[] = {
    {0x00000000, {0x00, 0x00, 0x00, 0x00}}, {0x00000001, {0x01, 0x00, 0x00, 0x00}},
    {0xB7D50014, {0x14, 0x00, 0xD5, 0xB7}}, {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    {0x80000000, {0x00, 0x00, 0x00, 0x80}}, {0x80000001, {0x01, 0x00, 0x00, 0x80}},
    {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
};
constexpr Case64 kCases64[] = {
    {0x0000000000000000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0000000000000001, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0123456789ABCDEF, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
    {0x00000000FFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    {0x0000000100000000, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
    {0x7FFFFFFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    {0x8000000000000000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {0xFFFFFFFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

// The fixed-width forms of each width, so that one check serves all three.
struct Forms16 {
  static void Store(auto& out, std::uint16_t value) { StoreLE16(out, value); }
  static std::uint16_t Load(const auto& in) { return LoadLE16(in); }
  static void Append(auto& out, std::uint16_t value) { AppendLE16(out, value); }
};
struct Forms32 {
  static void Store(auto& out, std::uint32_t value) { StoreLE32(out, value); }
  static std::uint32_t Load(const auto& in) { return LoadLE32(in); }
  static void Append(auto& out, std::uint32_t value) { AppendLE32(out, value); }
};
struct Forms64 {
  static void Store(auto& out, std::uint64_t value) { StoreLE64(out, value); }
  static std::uint64_t Load(const auto& in) { return LoadLE64(in); }
  static void Append(auto& out, std::uint64_t value) { AppendLE64(out, value); }
};

// Encodes and decodes value every way a width offers: into and from a span of exactly its size,
// appended to text and to bytes already holding something, and read back from text.
template <class Forms, class Case>
void ExpectBothWays(const Case& c) {
  const auto value = c.value;
  auto out = c.bytes;
  out.fill(0);
  Forms::Store(out, value);
  EXPECT_EQ(out, c.bytes) << std::hex << value;
  EXPECT_EQ(Forms::Load(c.bytes), value) << std::hex << value;

  std::string text;
  Forms::Append(text, value);
  EXPECT_EQ(text, std::string(c.bytes.begin(), c.bytes.end())) << std::hex << value;
  EXPECT_EQ(Forms::Load(text.data()), value) << std::hex << value;

  std::vector<Byte> appended{0xAA};
  Forms::Append(appended, value);
  std::vector<Byte> expected{0xAA};
  expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
  EXPECT_EQ(appended, expected) << std::hex << value;
}

TEST(ByteOrder, FixedWidthsBothWays) {
  for (const auto& c : kCases16) ExpectBothWays<Forms16>(c);
  for (const auto& c : kCases32) ExpectBothWays<Forms32>(c);
  for (const auto& c : kCases64) ExpectBothWays<Forms64>(c);
}

// Signed types travel as the unsigned ones with the same bits, in every width the component
// stream uses.
TEST(ByteOrder, SignedValuesKeepTheirBits) {
  const Byte minus_one[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(LoadLE<std::int8_t>(minus_one), -1);
  EXPECT_EQ(LoadLE<std::int16_t>(minus_one), -1);
  EXPECT_EQ(LoadLE<std::int32_t>(minus_one), -1);
  EXPECT_EQ(LoadLE<std::int64_t>(minus_one), -1);

  struct Signed {
    std::int64_t value;
    std::array<Byte, 8> bytes;
  };
  const Signed cases[] = {
      {INT64_MIN, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {-2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {-40000, {0xC0, 0x63, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {INT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    std::array<Byte, 8> out{};
    StoreLE(out.data(), c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(LoadLE<std::int64_t>(c.bytes.data()), c.value) << c.value;
  }

  std::array<Byte, 4> out{};
  StoreLE(out.data(), std::int32_t{INT32_MIN});
  EXPECT_EQ(out, (std::array<Byte, 4>{0x00, 0x00, 0x00, 0x80}));
  StoreLE(out.data(), std::int16_t{-32768});
  EXPECT_EQ(out, (std::array<Byte, 4>{0x00, 0x80, 0x00, 0x80}));  // only two bytes written
  StoreLE(out.data(), std::int8_t{-128});
  EXPECT_EQ(out, (std::array<Byte, 4>{0x80, 0x80, 0x00, 0x80}));  // only one byte written
}

// Every byte type reads the same: char is signed on this platform, so a high byte must not
// spread its sign into the bytes above it.
TEST(ByteOrder, CharAndStdByteReadLikeByte) {
  const char chars[4] = {'\x80', '\xFF', '\x00', '\x81'};
  const std::byte bytes[4] = {std::byte{0x80}, std::byte{0xFF}, std::byte{0x00}, std::byte{0x81}};
  EXPECT_EQ(LoadLE32(chars), 0x8100FF80u);
  EXPECT_EQ(LoadLE32(bytes), 0x8100FF80u);
  std::byte written[2];
  StoreLE16(written, 0xFE01);
  EXPECT_EQ(written[0], std::byte{0x01});
  EXPECT_EQ(written[1], std::byte{0xFE});
}

// The forms also work at compile time.
constexpr std::uint32_t RoundTrip32(std::uint32_t value) {
  Byte bytes[4]{};
  StoreLE32(bytes, value);
  return LoadLE32(bytes);
}
static_assert(RoundTrip32(0xB7D50014) == 0xB7D50014);
static_assert(LoadLE16("\x34\x12") == 0x1234);

}  // namespace
}  // namespace kx
