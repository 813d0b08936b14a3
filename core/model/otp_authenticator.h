#pragma once
// Codes of authenticator apps: time-based one-time passwords (RFC 6238) over the HOTP value of
// RFC 4226 with HMAC-SHA1, 30-second steps and six digits, and the shared secrets as RFC 4648
// Base32 text. Stateless; the current step comes from the injectable clock, in UTC.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"

namespace kx {

// A secret holds a character outside the Base32 alphabet.
class EBase32Error : public Exception {
public:
  EBase32Error() : Exception("Invalid Base32 character") {}
};

class TkxOTPAuthenticator {
public:
  static constexpr int kDigits = 6;
  static constexpr int kStepSeconds = 30;
  static constexpr int kDefaultSecretLength = 20;
  // The issuer that authenticator apps show beside the account.
  static constexpr std::string_view kIssuer = "Kelvane";

  // The HOTP value (0 to 999999) of the key that secret encodes at counter; counter -1 means the
  // current time step. Raises EBase32Error when the secret is not Base32.
  static std::int32_t CalculateOTP(std::string_view secret, std::int32_t counter);
  // Empty for an empty secret; otherwise CalculateOTP of the secret without blanks, as exactly
  // six digits with leading zeros.
  static std::string GetOTP(std::string_view secret, std::int32_t counter);
  // True when token equals CalculateOTP(secret, s) for a step s within delta steps of the
  // current one; False for a negative delta and for a secret that is not Base32. The secret is
  // used unchanged.
  static bool ValidateTOPT(std::string_view secret, std::int32_t token, std::int32_t delta);
  // A new secret: Base32 of `length` letters drawn uniformly from the Base32 alphabet
  // (0 or less means 20, giving 32 characters).
  static std::string GenerateOTPSecret(std::int32_t length);

  // The link that carries a secret to an app:
  // otpauth://totp/Kelvane:<user>?secret=<secret>&issuer=Kelvane, with the user name and the
  // secret percent-encoded, so that no user name can add parameters or change the issuer.
  static std::string ProvisioningLink(std::string_view user_name, std::string_view secret);

  // The current time step: seconds since 1970-01-01 UTC divided by 30.
  static std::int64_t CurrentTimeStep();

  // RFC 4648 Base32 of the bytes, '=' padded.
  static std::string Base32Encode(std::string_view bytes);
  // Letters in either case; trailing '=' padding is ignored; leftover bits are dropped. Raises
  // EBase32Error for any other character.
  static std::vector<Byte> Base32Decode(std::string_view text);
};

// Percent-encoding of RFC 3986: everything but unreserved characters (letters, digits, "-._~").
std::string PercentEncode(std::string_view text);

}  // namespace kx
