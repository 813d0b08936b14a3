#pragma once
// Files attached to an entry. The content is kept zlib-compressed (level 1) in memory and
// travels in the document as the Base64 text of those compressed bytes; in a component stream
// (the legacy files) as the binary property "Data": the byte count as a 64-bit little-endian
// number, then the bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/base/stream.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

class TAttachment : public TCollectionItem {
public:
  // LastModified starts as the time of construction.
  TAttachment();
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Copies FileName, OriginalPath, LastModified and all of Data into another attachment; other
  // classes raise EConvertError.
  void AssignTo(TPersistent& dest) const override;

  std::string FileName;      // without folder
  std::string OriginalPath;  // where the file came from
  TDateTime LastModified = 0;
  // The content as a zlib stream, never the file itself.
  MemoryStream Data;

  // Replaces Data by the compressed bytes of stream from its position to its end.
  void LoadFromStream(Stream& stream);
  // Inflates Data into stream at its position; a damaged Data raises EDecompressionError.
  void SaveToStream(Stream& stream) const;
  // LoadFromStream of the file, then LastModified := the file's last-write time (kept when it
  // cannot be read). FileName does not change. File errors raise EFileError.
  void LoadFromFile(const std::filesystem::path& file_name);
  // Writes the inflated content to the file, atomically.
  void SaveToFile(const std::filesystem::path& file_name) const;
  // Writes the Base64 text of Data; nothing when Data is empty.
  void EncodeToStream(Stream& stream) const;
};

class TAttachments : public TCollection {
public:
  TAttachments() : TCollection(TAttachment::StaticClassInfo()) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TAttachment& Add() { return static_cast<TAttachment&>(TCollection::Add()); }
  TAttachment& Items(std::size_t index) const { return static_cast<TAttachment&>(TCollection::Items(index)); }
  // The first attachment whose FileName equals file_name ignoring letter case, or nullptr.
  TAttachment* Find(std::string_view file_name) const;
  // Its position, or -1.
  std::ptrdiff_t IndexOf(std::string_view file_name) const;
  using TCollection::IndexOf;
  // The sum of the compressed sizes, as a 32-bit number.
  std::int32_t TotalSize() const;
};

}  // namespace kx
