#pragma once
// AES block operations. The cipher itself is OpenSSL's (constant time, hardware accelerated);
// the key state wraps an EVP context in place of the round-key words.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/base/key_types.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace kx {

struct EvpCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const;
};
using EvpCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCtxDeleter>;

// An expanded AES key for one direction.
struct TAESKeyState {
  bool encrypt = true;
  int rounds = 0;  // Nr: 10, 12 or 14
  EvpCtxPtr ctx;   // ECB, padding off
};

// Expands a 16-, 24- or 32-byte key. Other lengths raise ECipherException.
void AESExpandKey(const Byte* key, std::size_t key_len, TAESKeyState& state, bool encrypt);
// Enciphers or deciphers one 16-byte block in place, as the state's direction says.
void AESCryptBlock(TAESKeyState& state, Byte* block);
// One CBC step; chain is not updated. Encrypt: block = E(block ^ chain). Decrypt:
// block = D(block) ^ chain.
void AESCryptBlockCBC(TAESKeyState& state, const Byte* chain, Byte* block);

// A context for a whole-stream transform: AES-{128,192,256} in ECB or CBC, padding off.
// Raises ECipherException when OpenSSL refuses.
EvpCtxPtr MakeAesContext(const Byte* key, std::size_t key_len, bool cbc, const Byte* iv, bool encrypt);
// Transforms len bytes (a multiple of 16) from in to out (which may be the same buffer).
void AesUpdate(EVP_CIPHER_CTX* ctx, const Byte* in, Byte* out, std::size_t len);

}  // namespace kx
