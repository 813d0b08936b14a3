#pragma once
// The 48-byte clear header in front of settings containers and of the settings storage file.
// It names the body's framing and how the file key comes from the built-in container key.
//
// Layout, little-endian:
//   0  4  Signature     0xB7D52019
//   4  2  EncType       0 = AES-256 ECB framing, 1 = AES-256 CBC framing
//   6  2  KDFType       0 = the built-in key is the file key, 1 = PBKDF2 of the built-in key
//   8 32  KDFSalt       salt of the PBKDF2 derivation
//  40  2  Compression   unused; 0 in new files, kept from loaded ones
//  42  2  ReservedWord  unused; 0 in new files, kept from loaded ones
//  44  4  Iterations    PBKDF2 iteration count; 0 means 4,096
// A file without the signature is of the older layout: the whole file is the ECB-framed body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/base/key_types.h"

namespace kx {

class Stream;

inline constexpr std::uint32_t kEncryptHeaderSignature = 0xB7D52019;
inline constexpr std::size_t kEncryptHeaderSize = 48;

struct TEncryptHeader {
  std::uint32_t Signature = 0;
  std::uint16_t EncType = 0;
  std::uint16_t KDFType = 0;
  std::array<Byte, 32> KDFSalt{};
  std::uint16_t Compression = 0;
  std::uint16_t ReservedWord = 0;
  std::uint32_t Iterations = 0;

  bool HasSignature() const { return Signature == kEncryptHeaderSignature; }
  // The signature is there and the encryption and KDF types are ones this system knows.
  bool IsKnownKind() const;

  std::array<Byte, kEncryptHeaderSize> ToBytes() const;
  static TEncryptHeader FromBytes(const std::array<Byte, kEncryptHeaderSize>& bytes);
};

void WriteEncryptHeader(Stream& stream, const TEncryptHeader& header);
// Reads the header at the stream's position. Empty when fewer than 48 bytes remain or the
// signature is missing; the position is then back where it was.
std::optional<TEncryptHeader> ReadEncryptHeader(Stream& stream);

// Makes a new header in place: signature, CBC framing, PBKDF2, and a fresh salt (SHA-256 of a
// new fingerprint's text); Compression, ReservedWord and Iterations keep their values.
void InitEncryptHeader(TEncryptHeader& header);

// The file key of a header with the signature, from the built-in key. An unknown KDF type or
// encryption type, or an iteration count outside the accepted range, raises EInvalidFileFormat.
TKey256 DeriveHeaderKey(const TEncryptHeader& header, const TKey256& builtin_key);

// Enciphers or deciphers the bytes from source's position to its end into dest, in the framing
// the header names (which must be a known kind).
void CryptHeaderBody(const TEncryptHeader& header, const TKey256& key, Stream& source, Stream& dest, bool encrypt);

}  // namespace kx
