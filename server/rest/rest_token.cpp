/*
 * Signs and checks access tokens through libjwt, keyed both ways by the raw bytes of the secret.
 * Issuing fills a token object with algorithm, key and claims and encodes it; verifying decodes
 * with the same key and copies out the claims that are present. Nothing is kept between calls.
 */
#include "server/rest/rest_token.h"

#include <jwt.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/base/exceptions.h"

namespace kx {

namespace {

struct JwtFree {
  void operator()(jwt_t* jwt) const { jwt_free(jwt); }
};
using JwtPtr = std::unique_ptr<jwt_t, JwtFree>;

// libjwt hands out the encoded text as malloc'd memory, so it goes back through free, not delete.
struct CFree {
  void operator()(char* text) const { std::free(text); }
};

const unsigned char* KeyBytes(std::string_view secret) { return reinterpret_cast<const unsigned char*>(secret.data()); }

}  // namespace

std::string IssueRestToken(std::string_view secret, std::string_view user_id, std::int64_t issued_at) {
  jwt_t* raw = nullptr;
  if (jwt_new(&raw) != 0) throw kx::Exception("The access token cannot be created.");
  JwtPtr jwt(raw);
  // libjwt wants zero-terminated text, which a string_view doesn't promise, hence the copy.
  const std::string id(user_id);
  if (secret.empty() || jwt_set_alg(jwt.get(), JWT_ALG_HS256, KeyBytes(secret), static_cast<int>(secret.size())) != 0 ||
      jwt_add_grant(jwt.get(), "iss", id.c_str()) != 0 ||
      jwt_add_grant_int(jwt.get(), "iat", static_cast<long>(issued_at)) != 0 ||
      jwt_add_grant_int(jwt.get(), "exp", static_cast<long>(issued_at + kRestTokenLifetimeSeconds)) != 0 ||
      jwt_add_grant(jwt.get(), "sub", id.c_str()) != 0 || jwt_add_grant_bool(jwt.get(), "autorefresh", 1) != 0) {
    throw kx::Exception("The access token cannot be created.");
  }
  std::unique_ptr<char, CFree> text(jwt_encode_str(jwt.get()));
  if (!text) throw kx::Exception("The access token cannot be signed.");
  return std::string(text.get());
}

std::optional<TRestTokenClaims> VerifyRestToken(std::string_view token, std::string_view secret) {
  if (token.empty() || secret.empty()) return std::nullopt;
  const std::string text(token);
  jwt_t* raw = nullptr;
  // Decoding with the key checks the signature; without one libjwt would accept any token.
  if (jwt_decode(&raw, text.c_str(), KeyBytes(secret), static_cast<int>(secret.size())) != 0 || raw == nullptr) {
    return std::nullopt;
  }
  JwtPtr jwt(raw);
  // The token's own header names its algorithm, so one signed with HS512 under the same key
  // decodes too and is turned away here.
  if (jwt_get_alg(jwt.get()) != JWT_ALG_HS256) return std::nullopt;
  TRestTokenClaims claims;
  if (const char* sub = jwt_get_grant(jwt.get(), "sub")) claims.sub = sub;
  // The getter returns 0 for a missing claim as well as for a stored 0; only errno tells them
  // apart, so it is cleared before each call.
  errno = 0;
  const long exp = jwt_get_grant_int(jwt.get(), "exp");
  if (errno == 0) claims.exp = exp;
  errno = 0;
  const int autorefresh = jwt_get_grant_bool(jwt.get(), "autorefresh");
  claims.autorefresh = errno == 0 && autorefresh != 0;
  return claims;
}

}  // namespace kx
