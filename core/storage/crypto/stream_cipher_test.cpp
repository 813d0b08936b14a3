#include "core/storage/crypto/stream_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/base/exceptions.h"
#include "core/storage/crypto/aes.h"

namespace kx {
namespace {

std::vector<Byte> Hex(std::string_view hex) {
  std::vector<Byte> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(Byte(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

const TKey256 kKey = [] {
  TKey256 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = Byte(i * 7 + 1);
  return k;
}();

std::string Transform(bool cbc, bool encrypt, const std::string& input, const TCryptProgressEvent& progress = {}) {
  MemoryStream src(input), dst;
  if (cbc) {
    EncryptStreamCBC(src, dst, kKey.data(), kKey.size(), encrypt, progress);
  } else {
    EncryptStreamECB(src, dst, kKey.data(), kKey.size(), encrypt, progress);
  }
  return dst.ToString();
}

// Deciphers one block with the raw block API.
std::array<Byte, 16> DecipherBlock(const std::string& bytes, std::size_t offset) {
  TAESKeyState state;
  AESExpandKey(kKey.data(), kKey.size(), state, false);
  std::array<Byte, 16> block;
  std::memcpy(block.data(), bytes.data() + offset, 16);
  AESCryptBlock(state, block.data());
  return block;
}

TEST(AesBlock, Fips197Vectors) {
  struct Case { const char* key; const char* cipher; int rounds; };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 14},
  };
  const auto plain = Hex("00112233445566778899aabbccddeeff");
  for (const auto& c : cases) {
    const auto key = Hex(c.key);
    TAESKeyState enc, dec;
    AESExpandKey(key.data(), key.size(), enc, true);
    AESExpandKey(key.data(), key.size(), dec, false);
    EXPECT_EQ(enc.rounds, c.rounds);
    auto block = plain;
    AESCryptBlock(enc, block.data());
    EXPECT_EQ(block, Hex(c.cipher)) << c.key;
    AESCryptBlock(dec, block.data());
    EXPECT_EQ(block, plain);
  }
}

TEST(AesBlock, CbcStepDoesNotTouchTheChain) {
  TAESKeyState enc, dec;
  AESExpandKey(kKey.data(), 32, enc, true);
  AESExpandKey(kKey.data(), 32, dec, false);
  std::array<Byte, 16> chain{}, block{};
  chain.fill(0x5A);
  block.fill(0x11);
  const auto chain_before = chain;
  AESCryptBlockCBC(enc, chain.data(), block.data());
  AESCryptBlockCBC(dec, chain.data(), block.data());
  EXPECT_EQ(chain, chain_before);
  std::array<Byte, 16> expected{};
  expected.fill(0x11);
  EXPECT_EQ(block, expected);
}

TEST(StreamCipher, OutputSizesAndCountByte) {
  for (std::size_t n : {0u, 15u, 16u, 17u}) {
    const std::string plain = RandomBytes(n, static_cast<unsigned>(n));
    const std::string ecb = Transform(false, true, plain);
    const std::string cbc = Transform(true, true, plain);
    EXPECT_EQ(ecb.size(), 16 * (n / 16 + 1)) << n;
    EXPECT_EQ(cbc.size(), 16 + 16 * (n / 16 + 1)) << n;
    // The final ECB block carries the remainder count in byte 15.
    const auto final = DecipherBlock(ecb, ecb.size() - 16);
    EXPECT_EQ(final[15], n % 16) << n;
    for (std::size_t i = n % 16; i < 15; ++i) EXPECT_EQ(final[i], 0) << "padding is zero";
    EXPECT_EQ(Transform(false, false, ecb), plain);
    EXPECT_EQ(Transform(true, false, cbc), plain);
  }
}

TEST(StreamCipher, FirstCbcBlockIsTheChainingValue) {
  const std::string plain = RandomBytes(16, 3);
  const std::string cbc = Transform(true, true, plain);
  ASSERT_EQ(cbc.size(), 48u);
  auto p1 = DecipherBlock(cbc, 16);
  for (int i = 0; i < 16; ++i) p1[i] ^= static_cast<Byte>(cbc[i]);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p1.data()), 16), plain);
}

TEST(StreamCipher, EcbIgnoresBytesAfterTheLastWholeBlock) {
  const std::string plain = RandomBytes(16, 4);
  const std::string ecb = Transform(false, true, plain) + std::string(8, 'x');
  ASSERT_EQ(ecb.size(), 40u);
  EXPECT_EQ(Transform(false, false, ecb), plain);
}

TEST(StreamCipher, DamagedFramingIsAnInvalidFormat) {
  EXPECT_THROW(Transform(false, false, std::string(15, 'a')), ECipherException);
  EXPECT_THROW(Transform(true, false, std::string(31, 'a')), ECipherException);
  // A final block whose count byte deciphers to 16.
  TAESKeyState enc;
  AESExpandKey(kKey.data(), 32, enc, true);
  std::array<Byte, 16> final{};
  final[15] = 16;
  AESCryptBlock(enc, final.data());
  const std::string bad(reinterpret_cast<char*>(final.data()), 16);
  try {
    Transform(false, false, bad);
    FAIL();
  } catch (const ECipherException& e) {
    EXPECT_STREQ(e.what(), "Invalid file format.");
  }
}

TEST(StreamCipher, CbcEncryptionIsRandomised) {
  const std::string plain(100, 'p');
  EXPECT_NE(Transform(true, true, plain), Transform(true, true, plain));
}

TEST(StreamCipher, AbortInTheFirstReportStopsAfter64KiB) {
  const std::string plain(1 << 20, 'q');
  MemoryStream src(plain), dst;
  int reports = 0;
  const TCryptProgressEvent progress = [&](std::uint64_t done, std::uint64_t total, bool& abort) {
    ++reports;
    EXPECT_EQ(done, 65536u);
    EXPECT_EQ(total, plain.size());
    abort = true;
  };
  EXPECT_THROW(EncryptStreamECB(src, dst, kKey.data(), 32, true, progress), EAbort);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(dst.Size(), 65536u);
}

TEST(StreamCipher, RoundTripsOfManySizes) {
  for (std::size_t n : {1u, 31u, 32u, 33u, 65535u, 65536u, 65537u, 200000u}) {
    const std::string plain = RandomBytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(Transform(false, false, Transform(false, true, plain)), plain) << n;
    EXPECT_EQ(Transform(true, false, Transform(true, true, plain)), plain) << n;
  }
}

TEST(Compression, RoundTripAndLevels) {
  const std::string plain = RandomBytes(300000, 9) + std::string(300000, 'z');
  for (auto level : {TCompressionLevel::clNone, TCompressionLevel::clFastest, TCompressionLevel::clDefault,
                     TCompressionLevel::clMax}) {
    MemoryStream src(plain), packed, unpacked;
    CompressStream(src, packed, {}, level);
    EXPECT_EQ(static_cast<Byte>(packed.Memory()[0]), 0x78) << "zlib header";
    packed.Rewind();
    DecompressStream(packed, unpacked);
    EXPECT_EQ(unpacked.ToString(), plain);
  }
}

TEST(Compression, DamagedTruncatedAndOversizedInputAreRefused) {
  MemoryStream src(std::string(100000, 'a')), packed;
  CompressStream(src, packed);
  {
    MemoryStream truncated(std::string_view(reinterpret_cast<const char*>(packed.Memory()), packed.Size() / 2)), out;
    EXPECT_THROW(DecompressStream(truncated, out), EDecompressionError);
  }
  {
    MemoryStream garbage(std::string_view("not a zlib stream")), out;
    EXPECT_THROW(DecompressStream(garbage, out), EDecompressionError);
  }
  {
    packed.Rewind();
    MemoryStream out;
    EXPECT_THROW(DecompressStream(packed, out, {}, 99999), EDecompressionError);
    EXPECT_LE(out.Size(), 99999u);
  }
}

TEST(CombinedTransforms, RoundTripBothEncryptionTypes) {
  const std::string plain = RandomBytes(70000, 5);
  for (auto type : {TEncryptionType::etAES_ECB, TEncryptionType::etAES_CBC}) {
    MemoryStream src(plain), sealed, opened;
    CompressEncryptStream(src, sealed, kKey, type);
    sealed.Rewind();
    DecryptDecompressStream(sealed, opened, kKey, type, plain.size());
    EXPECT_EQ(opened.ToString(), plain);
  }
}

TEST(CopyStreamWiped, CountZeroCopiesEverythingAndShortReadRaises) {
  MemoryStream src(std::string_view("abcdef")), dst;
  src.SetPosition(4);
  EXPECT_EQ(CopyStreamWiped(dst, src, 0), 6);
  EXPECT_EQ(dst.ToString(), "abcdef");
  src.SetPosition(4);
  EXPECT_THROW(CopyStreamWiped(dst, src, 3), EReadError);
}

}  // namespace
}  // namespace kx
