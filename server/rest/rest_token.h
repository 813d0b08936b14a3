#pragma once
// The REST API's access tokens: compact JWS with HS256 (libjwt), key = the UTF-8 bytes of the
// settings storage's JWTSecret. Verification always uses the key and accepts HS256 only, so a
// token signed with "none" or another algorithm never passes; "exp" and "autorefresh" are
// returned for the caller to judge against its own clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// How long a token and an idle REST client last.
inline constexpr std::int64_t kRestTokenLifetimeSeconds = 600;

// A signed token with the claims iss = sub = user_id, iat, exp = iat + 10 minutes and
// autorefresh = true. Raises kx::Exception when the library refuses (an empty secret).
std::string IssueRestToken(std::string_view secret, std::string_view user_id, std::int64_t issued_at);

struct TRestTokenClaims {
  std::string sub;
  std::optional<std::int64_t> exp;
  bool autorefresh = false;
};

// The claims of a token that verifies under the secret with HS256; nullopt otherwise.
std::optional<TRestTokenClaims> VerifyRestToken(std::string_view token, std::string_view secret);

}  // namespace kx
