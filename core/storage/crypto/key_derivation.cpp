#include "core/storage/crypto/key_derivation.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/code_page.h"
#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/wipe.h"

namespace kx {

namespace {

// ---------------------------------------------------------------------------------------------
// LegacyHash
//
// Absorb: every input byte is XORed into a 256-byte buffer (wrapping) and into a 64-bit group
// (s0, s1 little-endian); each full group is stirred into the four state words. Finish: pad
// the group with 0x01 0x00..., derive 32 round words from the state and the four seeds with
// ISAAC's mix, and encipher the buffer with an 8-round Feistel network keyed by the first 16.
// The buffer is the output.

struct LegacyHashState {
  std::uint32_t pos = 0;
  std::array<Byte, kLegacyHashMaxOutput> buf{};
  std::uint32_t j = 0;
  std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;

  ~LegacyHashState() { SecureZero(this, sizeof(*this)); }
};

// Steps 1-8 of the group mix, used both for absorbing and as the Feistel round function.
inline void MixSteps(std::uint32_t& w, std::uint32_t& x, std::uint32_t& y, std::uint32_t& z) {
  w += z; z += w; w ^= w >> 7;
  x += w; w += x; x ^= x << 13;
  y += x; x += y; y ^= y >> 17;
  z += y; y += z; z ^= z << 9;
  w += z; z += w; w ^= w >> 3;
  x += w; w += x; x ^= x << 7;
  y += x; x += y; y ^= z >> 15;  // z, not y: the format defines it so
  z += y; y += z; z ^= z << 11;
}

void GroupMix(LegacyHashState& st) {
  std::uint32_t w = st.s3, x = st.s2, y = st.s1, z = st.s0;
  for (int i = 0; i < 4; ++i) MixSteps(w, x, y, z);
  // Stored back in the reverse of the loading order.
  st.s0 = w;
  st.s1 = x;
  st.s2 = y;
  st.s3 = z;
}

inline void Absorb(LegacyHashState& st, Byte b) {
  st.buf[st.pos] ^= b;
  st.pos = (st.pos + 1) & 0xFF;
  const std::uint32_t shifted = static_cast<std::uint32_t>(b) << (8 * (st.j & 3));
  if (st.j < 4) {
    st.s0 ^= shifted;
  } else {
    st.s1 ^= shifted;
  }
  if (++st.j == 8) {
    GroupMix(st);
    st.j = 0;
  }
}

inline void IsaacMix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                     std::uint32_t& f, std::uint32_t& g, std::uint32_t& h) {
  a ^= b << 11; d += a; b += c;
  b ^= c >> 2;  e += b; c += d;
  c ^= d << 8;  f += c; d += e;
  d ^= e >> 16; g += d; e += f;
  e ^= f << 10; h += e; f += g;
  f ^= g >> 4;  a += f; g += h;
  g ^= h << 8;  b += g; h += a;
  h ^= a >> 9;  c += h; a += b;
}

void Finish(LegacyHashState& st) {
  // Always ends in a group mix: a full group of padding when the input filled the last one.
  const std::uint32_t pad = 8 - st.j;
  Absorb(st, 0x01);
  for (std::uint32_t i = 1; i < pad; ++i) Absorb(st, 0x00);

  // Only the first 16 of the 32 round words are used; the rest are computed for fidelity
  // of the construction and cost nothing worth saving.
  std::array<std::uint32_t, 32> k{};
  const auto& seeds = deployment::kLegacyHashSeeds;
  for (std::size_t g = 0; g < 4; ++g) {
    std::uint32_t a = st.s0, c = st.s1, e = st.s2, gg = st.s3;
    std::uint32_t b = seeds[g], d = seeds[g], f = seeds[g], h = seeds[g];
    for (int i = 0; i < 8; ++i) IsaacMix(a, b, c, d, e, f, gg, h);
    const std::uint32_t words[8] = {a, b, c, d, e, f, gg, h};
    std::copy(std::begin(words), std::end(words), k.begin() + static_cast<std::ptrdiff_t>(8 * g));
  }

  for (std::size_t block = 0; block < 16; ++block) {
    Byte* p = st.buf.data() + 16 * block;
    std::uint32_t x0 = LoadLE32(p), x1 = LoadLE32(p + 4), y0 = LoadLE32(p + 8), y1 = LoadLE32(p + 12);
    for (std::size_t r = 0; r < 8; ++r) {
      std::uint32_t w = x0, x = k[2 * r], y = x1, z = k[2 * r + 1];
      MixSteps(w, x, y, z);
      std::swap(w, y);
      std::swap(x, z);
      MixSteps(w, x, y, z);
      const std::uint32_t nx0 = y0 ^ w ^ x, nx1 = y1 ^ y ^ z;
      y0 = x0;
      y1 = x1;
      x0 = nx0;
      x1 = nx1;
    }
    // After the last round the halves are stored the other way round.
    StoreLE32(p, y0);
    StoreLE32(p + 4, y1);
    StoreLE32(p + 8, x0);
    StoreLE32(p + 12, x1);
  }
  SecureZero(k.data(), sizeof(k));
}

std::atomic<std::int32_t> g_max_iterations{kDefaultMaxPBKDF2Iterations};

constexpr char kHexLower[] = "0123456789abcdef";

}  // namespace

std::size_t LegacyHash(Byte* out, std::size_t count, const void* data, std::size_t len) {
  LegacyHashState st;
  st.buf = deployment::kLegacyHashInitTable;
  st.s0 = st.s1 = st.s2 = st.s3 = deployment::kLegacyHashSeeds[0];
  const auto* in = static_cast<const Byte*>(data);
  for (std::size_t i = 0; i < len; ++i) Absorb(st, in[i]);
  Finish(st);
  const std::size_t n = std::min(count, kLegacyHashMaxOutput);
  if (n > 0) std::memcpy(out, st.buf.data(), n);
  return n;
}

std::size_t LegacyHashAnsi(Byte* out, std::size_t count, const SecureString& text) {
  SecureString ansi;
  Utf8ToAnsi(text, ansi);
  return LegacyHash(out, count, ansi.data(), ansi.size());
}

void DeriveKeyPBKDF2(Byte* out, std::size_t len, std::span<const Byte> password, std::span<const Byte> salt,
                     std::int32_t iterations) {
  if (iterations < 0) throw Exception("Invalid iteration count.");
  if (iterations == 0) iterations = kDefaultPBKDF2Iterations;
  if (password.size() > INT_MAX || salt.size() > INT_MAX || len > INT_MAX) {
    throw Exception("Key derivation input too long.");
  }
  // OpenSSL takes a null pointer with length 0 badly on some paths; give it a valid address.
  static const Byte kEmpty = 0;
  const auto* pass = password.empty() ? &kEmpty : password.data();
  const Byte* salt_ptr = salt.empty() ? &kEmpty : salt.data();
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pass), static_cast<int>(password.size()), salt_ptr,
                        static_cast<int>(salt.size()), iterations, EVP_sha1(), static_cast<int>(len), out) != 1) {
    throw Exception("PBKDF2 key derivation failed.");
  }
}

void DeriveKeyPBKDF2(Byte* out, std::size_t len, const SecureString& password, std::string_view salt,
                     std::int32_t iterations) {
  DeriveKeyPBKDF2(out, len, std::span(reinterpret_cast<const Byte*>(password.data()), password.size()),
                  std::span(reinterpret_cast<const Byte*>(salt.data()), salt.size()), iterations);
}

TKey256 DeriveFileKey(const SecureString& password, const TKey256* key_file, TKDFType kdf, std::string_view salt,
                      std::int32_t iterations) {
  TKey256 key{};
  if (password.empty()) {
    key = Deployment().empty_password_key;
  } else {
    switch (kdf) {
      case kdfLMD:
        LegacyHashAnsi(key.data(), key.size(), password);
        break;
      case kdfPBKDF2:
        DeriveKeyPBKDF2(key.data(), key.size(), password, salt, iterations);
        break;
      default:
        throw Exception("Unknown KDF type.");
    }
  }
  if (key_file != nullptr) {
    for (std::size_t i = 0; i < key.size(); ++i) key[i] ^= (*key_file)[i];
  }
  return key;
}

bool SameKey(const TKey256& a, const TKey256& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

void MakeSecondKey(const SecureString& password, std::string& hash, TKey128& key) {
  key.fill(0);
  hash.clear();
  if (password.empty()) return;
  LegacyHashAnsi(key.data(), key.size(), password);
  std::array<Byte, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest.data());
  hash.reserve(2 * digest.size());
  for (Byte b : digest) {
    hash += kHexLower[b >> 4];
    hash += kHexLower[b & 0x0F];
  }
  SecureZero(digest.data(), digest.size());
}

std::int32_t CheckPBKDF2Iterations(std::int32_t iterations) {
  if (iterations < 0 || iterations > MaxPBKDF2Iterations()) throw EInvalidFileFormat();
  return iterations;
}

std::int32_t MaxPBKDF2Iterations() { return g_max_iterations.load(std::memory_order_relaxed); }

void SetMaxPBKDF2Iterations(std::int32_t maximum) {
  if (maximum < kDefaultPBKDF2Iterations) {
    throw Exception("The PBKDF2 iteration limit must be at least 4096.");
  }
  g_max_iterations.store(maximum, std::memory_order_relaxed);
}

}  // namespace kx
