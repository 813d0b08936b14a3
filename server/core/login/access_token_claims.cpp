/*
 * Reads the application and tenant ids from a JSON Web Token's payload and compares them with
 * expected ones. The token is cut at its dots, and only the middle part is decoded and parsed;
 * malformed input ends in nullopt or false.
 */
#include "server/core/login/access_token_claims.h"

#include <nlohmann/json.hpp>

#include "core/base/base64.h"
#include "core/base/text_case.h"

namespace kx {

namespace {

// Base64url without padding, as JSON Web Tokens carry their parts.
std::optional<std::string> DecodeBase64Url(std::string_view part) {
  // Restores the standard alphabet and the padding for Base64Decode: "ab-_xy" becomes "ab+/xy==".
  std::string text(part);
  for (char& c : text) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  try {
    const SecureBytes bytes = Base64Decode(text);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string StringClaim(const nlohmann::json& claims, const char* name) {
  const auto it = claims.find(name);
  return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<TAccessTokenClaims> DecodeAccessTokenClaims(std::string_view token) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = token.find('.', first + 1);
  // Exactly two dots are required: "a.b" and "a.b.c.d" are both rejected.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view payload = token.substr(first + 1, second - first - 1);
  if (payload.empty()) return std::nullopt;
  const auto json = DecodeBase64Url(payload);
  if (!json) return std::nullopt;
  // The last argument turns parse exceptions off; bad JSON yields a discarded value, which the
  // object check then rejects.
  const nlohmann::json claims = nlohmann::json::parse(json->begin(), json->end(), nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  TAccessTokenClaims result;
  result.app_id = StringClaim(claims, "appid");
  // Reached when appid is missing, empty or not a string.
  if (result.app_id.empty()) result.app_id = StringClaim(claims, "azp");
  result.tenant_id = StringClaim(claims, "tid");
  return result;
}

bool AccessTokenIssuedFor(std::string_view token, std::string_view client_id, std::string_view tenant_id) {
  if (client_id.empty()) return false;
  const auto claims = DecodeAccessTokenClaims(token);
  // An absent claim reads as empty, so it must fail here even if tenant_id is empty too.
  return claims && !claims->app_id.empty() && SameIdentifier(claims->app_id, client_id) &&
         !claims->tenant_id.empty() && SameIdentifier(claims->tenant_id, tenant_id);
}

}  // namespace kx
