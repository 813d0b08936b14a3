#include "core/storage/classlib/binary_property.h"

#include <array>
#include <cstdint>

#include "core/base/exceptions.h"

namespace kx {

void WriteBinaryProperty(Stream& dest, const MemoryStream& data) {
  std::array<Byte, 8> count{};
  std::uint64_t size = data.Size();
  for (auto& b : count) {
    b = static_cast<Byte>(size & 0xFF);
    size >>= 8;
  }
  dest.WriteBuffer(count.data(), count.size());
  dest.WriteBuffer(data.Bytes());
}

void ReadBinaryProperty(Stream& source, MemoryStream& data) {
  std::array<Byte, 8> count{};
  source.ReadBuffer(count.data(), count.size());
  std::uint64_t size = 0;
  for (std::size_t i = count.size(); i-- > 0;) size = (size << 8) | count[i];
  if (size > source.Remaining()) throw EReadError();
  MemoryStream payload;
  payload.SetSize(size);
  payload.Rewind();
  if (size > 0) source.ReadBuffer(payload.Memory(), static_cast<std::size_t>(size));
  data = std::move(payload);
  data.Rewind();
}

}  // namespace kx
