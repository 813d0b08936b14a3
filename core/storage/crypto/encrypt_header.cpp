/*
 * Stores and reads the fixed-size header in front of an encrypted stream, derives the key it calls
 * for and runs the body through the matching AES mode. A writer fills the header with
 * InitEncryptHeader and writes it; a reader gets it from ReadEncryptHeader. Both then pass it to
 * DeriveHeaderKey and hand the resulting key to CryptHeaderBody.
 */
#include "core/storage/crypto/encrypt_header.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "core/base/byte_order.h"
#include "core/base/exceptions.h"
#include "core/base/fingerprint.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

// Compression, ReservedWord and Iterations are not looked at; DeriveHeaderKey checks the iteration
// count itself.
bool TEncryptHeader::IsKnownKind() const {
  return HasSignature() && (EncType == static_cast<std::uint16_t>(TEncryptionType::etAES_ECB) ||
                            EncType == static_cast<std::uint16_t>(TEncryptionType::etAES_CBC)) &&
         (KDFType == kdfLMD || KDFType == kdfPBKDF2);
}

// The offsets must mirror FromBytes, or stored headers become unreadable. Numbers are
// little-endian whatever the host: 1000 iterations give E8 03 00 00 at bytes 44 to 47.
std::array<Byte, kEncryptHeaderSize> TEncryptHeader::ToBytes() const {
  std::array<Byte, kEncryptHeaderSize> b{};
  StoreLE32(&b[0], Signature);
  StoreLE16(&b[4], EncType);
  StoreLE16(&b[6], KDFType);
  std::memcpy(&b[8], KDFSalt.data(), KDFSalt.size());
  StoreLE16(&b[40], Compression);
  StoreLE16(&b[42], ReservedWord);
  StoreLE32(&b[44], Iterations);
  return b;
}

// Accepts any bytes; callers judge the result with HasSignature or IsKnownKind.
TEncryptHeader TEncryptHeader::FromBytes(const std::array<Byte, kEncryptHeaderSize>& b) {
  TEncryptHeader h;
  h.Signature = LoadLE32(&b[0]);
  h.EncType = LoadLE16(&b[4]);
  h.KDFType = LoadLE16(&b[6]);
  std::memcpy(h.KDFSalt.data(), &b[8], h.KDFSalt.size());
  h.Compression = LoadLE16(&b[40]);
  h.ReservedWord = LoadLE16(&b[42]);
  h.Iterations = LoadLE32(&b[44]);
  return h;
}

void WriteEncryptHeader(Stream& stream, const TEncryptHeader& header) {
  const auto bytes = header.ToBytes();
  stream.WriteBuffer(bytes.data(), bytes.size());
}

std::optional<TEncryptHeader> ReadEncryptHeader(Stream& stream) {
  const auto start = stream.Position();
  std::array<Byte, kEncryptHeaderSize> bytes{};
  if (stream.Remaining() >= kEncryptHeaderSize) {
    stream.ReadBuffer(bytes.data(), bytes.size());
    auto header = TEncryptHeader::FromBytes(bytes);
    if (header.HasSignature()) return header;
  }
  // A stream that is too short or lacks the signature is put back where it was, so the caller can
  // read it as data without a header. After a success the position is just past the header.
  stream.SetPosition(start);
  return std::nullopt;
}

// Compression, ReservedWord and Iterations keep the values they came with. The digest is written
// straight into KDFSalt, which therefore needs room for 32 bytes.
void InitEncryptHeader(TEncryptHeader& header) {
  header.Signature = kEncryptHeaderSignature;
  header.EncType = static_cast<std::uint16_t>(TEncryptionType::etAES_CBC);
  header.KDFType = kdfPBKDF2;
  std::string fingerprint = CreateFingerPrint();
  unsigned int length = 0;
  if (EVP_Digest(fingerprint.data(), fingerprint.size(), header.KDFSalt.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != header.KDFSalt.size()) {
    throw Exception("SHA-256 failed");
  }
}

TKey256 DeriveHeaderKey(const TEncryptHeader& header, const TKey256& builtin_key) {
  if (!header.IsKnownKind()) throw EInvalidFileFormat();
  // The 4-byte count is read as signed, so that counts past 2^31 are refused as negative.
  const auto iterations = CheckPBKDF2Iterations(static_cast<std::int32_t>(header.Iterations));
  // The built-in key is used as it is and the salt is ignored, but the iteration count has already
  // been checked for this kind too.
  if (header.KDFType == kdfLMD) return builtin_key;
  TKey256 key{};
  DeriveKeyPBKDF2(key.data(), key.size(), builtin_key, header.KDFSalt, iterations);
  return key;
}

// The kind check comes first so that the else branch can only mean ECB.
void CryptHeaderBody(const TEncryptHeader& header, const TKey256& key, Stream& source, Stream& dest, bool encrypt) {
  if (!header.IsKnownKind()) throw EInvalidFileFormat();
  if (header.EncType == static_cast<std::uint16_t>(TEncryptionType::etAES_CBC)) {
    EncryptStreamCBC(source, dest, key.data(), key.size(), encrypt);
  } else {
    EncryptStreamECB(source, dest, key.data(), key.size(), encrypt);
  }
}

}  // namespace kx
