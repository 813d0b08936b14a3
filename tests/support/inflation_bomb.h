#pragma once
// For tests and load drivers (header only): compressed frames whose payload inflates to a
// chosen size, the way a hostile peer builds them. The payload is one data part of zeros, so
// zlib at level 9 packs 128 MiB into about 130 KiB; it is compressed in steps and never held
// whole.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/key_types.h"
#include "core/storage/protocol/packet.h"
#include "tests/support/frame_bytes.h"

namespace kx::test {

// The zlib stream of a payload of exactly inflated_size bytes (at least the 20 fixed bytes):
// request code, result 0, no text, a data part of inflated_size - 20 zeros, no second part.
inline std::string CompressedZeroPayload(std::uint32_t code, std::uint64_t inflated_size) {
  if (inflated_size < kPayloadFixedSize) throw std::invalid_argument("payload below its fixed fields");
  const std::string head = Le32(code) + Le32(0) + Le32(0) +
                           Le32(static_cast<std::uint32_t>(std::min<std::uint64_t>(inflated_size - 20, 0xFFFFFFFF)));
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::string out;
  std::vector<Byte> chunk(1 << 16), zeros(1 << 20, 0);
  auto feed = [&](const Byte* data, std::size_t size, int flush) {
    z.next_in = const_cast<Byte*>(data);
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(reinterpret_cast<const Byte*>(head.data()), head.size(), Z_NO_FLUSH);
  // The rest: the data part's zeros, then the second part's size word, also zero.
  for (std::uint64_t left = inflated_size - head.size(); left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    left -= n;
    feed(zeros.data(), n, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  deflateEnd(&z);
  return out;
}

// A whole frame with flags 0x6 (compressed, then CBC under key) around a compressed payload.
inline std::string CompressedFrame(const std::string& compressed, const TKey256& key) {
  return EncryptedFrame(compressed, key, kPacketFlagCBC | kPacketFlagCompressed);
}

}  // namespace kx::test
