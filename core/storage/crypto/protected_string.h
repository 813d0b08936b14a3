#pragma once
// Protected strings: sensitive text fields (entry user names, passwords, URLs, comments, the
// users' passwords in the settings storage) are kept in memory and in files as Base64 of the
// AES-128 ECB-framed UTF-8 bytes, under the deployment's string key or under an entry's
// second-password key. A protected form of n UTF-8 bytes has 4 * ceil(16 * (n / 16 + 1) / 3)
// characters; an empty text has no protected form and stays empty.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/key_types.h"

namespace kx {

// The common transform. Encrypting: Base64 of EncryptStreamECB over the UTF-8 bytes of s.
// Decrypting: the reverse; bytes that are not valid UTF-8 come back as U+FFFD. Raises on
// malformed Base64 (kx::Exception) or a damaged framing (ECipherException).
std::string CryptString(std::string_view s, const Byte* key, std::size_t key_len, bool encrypt);

// Under the deployment's string key. Never raise: a failure gives an empty string.
std::string ProtectString(std::string_view s) noexcept;
std::string UnprotectString(std::string_view s) noexcept;

// Under a second-password key; without a key (nullptr) or when that fails, as the two above.
std::string ProtectStringWithKey(std::string_view s, const TKey128* key) noexcept;
// The decryption under the given key is accepted only when the final block is exactly what the
// encryptor writes (count 0..15, zero padding) and the text is valid UTF-8; anything else falls
// back to the string key. A field protected before its entry got a second password therefore
// still reads correctly, instead of decrypting to garbage under the wrong key.
std::string UnprotectStringWithKey(std::string_view s, const TKey128* key) noexcept;

// The strict decryption alone, without any fallback: true with the text in plain when the final
// block is well formed and the text is valid UTF-8 under key; false (plain untouched) otherwise.
// An empty s gives an empty text. For checks that must tell a wrong key from a right one.
bool TryUnprotectStringStrict(std::string_view s, const TKey128& key, std::string& plain) noexcept;

}  // namespace kx
