/*
 * Reads the settings in a database file's header without loading its body, and moves documents in
 * and out of the zip container around a database. GetInfoFromFile picks the source by FileType,
 * ReadHeaderWindow cuts out the text up to the header's end tag, and GetInfoFromStream parses it
 * into the fields. KeyFromPassword works from those key derivation fields, so they have to be
 * filled first. It only returns the key: loading and saving documents use Key, EncType and
 * LocalFileName, which must be set by then.
 */
#include "core/storage/container/cur_file.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/container/zip_container.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file_xml.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Lower case, as FindAsciiNoCase expects, and without the '>', because blanks may stand before it:
// "</Header >" is found too.
constexpr std::string_view kHeaderEnd = "</header";


// Position of needle (lower-case ASCII) in text at or after from, ignoring ASCII case.
std::size_t FindAsciiNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && AsciiLowerChar(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Drops a UTF-8 sequence that the end of the text cuts short.
void DropIncompleteUtf8Tail(std::string& text) {
  const std::size_t size = text.size();
  std::size_t lead = size;
  // A sequence is at most 4 bytes: look back over at most 3 continuation bytes.
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) != 0x80) {
      lead = size - back;
      break;
    }
  }
  // No lead byte among the last four, or an empty text: nothing to judge, so the text stays as it
  // is.
  if (lead == size) return;
  const auto byte = static_cast<unsigned char>(text[lead]);
  // ASCII and bytes that are no valid lead count as length 1 and are kept.
  std::size_t length = 1;
  if ((byte & 0xE0) == 0xC0) length = 2;
  else if ((byte & 0xF0) == 0xE0) length = 3;
  else if ((byte & 0xF8) == 0xF0) length = 4;
  // A text ending in E2 82 has a lead that promises 3 bytes with only 2 present, so both go; E2 82
  // AC is complete and stays. The wipe precedes resize, which would leave the bytes in the buffer.
  if (size - lead < length) {
    SecureZero(text.data() + lead, size - lead);
    text.resize(lead);
  }
}

// Header values read by the rules of the document format: a missing element or a text that
// does not parse gives the default.
std::optional<std::string> ChildText(const TXmlNode& header, std::string_view name) {
  const TXmlNode* node = header.Find(name);
  // Keeps a missing element apart from one with an empty text, so that callers can apply their
  // default.
  if (node == nullptr) return std::nullopt;
  return node->Text;
}

std::int32_t ReadInt(const TXmlNode& header, std::string_view name, std::int32_t fallback) {
  const auto text = ChildText(header, name);
  if (!text) return fallback;
  const auto value = TextToInt(*text);
  // Checked before the cast, which would otherwise wrap: 4294967297 would turn into 1 instead of
  // giving the fallback.
  if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max()) {
    return fallback;
  }
  return static_cast<std::int32_t>(*value);
}

// Ordinals of enumerations stored in one byte; a number that does not fit stays unknown (255)
// rather than wrapping onto a valid value.
std::uint8_t ReadOrdinal(const TXmlNode& header, std::string_view name) {
  // A missing element reads as ordinal 0, while 300 or -1 becomes 255.
  const std::int32_t value = ReadInt(header, name, 0);
  return (value >= 0 && value <= 255) ? static_cast<std::uint8_t>(value) : 255;
}

// A number decides first, so "2" is true and "0" is false; then the words count in either case.
// Other text, such as "yes", gives the fallback.
bool ReadBool(const TXmlNode& header, std::string_view name, bool fallback) {
  const auto text = ChildText(header, name);
  if (!text) return fallback;
  if (const auto value = TextToInt(*text)) return *value != 0;
  if (SameTextAscii(*text, "true")) return true;
  if (SameTextAscii(*text, "false")) return false;
  return fallback;
}

// A missing date and one that does not parse both read as 0.
TDateTime ReadDate(const TXmlNode& header, std::string_view name) {
  const auto text = ChildText(header, name);
  if (!text) return 0;
  return TextToFloat(*text, ',').value_or(0);
}

std::string ReadText(const TXmlNode& header, std::string_view name) { return ChildText(header, name).value_or(""); }

}  // namespace

// Returns the text from the start through the '>' of the header's end tag, or up to the end of the
// input if that comes first. The window starts at kHeaderWindowStart and doubles up to
// kHeaderWindowMax, so a short header costs little reading and a huge one is refused. read may
// deliver fewer bytes than asked; 0 means the end. On an exception the window is wiped before it
// is passed on.
std::string ReadHeaderWindow(const std::function<std::size_t(void*, std::size_t)>& read) {
  std::string window;
  std::size_t limit = kHeaderWindowStart;
  std::size_t searched = 0;  // where the next search for the end tag starts
  bool at_end = false;
  try {
    for (;;) {
      while (!at_end && window.size() < limit) {
        const std::size_t old_size = window.size();
        // Grown to the full limit to give read a place to write, then cut back to the bytes that
        // arrived.
        window.resize(limit);
        const std::size_t n = read(window.data() + old_size, limit - old_size);
        window.resize(old_size + n);
        if (n == 0) at_end = true;
      }
      const std::size_t tag = FindAsciiNoCase(window, kHeaderEnd, searched);
      if (tag != std::string::npos) {
        const std::size_t close = window.find('>', tag + kHeaderEnd.size());
        if (close != std::string::npos) {
          // The body behind the header is not needed (and may be plaintext): wipe it.
          SecureZero(window.data() + close + 1, window.size() - close - 1);
          window.resize(close + 1);
          return window;
        }
        // The tag is there but its '>' is not yet read: the next round resumes at the tag itself.
        searched = tag;
      } else {
        // The last 7 bytes may be the start of the 8-byte end tag, so they are searched again.
        // After 1000 bytes without a match the next search starts at 993.
        searched = window.size() >= kHeaderEnd.size() ? window.size() - kHeaderEnd.size() + 1 : 0;
      }
      // Tested before the size limit, so an input that simply ends without the tag is passed to
      // the parser and not refused here.
      if (at_end) break;
      if (limit >= kHeaderWindowMax) throw EInvalidFileFormat();
      limit = std::min(limit * 2, kHeaderWindowMax);
    }
  } catch (...) {
    WipeString(window);
    throw;
  }
  // A document that ends inside its header: the parser takes what is complete.
  DropIncompleteUtf8Tail(window);
  return window;
}

TCurFile::~TCurFile() { SecureZero(Key.data(), Key.size()); }

// Assigning a fresh object returns the fields to their defaults and overwrites Key along with
// them.
void TCurFile::Clear() { *this = TCurFile(); }

// Reads from the start of the stream whatever its position was, and leaves it at 0 on success and
// failure alike, so the caller can go on to read the whole document.
void TCurFile::GetInfoFromStream(Stream& stream) {
  stream.SetPosition(0);
  std::string window;
  try {
    window = ReadHeaderWindow([&](void* buffer, std::size_t count) { return stream.Read(buffer, count); });
  } catch (...) {
    stream.SetPosition(0);
    throw;
  }
  stream.SetPosition(0);
  MemoryStream text(window);
  WipeString(window);

  TXmlParser parser;
  // Clears the parser on every way out, including the throws below. Declared after the parser, it
  // is destroyed first, while its reference is still valid.
  struct ParserWipe {
    TXmlParser& p;
    ~ParserWipe() { p.SecureClear(); }
  } wipe{parser};
  // The window normally stops at the header's end tag, so the root element is still open here;
  // this depends on a parser that accepts unclosed elements.
  parser.LoadFromStream(text);
  const TXmlNode& root = parser.Root();
  if (!root.HasChildNodes()) throw EInvalidFileFormat();
  const TXmlNode* header = root.Find("header");
  if (header == nullptr) throw EInvalidFileFormat();

  // The format checks are all done by now, so a file they refuse leaves the fields as they were.
  AuthType = static_cast<TAuthenticationType>(ReadOrdinal(*header, "authtype"));
  EncType = static_cast<TEncryptionType>(ReadOrdinal(*header, "enctype"));
  KDFType = static_cast<TKDFType>(ReadOrdinal(*header, "kdftype"));
  KDFSalt = ReadText(*header, "fingerprint");
  KDFIterations = ReadInt(*header, "kdfiterations", kDefaultPBKDF2Iterations);
  Offline = ReadBool(*header, "offline", false);
  Comments = ReadText(*header, "comments");
  Hint = ReadText(*header, "hint");
  KXServer = ReadText(*header, "kxserver");
  ServerPort = ReadInt(*header, "serverport", 0);
  ServerTime = ReadDate(*header, "servertime");
  ServerUser = ReadText(*header, "serveruser");
}

void TCurFile::GetInfoFromFile(const fs::path& file_name) {
  // FileType must be set beforehand. Other kinds of file are passed over without an error and
  // leave the fields unchanged.
  switch (FileType) {
    case ftKVBD: {
      FileStream file(file_name, FileStream::Mode::OpenRead);
      GetInfoFromStream(file);
      break;
    }
    case ftKVBE: {
      const TZipContainer zip(file_name, TZipContainer::Mode::Read);
      std::string window;
      zip.WithEntryReader(kDatabaseEntryName, [&](const TZipContainer::EntryReader& read) {
        // Takes at most kHeaderWindowMax bytes from the entry, not the whole database.
        // GetInfoFromStream then runs the same search over this short text and stops at the same
        // tag.
        window = ReadHeaderWindow(read);
      });
      MemoryStream header(window);
      WipeString(window);
      GetInfoFromStream(header);
      break;
    }
    default:
      break;
  }
}

TKey256 TCurFile::KeyFromPassword(const SecureString& password, const TKey256* external_key) const {
  std::int32_t iterations = KDFIterations;
  // The iteration count is checked only where it matters: for PBKDF2 with a password. A key made
  // from external_key alone is not held up by an odd count in the header.
  if (KDFType == kdfPBKDF2 && !password.empty()) iterations = CheckPBKDF2Iterations(iterations);
  return DeriveFileKey(password, external_key, KDFType, KDFSalt, iterations);
}

bool TCurFile::IsDocumentInDB(const TInfo2Item& item) const { return IsDocumentInDB(item.GetDocumentNameInDB()); }

bool TCurFile::IsDocumentInDB(std::string_view document_name) const {
  // The container is opened anew for each call, so no file stays open between calls.
  const TZipContainer zip(LocalFileName, TZipContainer::Mode::Read);
  return zip.Contains(document_name);
}

void TCurFile::LoadDocumentFromDB(const TInfo2Item& item, Stream& stream) const {
  LoadDocumentFromDB(item.GetDocumentNameInDB(), stream);
}

void TCurFile::LoadDocumentFromDB(std::string_view document_name, Stream& stream) const {
  const TZipContainer zip(LocalFileName, TZipContainer::Mode::Read);
  MemoryStream stored = zip.ReadEntry(document_name);
  // Undoes the CompressEncryptStream of SaveDocumentToDB, so Key and EncType must be those the
  // document was saved with.
  DecryptDecompressStream(stored, stream, Key, EncType, MaxDocumentBodySize());
}

void TCurFile::SaveDocumentToDB(const TInfo2Item& item, Stream& stream) const {
  SaveDocumentToDB(item.GetDocumentNameInDB(), stream);
}

void TCurFile::SaveDocumentToDB(std::string_view document_name, Stream& stream) const {
  // The name is checked before the file system is touched.
  CheckZipEntryName(document_name);
  std::error_code ec;
  // Only a container is rewritten: a plain document at this path is not replaced by one.
  if (fs::exists(LocalFileName, ec) && DetectFileTypeOfFile(LocalFileName) != ftKVBE) throw EInvalidFileFormat();
  MemoryStream stored;
  // The body is finished in memory before the container is opened, so a failure while compressing
  // or encrypting leaves the file untouched.
  CompressEncryptStream(stream, stored, Key, EncType);
  TZipContainer zip(LocalFileName, TZipContainer::Mode::Create);
  zip.AddStored(document_name, std::move(stored));
  zip.Close();
}

void TCurFile::DeleteDocumentFromDB(const TInfo2Item& item) const {
  DeleteDocumentFromDB(item.GetDocumentNameInDB());
}

void TCurFile::DeleteDocumentFromDB(std::string_view document_name) const {
  std::error_code ec;
  // Without a file there is nothing to delete, and none is created. An error while looking, which
  // ec takes up, counts as a missing file.
  if (!fs::exists(LocalFileName, ec)) return;
  TZipContainer zip(LocalFileName, TZipContainer::Mode::ReadWrite);
  zip.DeleteZipEntry(document_name);
  zip.Close();
}

// Gives the database entry as ReadEntry returns it; decrypting is left to the caller.
MemoryStream ReadZipDatabaseEntry(Stream& zip_stream) {
  const TZipContainer zip(zip_stream);
  return zip.ReadEntry(kDatabaseEntryName);
}

MemoryStream ReadZipDatabaseEntryFromFile(const fs::path& zip_file_name) {
  const TZipContainer zip(zip_file_name, TZipContainer::Mode::Read);
  return zip.ReadEntry(kDatabaseEntryName);
}

void WriteZipDatabaseEntry(const fs::path& zip_file_name, const std::function<void(Stream&)>& write) {
  MemoryStream document;
  // The document is written to memory first: if write throws, nothing on disk has changed.
  write(document);
  std::error_code ec;
  // Three cases follow from this: another kind of file is replaced through a temporary one, while
  // an existing container and a path without a file both take the direct way at the end.
  const bool container = fs::exists(zip_file_name, ec) && DetectFileTypeOfFile(zip_file_name) == ftKVBE;
  if (!container && fs::exists(zip_file_name, ec)) {
    // Another kind of file is replaced: the new container is written beside it and renamed
    // over it, so the old file stays until the new one is complete.
    const fs::path temp = zip_file_name.string() + ".new";
    // Removes what an interrupted run may have left under that name; for "a.db" it is "a.db.new".
    // That the file is usually absent is no error.
    fs::remove(temp, ec);
    TZipContainer zip(temp, TZipContainer::Mode::Create);
    zip.AddStored(kDatabaseEntryName, std::move(document));
    zip.Close();
    // Only after Close, so that the file taking over the name is complete.
    DurableRename(temp, zip_file_name);
    return;
  }
  TZipContainer zip(zip_file_name, TZipContainer::Mode::Create);
  zip.AddStored(kDatabaseEntryName, std::move(document));
  zip.Close();
}

}  // namespace kx
