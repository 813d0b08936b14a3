/*
 * Turns plain content into the zlib bytes held in Data and back: loading compresses, saving
 * inflates, while Base64 and component streams carry the compressed bytes as they are. The methods
 * that read Data go through its bytes and not its position, so they neither depend on that
 * position nor move it. The list adds lookup by name and a size total over its attachments.
 */
#include "core/storage/document/attachments.h"

#include <chrono>
#include <system_error>

#include "core/base/atomic_file.h"
#include "core/base/base64.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/storage/classlib/binary_property.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file_xml.h"

namespace kx {

TAttachment::TAttachment() : LastModified(Now()) {}

const TClassInfo& TAttachment::StaticClassInfo() {
  static const TClassInfo info("TAttachment", &TCollectionItem::StaticClassInfo(),
                               {props::String("FileName", &TAttachment::FileName),
                                props::String("OriginalPath", &TAttachment::OriginalPath),
                                props::DateTime("LastModified", &TAttachment::LastModified)},
                               props::Factory<TAttachment>(),
                               // The content travels in component streams as the block "Data",
                               // written only when there is content.
                               {props::DefineBinary<TAttachment>(
                                   "Data",
                                   [](const TAttachment& a) {
                                     MemoryStream block;
                                     WriteBinaryProperty(block, a.Data);
                                     return SecureBytes(block.Bytes().begin(), block.Bytes().end());
                                   },
                                   [](TAttachment& a, std::span<const Byte> bytes) {
                                     MemoryStream block(bytes);
                                     ReadBinaryProperty(block, a.Data);
                                   },
                                   [](const TAttachment& a) { return a.Data.Size() > 0; })});
  return info;
}

void TAttachment::AssignTo(TPersistent& dest) const {
  auto* other = dynamic_cast<TAttachment*>(&dest);
  if (other == nullptr) throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
  // Without this check, assigning an attachment to itself would clear Data before it is copied.
  if (other == this) return;
  other->FileName = FileName;
  other->OriginalPath = OriginalPath;
  other->LastModified = LastModified;
  other->Data.Clear();
  other->Data.WriteBuffer(Data.Bytes());
  other->Data.Rewind();
}

void TAttachment::LoadFromStream(Stream& stream) {
  // The old content is gone before compression starts, so a failure does not bring it back. The
  // source must not be Data itself.
  Data.Clear();
  CompressStream(stream, Data, {}, TCompressionLevel::clFastest);
  Data.Rewind();
}

void TAttachment::SaveToStream(Stream& stream) const {
  // Read in place; an attachment inflates no further than a document body may.
  ConcatStream source({Data.Bytes()});
  DecompressStream(source, stream, {}, MaxDocumentBodySize());
}

// The inner block closes the file before its time is read. If opening or loading raises,
// LastModified keeps its value.
void TAttachment::LoadFromFile(const std::filesystem::path& file_name) {
  {
    FileStream file(file_name, FileStream::Mode::OpenRead);
    LoadFromStream(file);
  }
  std::error_code error;
  const auto written = std::filesystem::last_write_time(file_name, error);
  if (!error) {
    // file_clock may count from another epoch and in finer steps than system_clock, hence the
    // conversion followed by the cast.
    const auto system = std::chrono::file_clock::to_sys(written);
    LastModified = LocalFromSystem(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  }
}

void TAttachment::SaveToFile(const std::filesystem::path& file_name) const {
  AtomicWriteFile(file_name, [this](Stream& file) { SaveToStream(file); });
}

void TAttachment::EncodeToStream(Stream& stream) const {
  if (Data.Size() == 0) return;
  // A separate stream starts at the first byte wherever Data stands.
  MemoryStream source(Data.Bytes());
  Base64EncodeStream(source, stream);
}

const TClassInfo& TAttachments::StaticClassInfo() {
  static const TClassInfo info("TAttachments", &TCollection::StaticClassInfo(), {});
  return info;
}

TAttachment* TAttachments::Find(std::string_view file_name) const {
  const auto index = IndexOf(file_name);
  return index < 0 ? nullptr : &Items(static_cast<std::size_t>(index));
}

std::ptrdiff_t TAttachments::IndexOf(std::string_view file_name) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    // With duplicate names the lowest index wins, and Find follows suit.
    if (AnsiSameText(Items(i).FileName, file_name)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::int32_t TAttachments::TotalSize() const {
  // Adding unsigned makes an overflow wrap instead of being undefined. The result can turn
  // negative: 3000000000 bytes are returned as -1294967296.
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < Count(); ++i) total += static_cast<std::uint32_t>(Items(i).Data.Size());
  return static_cast<std::int32_t>(total);
}

}  // namespace kx
