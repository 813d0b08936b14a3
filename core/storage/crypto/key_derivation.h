#pragma once
// Turning passwords and agreed secrets into keys: database keys, settings-container keys, the
// session transport key and the keys of entries' second passwords.
//
// Two derivations exist. kdfLMD is the system's own 256-byte-state hash (LegacyHash), kept for
// the formats that use it: the transport key and older files. kdfPBKDF2 is PBKDF2 with
// HMAC-SHA1. All functions are pure; the only shared data are the hash's constant table and
// seed words and the empty-password key of the deployment settings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/key_types.h"
#include "core/base/secure_string.h"

namespace kx {

// Stored as one byte in file headers; other values may arrive from files.
enum TKDFType : std::uint8_t {
  kdfLMD = 0,
  kdfPBKDF2 = 1,
};

// The iteration count that a count of 0 stands for.
inline constexpr std::int32_t kDefaultPBKDF2Iterations = 4096;
// The largest count that CheckPBKDF2Iterations accepts unless a deployment sets another.
inline constexpr std::int32_t kDefaultMaxPBKDF2Iterations = 10'000'000;
// LegacyHash never gives more than its state.
inline constexpr std::size_t kLegacyHashMaxOutput = 256;

// Hashes len bytes of data and writes min(count, 256) bytes to out; returns that number.
std::size_t LegacyHash(Byte* out, std::size_t count, const void* data, std::size_t len);

// LegacyHash of the text (UTF-8) converted to the ANSI code page; characters the code page
// lacks become '?', so different passwords can give one key.
std::size_t LegacyHashAnsi(Byte* out, std::size_t count, const SecureString& text);

// PBKDF2-HMAC-SHA1 (RFC 2898) writing len bytes to out. An iteration count of 0 means 4,096;
// a negative count raises kx::Exception.
void DeriveKeyPBKDF2(Byte* out, std::size_t len, std::span<const Byte> password, std::span<const Byte> salt,
                     std::int32_t iterations);
// The same over the UTF-8 bytes of password and salt.
void DeriveKeyPBKDF2(Byte* out, std::size_t len, const SecureString& password, std::string_view salt,
                     std::int32_t iterations);

// The key of a database or settings file. An empty password gives the deployment's
// empty-password key whatever kdf is; otherwise kdf chooses the derivation ("Unknown KDF type."
// for other values). salt and iterations serve only kdfPBKDF2. A key file, when given, is XORed
// into the result.
TKey256 DeriveFileKey(const SecureString& password, const TKey256* key_file, TKDFType kdf, std::string_view salt,
                      std::int32_t iterations);

// True when both keys are equal; takes the same time wherever they differ.
bool SameKey(const TKey256& a, const TKey256& b);

// The key and check value of an entry's second password: key is LegacyHashAnsi of 16 bytes,
// hash the lower-case hexadecimal SHA-1 of the UTF-8 password. An empty password gives a zero
// key and an empty hash.
void MakeSecondKey(const SecureString& password, std::string& hash, TKey128& key);

// Iteration counts read from file headers pass through here before any derivation, so that a
// crafted header cannot hold a thread for hours. The 4-byte field is read as signed: negative
// counts and counts above the maximum raise EInvalidFileFormat. Returns the count unchanged
// (0 stays 0 and means 4,096).
std::int32_t CheckPBKDF2Iterations(std::int32_t iterations);
// The maximum in force; a deployment may raise or lower it, but not below 4,096, so that the
// default count always stays readable (kx::Exception otherwise).
std::int32_t MaxPBKDF2Iterations();
void SetMaxPBKDF2Iterations(std::int32_t maximum);

}  // namespace kx
