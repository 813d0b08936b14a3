/*
 * Checks the packet codec from both ends: packets are encoded and compared by size or bytes, and
 * frames, many of them built by hand, are decoded and compared field by field. Encode and Decode
 * share one fixed key, and Decode reads the header first because LoadFromStream expects to start
 * at the flags word. Tests that need their own inflation cap, a different key or a heap
 * measurement skip Decode and position the stream themselves. The last tests cover the part
 * setters, the stream helpers and the frame length limit.
 */
#include "core/storage/protocol/packet.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/base/exceptions.h"
#include "core/storage/crypto/stream_cipher.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/heap_peak.h"
#include "tests/support/inflation_bomb.h"

namespace kx {
namespace {

using test::ClearFrame;
using test::Le32;

// Bytes count up from 0xA0, so the key is the same on every run and no two of its bytes are equal.
const TKey256 kKey = [] {
  TKey256 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = Byte(0xA0 + i);
  return k;
}();

std::string Encode(const TCSDataPacket& p, std::uint32_t mode) {
  MemoryStream s;
  p.SaveToStream(s, kKey, mode);
  EXPECT_EQ(s.Position(), 0u);
  return s.ToString();
}

// Decodes a frame the way a reader does: header first, then the codec from the flags word.
void Decode(const std::string& frame, TCSDataPacket& p, MemoryStream* keep = nullptr) {
  // A caller that passes keep can look at the stream after decoding. The assertions below leave
  // only this helper when they fail, not the calling test.
  MemoryStream local;
  MemoryStream& s = keep ? *keep : local;
  s.WriteBuffer(frame.data(), frame.size());
  s.SetPosition(0);
  std::array<Byte, kFrameHeaderSize> header;
  s.ReadBuffer(header.data(), header.size());
  const FrameHeader h = ReadFrameHeader(header);
  ASSERT_EQ(h.magic, kPacketMagic);
  // The length word counts the whole frame, so hand-built frames must announce their true size to
  // get past this point.
  ASSERT_EQ(h.length, frame.size());
  p.LoadFromStream(s, kKey);
}

// Builds a clear payload whose three size words match the bytes behind them; each part has its own
// fill letter.
std::string Payload(std::uint32_t text, std::uint32_t data, std::uint32_t data2) {
  return Le32(1) + Le32(0) + Le32(text) + std::string(text, 't') + Le32(data) + std::string(data, 'd') + Le32(data2) +
         std::string(data2, 'e');
}

// 12 bytes of magic, length and flags, then the 20 fixed payload bytes: two fields and three zero
// sizes.
TEST(PacketCodec, EmptyClearPacketIs32BytesExactly) {
  TCSDataPacket p;
  const std::string frame = Encode(p, 0);
  const std::string expected = Le32(kPacketMagic) + Le32(32) + Le32(0) + std::string(20, '\0');
  EXPECT_EQ(frame, expected);
}

// The 20-byte payload takes 48 bytes once encrypted, behind the 12-byte prefix that stays clear.
TEST(PacketCodec, EncryptedEmptyPacketIs60Bytes) {
  TCSDataPacket p;
  const std::string frame = Encode(p, kPacketFlagCBC);
  EXPECT_EQ(frame.size(), 60u);
  EXPECT_EQ(frame.substr(0, 12), Le32(kPacketMagic) + Le32(60) + Le32(4));
}

// A payload that already fills whole blocks still grows by two. For k = 2 the text is 12 bytes,
// the payload 32 and the frame 12 + 64 = 76. A k of 1 would make the text length wrap below zero.
TEST(PacketCodec, CbcBodyOfPayloadMultipleOf16) {
  for (std::uint32_t k : {2u, 3u, 10u}) {
    TCSDataPacket p;
    p.SetText(std::string(16 * k - 20, 'x'));
    EXPECT_EQ(Encode(p, kPacketFlagCBC).size(), 12 + 16 * (k + 2)) << k;
  }
}

struct LimitCase {
  const char* name;
  std::uint32_t text, data, data2;
  bool accepted;
};

class PacketLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PacketLimits, AcceptedAtTheLimitRefusedOneAbove) {
  const LimitCase& c = GetParam();
  // Announce the sizes; the bytes are present only when the case is meant to be accepted, so a
  // refused case also proves that nothing was allocated from the announced size.
  const std::string payload = c.accepted ? Payload(c.text, c.data, c.data2)
                                         : Le32(1) + Le32(0) + Le32(c.text) + Le32(c.data) + Le32(c.data2);
  TCSDataPacket p;
  if (c.accepted) {
    Decode(ClearFrame(payload), p);
    // Each accepted case fills one part only, so the sum shows that part whole and the others
    // empty.
    EXPECT_EQ(p.dwTextSize + p.dwDataSize + p.dwDataSize2, c.text + c.data + c.data2);
    EXPECT_EQ(p.lpData.size(), c.data);
  } else {
    // The message is compared because a part that is merely too short also throws, but as
    // EInvalidFileFormat. The limit has to be tested before the presence of the bytes for this
    // text to appear.
    try {
      Decode(ClearFrame(payload), p);
      FAIL() << "accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Out of memory.");
    }
    // The size field already holds the announced value when the limit throws, so only the buffers
    // are expected to be empty.
    EXPECT_TRUE(p.lpText.empty() && p.lpData.empty() && p.lpData2.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PacketLimits,
    ::testing::Values(LimitCase{"text_at", 4096, 0, 0, true}, LimitCase{"text_over", 4097, 0, 0, false},
                      LimitCase{"data_at", 0, 0x8000000, 0, true}, LimitCase{"data_over", 0, 0x8000001, 0, false},
                      LimitCase{"data2_at", 0, 0, 0x200000, true}, LimitCase{"data2_over", 0, 0, 0x200001, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PacketCodec, FlagVariantsDecode) {
  TCSDataPacket p;
  p.dwRequestType = 0x16601;
  p.SetText("07");
  p.SetData("payload");

  // 0x1 and 0x4 together mean CBC.
  std::string frame = Encode(p, kPacketFlagCBC);
  // The flags word at offset 8 is outside the encrypted body, so it can be changed without
  // encoding again. Had the decoder chosen ECB, the CBC body would not decode to the same data.
  frame.replace(8, 4, Le32(kPacketFlagCBC | kPacketFlagECB));
  TCSDataPacket q;
  Decode(frame, q);
  EXPECT_EQ(q.GetData(), "payload");

  // 0x2 alone: a compressed clear body.
  TCSDataPacket r;
  Decode(Encode(p, kPacketFlagCompressed), r);
  EXPECT_EQ(r.GetText(), "07");

  // Unknown bits change nothing.
  TCSDataPacket u;
  // 0xFFFFFFF8 sets every bit above the three flags; ECB is the one known flag left off.
  Decode(Encode(p, 0xFFFFFFF8u | kPacketFlagCBC | kPacketFlagCompressed), u);
  EXPECT_EQ(u.dwRequestType, 0x16601u);
  EXPECT_EQ(u.GetData(), "payload");
}

TEST(PacketCodec, CallersStreamIsEmptyAfterAnEncryptedFrame) {
  TCSDataPacket p;
  p.SetData("secret");
  MemoryStream s;
  TCSDataPacket q;
  // The decoder empties the stream it was given once the body is decrypted, and reads the fields
  // from its own copy.
  Decode(Encode(p, kPacketFlagCBC), q, &s);
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(q.GetData(), "secret");
}

TEST(PacketCodec, RoundTripUnderEveryFlagCombination) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 gen(42);
  auto random_part = [&](std::size_t max) {
    // Lengths run from 0 to max inclusive, so an empty part and a text of exactly 4096 bytes are
    // both legal draws.
    std::string s(gen() % (max + 1), '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
  };
  // 0 to 7 covers every mix of the three flag bits. Where both cipher bits are set, encoder and
  // decoder must each prefer CBC.
  for (std::uint32_t flags = 0; flags < 8; ++flags) {
    for (int round = 0; round < 4; ++round) {
      TCSDataPacket p;
      p.dwRequestType = gen();
      p.dwResult = gen();
      p.SetText(random_part(kMaxTextSize));
      p.SetData(random_part(70000));
      p.SetData2(random_part(3000));
      TCSDataPacket q;
      Decode(Encode(p, flags), q);
      EXPECT_EQ(q.dwRequestType, p.dwRequestType);
      EXPECT_EQ(q.dwResult, p.dwResult);
      EXPECT_EQ(q.GetText(), p.GetText()) << flags;
      EXPECT_EQ(q.GetData(), p.GetData()) << flags;
      EXPECT_EQ(q.GetData2(), p.GetData2()) << flags;
      EXPECT_EQ(q.dwDataSize, p.dwDataSize);
    }
  }
}

// text_size is the announced size, which the decoder keeps even when fewer text bytes are present.
struct ShortBody {
  const char* name;
  std::string payload;
  std::uint32_t code, text_size;
  std::string text;
};

class ShortBodies : public ::testing::TestWithParam<ShortBody> {};

// Fields past the end read as zero, a field cut short keeps its bytes in its low end, and a
// text part cut short is zero-filled: peers send such bodies and expect an answer.
TEST_P(ShortBodies, ReadTheMissingRestAsZero) {
  const ShortBody& c = GetParam();
  TCSDataPacket p;
  // An empty payload here means a frame that ends after its header. The missing flags word reads
  // as zero, so the body is taken as clear and uncompressed.
  const std::string frame = c.payload.empty() ? Le32(kPacketMagic) + Le32(8) : ClearFrame(c.payload);
  ASSERT_NO_THROW(Decode(frame, p));
  EXPECT_EQ(p.dwRequestType, c.code);
  EXPECT_EQ(p.dwResult, 0u);
  EXPECT_EQ(p.dwTextSize, c.text_size);
  EXPECT_EQ(p.GetText(), c.text);
  EXPECT_EQ(p.dwDataSize, 0u);
  EXPECT_TRUE(p.lpData.empty());
  EXPECT_EQ(p.dwDataSize2, 0u);
  EXPECT_TRUE(p.lpData2.empty());
}

// In CodeCutShort the bytes 01 66 fill the low end of the field and give 0x6601. In
// TextSizeCutShort the lone byte 3 becomes the size, and the text is three zero bytes. InsideText
// announces ten bytes and has five, so five zeros follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortBodies,
    ::testing::Values(ShortBody{"NoFlagsWord", "", 0, 0, ""}, ShortBody{"CodeOnly", Le32(0x16601), 0x16601, 0, ""},
                      ShortBody{"CodeCutShort", "\x01\x66", 0x6601, 0, ""},
                      ShortBody{"TextSizeCutShort", Le32(7) + Le32(0) + "\x03", 7, 3, std::string(3, '\0')},
                      ShortBody{"InsideText", Le32(7) + Le32(0) + Le32(10) + "short", 7, 10,
                                "short" + std::string(5, '\0')},
                      ShortBody{"WithoutData2Size", Le32(0x16601) + Le32(0) + Le32(2) + "07" + Le32(0), 0x16601, 2,
                                "07"}),
    [](const auto& p) { return std::string(p.param.name); });

// A data part announced larger than the bytes present is refused before its buffer exists: a
// frame of a few bytes must not make the reader reserve 128 MiB.
TEST(PacketCodec, DataPartsLongerThanTheBodyAreRefused) {
  // Both sizes sit exactly at their limits, so the limit check lets them through and the
  // comparison with the bytes present must refuse them.
  const std::string cases[] = {
      Le32(1) + Le32(0) + Le32(0) + Le32(0x8000000) + "abc",
      Le32(1) + Le32(0) + Le32(0) + Le32(0) + Le32(0x200000) + "abc",
  };
  for (const auto& payload : cases) {
    TCSDataPacket p;
    EXPECT_THROW(Decode(ClearFrame(payload), p), EInvalidFileFormat);
    EXPECT_TRUE(p.lpData.empty() && p.lpData2.empty());
  }
}

struct InflationCase {
  const char* name;
  std::uint64_t cap;
};

class InflationCaps : public ::testing::TestWithParam<InflationCase> {};

TEST_P(InflationCaps, PayloadAtTheCapDecodesOneByteMoreIsRefused) {
  const std::uint64_t cap = GetParam().cap;
  for (const std::uint64_t size : {cap, cap + 1}) {
    SCOPED_TRACE(size);
    const std::string frame = ClearFrame(test::CompressedZeroPayload(0x16602, size), kPacketFlagCompressed);
    MemoryStream s(frame);
    // Skips magic and length, which LoadFromStream expects its caller to have read.
    s.SetPosition(kFrameHeaderSize);
    TCSDataPacket p;
    if (size == cap) {
      ASSERT_NO_THROW(p.LoadFromStream(s, kKey, cap));
      EXPECT_EQ(p.dwRequestType, 0x16602u);
      EXPECT_EQ(p.dwDataSize, cap - kPayloadFixedSize);
    } else {
      // Inflation comes before any field is read, so a refusal leaves the packet as Finalize
      // cleared it.
      EXPECT_THROW(p.LoadFromStream(s, kKey, cap), EDecompressionError);
      EXPECT_TRUE(p.lpData.empty());
    }
  }
}

// The caps are 65,810 bytes and 1 MiB, the inflation limits that LimitsFor gives before the key
// and before a log-in.
INSTANTIATE_TEST_SUITE_P(Caps, InflationCaps,
                         ::testing::Values(InflationCase{"BeforeTheKey", kPayloadFixedSize + 255 + 0xFFFF},
                                           InflationCase{"BeforeALogIn", 1 << 20}),
                         [](const auto& p) { return std::string(p.param.name); });

// A small compressed body that inflates past the largest legal payload, clear and encrypted:
// refused by the inflater, which never holds the inflated bytes while it measures them.
TEST(PacketCodec, InflationBombIsRefusedWithoutHoldingIt) {
  const std::string zeros(1 << 20, '\0');
  const std::span<const Byte> block(reinterpret_cast<const Byte*>(zeros.data()), zeros.size());
  // Every span points at the same 1 MiB block, so the source costs little memory. The largest
  // payload is slightly over 130 MiB; the extra block brings the total to 131 MiB, past the cap.
  std::vector<std::span<const Byte>> parts(kMaxPayloadSize / zeros.size() + 1, block);
  ConcatStream source(std::move(parts));
  MemoryStream packed;
  CompressStream(source, packed, {}, TCompressionLevel::clFastest);
  // The decoder's first guess is eight times the packed size, so this bound keeps the guess under
  // 8 MiB and makes the heap check below meaningful.
  ASSERT_LT(packed.Size(), 1u << 20);
  for (const std::uint32_t flags : {kPacketFlagCompressed, kPacketFlagCompressed | kPacketFlagCBC}) {
    std::string frame;
    if (flags & kPacketFlagCBC) {
      MemoryStream cipher;
      // Compression leaves the stream at its end, and encryption has to read it from the start.
      packed.Rewind();
      EncryptStreamCBC(packed, cipher, kKey.data(), kKey.size(), true);
      frame = ClearFrame(cipher.ToString(), flags);
    } else {
      frame = ClearFrame(packed.ToString(), flags);
    }
    MemoryStream stream(frame);
    stream.SetPosition(kFrameHeaderSize);
    TCSDataPacket p;
    // Created after the frame and its stream, so that their memory is not counted.
    const test::HeapPeak peak;
    EXPECT_THROW(p.LoadFromStream(stream, kKey), EDecompressionError) << flags;
    EXPECT_LT(peak.PeakAboveStart(), std::int64_t{16} << 20) << flags;
  }
}

TEST(PacketCodec, WrongKeyFailsOrGivesOtherFields) {
  TCSDataPacket p;
  p.SetData(std::string(100, 'k'));
  const std::string frame = Encode(p, kPacketFlagCBC);
  MemoryStream s(frame);
  s.SetPosition(kFrameHeaderSize);
  TKey256 other = kKey;
  // One flipped bit is enough to make it a different key.
  other[0] ^= 1;
  TCSDataPacket q;
  // A wrong key may raise an error or yield unrelated fields, depending on what the bytes decrypt
  // to. Both outcomes pass; getting the original data back does not.
  try {
    q.LoadFromStream(s, other);
    EXPECT_NE(q.GetData(), p.GetData());
  } catch (const Exception&) {
    SUCCEED();
  }
}

TEST(PacketAccessors, EmptyTextHasNoBuffer) {
  TCSDataPacket p;
  p.SetText("abc");
  // The second call must replace the buffer as well as the size, or the old text would remain in
  // lpText.
  p.SetText("");
  EXPECT_EQ(p.dwTextSize, 0u);
  EXPECT_TRUE(p.lpText.empty());
  EXPECT_EQ(p.GetText(), "");
}

TEST(PacketData, SaveWithoutDataSetsStatusSixAndAbortsSilently) {
  TCSDataPacket p;
  MemoryStream s;
  EXPECT_THROW(SavePacketData(p, s), EAbort);
  // The result is set before the abort is thrown, so the caller can still read it afterwards.
  EXPECT_EQ(p.dwResult, 6u);
}

TEST(PacketData, LoadThenSaveRoundTrip) {
  MemoryStream in(std::string_view("document body")), out;
  // Loading must rewind by itself: starting at position 5 would give 8 bytes instead of 13.
  in.SetPosition(5);
  TCSDataPacket p;
  LoadPacketData(p, in);
  EXPECT_EQ(p.dwDataSize, 13u);
  SavePacketData(p, out);
  EXPECT_EQ(out.Position(), 0u);
  EXPECT_EQ(out.ToString(), "document body");
}

TEST(FrameLimits, LargestRequestFitsCompressedAndEncrypted) {
  // compressBound of the largest payload plus the prefix and two cipher blocks.
  EXPECT_GT(MaxFrameLength(), kMaxPayloadSize + 12 + 32);
  // Staying below 1 GiB means that an announced length of 0x40000000 is refused even after a
  // log-in.
  EXPECT_LT(MaxFrameLength(), 0x40000000u);
}

}  // namespace
}  // namespace kx
