/*
 * Checks the storage ciphers and zlib transforms by running them over in-memory streams and
 * comparing the result with known vectors, expected sizes or the original text. The cipher tests
 * share one fixed key and mostly go through Transform, which gives each call fresh streams; the
 * compression tests use Deflate or call the stream functions directly. Where a test writes a
 * stream and then reads the same one, it rewinds in between. Failure cases check the exception
 * type and, where output may have been produced already, that it stayed within the limit.
 */
#include "core/storage/crypto/stream_cipher.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/base/exceptions.h"
#include "core/storage/crypto/aes.h"
#include "tests/support/heap_peak.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// Takes the digits in pairs, so "0a1b" gives 0x0a, 0x1b. An odd digit at the end is dropped.
std::vector<Byte> BytesFromHex(std::string_view hex) {
  std::vector<Byte> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(Byte(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The seed fixes the content, so a failing size fails again on the next run. Each byte is the low
// 8 bits of one generator draw.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Bytes run 1, 8, 15 and so on up to 218 for index 31, so no two are equal and a mix-up of key
// bytes changes the result.
const TKey256 kKey = [] {
  TKey256 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = Byte(i * 7 + 1);
  return k;
}();

// Decryption uses the same stream functions with encrypt false. Exceptions pass through to the
// caller, which the damaged-framing test relies on.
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
  // No chaining is undone here: for a CBC block the result is still XORed with the cipher block
  // before it. The caller must make sure that offset + 16 lies within bytes, as the copy does not
  // check.
  TAESKeyState state;
  AESExpandKey(kKey.data(), kKey.size(), state, false);
  std::array<Byte, 16> block;
  std::memcpy(block.data(), bytes.data() + offset, 16);
  AESCryptBlock(state, block.data());
  return block;
}

TEST(AesBlock, Fips197Vectors) {
  struct Case { const char* key; const char* cipher; int rounds; };
  // Key lengths of 16, 24 and 32 bytes must give 10, 12 and 14 rounds; the plaintext is the same
  // for the three cases.
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 14},
  };
  const auto plain = BytesFromHex("00112233445566778899aabbccddeeff");
  for (const auto& c : cases) {
    const auto key = BytesFromHex(c.key);
    TAESKeyState enc, dec;
    AESExpandKey(key.data(), key.size(), enc, true);
    AESExpandKey(key.data(), key.size(), dec, false);
    EXPECT_EQ(enc.rounds, c.rounds);
    // The block calls work in place, so a copy is ciphered and plain stays intact for the
    // comparison after deciphering.
    auto block = plain;
    AESCryptBlock(enc, block.data());
    EXPECT_EQ(block, BytesFromHex(c.cipher)) << c.key;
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
  // Both steps get the same chain value. If the first call stored its cipher block there, the
  // second would XOR with the wrong value and the round trip would fail. Moving the chain forward
  // is therefore the caller's task.
  AESCryptBlockCBC(enc, chain.data(), block.data());
  AESCryptBlockCBC(dec, chain.data(), block.data());
  EXPECT_EQ(chain, chain_before);
  std::array<Byte, 16> expected{};
  expected.fill(0x11);
  EXPECT_EQ(block, expected);
}

TEST(StreamCipher, OutputSizesAndCountByte) {
  // The sizes sit around one block. ECB gives 16, 16, 32 and 32 bytes: input that fills its blocks
  // exactly still gets a further block for the count. CBC puts 16 more bytes in front.
  for (std::size_t n : {0u, 15u, 16u, 17u}) {
    const std::string plain = RandomBytes(n, static_cast<unsigned>(n));
    const std::string ecb = Transform(false, true, plain);
    const std::string cbc = Transform(true, true, plain);
    EXPECT_EQ(ecb.size(), 16 * (n / 16 + 1)) << n;
    EXPECT_EQ(cbc.size(), 16 + 16 * (n / 16 + 1)) << n;
    // The final ECB block carries the remainder count in byte 15.
    const auto final = DecipherBlock(ecb, ecb.size() - 16);
    EXPECT_EQ(final[15], n % 16) << n;
    // For 17 bytes the final block holds one data byte, zeros at 1 to 14 and the count 1. For 15
    // bytes the loop does not run, because data fills everything before the count.
    for (std::size_t i = n % 16; i < 15; ++i) EXPECT_EQ(final[i], 0) << "padding is zero";
    EXPECT_EQ(Transform(false, false, ecb), plain);
    EXPECT_EQ(Transform(true, false, cbc), plain);
  }
}

TEST(StreamCipher, FirstCbcBlockIsTheChainingValue) {
  const std::string plain = RandomBytes(16, 3);
  const std::string cbc = Transform(true, true, plain);
  // 16 bytes of chaining value, 16 of data and 16 of final block, whose count is 0.
  ASSERT_EQ(cbc.size(), 48u);
  auto p1 = DecipherBlock(cbc, 16);
  // CBC XORs the plaintext with the preceding cipher block before enciphering, so XORing the
  // deciphered block with bytes 0 to 15 must give the plaintext.
  for (int i = 0; i < 16; ++i) p1[i] ^= static_cast<Byte>(cbc[i]);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p1.data()), 16), plain);
}

TEST(StreamCipher, EcbIgnoresBytesAfterTheLastWholeBlock) {
  const std::string plain = RandomBytes(16, 4);
  // 32 cipher bytes plus 8 stray ones. The block at offset 16 must still be taken as the final
  // one, although it does not end the stream.
  const std::string ecb = Transform(false, true, plain) + std::string(8, 'x');
  ASSERT_EQ(ecb.size(), 40u);
  EXPECT_EQ(Transform(false, false, ecb), plain);
}

TEST(StreamCipher, DamagedFramingIsAnInvalidFormat) {
  // Each input is one byte short of the smallest valid form: 16 bytes for ECB, 32 for CBC with its
  // leading chaining value.
  EXPECT_THROW(Transform(false, false, std::string(15, 'a')), ECipherException);
  EXPECT_THROW(Transform(true, false, std::string(31, 'a')), ECipherException);
  // A final block whose count byte deciphers to 16.
  TAESKeyState enc;
  AESExpandKey(kKey.data(), 32, enc, true);
  std::array<Byte, 16> final{};
  // A count is a remainder modulo 16, so 15 is the largest valid one and 16 the first that must be
  // refused.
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
  // Key and text are the same in both calls; only a chaining value that changes from call to call
  // can make the outputs differ.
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
  // The first 64 KiB are already written when the report arrives and stay in dst; neither the
  // other 15 chunks nor a final block follow.
  EXPECT_EQ(dst.Size(), 65536u);
}

TEST(StreamCipher, RoundTripsOfManySizes) {
  // Sizes next to the block edge at 32 and the 64 KiB chunk edge, plus one that spans several
  // chunks.
  for (std::size_t n : {1u, 31u, 32u, 33u, 65535u, 65536u, 65537u, 200000u}) {
    const std::string plain = RandomBytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(Transform(false, false, Transform(false, true, plain)), plain) << n;
    EXPECT_EQ(Transform(true, false, Transform(true, true, plain)), plain) << n;
  }
}

TEST(Compression, RoundTripAndLevels) {
  // Half hardly compressible, half one long run, so each level meets both kinds of data.
  const std::string plain = RandomBytes(300000, 9) + std::string(300000, 'z');
  for (auto level : {TCompressionLevel::clNone, TCompressionLevel::clFastest, TCompressionLevel::clDefault,
                     TCompressionLevel::clMax}) {
    MemoryStream src(plain), packed, unpacked;
    CompressStream(src, packed, {}, level);
    // The first header byte names the method and window size, not the level, so it is the same for
    // all four.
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
    // The limit is one byte below the real size of 100000. EXPECT_THROW also accepts exceptions
    // derived from the named type.
    EXPECT_THROW(DecompressStream(packed, out, {}, 99999), EDecompressionError);
    EXPECT_LE(out.Size(), 99999u);
  }
}

// Returns the packed bytes as a string, so a caller opens its own stream at the start and needs no
// rewind.
std::string Deflate(const std::string& plain, TCompressionLevel level = TCompressionLevel::clFastest) {
  MemoryStream src(plain), packed;
  CompressStream(src, packed, {}, level);
  return packed.ToString();
}

// Sizes around the inflater's buffer steps, inputs that do and do not compress, read in place and
// through a file (which has no memory to hand out).
TEST(Compression, InflaterRoundTripsEverySizeFromMemoryAndFile) {
  test::TempDir dir;
  for (const std::size_t n : {0u, 1u, 60u, 1023u, 1024u, 4097u, 262143u, 262144u, 262145u, 1000000u}) {
    for (const bool random : {false, true}) {
      const std::string plain = random ? RandomBytes(n, static_cast<unsigned>(n)) : std::string(n, 'q');
      const std::string packed = Deflate(plain);
      MemoryStream in_memory(packed), out;
      DecompressStream(in_memory, out);
      EXPECT_EQ(out.ToString(), plain) << n << (random ? " random" : " uniform");
      test::WriteFileBytes(dir / "z", packed);
      FileStream file(dir / "z", FileStream::Mode::OpenRead);
      MemoryStream from_file;
      DecompressStream(file, from_file);
      EXPECT_EQ(from_file.ToString(), plain) << n;
    }
  }
}

TEST(Compression, BytesAfterTheStreamStayUnread) {
  MemoryStream in(Deflate("payload") + "tail"), out;
  DecompressStream(in, out);
  EXPECT_EQ(out.ToString(), "payload");
  // The four bytes of "tail" must remain, so input that the inflater took in beyond the end of the
  // stream has to be given back.
  EXPECT_EQ(in.Remaining(), 4u);
}

TEST(Compression, RawDeflateIsTheFormOfZipEntries) {
  const std::string plain = RandomBytes(5000, 3) + std::string(5000, 'r');
  z_stream z{};
  // Negative window bits make zlib write bare deflate data, without its header and checksum.
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // With deflateBound bytes of room, a single deflate call with Z_FINISH can complete the stream;
  // the string is then cut to the length really written.
  std::string raw(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(raw.data());
  z.avail_out = static_cast<uInt>(raw.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  raw.resize(z.total_out);
  deflateEnd(&z);
  MemoryStream in(raw), out;
  DecompressStream(in, out, {}, UINT64_MAX, TZlibFormat::RawDeflate);
  EXPECT_EQ(out.ToString(), plain);
  // Without the format argument the zlib form is expected, and this data has no zlib header.
  MemoryStream as_zlib(raw), ignored;
  EXPECT_THROW(DecompressStream(as_zlib, ignored), EDecompressionError);
}

// The output lies in one block of exactly its size, whether the first guess was right, too
// small or missing.
TEST(Compression, DecompressToMemoryHoldsExactlyTheOutput) {
  const std::string plain = RandomBytes(30000, 4) + std::string(300000, 'm');
  const std::string packed = Deflate(plain);
  for (const std::uint64_t guess : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{plain.size()},
                                    std::uint64_t{plain.size() * 3}}) {
    MemoryStream in(packed);
    const MemoryStream out = DecompressToMemory(in, plain.size(), guess);
    EXPECT_EQ(out.ToString(), plain) << guess;
    EXPECT_EQ(out.Position(), 0u);
    // The output is 330000 bytes. The guesses 0, 1000 and 330000 must end with exactly that
    // capacity; the guess of 990000 may keep its larger block.
    EXPECT_LE(out.Capacity(), std::max<std::uint64_t>(guess, plain.size())) << guess;
    if (guess <= plain.size()) {
      EXPECT_EQ(out.Capacity(), plain.size()) << guess;
    }
  }
  MemoryStream in(packed);
  // The guess lies one byte above the limit, and the limit must still win.
  EXPECT_THROW(DecompressToMemory(in, plain.size() - 1, plain.size()), EDecompressedTooLarge);
}

// A bomb: 256 MiB of zeros in about 256 KiB. The inflater refuses it at the limit; inflating to
// memory never holds more than the first guess, whatever the bomb would give.
TEST(Compression, BombIsRefusedAtTheLimitWithoutHoldingMore) {
  const std::string zeros(1 << 20, '\0');
  // All 256 spans point at the same 1 MiB string, so the 256 MiB source needs little memory; zeros
  // must outlive source.
  std::vector<std::span<const Byte>> parts(256, std::span<const Byte>(reinterpret_cast<const Byte*>(zeros.data()), zeros.size()));
  ConcatStream source(std::move(parts));
  MemoryStream bomb;
  CompressStream(source, bomb, {}, TCompressionLevel::clFastest);
  ASSERT_LT(bomb.Size(), 2u << 20);
  constexpr std::uint64_t kLimit = 4 << 20;
  constexpr std::int64_t kMargin = 1 << 20;
  {
    bomb.Rewind();
    MemoryStream out;
    EXPECT_THROW(DecompressStream(bomb, out, {}, kLimit), EDecompressedTooLarge);
    EXPECT_LE(out.Size(), kLimit);
  }
  for (const std::uint64_t guess : {std::uint64_t{0}, std::uint64_t{64} << 10, kLimit}) {
    bomb.Rewind();
    // Started anew for each guess and after the bomb was built, so the bomb's own memory does not
    // count towards the peak.
    const test::HeapPeak peak;
    EXPECT_THROW(DecompressToMemory(bomb, kLimit, guess), EDecompressedTooLarge);
    // For the guess 0 the peak must stay below 1 MiB though the limit is 4 MiB, so the output may
    // not be gathered up to the limit before it is refused.
    EXPECT_LT(peak.PeakAboveStart(), static_cast<std::int64_t>(guess) + kMargin) << guess;
    // The measurement sees the first guess's block (a check of the measurement itself).
    EXPECT_GE(peak.PeakAboveStart(), static_cast<std::int64_t>(guess)) << guess;
  }
}

TEST(CombinedTransforms, DecryptDecompressStopsAtItsLimit) {
  MemoryStream src(std::string(100000, 'd')), sealed, opened;
  CompressEncryptStream(src, sealed, kKey, TEncryptionType::etAES_CBC);
  sealed.Rewind();
  EXPECT_THROW(DecryptDecompressStream(sealed, opened, kKey, TEncryptionType::etAES_CBC, 99999), EDecompressedTooLarge);
  EXPECT_LE(opened.Size(), 99999u);
}

TEST(CombinedTransforms, RoundTripBothEncryptionTypes) {
  const std::string plain = RandomBytes(70000, 5);
  for (auto type : {TEncryptionType::etAES_ECB, TEncryptionType::etAES_CBC}) {
    MemoryStream src(plain), sealed, opened;
    CompressEncryptStream(src, sealed, kKey, type);
    sealed.Rewind();
    // The limit equals the plain size, which must still be accepted: only output beyond it is
    // refused.
    DecryptDecompressStream(sealed, opened, kKey, type, plain.size());
    EXPECT_EQ(opened.ToString(), plain);
  }
}

TEST(CopyStreamWiped, CountZeroCopiesEverythingAndShortReadRaises) {
  MemoryStream src(std::string_view("abcdef")), dst;
  src.SetPosition(4);
  // Count 0 ignores the position 4 and copies from the start, giving all 6 bytes.
  EXPECT_EQ(CopyStreamWiped(dst, src, 0), 6);
  EXPECT_EQ(dst.ToString(), "abcdef");
  src.SetPosition(4);
  // A count other than 0 reads from the current position, where only "ef" is left, so asking for 3
  // bytes must raise.
  EXPECT_THROW(CopyStreamWiped(dst, src, 3), EReadError);
}

}  // namespace
}  // namespace kx
