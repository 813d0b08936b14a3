/*
 * Keeps the small and large image of an icon zlib-compressed and moves them through streams,
 * files, Base64, an XML form and component-stream blocks. SetPicture stores the raw bytes,
 * compresses them and, for the small image, renews the checksum that FindIcon searches by. The
 * other ways to load a single image leave CRC alone, so UpdateCRC has to follow when the small one
 * changes. Calls that take the small flag swallow errors, whereas UpdateCRC, AssignTo and the XML
 * form let them through.
 */
#include "core/storage/document/custom_icons.h"

#include <zlib.h>

#include <array>
#include <cstring>

#include "core/base/base64.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/storage/classlib/binary_property.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

namespace {

// Icons arrive from clients: an image that inflates beyond this is refused rather than let
// a small upload fill the memory.
constexpr std::uint64_t kMaxIconImageSize = 16u << 20;

// An empty source leaves data empty instead of holding a zlib stream of nothing, because other
// code takes a size of 0 to mean that there is no image.
void Compress(Stream& source, MemoryStream& data) {
  data.Clear();
  if (source.Size() == 0) return;
  CompressStream(source, data, {}, TCompressionLevel::clFastest);
}

void Inflate(const MemoryStream& data, Stream& dest) {
  MemoryStream source(data.Bytes());
  DecompressStream(source, dest, {}, kMaxIconImageSize);
}

bool ReadBoolean(std::string_view text) {
  // Any number other than 0 counts as true, so "2" and "-1" do too. Otherwise only "true" in any
  // letter case does, and other text is false.
  if (const auto number = TextToInt(text)) return *number != 0;
  return SameTextAscii(text, "true");
}

void ReplaceData(MemoryStream& data, const SecureBytes& bytes) {
  data.Clear();
  data.WriteBuffer(bytes.data(), bytes.size());
  data.Rewind();
}

}  // namespace

TImageKind DetectImageKind(Stream& stream) {
  std::array<Byte, 8> head{};
  std::size_t got = 0;
  // A stream that cannot be positioned or read gives ikUnknown instead of an error. On success it
  // is left at its start, ready for loading.
  try {
    stream.SetPosition(0);
    got = stream.Read(head.data(), head.size());
    stream.SetPosition(0);
  } catch (...) {
    return TImageKind::ikUnknown;
  }
  auto starts = [&](std::initializer_list<Byte> sig) {
    // The length check matters because head is filled with zeros: a stream of just 00 00 01 would
    // otherwise pass for the icon signature 00 00 01 00.
    return got >= sig.size() && std::equal(sig.begin(), sig.end(), head.begin());
  };
  if (starts({'B', 'M'})) return TImageKind::ikBitmap;
  if (starts({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return TImageKind::ikPNG;
  if (starts({'G', 'I', 'F'})) return TImageKind::ikGIF;
  if (starts({0xFF, 0xD8})) return TImageKind::ikJPEG;
  if (starts({0x00, 0x00, 0x01, 0x00})) return TImageKind::ikIcon;
  return TImageKind::ikUnknown;
}

std::uint32_t IconCRC(std::span<const Byte> bytes) {
  // zlib's crc32 inverts before and after; undoing the final inversion leaves the register
  // that started at 0xFFFFFFFF.
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // zlib takes the length as a uInt, so larger input is fed in pieces of at most 1 GiB.
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    crc = crc32(crc, bytes.data() + done, chunk);
    done += chunk;
  }
  // The mask keeps bit 31 and the low 24 bits. Empty input has a crc32 of 0, which inverts to
  // 0xFFFFFFFF and gives 0x80FFFFFF. The stream version must use the same mask, or equal images
  // would get different numbers.
  return ~static_cast<std::uint32_t>(crc) & 0x80FFFFFFu;
}

std::uint32_t IconCRC(Stream& stream) {
  // The whole stream counts, wherever it stood before; it is left at its end.
  stream.SetPosition(0);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::array<Byte, 8192> buffer{};
  for (;;) {
    const std::size_t got = stream.Read(buffer.data(), buffer.size());
    if (got == 0) break;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
  }
  return ~static_cast<std::uint32_t>(crc) & 0x80FFFFFFu;
}

namespace {

// A compressed image as a component-stream block, written only when there is one.
TDefinedProperty ImageDataBlock(std::string name, MemoryStream TIconItem::*data) {
  // The pointer to member lets one helper serve both images. The lambdas capture it by value
  // because they outlive this call.
  return props::DefineBinary<TIconItem>(
      std::move(name),
      [data](const TIconItem& icon) {
        MemoryStream block;
        WriteBinaryProperty(block, icon.*data);
        return SecureBytes(block.Bytes().begin(), block.Bytes().end());
      },
      [data](TIconItem& icon, std::span<const Byte> bytes) {
        MemoryStream block(bytes);
        ReadBinaryProperty(block, icon.*data);
      },
      [data](const TIconItem& icon) { return (icon.*data).Size() > 0; });
}

}  // namespace

const TClassInfo& TIconPicture::StaticClassInfo() {
  static const TClassInfo info(
      "TIcon", &TPersistent::StaticClassInfo(), {}, {},
      {props::DefineBinary<TIconPicture>(
          "Data", [](const TIconPicture& p) { return SecureBytes(p.Picture().begin(), p.Picture().end()); },
          [](TIconPicture& p, std::span<const Byte> bytes) { p.Picture().assign(bytes.begin(), bytes.end()); },
          [](const TIconPicture& p) { return !p.Picture().empty(); })});
  return info;
}

const TClassInfo& TIconItem::StaticClassInfo() {
  using C = TIconItem;
  static const TClassInfo info(
      "TIconItem", &TCollectionItem::StaticClassInfo(),
      {props::ObjectAccessor<C>("Small", "TIcon", TIconPicture::StaticClassInfo(),
                                [](C& c) -> TPersistent* { return &c.small_picture_; }),
       props::ObjectAccessor<C>("Large", "TIcon", TIconPicture::StaticClassInfo(),
                                [](C& c) -> TPersistent* { return &c.large_picture_; }),
       props::Cardinal("CRC", &C::CRC), props::Boolean("Hidden", &C::Hidden)},
      props::Factory<C>(), {ImageDataBlock("SmallData", &C::SmallData), ImageDataBlock("LargeData", &C::LargeData)});
  return info;
}

void TIconItem::AssignTo(TPersistent& dest) const {
  auto* icon = dynamic_cast<TIconItem*>(&dest);
  if (icon == nullptr) throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
  // Assigning to itself would otherwise clear both images before they are copied.
  if (icon == this) return;
  icon->Small = Small;
  icon->Large = Large;
  icon->CRC = CRC;
  icon->Hidden = Hidden;
  icon->SmallData.Clear();
  icon->SmallData.WriteBuffer(SmallData.Bytes());
  icon->SmallData.Rewind();
  icon->LargeData.Clear();
  icon->LargeData.WriteBuffer(LargeData.Bytes());
  icon->LargeData.Rewind();
}

void TIconItem::LoadFromStream(Stream& stream, bool small) {
  try {
    Compress(stream, small ? SmallData : LargeData);
  } catch (...) {
    // a damaged picture leaves the data as far as it was written
  }
}

void TIconItem::LoadFromFile(const std::filesystem::path& file_name, bool small) {
  try {
    // The file is opened before the old image is cleared, so a file that cannot be opened leaves
    // the icon unchanged.
    FileStream file(file_name, FileStream::Mode::OpenRead);
    LoadFromStream(file, small);
  } catch (...) {
  }
}

void TIconItem::SetPicture(std::span<const Byte> picture, bool small) {
  try {
    (small ? Small : Large).assign(picture.begin(), picture.end());
    MemoryStream source(picture);
    LoadFromStream(source, small);
    // This must come after the load, since UpdateCRC inflates the new SmallData. The large image
    // has no part in the checksum.
    if (small) UpdateCRC();
  } catch (...) {
  }
}

void TIconItem::UpdateCRC() {
  MemoryStream image;
  // The checksum covers the inflated image, so it does not depend on how zlib packed it. Without a
  // small image it is that of empty input, 0x80FFFFFF.
  if (SmallData.Size() > 0) Inflate(SmallData, image);
  CRC = IconCRC(image.Bytes());
}

void TIconItem::SaveToStream(Stream& stream, bool small) const {
  try {
    // A failure is not reported, so the caller can judge only by what reached the stream.
    Inflate(small ? SmallData : LargeData, stream);
  } catch (...) {
  }
}

void TIconItem::EncodeToStream(Stream& stream, bool small) const {
  try {
    const MemoryStream& data = small ? SmallData : LargeData;
    if (data.Size() == 0) return;
    MemoryStream source(data.Bytes());
    Base64EncodeStream(source, stream);
  } catch (...) {
  }
}

void TIconItem::SaveToStream(Stream& stream) const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><icon crc=\"";
  // The checksum is written as a signed number: 0x80FFFFFF becomes -2130706433, and the cast on
  // loading restores the same bits.
  xml += IntToText(static_cast<std::int32_t>(CRC));
  xml += "\" hidden=\"";
  xml += Hidden ? '1' : '0';
  xml += "\"><small>";
  // The compressed bytes are encoded as they are. The Base64 alphabet has no characters that XML
  // would need escaped.
  xml += Base64Encode(SmallData.Bytes());
  xml += "</small><large>";
  xml += Base64Encode(LargeData.Bytes());
  xml += "</large></icon>";
  stream.WriteBuffer(xml.data(), xml.size());
}

void TIconItem::LoadFromStream(Stream& stream) {
  TXmlParser parser;
  parser.LoadFromStream(stream);
  const TXmlNode& root = parser.Root();
  if (root.NodeName.empty()) return;
  // Decode both images before anything changes, so that bad Base64 leaves the icon as it was.
  const TXmlNode* small = root.Find("small");
  const TXmlNode* large = root.Find("large");
  SecureBytes small_bytes, large_bytes;
  if (small != nullptr) small_bytes = Base64Decode(small->Text);
  if (large != nullptr) large_bytes = Base64Decode(large->Text);
  // The checksum is taken from the text and not recomputed from the image; a missing or unreadable
  // one becomes 0.
  CRC = static_cast<std::uint32_t>(TextToInt(root.GetAttribute("crc")).value_or(0));
  Hidden = ReadBoolean(root.GetAttribute("hidden"));
  // A missing element keeps the present image, while an empty one replaces it with no data.
  if (small != nullptr) ReplaceData(SmallData, small_bytes);
  if (large != nullptr) ReplaceData(LargeData, large_bytes);
}

const TClassInfo& TIconItems::StaticClassInfo() {
  static const TClassInfo info("TIconItems", &TCollection::StaticClassInfo(), {});
  return info;
}

std::ptrdiff_t TIconItems::FindIcon(std::uint32_t crc) const {
  // Icons with the same checksum are not told apart; the first one is returned.
  for (std::size_t i = 0; i < Count(); ++i) {
    if (Items(i).CRC == crc) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

}  // namespace kx
