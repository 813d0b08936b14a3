#include "core/storage/crypto/encrypt_header.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "core/base/exceptions.h"
#include "core/base/fingerprint.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

namespace {

void PutU16(Byte* p, std::uint16_t v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}
void PutU32(Byte* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}
std::uint16_t GetU16(const Byte* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetU32(const Byte* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

bool TEncryptHeader::IsKnownKind() const {
  return HasSignature() && (EncType == static_cast<std::uint16_t>(TEncryptionType::etAES_ECB) ||
                            EncType == static_cast<std::uint16_t>(TEncryptionType::etAES_CBC)) &&
         (KDFType == kdfLMD || KDFType == kdfPBKDF2);
}

std::array<Byte, kEncryptHeaderSize> TEncryptHeader::ToBytes() const {
  std::array<Byte, kEncryptHeaderSize> b{};
  PutU32(&b[0], Signature);
  PutU16(&b[4], EncType);
  PutU16(&b[6], KDFType);
  std::memcpy(&b[8], KDFSalt.data(), KDFSalt.size());
  PutU16(&b[40], Compression);
  PutU16(&b[42], ReservedWord);
  PutU32(&b[44], Iterations);
  return b;
}

TEncryptHeader TEncryptHeader::FromBytes(const std::array<Byte, kEncryptHeaderSize>& b) {
  TEncryptHeader h;
  h.Signature = GetU32(&b[0]);
  h.EncType = GetU16(&b[4]);
  h.KDFType = GetU16(&b[6]);
  std::memcpy(h.KDFSalt.data(), &b[8], h.KDFSalt.size());
  h.Compression = GetU16(&b[40]);
  h.ReservedWord = GetU16(&b[42]);
  h.Iterations = GetU32(&b[44]);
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
  stream.SetPosition(start);
  return std::nullopt;
}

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
  if (header.KDFType == kdfLMD) return builtin_key;
  TKey256 key{};
  DeriveKeyPBKDF2(key.data(), key.size(), builtin_key, header.KDFSalt, iterations);
  return key;
}

void CryptHeaderBody(const TEncryptHeader& header, const TKey256& key, Stream& source, Stream& dest, bool encrypt) {
  if (!header.IsKnownKind()) throw EInvalidFileFormat();
  if (header.EncType == static_cast<std::uint16_t>(TEncryptionType::etAES_CBC)) {
    EncryptStreamCBC(source, dest, key.data(), key.size(), encrypt);
  } else {
    EncryptStreamECB(source, dest, key.data(), key.size(), encrypt);
  }
}

}  // namespace kx
