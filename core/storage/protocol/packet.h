#pragma once
// TCSDataPacket: one request or answer of the binary protocol, and its codec.
//
// Frame (little-endian): magic 0xB7D50014, total length counting the whole frame, flags, body.
// The body is the payload (request code, result, then text, data and data2 each behind its
// 4-byte size), optionally zlib-compressed (flag 0x2), then optionally AES-256 encrypted under
// the transport key: CBC framing for 0x4 (which wins over 0x1), ECB framing for 0x1.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

constexpr std::uint32_t kPacketMagic = 0xB7D50014;
// Magic and total length, which the reader takes before the rest of the frame.
constexpr std::size_t kFrameHeaderSize = 8;
// Magic, length and flags: the clear part of every frame.
constexpr std::size_t kFramePrefixSize = 12;

// Largest parts the decoder accepts.
constexpr std::uint32_t kMaxTextSize = 4096;
constexpr std::uint32_t kMaxDataSize = 0x8000000;
constexpr std::uint32_t kMaxData2Size = 0x200000;
// Request code, result and three size words.
constexpr std::size_t kPayloadFixedSize = 20;
// The largest legal payload; inflating a body past it is refused.
constexpr std::uint64_t kMaxPayloadSize =
    kPayloadFixedSize + kMaxTextSize + std::uint64_t{kMaxDataSize} + kMaxData2Size;

// Frame length limits that readers check before allocating anything. Until the transport key
// is agreed only the small key-exchange requests can arrive; afterwards a maximal request sent
// compressed and encrypted must still fit.
constexpr std::uint64_t kMinFrameLength = kFrameHeaderSize;
constexpr std::uint64_t kMaxFrameLengthBeforeKey = 256 * 1024;
std::uint64_t MaxFrameLength();

struct FrameHeader {
  std::uint32_t magic = 0;
  std::uint32_t length = 0;
};
// Decodes the first kFrameHeaderSize bytes of a frame.
FrameHeader ReadFrameHeader(std::span<const Byte, kFrameHeaderSize> bytes);

struct TCSDataPacket {
  std::uint32_t dwRequestType = 0;
  std::uint32_t dwResult = 0;
  std::uint32_t dwTextSize = 0;
  SecureBytes lpText;
  std::uint32_t dwDataSize = 0;
  SecureBytes lpData;
  std::uint32_t dwDataSize2 = 0;
  SecureBytes lpData2;

  TCSDataPacket() = default;
  TCSDataPacket(TCSDataPacket&&) noexcept = default;
  TCSDataPacket& operator=(TCSDataPacket&&) noexcept = default;
  TCSDataPacket(const TCSDataPacket&) = delete;
  TCSDataPacket& operator=(const TCSDataPacket&) = delete;
  ~TCSDataPacket() { Finalize(); }

  void ClearText();
  void ClearData();
  void ClearData2();
  // Clears the three parts and zeroes every field.
  void Finalize();

  // Encodes the packet as one frame into stream (expected empty) and rewinds it. mode is the
  // flags word.
  void SaveToStream(Stream& stream, const TKey256& key, std::uint32_t mode) const;
  // Decodes a frame whose magic and length the caller has read: stream stands at the flags
  // word. A compressed payload is inflated to at most max_inflated bytes (room is never
  // reserved past it); more raises EDecompressionError. A part above its limit raises "Out of
  // memory." before anything is allocated. Fields past the end of a short body read as zero
  // (the bytes that are there fill a field from its low end) and a text part cut short is
  // zero-filled, as peers rely on; a data part announced larger than the bytes present raises
  // EInvalidFileFormat before anything is allocated, so that a few bytes cannot claim
  // 128 MiB. Cipher and zlib errors pass through. After an encrypted frame the caller's
  // stream is empty.
  void LoadFromStream(Stream& stream, const TKey256& key, std::uint64_t max_inflated = kMaxPayloadSize);

  std::string GetText() const { return {reinterpret_cast<const char*>(lpText.data()), lpText.size()}; }
  std::string GetData() const { return {reinterpret_cast<const char*>(lpData.data()), lpData.size()}; }
  std::string GetData2() const { return {reinterpret_cast<const char*>(lpData2.data()), lpData2.size()}; }
  void SetText(std::string_view text);
  void SetData(std::string_view data);
  void SetData2(std::string_view data);
  void SetData(std::span<const Byte> data);
};

// Replaces the first data part by the whole of stream (read from position 0).
void LoadPacketData(TCSDataPacket& packet, Stream& stream);
// Writes the first data part to stream at its position and rewinds it. When nothing or too
// little is written (an empty part counts as a failed write) the result becomes 6, the part
// is cleared and the operation ends with the silent abort.
void SavePacketData(TCSDataPacket& packet, Stream& stream);

}  // namespace kx
