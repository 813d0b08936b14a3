/*
 * Runs AES through OpenSSL's EVP interface. MakeAesContext builds a keyed ECB or CBC context and
 * AesUpdate pushes data through it; the block functions rest on both, with an ECB context kept in
 * the key state and the CBC chaining done by hand. Padding is off and no final call is made, so
 * data must come in whole 16-byte blocks.
 */
#include "core/storage/crypto/aes.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "core/base/exceptions.h"
#include "core/base/wipe.h"

namespace kx {

namespace {

// Fetched once: an implicit fetch on every initialisation would cost more than a small packet.
const EVP_CIPHER* Cipher(std::size_t key_len, bool cbc) {
  // The table is filled on first use and kept for the life of the process. An algorithm that
  // cannot be fetched stays null and raises when it is asked for.
  static EVP_CIPHER* const table[2][3] = {
      {EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr), EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
       EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)},
      {EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr), EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr),
       EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)},
  };
  int index;
  switch (key_len) {
    case 16: index = 0; break;
    case 24: index = 1; break;
    case 32: index = 2; break;
    default: throw ECipherException("Invalid AES key length.");
  }
  const EVP_CIPHER* cipher = table[cbc ? 1 : 0][index];
  if (cipher == nullptr) throw ECipherException("AES is not available.");
  return cipher;
}

}  // namespace

void EvpCtxDeleter::operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }

EvpCtxPtr MakeAesContext(const Byte* key, std::size_t key_len, bool cbc, const Byte* iv, bool encrypt) {
  const EVP_CIPHER* cipher = Cipher(key_len, cbc);
  EvpCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key, iv, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    throw ECipherException("AES initialisation failed.");
  }
  return ctx;
}

void AesUpdate(EVP_CIPHER_CTX* ctx, const Byte* in, Byte* out, std::size_t len) {
  constexpr std::size_t kMaxStep = std::size_t{1} << 30;  // EVP takes int lengths
  while (len > 0) {
    const std::size_t step = len < kMaxStep ? len : kMaxStep;
    int out_len = 0;
    if (EVP_CipherUpdate(ctx, out, &out_len, in, static_cast<int>(step)) != 1 ||
        static_cast<std::size_t>(out_len) != step) {
      throw ECipherException("AES transform failed.");
    }
    in += step;
    out += step;
    len -= step;
  }
}

void AESExpandKey(const Byte* key, std::size_t key_len, TAESKeyState& state, bool encrypt) {
  state.ctx = MakeAesContext(key, key_len, false, nullptr, encrypt);
  state.encrypt = encrypt;
  // Gives 10, 12 and 14 for keys of 16, 24 and 32 bytes; other lengths have already raised above.
  state.rounds = static_cast<int>(key_len / 4) + 6;
}

void AESCryptBlock(TAESKeyState& state, Byte* block) { AesUpdate(state.ctx.get(), block, block, 16); }

void AESCryptBlockCBC(TAESKeyState& state, const Byte* chain, Byte* block) {
  if (state.encrypt) {
    for (int i = 0; i < 16; ++i) block[i] ^= chain[i];
    AESCryptBlock(state, block);
  } else {
    // Overwrites the ciphertext, so a caller that needs it as the next chain value must copy it
    // first.
    AESCryptBlock(state, block);
    for (int i = 0; i < 16; ++i) block[i] ^= chain[i];
  }
}

}  // namespace kx
