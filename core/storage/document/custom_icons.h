#pragma once
// Custom icons of a database document. An icon keeps its small and its large image as
// zlib-compressed bytes (SmallData, LargeData) and is known by the CRC of its small image.
// Images are kept as the bytes of their own file format (BMP, PNG, ICO, ...); nothing here
// decodes pixels. Clients upload icons in a small XML form that SaveToStream and LoadFromStream
// write and read.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

// What DetectImageKind finds; the numbers are the system's.
enum class TImageKind : std::uint8_t { ikBitmap = 0, ikPNG = 1, ikIcon = 2, ikJPEG = 3, ikGIF = 4, ikUnknown = 5 };

// The kind of image whose file starts the stream: reads up to 8 bytes from position 0 and
// rewinds to 0. A read error, or a stream too short for any signature, gives ikUnknown.
TImageKind DetectImageKind(Stream& stream);

// CRC-32 (reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF) of the whole stream from
// position 0, without the final inversion and with bits 24 to 30 cleared (AND 0x80FFFFFF).
std::uint32_t IconCRC(Stream& stream);
std::uint32_t IconCRC(std::span<const Byte> bytes);

// One of an icon's two picture holders as a component stream sees it: the class library's
// icon class, whose only streamed content is its block "Data", the picture in its own file
// format. It refers to the bytes that its icon keeps.
class TIconPicture : public TPersistent {
public:
  explicit TIconPicture(std::vector<Byte>& picture) : picture_(&picture) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::vector<Byte>& Picture() const { return *picture_; }

private:
  std::vector<Byte>* picture_;
};

// Published: the picture holders Small and Large, CRC and Hidden; the compressed images travel
// in component streams as the blocks "SmallData" and "LargeData" (a 64-bit little-endian byte
// count, then the bytes), each written only when it is not empty.
class TIconItem : public TCollectionItem {
public:
  TIconItem() = default;
  // The picture holders refer into the item itself.
  TIconItem(const TIconItem&) = delete;
  TIconItem& operator=(const TIconItem&) = delete;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Copies both images, CRC, Hidden and both data streams into another icon.
  void AssignTo(TPersistent& dest) const override;

  // The pictures as their file bytes (the class library's icon holders; empty when none).
  std::vector<Byte> Small;
  std::vector<Byte> Large;
  // The icon's identifier: IconCRC of the small image.
  std::uint32_t CRC = 0;
  bool Hidden = false;
  // The images as zlib streams (level 1).
  MemoryStream SmallData;
  MemoryStream LargeData;

  // Empties the small (small true) or large data, then stores the compressed bytes of stream
  // from its position when the stream is not empty. Errors are swallowed. CRC is not updated.
  void LoadFromStream(Stream& stream, bool small);
  // The same from a file.
  void LoadFromFile(const std::filesystem::path& file_name, bool small);
  // Takes a picture in its own file format as the small or large image and its data; for the
  // small image CRC is recomputed. Errors are swallowed. (SetBitmap and SetIcon of the class
  // library differ only in the picture class, which is the bytes' own business here.)
  void SetBitmap(std::span<const Byte> picture, bool small) { SetPicture(picture, small); }
  void SetIcon(std::span<const Byte> picture, bool small) { SetPicture(picture, small); }
  // CRC := IconCRC of the decompressed small data.
  void UpdateCRC();
  // Writes the decompressed small or large image at stream's position. Errors are swallowed.
  void SaveToStream(Stream& stream, bool small) const;
  // Writes the Base64 text of the compressed small or large data; nothing when it is empty.
  // Errors are swallowed.
  void EncodeToStream(Stream& stream, bool small) const;

  // The XML form: <?xml version="1.0" encoding="utf-8"?><icon crc="C" hidden="H"><small>B64
  // </small><large>B64</large></icon> without line breaks; C is the CRC as a signed 32-bit
  // number, H 0 or 1.
  void SaveToStream(Stream& stream) const;
  // Reads the XML form from the stream's position. Without a root element nothing changes.
  // The crc attribute is taken as it is (the low 32 bits of a 64-bit number, 0 when absent or
  // not a number). A present small or large child replaces that data, which is emptied first;
  // malformed Base64 raises "Invalid Base64 Character" and then nothing has changed.
  void LoadFromStream(Stream& stream);

private:
  void SetPicture(std::span<const Byte> picture, bool small);

  TIconPicture small_picture_{Small};
  TIconPicture large_picture_{Large};
};

class TIconItems : public TCollection {
public:
  TIconItems() : TCollection(TIconItem::StaticClassInfo()) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TIconItem& Add() { return static_cast<TIconItem&>(TCollection::Add()); }
  TIconItem& Items(std::size_t index) const { return static_cast<TIconItem&>(TCollection::Items(index)); }
  // The index of the first icon with that CRC, or -1.
  std::ptrdiff_t FindIcon(std::uint32_t crc) const;
};

}  // namespace kx
