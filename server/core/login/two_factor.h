#pragma once
// The second factor of a log-in: an authenticator app's code (mode 0) or a code sent by e-mail
// (mode 1), and devices the user chose to trust for TwoFactorTokenExpiry days. The log-in
// handlers turn the two exceptions into their own answer statuses (21 and 22).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/exceptions.h"

namespace kx {

class TKVLUserObject;

// A second factor is needed, or the one given was wrong.
class ETwoFactorBadCode : public Exception {
public:
  using Exception::Exception;
};

// The user has yet to set up the authenticator app (a secret was made for it).
class ETwoFactorNotActivated : public Exception {
public:
  using Exception::Exception;
};

// The longest second-factor request that is read.
inline constexpr std::size_t kMaxTwoFactorRequest = 1024;

// The second-factor request of a log-in: a JSON object with the string members "token",
// "code", "trust" and "description", each empty when missing.
struct TTwoFactorRequest {
  std::string token;
  std::string code;
  std::string description;
  bool trust = false;

  TTwoFactorRequest() = default;
  TTwoFactorRequest(const TTwoFactorRequest&) = delete;
  TTwoFactorRequest& operator=(const TTwoFactorRequest&) = delete;
  TTwoFactorRequest(TTwoFactorRequest&&) = default;
  TTwoFactorRequest& operator=(TTwoFactorRequest&&) = default;
  ~TTwoFactorRequest();
};

// Raises the message of code 24 for a text over 1,024 bytes and of code 12 for one that is not
// a JSON object (language for those messages). "trust" is true for "true" in any letter case or
// a number other than 0 (as text, or as a JSON Boolean or number).
TTwoFactorRequest ParseTwoFARequest(std::string_view text, int language);

// The settings of the settings storage that the check reads.
struct TTwoFactorSettings {
  bool enabled = false;
  std::int32_t mode = 0;                  // 0 authenticator app, 1 e-mail code
  std::int32_t token_expiry_days = 30;    // 0: devices are never remembered
  std::int32_t code_expiry_minutes = 10;  // of an e-mailed code
};

// What the check needs of the server.
class TwoFactorServices {
public:
  virtual ~TwoFactorServices() = default;
  virtual std::string Text(std::string_view id) const = 0;
  // Hands the mail to the sender's queue; False when it could not.
  virtual bool QueueEmail(std::string_view address, std::string_view subject, std::string_view body) = 0;
  // The settings storage changed (a new secret, an activation, a remembered device).
  virtual void SetModified() = 0;
};

// CheckTwoFA: returns when two-factor authentication is off, the user is exempt, the device is
// remembered and young enough, or the code is right; raises ETwoFactorBadCode,
// ETwoFactorNotActivated or kx::Exception otherwise. On success a trusted device is remembered.
// The caller holds the settings storage's lock.
void CheckTwoFA(const TTwoFactorSettings& settings, TKVLUserObject& user, const TTwoFactorRequest& request,
                TwoFactorServices& server);

}  // namespace kx
