/*
 * Answers the requests that log a session in: by password, by SSPI, by Azure token, to the server
 * console and as a mirror. AddLoginRoutes binds each request code to a handler, which turns the
 * received packet into the answer and returns whether it succeeded. Inside a handler the checks
 * raise on failure, and the frames around them turn the exception into a status and end with
 * FinishPreLogin. A log-in takes effect through CompleteLogin, after its checks. SSPI needs two
 * requests in order: the challenge leaves its authenticator and the pending user in the session,
 * where HandleSSPILogin picks them up.
 */
#include "server/handlers/login_handlers.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/model/otp_authenticator.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/graph/graph_connector.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_utils.h"
#include "server/core/base/text_format.h"
#include "server/core/handler_services.h"
#include "server/core/login/access_token_claims.h"
#include "server/core/login/qr_code.h"
#include "server/core/login/two_factor.h"
#include "server/core/net/kx_context.h"
#include "server/core/net/sspi_authenticator.h"
#include "server/core/stores/stores.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/request_dispatcher.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

// The iterations of the user's key, derived from the password at every log-in.
constexpr std::int32_t kUserKeyIterations = 4096;

using StorageFlag = bool TKVLServerSettingsFields::*;

// The client kinds of the password log-in: the setting that enables each and whether it also
// needs UseCredentials.
struct ClientKind {
  std::uint32_t code;
  // A pointer to the settings field, not its value, so each log-in reads the setting as it stands
  // at that moment.
  StorageFlag supported;
  bool needs_credentials;
};

// AddLoginRoutes registers its password routes from this table too, so a new row both routes the
// code to HandleClientLogin and names the setting that guards it.
constexpr ClientKind kClientKinds[] = {
    {kRequestClientLogin, &TKVLServerSettingsFields::SupportWindows, true},
    {kRequestMobileLogin, &TKVLServerSettingsFields::SupportMobile, false},
    {kRequestQuillLogin, &TKVLServerSettingsFields::SupportWindowsQE, true},
    {kRequestAndroidLogin, &TKVLServerSettingsFields::SupportAndroid, false},
    {kRequestIOSLogin, &TKVLServerSettingsFields::SupportIOS, false},
    {kRequestMacOSLogin, &TKVLServerSettingsFields::SupportMacOS, false},
};

// The result points into the constant table and stays valid; an unknown code gives null, which
// HandleClientLogin treats as unsupported.
const ClientKind* FindClientKind(std::uint32_t code) {
  for (const auto& kind : kClientKinds) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

// Turns the bare pointer of a lookup into shared ownership, so the user outlives the UnderStorage
// call that found it. A null lookup stays null for the caller to refuse.
std::shared_ptr<TKVLUserObject> SharedUser(TKVLServerSettingsStorage& storage, TKVLUserObject* user) {
  return user == nullptr ? nullptr : storage.Users.SharedOf(user);
}

TKey256 UserKey(const SecureString& secret) { return DeriveFileKey(secret, nullptr, kdfLMD, {}, kUserKeyIterations); }

// The client type that the integrated and Azure log-ins store: the Quill edition's for its codes.
std::uint32_t WindowsClientType(bool quill) { return quill ? kRequestQuillLogin : kRequestClientLogin; }

// The packet still carries what the client sent, or a half-built answer, so Data and Data2 are
// emptied before the refusal goes out.
void AnswerRefused(TCSDataPacket& packet, std::string_view message) {
  packet.dwResult = kStatusReconnect;
  packet.SetText(message);
  packet.ClearData();
  packet.ClearData2();
}

// The frame of every log-in request: the stores held shared throughout, a failure that handle
// leaves uncaught refused, and the session's state after the log-in settled. handle answers
// whether the log-in succeeded.
bool AsPreLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet,
                const std::function<bool()>& handle) {
  // Stays false when handle raises, so FinishPreLogin then sees a failed log-in.
  bool succeeded = false;
  try {
    // The lock ends with the try block, so the stores are already released when FinishPreLogin
    // runs.
    StoresReadLock stores(server.Stores());
    succeeded = handle();
  } catch (const std::exception& e) {
    // Also catches a failure to take the lock and one raised while handle was reporting an earlier
    // failure; the newer message then replaces the older in the answer.
    AnswerRefused(packet, e.what());
  }
  FinishPreLogin(server, context, packet, succeeded);
  return succeeded;
}

// Status 21: Data says whether the client may offer to remember the device.
void AnswerCodeNeeded(HandlerServices& server, TCSDataPacket& packet, std::string_view message, bool clear_data2) {
  // Keeps false if the setting can't be read, so the client is then told not to offer it.
  bool trust_allowed = false;
  try {
    trust_allowed = UnderStorage(server, [](TKVLServerSettingsStorage& s) { return s.TwoFactorTokenExpiry > 0; });
  } catch (const std::exception&) {
  }
  packet.dwResult = kStatusTwoFactorCode;
  packet.SetText(message);
  // The flag travels as text: an expiry of 30 gives "-1", an expiry of 0 gives "0".
  packet.SetData(trust_allowed ? "-1" : "0");
  if (clear_data2) packet.ClearData2();
}

// Status 22 with the QR code of the user's new secret; keep_text leaves Text as received.
void AnswerSetupNeeded(HandlerServices& server, TCSDataPacket& packet, std::string_view message, bool keep_text,
                       const std::shared_ptr<TKVLUserObject>& user) {
  packet.dwResult = kStatusTwoFactorSetup;
  if (!keep_text) packet.SetText(message);
  // user is null when the attempt stopped before finding one; the answer then carries the status
  // without a QR code.
  if (user) AddTwoFactorQRCode(server, *user, packet);
}

// The user's name for a log line or a notification; never raises.
std::string NameOf(HandlerServices& server, const std::shared_ptr<TKVLUserObject>& user, const TKXContext& context) {
  // Before a user is found, the session's own name has to do; it also stands in when the storage
  // can't be read.
  if (!user) return context.UserName();
  try {
    return UnderStorage(server, [&](TKVLServerSettingsStorage&) { return user->Name(); });
  } catch (const std::exception&) {
    return context.UserName();
  }
}

void LogLogin(HandlerServices& server, const TKXContext& context, std::uint16_t event, int severity,
              std::string user_name, std::string reason = {}) {
  server.SysLog({event, kFacilitySecurity, severity, std::move(user_name), context.PeerAddress, std::move(reason)});
}

// The failure log line and notification of a client log-in: for the user as far as it was found.
void ReportClientFailure(HandlerServices& server, const TKXContext& context,
                         const std::shared_ptr<TKVLUserObject>& user, const std::string& message) {
  LogLogin(server, context, kEventLogin, kSeverityError, NameOf(server, user, context), message);
  // Falls back to the session's client, which may be null as well. The shared pointer keeps the
  // user alive during EnumAlerts, which gets a bare pointer.
  const auto concerned = user ? user : context.Client();
  server.EnumAlerts(concerned.get(), taFailedConnectClient, message, nullptr, "", "");
}

// What the answers to a second factor still to be given keep of the packet: the log-ins differ.
struct SecondFactorAnswers {
  // Set by the password, console and integrated log-ins; the Azure log-in leaves Data2 as
  // received.
  bool code_clears_data2;  // status 21
  // Set by the integrated and Azure log-ins; the two that take a password send the exception's
  // message instead.
  bool setup_keeps_text;   // status 22
};

// The frame of a log-in that may stop for the second factor, inside AsPreLogin's: a code missing
// or wrong answers status 21, a second factor not set up yet status 22 with the QR code of user
// (as far as attempt found it), and any other failure is refused, then reported.
bool AsSecondFactorLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet,
                         const std::shared_ptr<TKVLUserObject>& user, SecondFactorAnswers answers,
                         const std::function<void(const std::exception&)>& report_failure,
                         const std::function<bool()>& attempt) {
  // user refers to the handler's own variable, which attempt fills while it runs. The catches
  // below therefore see the user found so far, even though attempt ended by raising.
  return AsPreLogin(server, context, packet, [&] {
    try {
      return attempt();
    } catch (const ETwoFactorBadCode& e) {
      // The first matching catch wins, so the two second-factor types have to stand before the
      // general one; behind it they would be refused and reported as plain failures.
      AnswerCodeNeeded(server, packet, e.what(), answers.code_clears_data2);
    } catch (const ETwoFactorNotActivated& e) {
      AnswerSetupNeeded(server, packet, e.what(), answers.setup_keeps_text, user);
    } catch (const std::exception& e) {
      AnswerRefused(packet, e.what());
      // Runs while the stores are still held. If the report itself raises, AsPreLogin catches that
      // and refuses with the new message.
      report_failure(e);
    }
    return false;
  });
}

void CheckSizes(HandlerServices& server, const TCSDataPacket& packet, std::uint32_t text, std::uint32_t data,
                std::uint32_t data2) {
  // The limits are inclusive, and a limit of 0 demands an empty field: the mirror log-in passes 0
  // for Data and Data2, so a single byte in either is refused.
  if (packet.dwTextSize > text || packet.dwDataSize > data || packet.dwDataSize2 > data2) {
    throw EOSError(ERROR_BAD_LENGTH, server.Language());
  }
}

}  // namespace

// Puts the QR code as a PNG image into Data and the secret as text into Data2. Name and secret are
// copied in one storage call, so they belong together, and the image is drawn after that call has
// returned.
void AddTwoFactorQRCode(HandlerServices& server, const TKVLUserObject& user, TCSDataPacket& packet) {
  std::string secret;
  try {
    std::string name;
    UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      name = user.Name();
      secret = user.TwoFactorSecret;
      return 0;
    });
    std::string link = TkxOTPAuthenticator::ProvisioningLink(name, secret);
    const std::vector<Byte> png = GenerateQRCode(link);
    // The link contains the secret, so it is wiped once the image is made.
    WipeString(link);
    packet.SetData(std::span<const Byte>(png));
    packet.SetData2(secret);
  } catch (const std::exception&) {
    // The answer goes out with what was set.
  }
  // secret is declared outside the try so that this wipe is reached after a failure as well.
  WipeString(secret);
}

namespace {

// The name and password of a password log-in, taken out of the packet once the transport key and
// the sizes are checked. Raises.
std::string TakeCredentials(HandlerServices& server, TKXContext& context, TCSDataPacket& packet,
                            SecureString& password) {
  // The key and the sizes are checked before anything is copied out of the packet, so an oversized
  // name or password is never turned into a string here.
  server.CheckTransportKey(context);
  CheckSizes(server, packet, kMaxLoginTextSize, kMaxLoginNameSize, kMaxLoginNameSize);
  std::string user_name = packet.GetData();
  password = SecureString(packet.GetData2());
  // Removes the credentials from the packet, which goes back to the client as the answer. Text is
  // left as received, and CheckTwoFARequest is later given the same packet.
  packet.ClearData();
  packet.ClearData2();
  return user_name;
}

}  // namespace

// Serves all the codes in kClientKinds. The checks run from the cheap to the personal: packet,
// client kind, password, duplicate session, role, address, second factor. CompleteLogin comes
// after the last of them, so a failure on the way leaves the log-in uncompleted.
bool HandleClientLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  SecureString password;
  std::shared_ptr<TKVLUserObject> user;
  const auto report_failure = [&](const std::exception& e) { ReportClientFailure(server, context, user, e.what()); };
  const SecondFactorAnswers answers{.code_clears_data2 = true, .setup_keeps_text = false};
  return AsSecondFactorLogin(server, context, packet, user, answers, report_failure, [&] {
    const std::string user_name = TakeCredentials(server, context, packet, password);
    if (user_name.empty()) throw EOSError(ERROR_LOGON_FAILURE, server.Language());
    const ClientKind* kind = FindClientKind(packet.dwRequestType);
    // Both settings come from one storage call, so they match each other. The null test stands
    // first because kind is dereferenced right after it.
    const auto [supported, credentials] = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
      return std::pair{kind != nullptr && s.*(kind->supported), s.UseCredentials};
    });
    if (!supported) throw Exception(server.Text("IDS_248"));
    // kind can't be null here, since null made supported false above. With UseCredentials off,
    // kRequestAndroidLogin still passes while kRequestClientLogin is refused.
    if (kind->needs_credentials && !credentials) throw Exception(server.Text("IDS_235"));

    // Assigns the outer variable, so from here on a failure is logged and reported under this
    // user.
    user = server.AuthenticateUser(context, user_name, password);
    // The result is kept back and handed to CompleteLogin, so a later check that fails leaves it
    // unused.
    auto drops = server.CheckDuplicateLogin(context, *user, false);
    // Asked after AuthenticateUser, so a wrong password gets the authentication error and not this
    // message about the account's role.
    if (UnderStorage(server, [&](TKVLServerSettingsStorage&) { return user->IsSuperAdmin(); })) {
      throw Exception(server.Text("strRSP_NO_ADMIN"));
    }
    // Provisional: the final status is set after CompleteLogin, and the frame replaces it when a
    // check raises.
    packet.dwResult = kStatusOK;
    server.CheckClientAddress(context, *user);
    // A missing or wrong code raises here, ahead of CompleteLogin, so the right password alone
    // doesn't complete the log-in.
    server.CheckTwoFARequest(context, *user, packet);

    TLoginCompletion completion;
    completion.client_type = packet.dwRequestType;
    completion.auth_type = atPasswordOnly;
    completion.key = UserKey(password);
    completion.drops = std::move(drops);
    server.CompleteLogin(context, user, std::move(completion));

    const bool must_change = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return user->MustChangePass; });
    LogLogin(server, context, kEventLogin, kSeverityInformational, context.UserName());
    server.EnumAlerts(user.get(), taConnectUser, FormatText(server.Text("IDS_42"), {context.PeerAddress}), nullptr, "",
                      "");
    // A password change that is due still counts as success: the log-in is completed and true is
    // returned, and the client learns of it from the status alone.
    packet.dwResult = must_change ? kStatusMustChangePassword : kStatusOK;
    packet.SetText("OK");
    return true;
  });
}

// The console's counterpart of HandleClientLogin. It skips the client-kind settings, asks for the
// right to use the server manager instead, and reports with the console events.
bool HandleServerManagerLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  SecureString password;
  std::shared_ptr<TKVLUserObject> user;
  const auto report_failure = [&](const std::exception& e) {
    LogLogin(server, context, kEventConsoleLogin, kSeverityError, NameOf(server, user, context), e.what());
    // The alert names no user, unlike that of a client log-in; the name goes into the log line.
    server.EnumAlerts(nullptr, taFailedConnectAdmin, e.what(), nullptr, "", "");
  };
  const SecondFactorAnswers answers{.code_clears_data2 = true, .setup_keeps_text = false};
  return AsSecondFactorLogin(server, context, packet, user, answers, report_failure, [&] {
    const std::string user_name = TakeCredentials(server, context, packet, password);
    // Stricter than the client log-in: an empty password is refused before AuthenticateUser is
    // asked.
    if (user_name.empty() || password.empty()) throw EOSError(ERROR_LOGON_FAILURE, server.Language());

    user = server.AuthenticateUser(context, user_name, password);
    // The last argument is true here and false for the client log-ins, which tells the duplicate
    // check that this is a console session.
    auto drops = server.CheckDuplicateLogin(context, *user, true);
    // Read from the storage after authentication, so the right is judged on the account's current
    // settings.
    if (!UnderStorage(server, [&](TKVLServerSettingsStorage&) { return user->CanAccessServerManager(); })) {
      throw Exception(server.Text("IDS_53"));
    }
    server.CheckClientAddress(context, *user);
    // The console on the server's own machine needs no second factor.
    if (!IsLocalHost(context.PeerAddress)) server.CheckTwoFARequest(context, *user, packet);

    TLoginCompletion completion;
    completion.client_type = kRequestServerManagerLogin;
    completion.control_panel = true;
    completion.key = UserKey(password);
    completion.drops = std::move(drops);
    server.CompleteLogin(context, user, std::move(completion));

    // The console receives the user's ID as Text, where a client gets "OK".
    packet.SetText(context.UserID());
    packet.dwResult = kStatusOK;
    packet.ClearData();
    packet.ClearData2();
    LogLogin(server, context, kEventConsoleLogin, kSeverityNotice, context.UserName());
    server.EnumAlerts(nullptr, taConnectAdmin, FormatText(server.Text("IDS_201"), {context.UserName()}), nullptr, "",
                      "");
    return true;
  });
}

// Logs in the storage's backup client with the hash sent in Text. No second factor applies, so it
// uses AsPreLogin directly and catches its own failures, which are logged but raise no alert.
bool HandleMirrorLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  std::shared_ptr<TKVLUserObject> account;
  return AsPreLogin(server, context, packet, [&] {
    try {
      // The role comes first: on a server with another role, neither the packet nor the account is
      // looked at.
      if (server.CurrentOptions()->MirrorRole != kMirrorRoleMirror) {
        throw Exception("The server is not configured as mirror.");
      }
      CheckSizes(server, packet, kMaxMirrorHashSize, 0, 0);
      server.CheckTransportKey(context);
      std::string hash;
      // Account and hash are taken in one storage call. A disabled account raises before the
      // assignment, so account stays null and the failure is logged under the session's name.
      account = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
        auto backup = s.SharedBackupClient();
        if (backup->Disabled()) throw EOSError(ERROR_ACCOUNT_DISABLED, server.Language());
        hash = backup->PassHash;
        return backup;
      });
      const bool accepted = SameHashText(hash, packet.GetText());
      // Wiped before the result is acted on, so the copy is gone whether the hash matched or not.
      WipeString(hash);
      if (!accepted) throw EOSError(ERROR_LOGON_FAILURE, server.Language());

      // There is no password to derive a key from and no duplicate check, so key and drops keep
      // their defaults.
      TLoginCompletion completion;
      completion.client_type = kRequestMirrorLogin;
      completion.auth_type = atPasswordOnly;
      server.CompleteLogin(context, account, std::move(completion));

      packet.SetText("OK");
      packet.dwResult = kStatusOK;
      packet.ClearData();
      packet.ClearData2();
      LogLogin(server, context, kEventLogin, kSeverityInformational, context.UserName());
      return true;
    } catch (const std::exception& e) {
      AnswerRefused(packet, e.what());
      LogLogin(server, context, kEventLogin, kSeverityError, NameOf(server, account, context), e.what());
    }
    return false;
  });
}

// First half of the integrated log-in. It finds the user, answers the client's token with the
// server's, and parks both authenticator and user in the session. Returning true means that the
// challenge was answered; the user is logged in by HandleSSPILogin.
bool HandleSSPIChallenge(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  bool succeeded = false;
  std::shared_ptr<TKVLUserObject> user;
  try {
    StoresReadLock stores(server.Stores());
    // Two levels: the inner catch answers and reports while the stores are still held, the outer
    // one handles a failure to take the lock or to report. AsPreLogin isn't used because both must
    // also clear the pending SSPI log-in.
    try {
      server.CheckTransportKey(context);
      if (packet.dwTextSize != 0) throw EOSError(ERROR_BAD_LENGTH, server.Language());
      CheckSizes(server, packet, 0, kMaxLoginTokenSize, kMaxLoginTokenSize);
      // The login name arrives in Data2 and the SSPI token in Data.
      const TLoginName login = server.SplitLoginName(packet.GetData2());
      const bool quill = packet.dwRequestType == kRequestQuillSSPIChallenge;
      const auto [single_sign_on, supported] = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
        // The edition decides which setting counts: a Quill challenge looks at SupportWindowsQE,
        // the other at SupportWindows.
        return std::pair{s.UseSingleSignOn, quill ? s.SupportWindowsQE : s.SupportWindows};
      });
      if (!single_sign_on) throw Exception(server.Text("IDS_237"));
      if (!supported) throw Exception(server.Text("IDS_248"));

      TKXContext::PendingSSPILogin pending;
      user = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
        auto found = SharedUser(s, s.Users.FindByName(login.user));
        if (!found) throw EOSError(ERROR_LOGON_TYPE_NOT_GRANTED, server.Language());
        if (found->Disabled()) throw EOSError(ERROR_ACCOUNT_DISABLED, server.Language());
        // AuthMode is a set of flags, so an account that allows further methods passes too as long
        // as the single sign-on bit is set.
        if ((found->AuthMode() & kAuthModeSingleSignOn) == 0) throw Exception(server.Text("IDS_239"));
        pending.user_id = found->ID();
        // Name and domain are the stored ones, not what the client sent; HandleSSPILogin checks
        // the authenticated identity against them.
        pending.user_name = found->Name();
        pending.domain = found->GetDomain();
        return found;
      });
      server.CheckClientAddress(context, *user);

      auto authenticator = server.NewSSPIAuthenticator();
      MemoryStream client_token(packet.GetData());
      authenticator->SetClientContext(client_token);
      MemoryStream server_token;
      if (!authenticator->GetServerContext(server_token)) {
        throw EOSError(ERROR_LOGON_TYPE_NOT_GRANTED, server.Language());
      }
      packet.SetData(server_token.ToString());
      // The session gets the authenticator and the pending user together, and not before the
      // server token exists, so the second request never meets one without the other from here.
      context.StartSSPILogin(std::move(authenticator), std::move(pending));

      packet.dwResult = kStatusOK;
      packet.SetText("OK");
      packet.ClearData2();
      succeeded = true;
    } catch (const std::exception& e) {
      // Also drops what an earlier challenge left behind, so after a failed challenge the second
      // request finds nothing to continue.
      context.ClearSSPILogin();
      AnswerRefused(packet, e.what());
      ReportClientFailure(server, context, user, e.what());
    }
  } catch (const std::exception& e) {
    context.ClearSSPILogin();
    AnswerRefused(packet, e.what());
  }
  FinishPreLogin(server, context, packet, succeeded);
  return succeeded;
}

// Second half of the integrated log-in: feeds the client's reply to the authenticator from the
// challenge, checks who was authenticated, then completes like the other log-ins.
bool HandleSSPILogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  std::shared_ptr<TKVLUserObject> user;
  const auto report_failure = [&](const std::exception& e) {
    // Until the user is looked up again, the challenge's name is the best one known, so the log
    // line uses it.
    if (!user && context.PendingSSPI()) {
      LogLogin(server, context, kEventLogin, kSeverityError, context.PendingSSPI()->user_name, e.what());
      server.EnumAlerts(context.Client().get(), taFailedConnectClient, e.what(), nullptr, "", "");
    } else {
      ReportClientFailure(server, context, user, e.what());
    }
  };
  const SecondFactorAnswers answers{.code_clears_data2 = true, .setup_keeps_text = true};
  return AsSecondFactorLogin(server, context, packet, user, answers, report_failure, [&] {
    CheckSizes(server, packet, kMaxLoginTextSize, kMaxLoginTokenSize, 0);
    server.CheckTransportKey(context);
    // The session owns the authenticator, and pending refers into the session as well, so neither
    // may be used after ClearSSPILogin.
    TSSPIAuthenticator* authenticator = context.SSPIAuthenticator();
    const auto& pending = context.PendingSSPI();
    // Refuses a second request that no successful challenge preceded.
    if (authenticator == nullptr || !pending) throw EOSError(ERROR_LOGON_TYPE_NOT_GRANTED, server.Language());
    MemoryStream client_token(packet.GetData());
    authenticator->SetClientContext(client_token);
    MemoryStream server_token;
    authenticator->GetServerContext(server_token);
    // This token stays in Data for the client; the success path below clears Data2 alone.
    packet.SetData(server_token.ToString());
    if (!authenticator->CheckUserName(pending->user_name, pending->domain)) {
      throw EOSError(ERROR_LOGON_TYPE_NOT_GRANTED, server.Language());
    }
    // The user the challenge named, as the storage holds it now.
    user = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
      // Looked up by ID, so a rename since the challenge still leads to the same account. Disabled
      // is asked again because it may have changed between the two requests.
      auto found = SharedUser(s, s.Users.FindByID(pending->user_id));
      if (!found) throw EOSError(ERROR_LOGON_TYPE_NOT_GRANTED, server.Language());
      if (found->Disabled()) throw EOSError(ERROR_ACCOUNT_DISABLED, server.Language());
      return found;
    });
    auto drops = server.CheckDuplicateLogin(context, *user, false);
    server.CheckTwoFARequest(context, *user, packet);

    TLoginCompletion completion;
    completion.client_type = WindowsClientType(packet.dwRequestType == kRequestQuillSSPILogin);
    completion.auth_type = atIntegrated;
    // No password passes through an integrated log-in, so key is left at its default.
    completion.drops = std::move(drops);
    server.CompleteLogin(context, user, std::move(completion));
    // The exchange is used up; another integrated log-in has to begin with a new challenge.
    context.ClearSSPILogin();

    packet.SetText("OK");
    packet.dwResult = kStatusOK;
    packet.ClearData2();
    const std::string logged_in = FormatText(server.Text("IDS_42"), {context.PeerAddress});
    LogLogin(server, context, kEventLogin, kSeverityInformational, context.UserName(), logged_in);
    server.EnumAlerts(user.get(), taConnectUser, logged_in, nullptr, "", "");
    return true;
  });
}

// The client names an Azure ID in Data and proves it with the access token in Data2. The token is
// tested in two steps, first by its claims against the application and tenant, then by asking
// Graph whose it is.
bool HandleAzureLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  std::shared_ptr<TKVLUserObject> user;
  // Declared outside the attempt so that it can be wiped after the frame has returned, however the
  // attempt ended.
  std::string token;
  const auto report_failure = [&](const std::exception& e) { ReportClientFailure(server, context, user, e.what()); };
  const SecondFactorAnswers answers{.code_clears_data2 = false, .setup_keeps_text = true};
  const bool succeeded = AsSecondFactorLogin(server, context, packet, user, answers, report_failure, [&] {
    CheckSizes(server, packet, kMaxLoginTextSize, kMaxLoginTokenSize, kMaxLoginTokenSize);
    server.CheckTransportKey(context);
    if (!UnderStorage(server, [](TKVLServerSettingsStorage& s) { return s.UseAzureTokens; })) {
      throw Exception(server.Text("IDS_448"));
    }
    const std::string azure_id = packet.GetData();
    token = packet.GetData2();
    if (azure_id.empty() || token.empty()) throw EOSError(ERROR_LOGON_FAILURE, server.Language());
    std::string tenant_id;
    // The tenant ID is copied in the same storage call, so it belongs to the account just found;
    // it serves the claims check and is later the answer's Text.
    user = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
      auto found = SharedUser(s, s.Users.FindByAzureId(azure_id));
      if (!found) throw EOSError(ERROR_NO_SUCH_USER, server.Language());
      if (found->Disabled()) throw EOSError(ERROR_ACCOUNT_DISABLED, server.Language());
      tenant_id = found->TenantId();
      return found;
    });
    // A token of another application or tenant is refused before Graph is asked.
    const std::string client_id = server.CurrentOptions()->ClientId;
    if (!AccessTokenIssuedFor(token, client_id, tenant_id)) throw EOSError(ERROR_LOGON_FAILURE, server.Language());
    {
      auto connector = server.NewGraphConnector();
      // Starts from an empty profile, so the ID compared below can't be a leftover.
      connector->FMe = TAzureUser{};
      connector->client_id = client_id;
      connector->access_token = token;
      // A working token isn't enough: the token of user A sent with the ID of user B passes
      // TestToken but fails the comparison. The ID is compared only after the test succeeded.
      if (!connector->TestToken() || !SameAzureId(connector->FMe.FId, azure_id)) {
        throw EOSError(ERROR_LOGON_FAILURE, server.Language());
      }
    }
    server.CheckTwoFARequest(context, *user, packet);

    TLoginCompletion completion;
    completion.client_type = WindowsClientType(packet.dwRequestType == kRequestQuillAzureLogin);
    completion.auth_type = atAzure;
    completion.key = UserKey(SecureString(azure_id));
    server.CompleteLogin(context, user, std::move(completion));

    packet.SetText(tenant_id);
    packet.dwResult = kStatusOK;
    // Data2 still holds the access token, so it is cleared before the answer goes out.
    packet.ClearData2();
    LogLogin(server, context, kEventLogin, kSeverityInformational, context.UserName());
    server.EnumAlerts(user.get(), taConnectUser, FormatText(server.Text("IDS_42"), {context.PeerAddress}), nullptr, "",
                      "");
    return true;
  });
  // The frame turns the attempt's standard exceptions into answers, so this line is reached after
  // a refused log-in too.
  WipeString(token);
  return succeeded;
}

// The routes keep a reference to server, so it has to outlive the table.
void AddLoginRoutes(RouteTable& routes, HandlerServices& server) {
  const auto add = [&](std::uint32_t code, bool (*handler)(HandlerServices&, TKXContext&, TCSDataPacket&)) {
    // handler is copied because the parameter ends with the call to add. Its bool result is
    // dropped: the client reads the outcome from the packet.
    routes.AddPreLogin(code, [&server, handler](TKXContext& context, TCSDataPacket& packet) {
      handler(server, context, packet);
    });
  };
  for (const auto& kind : kClientKinds) add(kind.code, HandleClientLogin);
  add(kRequestServerManagerLogin, HandleServerManagerLogin);
  add(kRequestMirrorLogin, HandleMirrorLogin);
  // The Quill codes share the handlers of the plain ones, which tell the editions apart by
  // dwRequestType.
  add(kRequestSSPIChallenge, HandleSSPIChallenge);
  add(kRequestQuillSSPIChallenge, HandleSSPIChallenge);
  add(kRequestSSPILogin, HandleSSPILogin);
  add(kRequestQuillSSPILogin, HandleSSPILogin);
  add(kRequestAzureLogin, HandleAzureLogin);
  add(kRequestQuillAzureLogin, HandleAzureLogin);
}

}  // namespace kx
