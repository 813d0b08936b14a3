/*
 * Writes and reads a counted block of bytes, checking the count against the rest of the source
 * before it allocates.
 */
#include "core/storage/classlib/binary_property.h"

#include <array>
#include <cstdint>

#include "core/base/byte_order.h"
#include "core/base/exceptions.h"

namespace kx {

void WriteBinaryProperty(Stream& dest, const MemoryStream& data) {
  std::array<Byte, 8> count{};
  StoreLE64(count, data.Size());
  dest.WriteBuffer(count.data(), count.size());
  dest.WriteBuffer(data.Bytes());
}

void ReadBinaryProperty(Stream& source, MemoryStream& data) {
  std::array<Byte, 8> count{};
  source.ReadBuffer(count.data(), count.size());
  const std::uint64_t size = LoadLE64(count);
  if (size > source.Remaining()) throw EReadError();
  // Filled apart from data and moved in at the end, so a read that throws leaves data as it was.
  MemoryStream payload;
  payload.SetSize(size);
  payload.Rewind();
  if (size > 0) source.ReadBuffer(payload.Memory(), static_cast<std::size_t>(size));
  data = std::move(payload);
  data.Rewind();
}

}  // namespace kx
