#pragma once
// Protocol frames written out byte by byte, for tests that feed a reader exactly what a peer
// (honest or not) would send, independently of the packet encoder.

#include <cstdint>
#include <string>

#include "core/base/byte_order.h"
#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/protocol/packet.h"

namespace kx::test {

// A 32-bit word as it travels: four bytes, least significant first.
inline std::string Le32(std::uint32_t value) {
  std::string out;
  AppendLE32(out, value);
  return out;
}

// The frame header: magic and total length.
inline std::string FrameHeaderBytes(std::uint32_t magic, std::uint32_t length) { return Le32(magic) + Le32(length); }

// A whole frame around a payload taken as it stands; flags is only the word written (0: clear).
inline std::string ClearFrame(const std::string& payload, std::uint32_t flags = 0) {
  const auto length = static_cast<std::uint32_t>(kFramePrefixSize + payload.size());
  return FrameHeaderBytes(kPacketMagic, length) + Le32(flags) + payload;
}

// A clear request frame of the code whose only part is data of data_size bytes of fill.
inline std::string ClearDataFrame(std::uint32_t code, std::size_t data_size, char fill) {
  return ClearFrame(Le32(code) + Le32(0) + Le32(0) + Le32(static_cast<std::uint32_t>(data_size)) +
                    std::string(data_size, fill) + Le32(0));
}

// A whole frame whose body is the given bytes (a payload, or a compressed one) encrypted with
// CBC framing under key; flags is the word written and should include 0x4.
inline std::string EncryptedFrame(const std::string& plain, const TKey256& key, std::uint32_t flags = kPacketFlagCBC) {
  MemoryStream source(plain), body;
  EncryptStreamCBC(source, body, key.data(), key.size(), true);
  const auto length = static_cast<std::uint32_t>(kFramePrefixSize + body.Size());
  return FrameHeaderBytes(kPacketMagic, length) + Le32(flags) + body.ToString();
}

}  // namespace kx::test
