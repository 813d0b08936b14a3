/*
 * Checks that keys start as zeros, wipe themselves when destroyed or moved from, and compare by
 * their full content. Most tests use ordinary keys; the destruction test builds a key inside an
 * array it owns, so the bytes can still be read after the destructor ran.
 */
#include "core/base/key_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace kx {
namespace {

template <class Key>
bool AllBytesAre(const Key& key, Byte value) {
  return std::all_of(key.begin(), key.end(), [value](Byte b) { return b == value; });
}

// The bytes of the storage a key lived in, read after the key was destroyed. The storage is
// this test's own array, so nothing freed is read.
template <class Key>
std::array<Byte, sizeof(Key)> BytesLeftBy(Byte fill) {
  // The array must have the key's alignment for the key to be constructed in it.
  alignas(Key) std::array<Byte, sizeof(Key)> storage{};
  Key* key = std::construct_at(reinterpret_cast<Key*>(storage.data()));
  // A nonzero fill is needed, since the array starts as zeros and would otherwise pass without any
  // wiping.
  key->fill(fill);
  std::destroy_at(key);
  return storage;
}

TEST(KeyTypes, DefaultAndValueInitialisedKeysAreZero) {
  const TKey256 value_initialised{};
  const TKey256 defaulted;
  const TKey128 small{};
  EXPECT_TRUE(AllBytesAre(value_initialised, 0));
  EXPECT_TRUE(AllBytesAre(defaulted, 0));
  EXPECT_TRUE(AllBytesAre(small, 0));
  EXPECT_EQ(TKey256::size(), 32u);
  EXPECT_EQ(TKey128::size(), 16u);
  // BytesLeftBy depends on this too: with no padding or extra members, every byte of the storage
  // is a key byte.
  static_assert(sizeof(TKey256) == 32 && sizeof(TKey128) == 16, "a key is its bytes and nothing else");
}

TEST(KeyTypes, DestroyedKeysLeaveZerosBehind) {
  const auto big = BytesLeftBy<TKey256>(0xA5);
  const auto small = BytesLeftBy<TKey128>(0x5A);
  EXPECT_TRUE(std::all_of(big.begin(), big.end(), [](Byte b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](Byte b) { return b == 0; }));
}

TEST(KeyTypes, CopiesCopyAndMovesLeaveZerosInTheSource) {
  TKey256 original;
  // The values 1 to 32 are all different and nonzero, so a shifted or partial copy would show, and
  // so would a source that was not wiped.
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<Byte>(i + 1);
  const TKey256 copy = original;
  EXPECT_EQ(copy, original);

  TKey256 moved = std::move(original);
  EXPECT_EQ(moved, copy);
  EXPECT_TRUE(AllBytesAre(original, 0));  // NOLINT(bugprone-use-after-move): the documented state

  TKey256 assigned;
  // Move assignment is separate code from the move constructor, so its wiping of the source is
  // checked on its own.
  assigned = std::move(moved);
  EXPECT_EQ(assigned, copy);
  EXPECT_TRUE(AllBytesAre(moved, 0));  // NOLINT(bugprone-use-after-move)

  TKey256 copy_assigned;
  copy_assigned = assigned;
  EXPECT_EQ(copy_assigned, copy);
  EXPECT_EQ(assigned, copy);
}

TEST(KeyTypes, BuiltFromExactlyNBytesAndViewedAsSpans) {
  const std::array<Byte, 16> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const TKey128 from_array = bytes;
  const TKey128 from_span{std::span<const Byte, 16>(bytes)};
  EXPECT_EQ(from_array, from_span);
  // The array converts implicitly to a temporary TKey128, and the two keys are then compared.
  EXPECT_EQ(from_array, bytes);
  EXPECT_TRUE(std::equal(from_array.begin(), from_array.end(), bytes.begin()));

  TKey128 key = from_array;
  std::span<Byte, 16> writable = key.span();
  // The span refers to the key's own bytes, so the write shows in the key.
  writable[0] = 0xFF;
  EXPECT_EQ(key[0], 0xFF);
  const std::span<const Byte> view = key;  // as the codecs take their keys
  EXPECT_EQ(view.size(), 16u);
  // Equal addresses prove that the view did not copy the key; it is valid only as long as the key
  // lives.
  EXPECT_EQ(view.data(), key.data());

  // Convertibility covers implicit conversion only, whereas the next check also rules out explicit
  // construction.
  static_assert(!std::is_convertible_v<std::span<const Byte>, TKey128>, "a span of unknown length is no key");
  static_assert(!std::is_constructible_v<TKey128, std::array<Byte, 32>>, "nor are bytes of another length");
}

TEST(KeyTypes, EqualityComparesEveryByte) {
  TKey256 a, b;
  EXPECT_EQ(a, b);
  // The first, an inner and the last byte, so a comparison that stopped short at either end would
  // fail.
  for (std::size_t i : {std::size_t{0}, std::size_t{17}, std::size_t{31}}) {
    TKey256 c = a;
    c[i] = 1;
    EXPECT_FALSE(a == c) << i;
    // The class declares only ==; the language derives != from it.
    EXPECT_TRUE(a != c) << i;
  }
  b.fill(7);
  a.fill(7);
  EXPECT_EQ(a, b);
  a.Wipe();
  EXPECT_TRUE(AllBytesAre(a, 0));
}

}  // namespace
}  // namespace kx
