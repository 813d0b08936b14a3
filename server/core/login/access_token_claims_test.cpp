/*
 * Builds unsigned tokens from literal JSON and checks which of them count as issued to application
 * "APP-1" for tenant "TEN-1". Each table row is judged by AccessTokenIssuedFor alone, and the rows
 * made with Token share one header and one dummy third part, so that only their claims or an added
 * part can change the answer. A separate test covers the empty client id and reads the decoded
 * claims directly.
 */
#include "server/core/login/access_token_claims.h"

#include <gtest/gtest.h>

#include "core/base/base64.h"

namespace kx {
namespace {

// JSON Web Tokens use the URL alphabet of Base64 without padding, so the standard text is
// rewritten and its trailing "=" dropped.
std::string Part(const std::string& json) {
  std::string b64 = Base64Encode(std::span<const Byte>(reinterpret_cast<const Byte*>(json.data()), json.size()));
  for (char& c : b64) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return b64;
}

std::string Token(const std::string& claims) { return Part(R"({"alg":"RS256"})") + "." + Part(claims) + ".sig"; }

struct ClaimsCase {
  const char* name;
  std::string token;
  bool issued;  // for app "APP-1" and tenant "TEN-1"
};

class TokenClaims : public testing::TestWithParam<ClaimsCase> {};

TEST_P(TokenClaims, AppAndTenantDecideWithoutTheSignature) {
  EXPECT_EQ(AccessTokenIssuedFor(GetParam().token, "APP-1", "TEN-1"), GetParam().issued);
}

// "Appid" matches although its ids differ in case. "AppidBeforeAzp" is refused although its azp
// matches, because a present appid is the one compared.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenClaims,
    testing::Values(ClaimsCase{"Appid", Token(R"({"appid":"app-1","tid":"ten-1"})"), true},
                    ClaimsCase{"Azp", Token(R"({"azp":"APP-1","tid":"TEN-1","x":"\u00fc?>"})"), true},
                    ClaimsCase{"AppidBeforeAzp", Token(R"({"appid":"APP-2","azp":"APP-1","tid":"TEN-1"})"), false},
                    ClaimsCase{"OtherApp", Token(R"({"appid":"APP-2","tid":"TEN-1"})"), false},
                    ClaimsCase{"OtherTenant", Token(R"({"appid":"APP-1","tid":"TEN-2"})"), false},
                    ClaimsCase{"NoTenant", Token(R"({"appid":"APP-1"})"), false},
                    ClaimsCase{"NumberClaims", Token(R"({"appid":1,"tid":2})"), false},
                    ClaimsCase{"NotAnObject", Token(R"(["APP-1","TEN-1"])"), false},
                    ClaimsCase{"TwoParts", Part(R"({"alg":"none"})") + "." + Part(R"({"appid":"APP-1","tid":"TEN-1"})"),
                               false},
                    ClaimsCase{"FourParts", Token(R"({"appid":"APP-1","tid":"TEN-1"})") + ".more", false},
                    ClaimsCase{"NotBase64", "a.!!!.c", false}, ClaimsCase{"Opaque", "opaque-token", false}),
    [](const auto& p) { return std::string(p.param.name); });

// The token's appid equals the client id here, both empty, so a plain comparison would accept it;
// the refusal needs a rule of its own.
TEST(TokenClaims, AnEmptyClientIdAcceptsNothing) {
  EXPECT_FALSE(AccessTokenIssuedFor(Token(R"({"appid":"","tid":"TEN-1"})"), "", "TEN-1"));
  const auto claims = DecodeAccessTokenClaims(Token(R"({"azp":"APP-9","tid":"TEN-9"})"));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->app_id, "APP-9");
  EXPECT_EQ(claims->tenant_id, "TEN-9");
}

}  // namespace
}  // namespace kx
