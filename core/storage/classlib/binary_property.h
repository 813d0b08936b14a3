#pragma once
// The payload of a binary property as the class library's component streams carry it (an
// attachment's "Data", an icon's "SmallData" and "LargeData"): the byte count as a 64-bit
// little-endian number, then the bytes. The component-stream codec frames it; these two
// routines write and read what lies inside.

#include "core/base/stream.h"

namespace kx {

// Writes the size of all of data, then all of its bytes, at dest's position.
void WriteBinaryProperty(Stream& dest, const MemoryStream& data);
// Replaces data by the payload at source's position and rewinds it. A count beyond the bytes
// that remain raises EReadError before anything is allocated, and data is then unchanged.
void ReadBinaryProperty(Stream& source, MemoryStream& data);

}  // namespace kx
