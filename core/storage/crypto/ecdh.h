#pragma once
// One side of the elliptic-curve Diffie-Hellman agreement that gives each connection its
// transport key. Public keys travel as PEM (SubjectPublicKeyInfo) text; the shared secret is
// given as upper-case hexadecimal text, which DeriveFileKey turns into the key (kdfLMD, no key
// file, no salt). The curve is chosen by OpenSSL NID; the peer may name another one.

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

  // Generates a new key pair on the curve NID names; replaces the previous one only on success.
  // Raises ESSLError.
  void Initialize();
  // The own public key as PEM text; empty before Initialize.
  std::string GetPublicKey() const;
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
};

// The transport key that a shared-secret text stands for.
TKey256 TransportKeyFromSecret(const SecureString& common_secret);

// Start-up check that OpenSSL can generate and export a key pair on the curve (the default
// one unless a test names another). Raises EOpenSSLLoadError "Failed to load OpenSSL" when it
// cannot, so that a program that could not agree keys does not start.
void CheckOpenSSLLoaded(int nid = kDefaultECDHNID);

}  // namespace kx
