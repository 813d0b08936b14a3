#pragma once
// TCurFile: the descriptor of an open database file (a document, a container or the
// "_database.kvbd" of a database folder), the reading of a document's clear header without
// its body, the database key from a password, and the documents of entries kept inside a
// container.
//
// Container layout: "_database.kvbd" holds the database document, encrypted with the database
// key; every document entry (kind icDocument) has one entry named by its GetDocumentNameInDB
// holding the file, compressed with zlib level 0 and encrypted with the database key in the
// framing of EncType; ".offline" is left alone. Entry names compare ignoring letter case.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/storage/container/file_kind.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/database_types.h"

namespace kx {

class TInfo2Item;

inline constexpr std::string_view kDatabaseEntryName = "_database.kvbd";
inline constexpr std::string_view kOfflineEntryName = ".offline";

// The header probe starts with this many bytes and doubles its window until it holds
// "</header>"; a header that does not end within the largest window is no header.
inline constexpr std::size_t kHeaderWindowStart = 8192;
inline constexpr std::size_t kHeaderWindowMax = 1 << 20;

struct TCurFile {
  TCurFile() = default;
  TCurFile(const TCurFile&) = default;
  TCurFile& operator=(const TCurFile&) = default;
  // Wipes the key.
  ~TCurFile();

  std::string DisplayFileName;
  std::string LocalFileName;
  std::string RemoteFileName;
  TFileLocation Location = flLocal;
  bool IsReadOnly = false;
  TFileType FileType = ftKVBD;
  bool Offline = false;
  TKey256 Key{};
  TAuthenticationType AuthType = atPasswordOnly;
  TEncryptionType EncType = TEncryptionType::etAES_ECB;
  TKDFType KDFType = kdfLMD;
  std::string KDFSalt;  // the header's "fingerprint"
  std::int32_t KDFIterations = 0;
  std::string Comments;
  std::string Hint;
  std::string KXServer;
  std::string ServerUser;
  std::int32_t ServerPort = 0;
  TDateTime ServerTime = 0;

  // Back to the cleared record (all texts empty, all numbers 0); the key is wiped.
  void Clear();

  // Reads the clear header of the document in the stream (from position 0; the position is
  // set back to 0) into the header fields. Other fields are not touched. Text without a root,
  // a root without children or without "header", and a header that does not end within
  // kHeaderWindowMax bytes raise EInvalidFileFormat.
  void GetInfoFromStream(Stream& stream);
  // By FileType: ftKVBD reads the file's header, ftKVBE the header of the container's
  // "_database.kvbd" (EZipException "The specified file was not found" without one); other
  // kinds leave the record as it is. Only the header is read, never the body.
  void GetInfoFromFile(const std::filesystem::path& file_name);

  // The database key by KDFType, KDFSalt and KDFIterations (DeriveFileKey), with the external
  // key, when given, combined into it. An iteration count from a file passes
  // CheckPBKDF2Iterations first.
  TKey256 KeyFromPassword(const SecureString& password, const TKey256* external_key) const;

  // Documents of entries in the container at LocalFileName. The item forms take the item's
  // GetDocumentNameInDB; the name forms take a stored name.
  // True when the container has the document. Raises when LocalFileName does not exist.
  bool IsDocumentInDB(const TInfo2Item& item) const;
  bool IsDocumentInDB(std::string_view document_name) const;
  // Writes the deciphered, decompressed document into stream. A missing entry raises
  // EZipException "The specified file was not found".
  void LoadDocumentFromDB(const TInfo2Item& item, Stream& stream) const;
  void LoadDocumentFromDB(std::string_view document_name, Stream& stream) const;
  // Stores the bytes from stream's position to its end, compressed and encrypted, replacing an
  // entry of that name. Creates the container where no file exists; a file that exists but is
  // no container raises EInvalidFileFormat and stays as it is.
  void SaveDocumentToDB(const TInfo2Item& item, Stream& stream) const;
  void SaveDocumentToDB(std::string_view document_name, Stream& stream) const;
  // Removes the document when LocalFileName exists; a missing entry is not an error.
  void DeleteDocumentFromDB(const TInfo2Item& item) const;
  void DeleteDocumentFromDB(std::string_view document_name) const;
};

// Reads from the start of a document until its header ends: a window of kHeaderWindowStart
// bytes, doubled until it holds "</header>" (then cut behind it) or the input ends. An
// incomplete UTF-8 sequence at the end of the window is dropped, so that a cut character does
// not turn the text into the ANSI fallback. No "</header>" within kHeaderWindowMax bytes raises
// EInvalidFileFormat. read(buffer, count) returns the bytes read, 0 at the end.
std::string ReadHeaderWindow(const std::function<std::size_t(void*, std::size_t)>& read);

// The whole "_database.kvbd" of a container (for LoadPassFileFromZipStream and
// LoadPassFileFromZip, which hand it to the document's loader). A container without it raises
// EZipException "The specified file was not found".
MemoryStream ReadZipDatabaseEntry(Stream& zip_stream);
MemoryStream ReadZipDatabaseEntryFromFile(const std::filesystem::path& zip_file_name);

// Stores the main document of a container: write puts the encrypted
// document into a memory stream, which replaces "_database.kvbd", stored. The container is
// opened when the file is one, otherwise created anew (replacing a file of another kind).
void WriteZipDatabaseEntry(const std::filesystem::path& zip_file_name, const std::function<void(Stream&)>& write);

}  // namespace kx
