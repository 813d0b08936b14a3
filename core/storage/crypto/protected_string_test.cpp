/*
 * Checks the protected-string functions against a second construction of the same format: text
 * framed by hand, enciphered with plain OpenSSL AES and written as Base64. As ECB takes no
 * chaining value, equal text and key give equal output, so results can be compared literally.
 * Further tests cover bad input, reading a field under the string key when a second key is given,
 * and the key cache's case folding and first-key rule. The first two cache tests build their own
 * cache, so they don't depend on the process-wide one.
 */
#include "core/storage/crypto/protected_string.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/storage/crypto/second_key_cache.h"

namespace kx {
namespace {

const TKey128 kSecondKey{{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                          0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Raw AES-128-ECB through OpenSSL, without any framing of ours.
std::string RawAes128Ecb(const TKey128& key, const std::string& blocks, bool encrypt) {
  CtxPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0), 1);
  // The input must be whole blocks. With padding off, EVP_CipherUpdate delivers all of them, so no
  // final call is needed; with it on, decrypting would hold back the last block.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string out(blocks.size(), '\0');
  int n = 0;
  EXPECT_EQ(EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                             reinterpret_cast<const unsigned char*>(blocks.data()), static_cast<int>(blocks.size())),
            1);
  return out;
}

std::string RawBase64(const std::string& bytes) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte; its return value leaves
  // that out. 16 bytes need 4 * 6 + 1 = 25 and end as 24 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()))));
  return out;
}

// The framing built by hand: whole blocks, then a block with the rest, zeros and the count.
std::string FrameByHand(const std::string& plain) {
  const std::size_t whole = plain.size() / 16 * 16;
  std::string framed = plain.substr(0, whole);
  std::string last(16, '\0');
  // Replacing as many zeros as there are bytes left keeps the block at 16. "a" gives one byte, 14
  // zeros and count 1; a 16-byte text gives its own block, then a zero block with count 0.
  last.replace(0, plain.size() - whole, plain.substr(whole));
  last[15] = static_cast<char>(plain.size() - whole);
  return framed + last;
}

TEST(ProtectedStringTest, LengthFollowsTheNumberOfUtf8Bytes) {
  EXPECT_EQ(ProtectString("a").size(), 24u);
  EXPECT_EQ(ProtectString(std::string(16, 'x')).size(), 44u);
  EXPECT_EQ(ProtectString("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC\xE2\x82\xAC" "1234").size(), 44u);  // 16 bytes
  for (std::size_t n : {15u, 31u, 32u, 47u, 100u}) {
    // The closing block is added even for exact multiples of 16, and Base64 rounds up to groups of
    // three. For 31: 2 blocks, 32 bytes, 44 characters; for 32: 3 blocks, 48 bytes, 64 characters.
    const std::size_t expected = 4 * ((16 * (n / 16 + 1) + 2) / 3);
    EXPECT_EQ(ProtectString(std::string(n, 'y')).size(), expected) << n;
  }
}

TEST(ProtectedStringTest, EqualsBase64OfAesOverAHandFramedBlock) {
  for (const std::string& plain :
       std::vector<std::string>{"a", "Hello, w\xC3\xB6rld", "exactly16bytes!!", "a little more than one block"}) {
    const std::string expected = RawBase64(RawAes128Ecb(Deployment().string_key, FrameByHand(plain), true));
    EXPECT_EQ(ProtectString(plain), expected) << plain;
    EXPECT_EQ(UnprotectString(expected), plain) << plain;
  }
}

TEST(ProtectedStringTest, RoundTripsUnderBothKeys) {
  for (const std::string& plain :
       std::vector<std::string>{"p", "P@ssw0rd", "\xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x94\x91", std::string(1000, 'z')}) {
    EXPECT_EQ(UnprotectString(ProtectString(plain)), plain);
    const std::string keyed = ProtectStringWithKey(plain, &kSecondKey);
    // Fails if the second key is ignored, which the round trip alone would not show.
    EXPECT_NE(keyed, ProtectString(plain));
    EXPECT_EQ(UnprotectStringWithKey(keyed, &kSecondKey), plain);
  }
}

TEST(ProtectedStringTest, EmptyStaysEmpty) {
  EXPECT_EQ(ProtectString(""), "");
  EXPECT_EQ(UnprotectString(""), "");
  EXPECT_EQ(ProtectStringWithKey("", &kSecondKey), "");
  EXPECT_EQ(UnprotectStringWithKey("", &kSecondKey), "");
}

TEST(ProtectedStringTest, WithoutAKeyTheStringKeyIsUsed) {
  EXPECT_EQ(ProtectStringWithKey("text", nullptr), ProtectString("text"));
  EXPECT_EQ(UnprotectStringWithKey(ProtectString("text"), nullptr), "text");
}

TEST(ProtectedStringTest, GarbageAndShortInputUnprotectToEmpty) {
  const std::string count_too_big = [] {
    std::string block(16, 'x');
    // 16 is the first count outside 0..15; the block is otherwise complete and correctly encoded.
    block[15] = 16;
    return RawBase64(RawAes128Ecb(Deployment().string_key, block, true));
  }();
  // The inputs break different rules: characters outside Base64, only three bytes, one byte short
  // of a block, missing Base64 padding, and a count out of range.
  for (const std::string& bad : std::vector<std::string>{"not base64!", "QUJD", RawBase64(std::string(15, 'q')), "QQ",
                                                        count_too_big}) {
    EXPECT_EQ(UnprotectString(bad), "") << bad;
    EXPECT_EQ(UnprotectStringWithKey(bad, &kSecondKey), "") << bad;
  }
}

TEST(ProtectedStringTest, InvalidUtf8DecodesToReplacementCharacters) {
  const TKey128& key = Deployment().string_key;
  // The literal is split because b is a hex digit and would otherwise extend the \xFF escape. 0xFF
  // never occurs in UTF-8, so it must come back as the three bytes of U+FFFD.
  const std::string protected_bytes = CryptString("a\xFF" "b", key.data(), key.size(), true);
  EXPECT_EQ(UnprotectString(protected_bytes), "a\xEF\xBF\xBD" "b");
}

TEST(ProtectedStringTest, CryptStringRaisesOnBadInput) {
  const TKey128& key = Deployment().string_key;
  // UnprotectString turns these same two inputs into an empty text; CryptString must raise
  // instead.
  EXPECT_THROW(CryptString("QQ", key.data(), key.size(), false), Exception);
  EXPECT_THROW(CryptString("QUJD", key.data(), key.size(), false), Exception);
}

// The count byte that decrypting the final block under the wrong key yields.
int WrongKeyCount(const std::string& protected_text) {
  const std::string text = protected_text;
  std::string bytes(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // Rounding down to whole blocks drops those zeros: 24 characters decode to 18 bytes, of which 16
  // are kept.
  bytes.resize(static_cast<std::size_t>(n) / 16 * 16);  // EVP_DecodeBlock keeps padding zeros
  const std::string last = RawAes128Ecb(kSecondKey, bytes.substr(bytes.size() - 16), false);
  // Through a signed char, a byte of 0x80 or more would turn negative and pass the caller's "<=
  // 15" test.
  return static_cast<unsigned char>(last[15]);
}

TEST(ProtectedStringTest, FieldUnderTheStringKeyReadsBackThroughASecondKey) {
  // Find a text whose final block, deciphered under the second key, carries a count byte of 15 or
  // less: the case in which a loose check would accept garbage.
  std::string plain;
  // 16 of the 256 byte values qualify, so roughly one candidate in sixteen should do and 1000
  // tries are ample.
  for (int i = 0; i < 1000 && plain.empty(); ++i) {
    const std::string candidate = "secret-" + std::to_string(i);
    if (WrongKeyCount(ProtectString(candidate)) <= 15) plain = candidate;
  }
  ASSERT_FALSE(plain.empty());
  // A count in range under the second key must not be enough to accept the result.
  EXPECT_EQ(UnprotectStringWithKey(ProtectString(plain), &kSecondKey), plain);

  // A run of ordinary texts meets wrong-key counts both in and out of range.
  for (int i = 0; i < 500; ++i) {
    const std::string text = "field value " + std::to_string(i);
    EXPECT_EQ(UnprotectStringWithKey(ProtectString(text), &kSecondKey), text);
  }
}

TEST(SecondKeyCacheTest, FindsAKeyStoredUnderAnUpperCaseCheckValue) {
  TSecondKeyCache cache;
  cache.Add("A94A8FE5CCB19BA61C4C0873D391E987982FBBD3", kSecondKey);
  TKey128 found{};
  ASSERT_TRUE(cache.TryGetValue("a94a8fe5ccb19ba61c4c0873d391e987982fbbd3", found));
  EXPECT_EQ(found, kSecondKey);
  ASSERT_TRUE(cache.TryGetValue("A94a8fe5ccb19ba61c4c0873d391e987982fbbd3", found));
}

TEST(SecondKeyCacheTest, TheFirstKeyStaysAndAbsentChecksAreNotFound) {
  TSecondKeyCache cache;
  TKey128 other = kSecondKey;
  other[0] ^= 0xFF;
  cache.Add("abc", kSecondKey);
  // Folds to the same name as "abc", so this add must change neither the count nor the stored key.
  cache.Add("ABC", other);
  EXPECT_EQ(cache.Count(), 1u);
  TKey128 found{};
  ASSERT_TRUE(cache.TryGetValue("abc", found));
  EXPECT_EQ(found, kSecondKey);

  TKey128 untouched{};
  // A non-zero fill reveals a failed look-up that clears the output.
  untouched.fill(0x5A);
  const TKey128 before = untouched;
  EXPECT_FALSE(cache.TryGetValue("abd", untouched));
  EXPECT_EQ(untouched, before);
}

TEST(SecondKeyCacheTest, OneCachePerProcess) { EXPECT_EQ(&SecondKeyCache(), &SecondKeyCache()); }

}  // namespace
}  // namespace kx
