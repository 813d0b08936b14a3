/*
 * Pins the derived keys and check values to fixed vectors and checks the rules around them: zero,
 * negative and excessive iteration counts, padding, output length, code-page conversion and the
 * empty password. Inputs go through small byte-vector helpers, and results are compared as hex
 * text or as whole keys. Where no fixed vector is given, a higher-level function is checked
 * against a direct call of the primitive it should select. The deployment settings and the
 * iteration limit are process-wide, so the fixtures whose tests change them put the defaults back
 * after each test.
 */
#include "core/storage/crypto/key_derivation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/deployment.h"
#include "core/base/exceptions.h"

namespace kx {
namespace {

// Writes the high nibble first and in lower case, so the result can be compared directly with the
// expected literals.
std::string HexText(const Byte* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

template <class Container>
std::string HexText(const Container& c) {
  return HexText(c.data(), c.size());
}

// Keeps embedded zero bytes only if the view's length covers them. A bare literal ends at its
// first NUL, so callers with such data pass a std::string built with an explicit length.
std::vector<Byte> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The sequence repeats after 256 bytes: 255 * 7 leaves 249, and 256 * 7 = 1792 leaves 0 again.
std::vector<Byte> Pattern(std::size_t size) {
  std::vector<Byte> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<Byte>(i * 7);
  return data;
}

std::vector<Byte> Counting(std::size_t size) {
  std::vector<Byte> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<Byte>(i);
  return data;
}

// A count above 256 would come back as a 256-byte vector, because the result is resized to the
// number of bytes LegacyHash reports. Empty data is fine: with length 0 the input pointer is never
// read.
std::vector<Byte> Hash(const std::vector<Byte>& data, std::size_t count) {
  std::vector<Byte> out(count);
  out.resize(LegacyHash(out.data(), count, data.data(), data.size()));
  return out;
}

// ---------------------------------------------------------------------------------------------
// PBKDF2

struct Pbkdf2Vector {
  // Password and salt are std::string, not C strings, because one vector has a NUL inside both.
  std::string password;
  std::string salt;
  std::int32_t iterations;
  std::string expected;
};

class Pbkdf2Rfc6070 : public ::testing::TestWithParam<Pbkdf2Vector> {};

TEST_P(Pbkdf2Rfc6070, MatchesVector) {
  const auto& v = GetParam();
  // The expected text sets the output length. 50 digits ask for 25 bytes, more than the 20 of one
  // SHA-1 block, so that vector also covers a second PBKDF2 block; 32 digits ask for 16 and cover
  // a cut-off block.
  std::vector<Byte> out(v.expected.size() / 2);
  DeriveKeyPBKDF2(out.data(), out.size(), Bytes(v.password), Bytes(v.salt), v.iterations);
  EXPECT_EQ(HexText(out), v.expected);
  // The string form hashes the same bytes.
  std::vector<Byte> again(out.size());
  DeriveKeyPBKDF2(again.data(), again.size(), SecureString(v.password), std::string_view(v.salt),
                  v.iterations);
  EXPECT_EQ(again, out);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Pbkdf2Rfc6070,
    ::testing::Values(
        Pbkdf2Vector{"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        Pbkdf2Vector{"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        Pbkdf2Vector{"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        Pbkdf2Vector{"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
                     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        Pbkdf2Vector{std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
                     "56fa6aa75548099dcc37d7f03425e0c3"}),
    [](const ::testing::TestParamInfo<Pbkdf2Vector>& param_info) {
      return "Vector" + std::to_string(param_info.index + 1);
    });

// The zero is replaced inside DeriveKeyPBKDF2 itself, so callers may pass a stored 0 straight
// through.
TEST(DeriveKeyPBKDF2, ZeroIterationsMeans4096) {
  TKey256 zero{}, explicit_count{};
  DeriveKeyPBKDF2(zero.data(), zero.size(), "secret", "salt", 0);
  DeriveKeyPBKDF2(explicit_count.data(), explicit_count.size(), "secret", "salt", 4096);
  EXPECT_EQ(zero, explicit_count);
}

TEST(DeriveKeyPBKDF2, NegativeIterationsAreRefused) {
  TKey256 key{};
  EXPECT_THROW(DeriveKeyPBKDF2(key.data(), key.size(), "secret", "salt", -1), Exception);
  EXPECT_THROW(DeriveKeyPBKDF2(key.data(), key.size(), "secret", "salt", INT32_MIN), Exception);
}

// ---------------------------------------------------------------------------------------------
// LegacyHash

// Outputs of the deployment's table and seeds. A change here means every stored key changes:
// databases, settings files and peers of other builds would no longer agree.
TEST(LegacyHash, GoldenVectors) {
  EXPECT_EQ(HexText(Hash({}, 32)), "157e31122e9e210db8fe520c2ccb216d287469cb2b5ec95500173829b74b07b1");
  EXPECT_EQ(HexText(Hash(Bytes("password"), 32)),
            "fcb769effef55960eef0d32c2c51d19101829cff438eb815d38db9af1b39a0f6");
  EXPECT_EQ(HexText(Hash(Counting(7), 32)), "588d7ffa37c2e8b685eb3391ac60f6ed80c61a3aa8416933c2973fd0391a17dc");
  EXPECT_EQ(HexText(Hash(Counting(8), 32)), "9f4be6067bbb4d8c882370ef7c0d1748080500800fcd6e831fbc5f9c88549b1c");
  EXPECT_EQ(HexText(Hash(Counting(9), 32)), "cf11b02e24127f7cfebc612533a7f6ac08a0d922dd3b9a5d851f486181ae40ad");
  // Bytes 256 to 299 wrap onto buffer positions 0 to 43 and equal the bytes XORed in there before,
  // so they cancel out in the buffer. The group words still take in all 300 bytes.
  EXPECT_EQ(HexText(Hash(Pattern(300), 32)), "52a41ab5719df39746a29a8d93b16f9238b3f7b33c019165a5275274b7a0aa2d");
}

TEST(LegacyHash, LengthsAroundGroupAndBufferBoundariesDiffer) {
  // 7, 8 and 9 bytes take 1, 8 and 7 padding bytes; 256 and 257 bytes wrap the buffer.
  std::vector<std::vector<Byte>> outputs;
  // Lengths 0 and 1 differ by a single zero byte, which changes nothing in the buffer or the group
  // by itself; only the place of the 0x01 padding byte tells them apart.
  for (std::size_t len : {0, 1, 7, 8, 9, 16, 255, 256, 257, 300}) {
    const auto data = Counting(len);
    const auto first = Hash(data, 32);
    // A second run must agree, since each call starts from the constant table and seeds and keeps
    // nothing from the call before.
    EXPECT_EQ(Hash(data, 32), first) << "length " << len;
    for (const auto& earlier : outputs) EXPECT_NE(first, earlier) << "length " << len;
    outputs.push_back(first);
  }
}

TEST(LegacyHash, TrailingZeroIsNotPadding) {
  // "ab" and "ab\0" must differ although the padding after "ab" starts 0x01 0x00.
  EXPECT_NE(Hash(Bytes("ab"), 32), Hash(Bytes(std::string("ab\0", 3)), 32));
  // The padded groups are 61 62 01 00... for "ab" and 61 62 01 01 00... here, so data that looks
  // like the padding byte still gets its own padding after it.
  EXPECT_NE(Hash(Bytes("ab"), 32), Hash(Bytes(std::string("ab\x01", 3)), 32));
}

// The requested length does not enter the hash; it only limits how much of the finished 256-byte
// buffer is copied out.
TEST(LegacyHash, ShortOutputIsPrefixOfLongOne) {
  for (std::size_t len : {0, 9, 300}) {
    const auto data = Pattern(len);
    const auto full = Hash(data, 256);
    for (std::size_t count : {1, 16, 32, 255}) {
      EXPECT_EQ(Hash(data, count), std::vector<Byte>(full.begin(), full.begin() + count))
          << "input " << len << ", output " << count;
    }
  }
}

TEST(LegacyHash, OutputIsCappedAt256Bytes) {
  const auto data = Bytes("password");
  // The 0xEE filler shows whether anything past the 256th byte is written.
  std::vector<Byte> out(300, 0xEE);
  EXPECT_EQ(LegacyHash(out.data(), out.size(), data.data(), data.size()), 256u);
  EXPECT_EQ(std::vector<Byte>(out.begin(), out.begin() + 256), Hash(data, 256));
  for (std::size_t i = 256; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i << " was written";
  // A null output is allowed with count 0, because the copy is skipped when there is nothing to
  // write.
  EXPECT_EQ(LegacyHash(nullptr, 0, data.data(), data.size()), 0u);
}

TEST(LegacyHashAnsi, HashesTheCodePageBytes) {
  TKey256 ansi{};
  LegacyHashAnsi(ansi.data(), ansi.size(), "Gr\u00fc\u00dfe \u20ac5");
  // The literal is split because a hex escape takes in every hex digit that follows: "\xdfe" and
  // "\x805" would each be read as one escape.
  const std::string cp1252 = "Gr\xfc\xdf" "e \x80" "5";
  EXPECT_EQ(Hash(Bytes(cp1252), 32), std::vector<Byte>(ansi.begin(), ansi.end()));
}

TEST(LegacyHashAnsi, UnmappableCharactersBecomeQuestionMarks) {
  // Two different non-Latin passwords of six characters give the same key: the code page
  // turns both into "??????". Stored keys depend on this rule.
  TKey256 cyrillic{}, chinese{};
  LegacyHashAnsi(cyrillic.data(), cyrillic.size(), "\u041f\u0430\u0440\u043e\u043b\u044c");
  LegacyHashAnsi(chinese.data(), chinese.size(), "\u5bc6\u7801\u5bc6\u7801\u5bc6\u7801");
  EXPECT_EQ(cyrillic, chinese);
  // The texts take 12 and 18 bytes in UTF-8, so this also fixes that the replacement is one '?'
  // per character, not per byte.
  EXPECT_EQ(Hash(Bytes("??????"), 32), std::vector<Byte>(cyrillic.begin(), cyrillic.end()));
}

// ---------------------------------------------------------------------------------------------
// DeriveFileKey

class DeriveFileKeyTest : public ::testing::Test {
protected:
  // Without this, a key set by one test would stay in force for later ones that expect the
  // built-in empty-password key.
  void TearDown() override { SetDeployment(DeploymentSettings{}); }

  static TKey256 KeyFile() {
    TKey256 key{};
    // All 32 bytes are non-zero and distinct, running from 0x5A to 0xED, so a skipped XOR or a
    // mixed-up index shows at any position.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<Byte>(0x5A + 13 * i);
    return key;
  }
};

TEST_F(DeriveFileKeyTest, EmptyPasswordGivesBuiltInKeyWhateverTheKdf) {
  // The values 2 and 255 name no derivation, yet nothing is raised: the empty password is handled
  // before kdf is looked at.
  for (TKDFType kdf : {kdfLMD, kdfPBKDF2, static_cast<TKDFType>(2), static_cast<TKDFType>(255)}) {
    EXPECT_EQ(DeriveFileKey("", nullptr, kdf, "salt", 1), deployment::kEmptyPasswordKey)
        << "kdf " << int{kdf};
  }
}

TEST_F(DeriveFileKeyTest, EmptyPasswordUsesTheKeyInForce) {
  DeploymentSettings settings;
  settings.empty_password_key.fill(0x42);
  SetDeployment(settings);
  // The key is read from the settings at the time of the call, so a replacement takes effect
  // without any further step.
  EXPECT_EQ(DeriveFileKey("", nullptr, kdfLMD, "", 0), settings.empty_password_key);
}

TEST_F(DeriveFileKeyTest, KeyFileIsXoredIn) {
  const TKey256 key_file = KeyFile();
  struct Case {
    std::string password;
    TKDFType kdf;
  };
  // The key file is applied after the derivation, so the XOR must hold for the empty-password key
  // as well, even with a KDF value that would be refused for a real password.
  for (const Case& c : {Case{"", kdfLMD}, Case{"", static_cast<TKDFType>(9)}, Case{"secret", kdfLMD},
                        Case{"secret", kdfPBKDF2}}) {
    const TKey256 plain = DeriveFileKey(SecureString(c.password), nullptr, c.kdf, "salt", 1);
    const TKey256 mixed = DeriveFileKey(SecureString(c.password), &key_file, c.kdf, "salt", 1);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      ASSERT_EQ(mixed[i], plain[i] ^ key_file[i]) << "password '" << c.password << "', byte " << i;
    }
  }
}

TEST_F(DeriveFileKeyTest, KdfChoosesTheDerivation) {
  TKey256 legacy{}, pbkdf2{};
  // These reference keys come straight from the primitives; without a key file DeriveFileKey must
  // return them unaltered.
  LegacyHashAnsi(legacy.data(), legacy.size(), "M\u00fcller");
  DeriveKeyPBKDF2(pbkdf2.data(), pbkdf2.size(), "M\u00fcller", "4F2A-SALT", 1000);
  EXPECT_EQ(DeriveFileKey("M\u00fcller", nullptr, kdfLMD, "4F2A-SALT", 1000), legacy);
  EXPECT_EQ(DeriveFileKey("M\u00fcller", nullptr, kdfPBKDF2, "4F2A-SALT", 1000), pbkdf2);
  // The legacy hash ignores salt and count; PBKDF2 does not.
  EXPECT_EQ(DeriveFileKey("M\u00fcller", nullptr, kdfLMD, "other", 5), legacy);
  EXPECT_NE(DeriveFileKey("M\u00fcller", nullptr, kdfPBKDF2, "other", 1000), pbkdf2);
  EXPECT_EQ(DeriveFileKey("pw", nullptr, kdfPBKDF2, "s", 0), DeriveFileKey("pw", nullptr, kdfPBKDF2, "s", 4096));
}

TEST_F(DeriveFileKeyTest, UnknownKdfIsRefusedForAPassword) {
  for (int kdf : {2, 255}) {
    // The try block is used instead of EXPECT_THROW so that the message can be checked too.
    try {
      DeriveFileKey("secret", nullptr, static_cast<TKDFType>(kdf), "", 0);
      ADD_FAILURE() << "kdf " << kdf << " was accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Unknown KDF type.");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// SameKey, MakeSecondKey

TEST(SameKey, ComparesEveryByte) {
  const TKey256 a = deployment::kEmptyPasswordKey;
  EXPECT_TRUE(SameKey(a, a));
  // First, middle and last byte, with one flipped bit each: a comparison that stopped short of 32
  // bytes would miss the last.
  for (std::size_t i : {0, 15, 31}) {
    TKey256 b = a;
    b[i] ^= 0x01;
    EXPECT_FALSE(SameKey(a, b)) << "byte " << i;
  }
}

TEST(MakeSecondKey, EmptyPasswordGivesZeroKeyAndEmptyHash) {
  // Both outputs start with leftovers, because MakeSecondKey has to clear them before it returns
  // early for an empty password.
  std::string hash = "stale";
  TKey128 key;
  key.fill(0xAB);
  MakeSecondKey("", hash, key);
  EXPECT_EQ(hash, "");
  EXPECT_EQ(key, TKey128{});
}

TEST(MakeSecondKey, KeyIsLegacyHashAndHashIsSha1OfUtf8) {
  struct Case {
    std::string password;
    std::string sha1;
    // Empty when no fixed key is given; the key is then compared only with LegacyHashAnsi.
    std::string key;
  };
  for (const Case& c : {
           Case{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", ""},
           // The check value hashes UTF-8, the key the code-page bytes.
           Case{"M\u00fcller", "cd2562f4b5ecc3e02e669737fde72b4ca6f2039f", "626192f2f16f4ad36ac78d933322a32e"},
       }) {
    std::string hash;
    TKey128 key{};
    MakeSecondKey(SecureString(c.password), hash, key);
    EXPECT_EQ(hash, c.sha1);
    TKey128 expected{};
    LegacyHashAnsi(expected.data(), expected.size(), SecureString(c.password));
    EXPECT_EQ(key, expected);
    if (!c.key.empty()) {
      EXPECT_EQ(HexText(key), c.key);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Iteration counts from files

class PBKDF2IterationLimit : public ::testing::Test {
protected:
  // The limit outlives a test, so a 5,000 left in force would make the 10,000,000 case fail if it
  // ran later.
  void TearDown() override { SetMaxPBKDF2Iterations(kDefaultMaxPBKDF2Iterations); }
};

TEST_F(PBKDF2IterationLimit, AcceptsCountsUpToTheMaximum) {
  // The maximum itself is accepted, and 0 comes back as 0; turning it into 4,096 is left to the
  // derivation.
  for (std::int32_t count : {0, 1, 4096, 10'000'000}) EXPECT_EQ(CheckPBKDF2Iterations(count), count);
}

TEST_F(PBKDF2IterationLimit, RefusesNegativeAndExcessiveCounts) {
  // 10,000,001 is the first count above the default limit.
  for (std::int32_t count : {-1, INT32_MIN, 10'000'001, INT32_MAX}) {
    EXPECT_THROW(CheckPBKDF2Iterations(count), EInvalidFileFormat) << count;
  }
}

TEST_F(PBKDF2IterationLimit, MaximumIsASetting) {
  SetMaxPBKDF2Iterations(20'000'000);
  EXPECT_EQ(CheckPBKDF2Iterations(10'000'001), 10'000'001);
  SetMaxPBKDF2Iterations(5000);
  EXPECT_THROW(CheckPBKDF2Iterations(5001), EInvalidFileFormat);
  // 0 passes under any limit that can be set, since the limit cannot go below the 4,096 it stands
  // for.
  EXPECT_EQ(CheckPBKDF2Iterations(0), 0);
  EXPECT_THROW(SetMaxPBKDF2Iterations(4095), Exception);
  // The refused 4,095 was rejected before the store, so the earlier limit remains.
  EXPECT_EQ(MaxPBKDF2Iterations(), 5000);
}

}  // namespace
}  // namespace kx
