/*
 * Reads the second-factor request of a log-in and decides whether the log-in may go on. CheckTwoFA
 * first looks for a reason to ask for nothing, then hands over to the check of the configured
 * mode. Returning means success and every refusal is an exception, including the ordinary first
 * step in which the user has not sent a code yet. Changes to the user object are reported through
 * SetModified.
 */
#include "server/core/login/two_factor.h"

#include <nlohmann/json.hpp>

#include "core/base/date_time.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/user.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_utils.h"
#include "server/core/base/text_format.h"

namespace kx {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// A member's value as text: strings as they are, Booleans and numbers as JSON writes them.
std::string MemberText(const nlohmann::json& object, const char* name) {
  // A missing member, null, an array or an object all give the empty text. A number works as a
  // code (123456 gives "123456"), but a code with a leading zero has to come as a string, since
  // JSON numbers cannot start with 0.
  const auto it = object.find(name);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean() || it->is_number()) return it->dump();
  return {};
}

// "true" or "false" in any letter case, or a number (anything but 0 is True); else False.
bool TextToBoolean(std::string_view text) {
  if (SameIdentifier(text, "true")) return true;
  if (SameIdentifier(text, "false")) return false;
  if (const auto number = TextToInt(text)) return *number != 0;
  return false;
}

// An expiry of 0 days or less turns remembering off, even for tokens stored earlier. The age is
// compared inclusively: with 30 days, a device exactly 30 days old still counts.
bool DeviceRemembered(const TTwoFactorSettings& settings, TKVLUserObject& user, const std::string& token) {
  if (settings.token_expiry_days <= 0) return false;
  const TKVLTwoFactorDeviceToken* device = user.TwoFactorTokens.FindToken(token);
  return device != nullptr && device->Age() <= std::chrono::days(settings.token_expiry_days);
}

// Both callers get here only after the code was accepted, so a wrong code never adds a trusted
// device.
void RememberDevice(const TTwoFactorSettings& settings, TKVLUserObject& user, const TTwoFactorRequest& request,
                    TwoFactorServices& server) {
  if (!request.trust || settings.token_expiry_days <= 0) return;
  user.TwoFactorTokens.AddToken(request.token, request.description);
  server.SetModified();
}

void CheckAuthenticatorCode(const TTwoFactorSettings& settings, TKVLUserObject& user,
                            const TTwoFactorRequest& request, TwoFactorServices& server) {
  if (request.code.empty() || user.TwoFactorSecret.empty()) {
    if (user.TwoFactorSecretActivated) {
      throw ETwoFactorBadCode(server.Text("IDS_347") + std::string(kLineBreak) + server.Text("IDS_348"));
    }
    // A secret that already exists is kept. Making a new one at each attempt would invalidate the
    // one the user may just have entered in the app.
    if (user.TwoFactorSecret.empty()) {
      user.GenerateSecret();
      server.SetModified();
    }
    throw ETwoFactorNotActivated(server.Text("IDS_345"));
  }
  // Read before the code is verified, so that the first accepted code of a user not yet activated
  // is reported as a change, even when the device is not to be trusted.
  const bool was_activated = user.TwoFactorSecretActivated;
  if (!user.VerifyOTP(request.code)) throw ETwoFactorBadCode(server.Text("IDS_344"));
  if (!was_activated) server.SetModified();
  RememberDevice(settings, user, request, server);
}

// Works over two log-in attempts. The one without a code creates and mails it and always ends in
// an exception; the next one brings the code and is verified against the same user object.
void CheckEmailCode(const TTwoFactorSettings& settings, TKVLUserObject& user, const TTwoFactorRequest& request,
                    TwoFactorServices& server) {
  if (user.EMail.empty()) throw Exception(server.Text("IDS_349"));
  if (request.code.empty()) {
    std::string code = user.GenerateCode();
    // TDateTime counts in days, so minutes are divided by 1,440: 10 minutes add about 0.0069.
    const TDateTime expires = Now() + settings.code_expiry_minutes / (24.0 * 60.0);
    std::string body = FormatText(server.Text("IDS_354"), {code}) + std::string(kLineBreak) +
                       FormatText(server.Text("IDS_355"), {DateTimeToText(expires)});
    const bool queued = server.QueueEmail(user.EMail, server.Text("IDS_353"), body);
    // Both strings hold the code in clear text. They are wiped before the result is looked at, so
    // it happens whichever of the two exceptions follows.
    WipeString(code);
    WipeString(body);
    if (!queued) throw Exception(server.Text("IDS_358"));
    // Raised although the mail was queued: the log-in is not complete, and the message asks for
    // the code and shows the address in masked form.
    throw ETwoFactorBadCode(server.Text("IDS_347") + std::string(kLineBreak) + server.Text("IDS_357") +
                            std::string(kLineBreak) + MaskText(user.EMail));
  }
  if (!user.VerifyCode(request.code, settings.code_expiry_minutes)) throw ETwoFactorBadCode(server.Text("IDS_344"));
  RememberDevice(settings, user, request, server);
}

}  // namespace

TTwoFactorRequest::~TTwoFactorRequest() {
  WipeString(code);
  WipeString(token);
}

TTwoFactorRequest ParseTwoFARequest(std::string_view text, int language) {
  // Checked before parsing, so an overlong text never reaches the parser. Exactly 1,024 bytes are
  // still accepted.
  if (text.size() > kMaxTwoFactorRequest) throw EOSError(ERROR_BAD_LENGTH, language);
  // The last argument turns parser exceptions off: malformed text gives a discarded value, which
  // is not an object. Broken JSON and valid JSON of another type thus end in the same error.
  const nlohmann::json object = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!object.is_object()) throw EOSError(ERROR_INVALID_ACCESS, language);
  TTwoFactorRequest request;
  request.token = MemberText(object, "token");
  request.code = MemberText(object, "code");
  request.description = MemberText(object, "description");
  request.trust = TextToBoolean(MemberText(object, "trust"));
  return request;
}

void CheckTwoFA(const TTwoFactorSettings& settings, TKVLUserObject& user, const TTwoFactorRequest& request,
                TwoFactorServices& server) {
  if (!settings.enabled || user.TwoFactorDisabled) return;
  // Stands before the choice of mode, so a remembered device needs no code in either mode and
  // causes no e-mail.
  if (DeviceRemembered(settings, user, request.token)) return;
  switch (settings.mode) {
    case 0: CheckAuthenticatorCode(settings, user, request, server); break;
    case 1: CheckEmailCode(settings, user, request, server); break;
    default: break;
  }
}

}  // namespace kx
