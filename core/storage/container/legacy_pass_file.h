#pragma once
// The import of legacy binary databases (file kind ftKVB, versions 4 to 8), which the console
// reads when an administrator uploads one. Nothing writes this form any more.
//
// Layout:
//   offset 0   1 byte: the length of the magic text (14)
//   offset 1   the magic text in the ANSI code page, "KVB File v.1.0" to "KVB File v.8.0"
//   offset 15  4 bytes that the reader skips
//   offset 19  the header: a component stream of one TPassFileHeader, readable without the key
//   then       the body to the end of the file, enciphered twice in the ECB framing: outside
//              with the database key, inside with the built-in empty-password key. Deciphered,
//              it holds the product name "Kelvane" as a short text (a length byte and the ANSI
//              characters) followed by a component stream of the TPassFile.
//
// The database key comes from TCurFile::KeyFromPassword of a descriptor of kind ftKVB: the
// kdfLMD key of the password, or the built-in key for an empty password.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/key_types.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/document/database_types.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

class Stream;
class TPassFile;

// The product name at the start of a deciphered body.
inline constexpr std::string_view kLegacyProductName = "Kelvane";
// The magic text of version n is this with n in place of %d.
inline constexpr std::string_view kLegacyMagicPrefix = "KVB File v.";
inline constexpr int kLegacyFirstReadableVersion = 4;
inline constexpr int kLegacyLastVersion = 8;

// The clear header of a legacy file. Hint, Comment and FingerPrint are streamed by the class
// itself, always, in this order: writing stores the protected form (ProtectString) of a value
// that is not empty and an empty text for an empty one; reading unprotects a text that is not
// empty and leaves the field alone for an empty one. Template is published but never stored;
// the other fields are not streamed.
class TPassFileHeader : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string Hint;
  std::string Comment;
  TAuthenticationType AuthType = atPasswordOnly;
  TEncryptionType EncType = TEncryptionType::etAES_ECB;
  std::int32_t GCn = 0;
  std::int32_t PCn = 0;
  std::string Template;
  std::string FingerPrint;

  // Sets the document's Hint, Comments and FingerPrint from the header; nothing for nullptr.
  void CopyToPassFile(TPassFile* document) const;
};

// Reads the length byte at the stream's position and that many bytes as ANSI text: the version
// 1 to 8 when the text is one of the magic texts (letter case ignored), -1 for any other text or
// when the bytes are not there.
int ReadLegacyVersion(Stream& stream) noexcept;

// Reads a legacy file from position 0 into a new document, completed by its Loaded with
// NeedConversion set (the custom icons are stored again and the fingerprint index is built).
// Versions other than 4 to 8 raise kx::Exception "Unsupported version". A damaged or truncated
// file, or a wrong key, raises ECipherException or EInvalidFileFormat ("Invalid file format.")
// or the component reader's EComponentStreamError; the half-read document is freed then. No
// size or count from the file is trusted, and the plaintext buffers are wiped on every path.
std::unique_ptr<TPassFile> ReadLegacyPassFile(Stream& stream, const TKey256& key);
// The same from a file opened for reading; a file that cannot be opened raises EFileError.
std::unique_ptr<TPassFile> LoadLegacyPassFile(const std::filesystem::path& file_name, const TKey256& key);

}  // namespace kx
