#include "core/storage/container/legacy_pass_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/base/code_page.h"
#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/component_stream.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/document/pass_file.h"

namespace kx {

namespace {

// The magic text and its length byte take the first 15 bytes; 4 bytes nobody reads follow.
constexpr std::uint64_t kSkippedOffset = 15;
constexpr std::size_t kSkippedBytes = 4;

std::string MagicText(int version) { return std::string(kLegacyMagicPrefix) + std::to_string(version) + ".0"; }

// A header text: protected in the file, plain in the object.
TDefinedProperty ProtectedText(std::string name, std::string TPassFileHeader::*field) {
  return props::DefineText<TPassFileHeader>(
      std::move(name),
      [field](const TPassFileHeader& header) {
        const std::string& value = header.*field;
        return value.empty() ? std::string() : ProtectString(value);
      },
      [field](TPassFileHeader& header, std::string text) {
        if (!text.empty()) header.*field = UnprotectString(text);
      },
      [](const TPassFileHeader&) { return true; });
}

// The lists the old document kept sorted, without duplicates (letter case ignored), come back
// so, as AddSortedUnique would have built them line by line: stably sorted, the first of equal
// lines kept. Sorting first keeps a long list from costing quadratic time.
void SortUnique(TStrings& list) {
  auto& lines = list.Lines;
  if (lines.size() < 2) return;
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  lines.erase(std::unique(lines.begin(), lines.end(),
                          [](const std::string& a, const std::string& b) { return AnsiSameText(a, b); }),
              lines.end());
}

// Every item below items, with the states in its history. The nesting is bounded by the
// component reader's depth limit.
void SortItemLists(TInfo2Items& items) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    TInfo2Item& item = items.Items(i);
    SortUnique(item.URLs);
    SortItemLists(item.SubItems());
    SortItemLists(item.HistoryItems());
  }
}

// Overwrites both work buffers when the read ends, however it ends; the memory streams wipe
// their storage once more when they release it.
class WorkBuffers {
public:
  WorkBuffers() = default;
  ~WorkBuffers() {
    WipeStreamBlocks(a);
    WipeStreamBlocks(b);
  }
  WorkBuffers(const WorkBuffers&) = delete;
  WorkBuffers& operator=(const WorkBuffers&) = delete;

  MemoryStream a;
  MemoryStream b;
};

// The iteration count travels into the new database's header, whose reader refuses a count the
// key derivation does not accept: such a database could never be opened again, so the import
// refuses it before anything is written.
void CheckImportedIterations(std::int32_t iterations) {
  try {
    CheckPBKDF2Iterations(iterations);
  } catch (const EInvalidFileFormat&) {
    throw EInvalidFileFormat("Invalid file format: the key derivation's iteration count " + std::to_string(iterations) +
                             " is outside 0 to " + std::to_string(MaxPBKDF2Iterations()) + ".");
  }
}

}  // namespace

const TClassInfo& TPassFileHeader::StaticClassInfo() {
  using C = TPassFileHeader;
  static const TClassInfo info(
      "TPassFileHeader", &TComponent::StaticClassInfo(), {props::NotStored(props::String("Template", &C::Template))},
      props::Factory<C>(),
      {ProtectedText("Hint", &C::Hint), ProtectedText("Comment", &C::Comment),
       ProtectedText("FingerPrint", &C::FingerPrint)});
  return info;
}

void TPassFileHeader::CopyToPassFile(TPassFile* document) const {
  if (document == nullptr) return;
  document->Hint = Hint;
  document->Comments = Comment;
  document->FingerPrint = FingerPrint;
}

int ReadLegacyVersion(Stream& stream) noexcept {
  try {
    Byte length = 0;
    if (stream.Read(&length, 1) != 1) return -1;
    std::string bytes(length, '\0');
    if (length > 0) stream.ReadBuffer(bytes.data(), bytes.size());
    const std::string text = AnsiToUtf8(bytes);
    for (int version = 1; version <= kLegacyLastVersion; ++version) {
      if (SameTextAscii(text, MagicText(version))) return version;
    }
  } catch (...) {
  }
  return -1;
}

std::unique_ptr<TPassFile> ReadLegacyPassFile(Stream& stream, const TKey256& key) {
  auto document = std::make_unique<TPassFile>();
  document->NeedConversion = true;
  TPassFileHeader header;
  WorkBuffers buffers;

  stream.SetPosition(0);
  const int version = ReadLegacyVersion(stream);
  if (version < kLegacyFirstReadableVersion || version > kLegacyLastVersion) throw Exception("Unsupported version");

  stream.SetPosition(kSkippedOffset);
  std::array<Byte, kSkippedBytes> skipped{};
  if (stream.Read(skipped.data(), skipped.size()) != skipped.size()) throw EInvalidFileFormat();
  ReadComponentStream(stream, header);
  header.CopyToPassFile(document.get());

  // Stream::CopyFrom takes a count of 0 for "everything": a file that ends with its header
  // leaves the buffer empty, which the cipher refuses.
  if (const std::uint64_t rest = stream.Remaining(); rest > 0) buffers.a.CopyFrom(stream, rest);
  buffers.a.Rewind();
  EncryptStreamECB(buffers.a, buffers.b, key.data(), key.size(), false);
  buffers.b.Rewind();
  buffers.a.Clear();
  const TKey256& inner_key = Deployment().empty_password_key;
  EncryptStreamECB(buffers.b, buffers.a, inner_key.data(), inner_key.size(), false);
  buffers.b.Clear();

  // Just past the product name; its stored length byte is not consulted.
  const std::uint64_t start = 1 + Utf8ToAnsi(kLegacyProductName).size();
  if (buffers.a.Size() < start) throw EInvalidFileFormat();
  buffers.a.SetPosition(start);
  ReadComponentStream(buffers.a, *document);
  CheckImportedIterations(document->KDFIterations);

  SortUnique(document->SitesToIgnore);
  SortUnique(document->Categories);
  SortItemLists(document->Passwords);
  SortItemLists(document->TrashCan);
  return document;
}

std::unique_ptr<TPassFile> LoadLegacyPassFile(const std::filesystem::path& file_name, const TKey256& key) {
  FileStream file(file_name, FileStream::Mode::OpenRead);
  return ReadLegacyPassFile(file, key);
}

}  // namespace kx
