/*
 * Drives the assembler with hand-built headers and short bodies, and checks how many bytes each
 * call takes as well as the status it leaves. The cases cover the edges of the length limit, a
 * wrong magic, the limits of each connection phase, two frames back to back and a large announced
 * body that barely starts to arrive.
 */
#include "core/storage/protocol/frame_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "core/storage/protocol/packet.h"

namespace kx {
namespace {

std::vector<Byte> Header(std::uint32_t magic, std::uint32_t length) {
  std::vector<Byte> b;
  AppendLE32(b, magic);
  AppendLE32(b, length);
  return b;
}

// after_header is the status expected when the header has been fed and no body byte has followed.
struct LengthCase {
  const char* name;
  std::uint64_t length;
  FrameStatus after_header;
};

class FrameLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(FrameLengths, HeaderIsJudgedBeforeTheBody) {
  const LengthCase& c = GetParam();
  FrameAssembler assembler(kMaxFrameLengthBeforeKey);
  const auto header = Header(kPacketMagic, static_cast<std::uint32_t>(c.length));
  EXPECT_EQ(assembler.Feed(header), header.size());
  EXPECT_EQ(assembler.Status(), c.after_header);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, FrameLengths,
    testing::Values(LengthCase{"Zero", 0, FrameStatus::BadLength}, LengthCase{"Seven", 7, FrameStatus::BadLength},
                    LengthCase{"ExactlyTheHeader", 8, FrameStatus::Complete},
                    LengthCase{"AtTheLimit", kMaxFrameLengthBeforeKey, FrameStatus::NeedMore},
                    LengthCase{"OneOverTheLimit", kMaxFrameLengthBeforeKey + 1, FrameStatus::BadLength},
                    LengthCase{"OneGiB", 0x40000000, FrameStatus::BadLength}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FrameAssembler, WrongMagicStopsAtTheHeader) {
  FrameAssembler assembler(kMaxFrameLengthBeforeKey);
  auto bytes = Header(0xB7D50015, 40);
  // The announced length of 40 is legal and the bytes behind the header are there, so the magic
  // alone can cause the refusal.
  bytes.resize(48, 0);
  EXPECT_EQ(assembler.Feed(bytes), 8u);
  EXPECT_EQ(assembler.Status(), FrameStatus::BadMagic);
  // A refused frame stays refused: feeding again takes nothing.
  EXPECT_EQ(assembler.Feed(bytes), 0u);
}

TEST(FrameAssembler, LimitsFollowThePhaseOfTheConnection) {
  const struct {
    ConnectionPhase phase;
    std::uint64_t frame, inflated;
  } cases[] = {
      // Before the key: the largest key exchange (255 bytes of text, a 0xFFFF-byte key).
      {ConnectionPhase::BeforeKey, 256 * 1024, 20 + 255 + 0xFFFF},
      // Anyone can agree a key: until a log-in the frames stay small.
      {ConnectionPhase::KeyAgreed, 256 * 1024, 1 << 20},
      {ConnectionPhase::LoggedIn, MaxFrameLength(), kMaxPayloadSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    EXPECT_EQ(LimitsFor(c.phase).frame_length, c.frame);
    EXPECT_EQ(LimitsFor(c.phase).inflated_payload, c.inflated);
  }
  // A maximal request compressed under flags 0x6 must still pass after a log-in.
  EXPECT_GT(MaxFrameLength(), kMaxPayloadSize + kFramePrefixSize);
}

TEST(FrameAssembler, AssemblesByteByByteAndLeavesTheNextFrame) {
  FrameAssembler assembler(MaxFrameLength());
  // The stream holds a 12-byte frame with four body bytes, then a 9-byte frame with one, 21 bytes
  // in all.
  auto stream = Header(kPacketMagic, 12);
  stream.insert(stream.end(), {1, 2, 3, 4});
  auto second = Header(kPacketMagic, 9);
  second.push_back(0x55);
  stream.insert(stream.end(), second.begin(), second.end());

  std::size_t pos = 0;
  // One byte per call splits both header words; the loop must stop at 12, before the second frame.
  while (assembler.Status() == FrameStatus::NeedMore) {
    pos += assembler.Feed(std::span<const Byte>(stream).subspan(pos, 1));
  }
  ASSERT_EQ(assembler.Status(), FrameStatus::Complete);
  EXPECT_EQ(pos, 12u);
  MemoryStream body = assembler.TakeBody();
  EXPECT_EQ(body.ToString(), std::string("\x01\x02\x03\x04", 4));

  // The remaining nine bytes carry header and body through a single call, which works only if
  // TakeBody has reset the header count and the length.
  EXPECT_EQ(assembler.Feed(std::span<const Byte>(stream).subspan(pos)), 9u);
  ASSERT_EQ(assembler.Status(), FrameStatus::Complete);
  EXPECT_EQ(assembler.TakeBody().ToString(), "\x55");
}

TEST(FrameAssembler, BodyGrowsOnlyWithArrivingBytes) {
  FrameAssembler assembler(MaxFrameLength());
  // The length is under the post-log-in limit, so the header passes and 99,998,992 bytes remain
  // missing after the 1000 that came.
  auto bytes = Header(kPacketMagic, 100'000'000);
  bytes.resize(8 + 1000, 0xAA);
  EXPECT_EQ(assembler.Feed(bytes), bytes.size());
  EXPECT_EQ(assembler.Status(), FrameStatus::NeedMore);
  EXPECT_EQ(assembler.Missing(), 100'000'000u - 8 - 1000);
}

}  // namespace
}  // namespace kx
