#pragma once
// The claims of an Azure AD access token (a JSON Web Token) that the Azure log-in checks before
// it asks Microsoft Graph: which application the token was issued to and for which tenant. The
// token is only decoded here; Graph, which accepts it or not, checks its signature.

#include <optional>
#include <string>
#include <string_view>

namespace kx {

struct TAccessTokenClaims {
  std::string app_id;     // "appid" (version 1 tokens) or else "azp" (version 2)
  std::string tenant_id;  // "tid"
};

// nullopt when the token is not three Base64url parts of which the second is a JSON object.
std::optional<TAccessTokenClaims> DecodeAccessTokenClaims(std::string_view token);

// Whether the token was issued to the application client_id for the tenant tenant_id (both
// compared without regard to case); False for an empty client id.
bool AccessTokenIssuedFor(std::string_view token, std::string_view client_id, std::string_view tenant_id);

}  // namespace kx
