#include "core/storage/crypto/protected_string.h"

#include <algorithm>

#include "core/base/base64.h"
#include "core/base/code_page.h"
#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/aes.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

namespace {

constexpr std::size_t kBlock = 16;

// Decrypts under key and accepts the result only when the final block is well formed (count
// byte 0..15, zero bytes between the data and the count) and the plain text is valid UTF-8.
std::string DecryptStrict(std::string_view s, const TKey128& key) {
  SecureBytes data = Base64Decode(s);
  if (data.size() < kBlock || data.size() % kBlock != 0) throw ECipherException();
  auto ctx = MakeAesContext(key.data(), key.size(), false, nullptr, false);
  AesUpdate(ctx.get(), data.data(), data.data(), data.size());
  const std::size_t last = data.size() - kBlock;
  const std::size_t count = data[last + 15];
  if (count > 15) throw ECipherException();
  if (!std::all_of(data.begin() + static_cast<std::ptrdiff_t>(last + count), data.end() - 1,
                   [](Byte b) { return b == 0; })) {
    throw ECipherException();
  }
  const std::string_view plain(reinterpret_cast<const char*>(data.data()), last + count);
  if (!IsValidUtf8(plain)) throw ECipherException();
  return std::string(plain);
}

}  // namespace

std::string CryptString(std::string_view s, const Byte* key, std::size_t key_len, bool encrypt) {
  MemoryStream first;
  MemoryStream second;
  if (encrypt) {
    first.WriteBuffer(s.data(), s.size());
    first.Rewind();
    EncryptStreamECB(first, second, key, key_len, true);
    WipeStream(first);
    first.Clear();
    second.Rewind();
    Base64EncodeStream(second, first);
    return first.ToString();
  }
  first.WriteBuffer(s.data(), s.size());
  first.Rewind();
  Base64DecodeStream(first, second);
  first.Clear();
  second.Rewind();
  EncryptStreamECB(second, first, key, key_len, false);
  // Read in place: a temporary copy of the plain text would reach the heap unwiped.
  std::string text = DecodeUtf8Text({reinterpret_cast<const char*>(first.Memory()), first.Size()});
  WipeStream(first);
  return text;
}

std::string ProtectString(std::string_view s) noexcept {
  if (s.empty()) return {};
  try {
    const TKey128& key = Deployment().string_key;
    return CryptString(s, key.data(), key.size(), true);
  } catch (...) {
    return {};
  }
}

std::string UnprotectString(std::string_view s) noexcept {
  if (s.empty()) return {};
  try {
    const TKey128& key = Deployment().string_key;
    return CryptString(s, key.data(), key.size(), false);
  } catch (...) {
    return {};
  }
}

std::string ProtectStringWithKey(std::string_view s, const TKey128* key) noexcept {
  if (s.empty()) return {};
  if (key != nullptr) {
    try {
      return CryptString(s, key->data(), key->size(), true);
    } catch (...) {
      // falls back to the string key
    }
  }
  return ProtectString(s);
}

std::string UnprotectStringWithKey(std::string_view s, const TKey128* key) noexcept {
  if (s.empty()) return {};
  if (key != nullptr) {
    try {
      return DecryptStrict(s, *key);
    } catch (...) {
      // protected with the string key (or damaged): the string key decides
    }
  }
  return UnprotectString(s);
}

bool TryUnprotectStringStrict(std::string_view s, const TKey128& key, std::string& plain) noexcept {
  if (s.empty()) {
    plain.clear();
    return true;
  }
  try {
    plain = DecryptStrict(s, key);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace kx
