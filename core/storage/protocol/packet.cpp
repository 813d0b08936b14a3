#include "core/storage/protocol/packet.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/exceptions.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

namespace {

// The smallest first guess of an inflated body's size.
constexpr std::uint64_t kInflateGuessMinimum = 16 << 10;

void AssignPart(std::uint32_t& size, SecureBytes& buffer, const void* data, std::size_t count) {
  SecureBytes fresh(static_cast<const Byte*>(data), static_cast<const Byte*>(data) + count);
  buffer.swap(fresh);
  size = static_cast<std::uint32_t>(count);
}

void ClearPart(std::uint32_t& size, SecureBytes& buffer) {
  size = 0;
  SecureBytes().swap(buffer);
}

// The reads of the fields are not checked for length: a field past the end of the body reads
// as zero, and one cut short keeps the bytes that are there in its low end.
std::uint32_t ReadField(Stream& in) {
  Byte bytes[4] = {};
  in.Read(bytes, sizeof bytes);
  return LoadLE32(bytes);
}

// Reads one part behind its size word. The limit is checked first. A text part cut short keeps
// its announced size with the missing bytes zero (at most 4 KiB, whatever the frame); a data
// part must be present whole before its buffer is allocated, so that a short frame cannot make
// the reader reserve 128 MiB.
void ReadPart(Stream& in, std::uint32_t limit, bool zero_fill_short, std::uint32_t& size, SecureBytes& buffer) {
  size = ReadField(in);
  if (size == 0) return;
  if (size > limit) throw Exception("Out of memory.");
  const std::uint64_t present = in.Remaining();
  if (present < size) {
    if (!zero_fill_short) throw EInvalidFileFormat();
    buffer.assign(size, Byte{0});
    in.ReadBuffer(buffer.data(), static_cast<std::size_t>(present));
    return;
  }
  if (const Byte* bytes = in.DirectRead(size)) {
    buffer.assign(bytes, bytes + size);
  } else {
    buffer.resize(size);
    in.ReadBuffer(buffer.data(), size);
  }
}

}  // namespace

std::uint64_t MaxFrameLength() {
  static const std::uint64_t limit = kFramePrefixSize + 32 + compressBound(static_cast<uLong>(kMaxPayloadSize));
  return limit;
}

FrameHeader ReadFrameHeader(std::span<const Byte, kFrameHeaderSize> b) {
  return {LoadLE32(b.first<4>()), LoadLE32(b.last<4>())};
}

void TCSDataPacket::ClearText() { ClearPart(dwTextSize, lpText); }
void TCSDataPacket::ClearData() { ClearPart(dwDataSize, lpData); }
void TCSDataPacket::ClearData2() { ClearPart(dwDataSize2, lpData2); }

void TCSDataPacket::Finalize() {
  ClearText();
  ClearData();
  ClearData2();
  dwRequestType = 0;
  dwResult = 0;
}

void TCSDataPacket::SetText(std::string_view text) { AssignPart(dwTextSize, lpText, text.data(), text.size()); }
void TCSDataPacket::SetData(std::string_view data) { AssignPart(dwDataSize, lpData, data.data(), data.size()); }
void TCSDataPacket::SetData2(std::string_view data) { AssignPart(dwDataSize2, lpData2, data.data(), data.size()); }
void TCSDataPacket::SetData(std::span<const Byte> data) { AssignPart(dwDataSize, lpData, data.data(), data.size()); }

void TCSDataPacket::SaveToStream(Stream& stream, const TKey256& key, std::uint32_t mode) const {
  stream.SetPosition(0);
  if (auto* memory = dynamic_cast<MemoryStream*>(&stream)) {
    memory->SetCapacity(kFramePrefixSize + kPayloadFixedSize + lpText.size() + lpData.size() + lpData2.size() + 48);
  }
  stream.WriteUInt32(kPacketMagic);
  stream.WriteUInt32(0);  // the total length, filled in below
  stream.WriteUInt32(mode);

  // The payload is streamed from the parts' own buffers: no plain copy of it is made unless it
  // is compressed first.
  std::array<Byte, 12> head{};
  std::array<Byte, 4> data_size{}, data2_size{};
  StoreLE32(head.data(), dwRequestType);
  StoreLE32(head.data() + 4, dwResult);
  StoreLE32(head.data() + 8, static_cast<std::uint32_t>(lpText.size()));
  StoreLE32(data_size, static_cast<std::uint32_t>(lpData.size()));
  StoreLE32(data2_size, static_cast<std::uint32_t>(lpData2.size()));
  ConcatStream payload({head, lpText, data_size, lpData, data2_size, lpData2});

  MemoryStream compressed;
  Stream* body = &payload;
  if (mode & kPacketFlagCompressed) {
    CompressStream(payload, compressed, {}, TCompressionLevel::clFastest);
    compressed.Rewind();
    body = &compressed;
  }
  if (mode & kPacketFlagCBC) {
    EncryptStreamCBC(*body, stream, key.data(), key.size(), true);
  } else if (mode & kPacketFlagECB) {
    EncryptStreamECB(*body, stream, key.data(), key.size(), true);
  } else {
    stream.CopyFrom(*body, body->Size());
  }

  stream.SetPosition(4);
  stream.WriteUInt32(static_cast<std::uint32_t>(stream.Size()));
  stream.SetPosition(0);
}

void TCSDataPacket::LoadFromStream(Stream& stream, const TKey256& key, std::uint64_t max_inflated) {
  Finalize();
  const std::uint32_t flags = ReadField(stream);

  MemoryStream decrypted, inflated;
  Stream* source = &stream;
  if (flags & (kPacketFlagCBC | kPacketFlagECB)) {
    decrypted.SetCapacity(static_cast<std::size_t>(stream.Remaining()));
    if (flags & kPacketFlagCBC) {
      EncryptStreamCBC(stream, decrypted, key.data(), key.size(), false);
    } else {
      EncryptStreamECB(stream, decrypted, key.data(), key.size(), false);
    }
    decrypted.Rewind();
    stream.SetSize(0);
    source = &decrypted;
  }
  if (flags & kPacketFlagCompressed) {
    // Most bodies inflate to a few times their size; a body that does not fit the guess is
    // measured first, so even a bomb never holds more than the connection may legally send.
    const std::uint64_t guess =
        std::min(max_inflated, std::max<std::uint64_t>(kInflateGuessMinimum, source->Remaining() * 8));
    inflated = DecompressToMemory(*source, max_inflated, guess);
    source->SetSize(0);
    inflated.Rewind();
    source = &inflated;
  }

  dwRequestType = ReadField(*source);
  dwResult = ReadField(*source);
  ReadPart(*source, kMaxTextSize, true, dwTextSize, lpText);
  ReadPart(*source, kMaxDataSize, false, dwDataSize, lpData);
  ReadPart(*source, kMaxData2Size, false, dwDataSize2, lpData2);
  // The work streams wipe their buffers when they go out of scope.
}

void LoadPacketData(TCSDataPacket& packet, Stream& stream) {
  packet.ClearData();
  stream.SetPosition(0);
  SecureBytes data(static_cast<std::size_t>(stream.Size()));
  stream.ReadBuffer(data.data(), data.size());
  packet.lpData.swap(data);
  packet.dwDataSize = static_cast<std::uint32_t>(packet.lpData.size());
}

void SavePacketData(TCSDataPacket& packet, Stream& stream) {
  const std::size_t written = packet.lpData.empty() ? 0 : stream.Write(packet.lpData.data(), packet.lpData.size());
  if (written == 0 || written < packet.dwDataSize) {
    packet.dwResult = kStatusDataNotWritten;
    packet.ClearData();
    Abort();
  }
  stream.SetPosition(0);
}

}  // namespace kx
