/*
 * Builds one protocol frame at a time from byte runs of any size and judges the eight-byte header
 * before storing any body. Feed takes bytes only while the status is NeedMore; TakeBody hands over
 * a complete body and resets for the next frame. A refused header leaves the assembler stopped,
 * since TakeBody accepts Complete alone.
 */
#include "core/storage/protocol/frame_assembler.h"

#include <algorithm>

#include "core/base/exceptions.h"
#include "core/storage/protocol/packet.h"

namespace kx {

FrameLimits LimitsFor(ConnectionPhase phase) {
  switch (phase) {
    case ConnectionPhase::BeforeKey:
      return {kMaxFrameLengthBeforeKey, kMaxPayloadBeforeKey};
    case ConnectionPhase::KeyAgreed:
      return {kMaxFrameLengthBeforeKey, kMaxPayloadBeforeLogin};
    case ConnectionPhase::LoggedIn:
      break;
  }
  return {MaxFrameLength(), kMaxPayloadSize};
}

std::size_t FrameAssembler::Feed(std::span<const Byte> bytes) {
  std::size_t taken = 0;
  if (status_ != FrameStatus::NeedMore) return 0;
  if (header_filled_ < kFrameHeaderSize) {
    const std::size_t n = std::min(bytes.size(), kFrameHeaderSize - header_filled_);
    std::copy_n(bytes.data(), n, header_ + header_filled_);
    header_filled_ += n;
    taken += n;
    if (header_filled_ < kFrameHeaderSize) return taken;
    const FrameHeader header = ReadFrameHeader(std::span<const Byte, kFrameHeaderSize>(header_, kFrameHeaderSize));
    // Kept before the checks so that AnnouncedLength can also report a refused length.
    length_ = header.length;
    if (header.magic != kPacketMagic) {
      status_ = FrameStatus::BadMagic;
      return taken;
    }
    if (header.length < kMinFrameLength || header.length > max_length_) {
      status_ = FrameStatus::BadLength;
      return taken;
    }
  }
  // A frame of length 8 has nothing missing here, so it completes at once with an empty body.
  const std::uint64_t missing = Missing();
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - taken, missing));
  if (n > 0) body_.WriteBuffer(bytes.data() + taken, n);
  taken += n;
  if (Missing() == 0) status_ = FrameStatus::Complete;
  return taken;
}

std::uint64_t FrameAssembler::Missing() const {
  if (header_filled_ < kFrameHeaderSize) return kFrameHeaderSize - header_filled_;
  return std::uint64_t{length_} - kFrameHeaderSize - body_.Size();
}

MemoryStream FrameAssembler::TakeBody() {
  if (status_ != FrameStatus::Complete) throw EAssertionFailed("FrameAssembler::TakeBody before a complete frame");
  MemoryStream body = std::move(body_);
  // Missing subtracts the body's size, so the next frame must start from an empty stream.
  body_ = MemoryStream();
  body.SetPosition(0);
  header_filled_ = 0;
  length_ = 0;
  status_ = FrameStatus::NeedMore;
  return body;
}

}  // namespace kx
