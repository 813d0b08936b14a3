#pragma once
// One side of the elliptic-curve Diffie-Hellman agreement that gives each connection its
// transport key. Public keys travel as PEM (SubjectPublicKeyInfo) text; the shared secret is
// given as upper-case hexadecimal text, which DeriveFileKey turns into the key (kdfLMD, no key
// file, no salt). The curve is chosen by OpenSSL NID; the peer may name another one.
// The PEM texts of usual keys are made and read without OpenSSL's encoder and decoder (below).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"
#include "core/base/secure_string.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace kx {

// ANSI X9.62 c2pnb163v1: the curve of every connection unless the server names another.
inline constexpr int kDefaultECDHNID = 684;

// An OpenSSL failure: the oldest code of the thread's error queue and its text. A failed call
// that left no code gives code 0 and a text naming the call.
class ESSLError : public Exception {
public:
  ESSLError(std::uint32_t code, const std::string& msg);
  // The message is OpenSSL's text for the code.
  explicit ESSLError(std::uint32_t code);

  std::uint32_t ErrorCode() const { return error_code_; }
  std::string Msg() const { return what(); }

private:
  std::uint32_t error_code_;
};

// OpenSSL cannot do what the system needs of it; raised by the start-up self-test.
class EOpenSSLLoadError : public Exception {
public:
  EOpenSSLLoadError() : Exception("Failed to load OpenSSL") {}
};

struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* key) const;
};
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

// How the public keys of one curve are encoded (ecdh_pem.cpp).
struct TECDHCurveForm;

class TECDH {
public:
  TECDH() = default;
  TECDH(const TECDH&) = delete;
  TECDH& operator=(const TECDH&) = delete;
  TECDH(TECDH&&) noexcept = default;
  TECDH& operator=(TECDH&&) noexcept = default;
  ~TECDH() = default;

  int NID() const { return FNID; }
  void SetNID(int nid) { FNID = nid; }

  // Generates a new key pair on the curve NID names and its public-key PEM; replaces the
  // previous ones only on success. Raises ESSLError.
  void Initialize();
  // The own public key as PEM text (made once per key pair); empty before Initialize.
  std::string GetPublicKey() const { return FPublicKeyPem; }
  // Replaces the peer key. An empty text leaves none; a text that does not parse also leaves
  // none, and GetCommonSecret then fails.
  void SetPeerKey(std::string_view peer_public_key);
  // The peer key as PEM text; empty when there is none.
  std::string GetPeerKey() const;
  // The shared secret as upper-case hexadecimal, two digits per byte (42 characters on the
  // default curve). Raises EAssertionFailed without a key or peer key, ESSLError when OpenSSL
  // refuses the agreement (for instance a peer key on another curve).
  SecureString GetCommonSecret() const;

private:
  int FNID = kDefaultECDHNID;
  EvpPkeyPtr FKey;
  EvpPkeyPtr FPeerKey;
  std::string FPublicKeyPem;
  // The DER form of the own key's curve, when it could be learnt.
  std::shared_ptr<const TECDHCurveForm> FKeyForm;
};

// ---- public keys without OpenSSL's PEM encoder and decoder (ecdh_pem.cpp) ----
// Every connection agrees a key, and OpenSSL 3's PEM decoder serialises threads on a lock. On a
// named curve the DER of a public key (SubjectPublicKeyInfo) is a fixed prefix (sequence,
// algorithm, curve, bit-string header) followed by the curve point. The prefix of each curve is
// learnt once from OpenSSL's own PEM of a key and checked against it byte for byte. A peer text
// in exactly that form on the own key's curve becomes a key straight from its point; any other
// text (another curve, another point length or form, extra bytes, another layout) is left to
// OpenSSL's decoder, so every answer stays what the decoder gives.

// The form of the curve nid names, learnt from key (a key on that curve) the first time;
// nullptr when OpenSSL's PEM of key is not exactly prefix and point, or cannot be made.
std::shared_ptr<const TECDHCurveForm> LearnCurveForm(int nid, EVP_PKEY* key);
// The form learnt for nid, or nullptr.
std::shared_ptr<const TECDHCurveForm> FindCurveForm(int nid);
// The PEM of key, a key of the form's curve, from its point: byte for byte OpenSSL's. A point of
// another length or form is left to OpenSSL's encoder (empty when that fails).
std::string PemFromCurvePoint(const TECDHCurveForm& form, EVP_PKEY* key);
// The key of a text that is exactly OpenSSL's PEM of a public key of the form's curve with an
// uncompressed point on the curve; nullptr for any other text.
EvpPkeyPtr PeerKeyFromCurvePem(std::string_view pem, const TECDHCurveForm& form);

// The transport key that a shared-secret text stands for.
TKey256 TransportKeyFromSecret(const SecureString& common_secret);

// Start-up check that OpenSSL can generate and export a key pair on the curve (the default
// one unless a test names another). Raises EOpenSSLLoadError "Failed to load OpenSSL" when it
// cannot, so that a program that could not agree keys does not start.
void CheckOpenSSLLoaded(int nid = kDefaultECDHNID);

}  // namespace kx
