/*
 * Agrees on a secret with a peer by elliptic-curve Diffie-Hellman and turns it into a transport
 * key. Initialize makes this side's key pair and its PEM text, SetPeerKey takes the other side's,
 * and GetCommonSecret needs both before it can derive the secret as hex text for
 * TransportKeyFromSecret. OpenSSL reports errors in a queue per thread, so the code empties that
 * queue around its calls to keep old errors from being blamed on new ones.
 */
#include "core/storage/crypto/ecdh.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <climits>
#include <source_location>
#include <vector>

#include "core/base/code_page.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/key_derivation.h"

namespace kx {

namespace {

std::string OpenSSLErrorText(std::uint32_t code) {
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

// Raises the oldest error of this thread's queue and empties it. A failed call that queued
// nothing still raises, with code 0: going on would hand a missing key to the next step.
[[noreturn]] void RaiseSSLError(const char* call) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) throw ESSLError(0, std::string(call) + " failed.");
  throw ESSLError(static_cast<std::uint32_t>(code));
}

void Check(bool ok, const char* call) {
  if (!ok) RaiseSSLError(call);
}

// The default argument is evaluated at the call, so the message names the line of the failed check
// and not this function.
[[noreturn]] void AssertionFailed(const char* text,
                                  std::source_location where = std::source_location::current()) {
  std::string_view file = where.file_name();
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::string message = text;
  message += " (";
  message += file;
  message += ", line ";
  message += std::to_string(where.line());
  message += ')';
  throw EAssertionFailed(message);
}

struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// A null key gives an empty text, which is how GetPeerKey answers when no peer key is set.
std::string PublicKeyPem(EVP_PKEY* key) {
  if (key == nullptr) return {};
  ERR_clear_error();
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio != nullptr, "BIO_new");
  Check(PEM_write_bio_PUBKEY(bio.get(), key) == 1, "PEM_write_bio_PUBKEY");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  if (size <= 0 || data == nullptr) return {};
  // The data pointer refers to memory owned by the BIO, so the text is copied out before the BIO
  // is freed.
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

ESSLError::ESSLError(std::uint32_t code, const std::string& msg) : Exception(msg), error_code_(code) {}

ESSLError::ESSLError(std::uint32_t code) : Exception(OpenSSLErrorText(code)), error_code_(code) {}

void EvpPkeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

// Generates parameters for the curve first and a key pair from them second. The members are
// assigned at the end, so a failure on the way leaves the earlier key pair and its text as they
// were.
void TECDH::Initialize() {
  ERR_clear_error();
  // The legacy control sets the curve for both parameter and key generation; OpenSSL 3 maps it
  // onto the provider's group parameter.
  PkeyCtxPtr param_ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  Check(param_ctx != nullptr, "EVP_PKEY_CTX_new_id");
  Check(EVP_PKEY_paramgen_init(param_ctx.get()) == 1, "EVP_PKEY_paramgen_init");
  Check(EVP_PKEY_CTX_ctrl(param_ctx.get(), EVP_PKEY_EC, EVP_PKEY_OP_PARAMGEN | EVP_PKEY_OP_KEYGEN,
                          EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID, FNID, nullptr) == 1,
        "EVP_PKEY_CTX_ctrl");
  EVP_PKEY* raw_params = nullptr;
  const int paramgen = EVP_PKEY_paramgen(param_ctx.get(), &raw_params);
  // Takes ownership before the result is checked, so that raising does not leak the object.
  EvpPkeyPtr params(raw_params);
  Check(paramgen == 1 && params != nullptr, "EVP_PKEY_paramgen");
  PkeyCtxPtr key_ctx(EVP_PKEY_CTX_new(params.get(), nullptr));
  Check(key_ctx != nullptr, "EVP_PKEY_CTX_new");
  Check(EVP_PKEY_keygen_init(key_ctx.get()) == 1, "EVP_PKEY_keygen_init");
  EVP_PKEY* raw_key = nullptr;
  const int keygen = EVP_PKEY_keygen(key_ctx.get(), &raw_key);
  EvpPkeyPtr key(raw_key);
  Check(keygen == 1 && key != nullptr, "EVP_PKEY_keygen");
  // The form, when there is one, decides how the public key is written here and is kept for
  // reading the peer's key in SetPeerKey.
  auto form = LearnCurveForm(FNID, key.get());
  FPublicKeyPem = form ? PemFromCurvePoint(*form, key.get()) : PublicKeyPem(key.get());
  FKey = std::move(key);
  FKeyForm = std::move(form);
}

void TECDH::SetPeerKey(std::string_view peer_public_key) {
  // The old peer key goes first, so an empty or unreadable text leaves none instead of silently
  // keeping the previous one.
  FPeerKey.reset();
  // The assignment inside the condition is intended: a key read in the curve's form ends the call,
  // and a null result falls through to OpenSSL's own PEM reader.
  if (peer_public_key.empty() || (FKeyForm && (FPeerKey = PeerKeyFromCurvePem(peer_public_key, *FKeyForm)))) return;
  // The length parameter is an int, and a negative one would make OpenSSL look for a terminating
  // zero that a string view need not have, hence the clamp.
  BioPtr bio(BIO_new_mem_buf(peer_public_key.data(), static_cast<int>(std::min<std::size_t>(
                                                         peer_public_key.size(), INT_MAX))));
  if (bio != nullptr) FPeerKey.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // A text that does not parse leaves no peer key; its errors must not pass for a later call's.
  ERR_clear_error();
}

std::string TECDH::GetPeerKey() const { return AnsiToUtf8(PublicKeyPem(FPeerKey.get())); }

SecureString TECDH::GetCommonSecret() const {
  if (!FKey) AssertionFailed("Private key not available");
  if (!FPeerKey) AssertionFailed("Peer public key not available");
  ERR_clear_error();
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(FKey.get(), nullptr));
  Check(ctx != nullptr, "EVP_PKEY_CTX_new");
  Check(EVP_PKEY_derive_init(ctx.get()) == 1, "EVP_PKEY_derive_init");
  Check(EVP_PKEY_derive_set_peer(ctx.get(), FPeerKey.get()) == 1, "EVP_PKEY_derive_set_peer");
  std::size_t length = 0;
  // Called without a buffer, this asks for the length needed; the second call writes the secret
  // and updates length to the bytes written.
  Check(EVP_PKEY_derive(ctx.get(), nullptr, &length) == 1 && length > 0, "EVP_PKEY_derive");
  SecureBytes secret(length);
  Check(EVP_PKEY_derive(ctx.get(), secret.data(), &length) == 1, "EVP_PKEY_derive");
  static constexpr char kHex[] = "0123456789ABCDEF";
  SecureString text;
  // Reserving the full size keeps the text from being moved between buffers as it grows.
  text.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    // Two digits per byte, high half first: 0x05 becomes "05". Leading zeros stay, so the length
    // of the text depends on the length of the secret alone.
    text += kHex[secret[i] >> 4];
    text += kHex[secret[i] & 0x0F];
  }
  return text;
}

TKey256 TransportKeyFromSecret(const SecureString& common_secret) {
  return DeriveFileKey(common_secret, nullptr, kdfLMD, {}, 0);
}

// Generates a real key pair on the given curve, which tests the library and the curve together.
// Any Exception on the way, an unsupported curve included, is reported as EOpenSSLLoadError.
void CheckOpenSSLLoaded(int nid) {
  try {
    TECDH probe;
    probe.SetNID(nid);
    probe.Initialize();
    if (probe.GetPublicKey().empty()) throw EOpenSSLLoadError();
  } catch (const Exception&) {
    throw EOpenSSLLoadError();
  }
}

}  // namespace kx
