/*
 * Decides whether a user may log in and records the success in a separate last step.
 * AuthenticateUser finds the user and copies what the credential check needs under the settings
 * storage's monitor, checks the credentials after releasing it, and passes a wrong password to
 * CountFailedLogin. The address, duplicate and second-factor checks refuse by throwing, and
 * CompleteLogin then applies the collected results to user and session. Where both are taken, the
 * stores' read lock comes before the monitor; the two replaceable hooks are copied out under their
 * own mutex before they are called.
 */
#include "server/core/login/login_service.h"

#include <algorithm>

#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/server_utils.h"
#include "server/core/base/text_format.h"
#include "server/core/login/session_guards.h"
#include "server/core/login/two_factor.h"
#include "server/core/mail/notification_center.h"
#include "server/core/net/session_list.h"
#include "server/core/sessions/session_operations.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace {

// "corp.example" gives "corp" and "example". An empty domain would give one empty label, so the
// caller leaves that case out.
std::vector<std::string> DomainLabels(std::string_view domain) {
  std::vector<std::string> labels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    labels.emplace_back(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels;
}

}  // namespace

// Gives the free function kx::CheckTwoFA its texts, mail queue and modified mark through the
// service. It holds only a reference and lives for a single call.
class LoginService::TwoFactorAdapter final : public TwoFactorServices {
public:
  explicit TwoFactorAdapter(LoginService& login) : login_(login) {}
  std::string Text(std::string_view id) const override { return login_.Text(id); }
  bool QueueEmail(std::string_view address, std::string_view subject, std::string_view body) override {
    return login_.notifications_.QueueEmail(address, subject, body);
  }
  void SetModified() override { login_.stores_.SetModified(); }

private:
  LoginService& login_;
};

LoginService::LoginService(ServerStores& stores, const ServerOptionsStore& options, const ServerTranslator& translator,
                           SessionList& sessions, SessionOperations& session_ops, NotificationCenter& notifications)
    : stores_(stores),
      options_(options),
      translator_(translator),
      sessions_(sessions),
      session_ops_(session_ops),
      notifications_(notifications) {}

int LoginService::Language() const { return translator_.ActiveLanguage(); }

// Returns a copy, so the text does not depend on how long the current translation object lives.
std::string LoginService::Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }

void LoginService::SetUPNTranslator(std::shared_ptr<TUPNTranslator> translator) {
  std::lock_guard lock(hooks_mutex_);
  upn_translator_ = std::move(translator);
}

void LoginService::SetWindowsAccountCheck(WindowsAccountCheck check) {
  std::lock_guard lock(hooks_mutex_);
  account_check_ = std::move(check);
}

void LoginService::CheckServerManagerAccess(TKXContext& context) {
  // A session without a user falls through to the refusal.
  if (const auto user = context.Client()) {
    // A console log-in is enough by itself; the role is looked up only for other sessions.
    if (user->ControlPanel()) return;
    StoresReadLock stores(stores_);
    MonitorGuard guard(stores_.ServerSettingsStorage().Monitor());
    if (user->CanAccessServerManager()) return;
  }
  throw EOSError(ERROR_ACCESS_DENIED, Language());
}

TLoginName LoginService::SplitLoginName(std::string_view login) {
  std::shared_ptr<TUPNTranslator> translator;
  {
    std::lock_guard lock(hooks_mutex_);
    // The copied pointer keeps the translator alive for the call below, even if SetUPNTranslator
    // replaces it meanwhile.
    translator = upn_translator_;
  }
  // The qualified name is needed: unqualified, this member would be found instead of the free
  // function.
  return kx::SplitLoginName(login, translator.get());
}

std::shared_ptr<TKVLUserObject> LoginService::AuthenticateUser(TKXContext& context, std::string_view user_name,
                                                               const SecureString& password) {
  // Done before any storage lock is taken, because the translation may have to ask the directory.
  const TLoginName login = SplitLoginName(user_name);
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
  std::shared_ptr<TKVLUserObject> user;
  bool windows_account = false;
  std::string account;
  std::string pass_hash;
  {
    MonitorGuard guard(storage.Monitor());
    TKVLUserObject* found = nullptr;
    if (user_name.find('@') != std::string_view::npos) found = storage.Users.FindByUPN(user_name);
    if (found == nullptr) found = storage.Users.FindByName(login.user);
    // An unknown name gets the same code as a wrong password below the limit, so the answer does
    // not tell the two apart.
    if (found == nullptr) throw EOSError(ERROR_LOGON_FAILURE, Language());
    // Shared ownership keeps the user alive once the monitor is released.
    user = storage.Users.SharedOf(found);
    if (user->IsSuperAdmin()) {
      // The super administrator is never disabled; a blocked address keeps it out instead.
      if (blocked_ips_.IsBlocked(context.PeerAddress)) throw kx::Exception(Text("IDS_506"));
    } else if (user->Disabled()) {
      throw EOSError(ERROR_ACCOUNT_DISABLED, Language());
    }
    // The Windows account bit wins when the own-password bit is set as well; with neither bit
    // there is nothing to check against.
    if ((user->AuthMode() & kAuthModeWindowsAccount) != 0) {
      windows_account = true;
      account = user->Name();
    } else if ((user->AuthMode() & kAuthModeOwn) == 0) {
      throw EOSError(ERROR_NO_AUTHENTICATION_MODE, Language());
    } else {
      // Copied here because the comparison runs after the monitor is released.
      pass_hash = user->PassHash;
    }
  }
  // The credentials are checked without the storage's lock: a Windows account check may wait
  // for the network.
  bool accepted = false;
  if (windows_account) {
    accepted = CheckWindowsAccount(login, account, password);
  } else {
    std::string hash = PasswordHash(password);
    accepted = SameHashText(pass_hash, hash);
    WipeString(hash);
  }
  // Comes before both exits, so the copied hash is wiped whether or not the password was right.
  WipeString(pass_hash);
  if (accepted) return user;
  // Never returns: it throws for each wrong password, which is why no return statement follows.
  CountFailedLogin(context, *user);
}

bool LoginService::CheckWindowsAccount(const TLoginName& login, const std::string& account,
                                       const SecureString& password) {
  // An empty password is a wrong one; it is never offered to the directory.
  if (password.empty()) return false;
  WindowsAccountCheck check;
  {
    std::lock_guard lock(hooks_mutex_);
    // Copied so that the mutex is not held while the check waits for the network.
    check = account_check_;
  }
  if (!check) return false;
  // For the typed name "CORP.EXAMPLE\bob" and the stored name "Bob" the order is Bob in
  // CORP.EXAMPLE, bob in CORP, bob in EXAMPLE, then Bob in the default domain. The first success
  // ends the search. Without a typed domain the labels are skipped and the default domain is asked
  // twice.
  if (check(login.domain, account, password)) return true;
  if (!login.domain.empty()) {
    for (const std::string& label : DomainLabels(login.domain)) {
      if (check(label, login.user, password)) return true;
    }
  }
  return check("", account, password);
}

// Takes only the monitor itself and relies on the stores' read lock that AuthenticateUser holds.
// The message doubles as the outcome: it stays empty unless this attempt disabled the user or
// blocked the address.
void LoginService::CountFailedLogin(TKXContext& context, TKVLUserObject& user) {
  TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
  std::string message;
  {
    MonitorGuard guard(storage.Monitor());
    ++user.FailedAttempts;
    const std::int32_t limit = storage.FailedLogins;
    // A limit of 0 or less turns the rule off. With a limit of 3, the first two wrong passwords
    // are only counted and the third one acts.
    if (limit > 0 && user.FailedAttempts >= limit) {
      if (!user.IsSuperAdmin()) {
        user.SetDisabled(true);
        // A disabled account must outlive a restart.
        stores_.SetModified();
        message = FormatText(Text("IDS_241"), {IntToText(user.FailedAttempts)});
      } else if (!IsLocalHost(context.PeerAddress)) {
        blocked_ips_.Block(context.PeerAddress);
        message = FormatText(Text("IDS_507"), {IntToText(user.FailedAttempts), user.Name(), context.PeerAddress});
        // Starts the count afresh; otherwise the first wrong password after the block ends would
        // reach the limit again at once.
        user.FailedAttempts = 0;
      }
      // The super administrator on the local host is neither disabled nor blocked: a wrong
      // password there stays a wrong password.
    }
  }
  if (message.empty()) throw EOSError(ERROR_LOGON_FAILURE, Language());
  // Raised after the monitor is released, so the alert's work does not hold up other users of the
  // settings.
  notifications_.EnumAlerts(&user, taUserDisabled, message, nullptr, "", "");
  throw kx::Exception(message);
}

void LoginService::CheckClientAddress(TKXContext& context, const TKVLUserObject& user) {
  StoresReadLock stores(stores_);
  MonitorGuard guard(stores_.ServerSettingsStorage().Monitor());
  if (!ClientAddressAllowed(user, context.PeerAddress)) throw kx::Exception(Text("strRSP_PASSWORD_ERROR_IP"));
}

std::vector<std::shared_ptr<TKXContext>> LoginService::CheckDuplicateLogin(TKXContext& context,
                                                                           const TKVLUserObject& user,
                                                                           bool control_panel) {
  const TKVLUserSession latest = user.Session();
  // Decided once, from one copy of the user's latest session, and then applied to each session
  // below.
  const auto action = DuplicateLoginRule(latest, control_panel, context.PeerAddress,
                                         options_.Current()->DisconnectMode);
  std::vector<std::shared_ptr<TKXContext>> drops;
  const auto sessions = sessions_.SessionsOf(user);
  // The action takes effect only inside this loop, so a user without listed sessions is not
  // refused. A refusal throws at the first session; Drop collects them all, the last listed first,
  // and closes none yet.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    switch (action) {
      case DuplicateLoginAction::RefuseConsoleHeld: throw kx::Exception(Text("IDS_325"));
      case DuplicateLoginAction::RefuseAlreadyLogged:
        throw kx::Exception(FormatText(Text("strRSP_PASSWORD_ERROR_ALREADY_LOGGED"), {latest.CurrentIP}));
      case DuplicateLoginAction::Drop: drops.push_back(*it); break;
      case DuplicateLoginAction::Keep: break;
    }
  }
  return drops;
}

void LoginService::CheckTwoFARequest(TKXContext&, TKVLUserObject& user, const TCSDataPacket& packet) {
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  // Tested before the packet is parsed, so a user without a second factor is not refused for a
  // missing or malformed request text.
  if (!storage.TwoFactorEnabled || user.TwoFactorDisabled) return;
  const TTwoFactorRequest request = ParseTwoFARequest(packet.GetText(), Language());
  // CheckTwoFA takes the same two locks again on this thread, so this nesting relies on both
  // allowing re-entry.
  CheckTwoFA(user, request.token, request.code, request.description, request.trust);
}

void LoginService::CheckTwoFA(TKVLUserObject& user, std::string_view token, std::string_view code,
                              std::string_view description, bool trust_device) {
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  // The settings are copied into a plain structure, so the rule itself needs no access to the
  // storage.
  TTwoFactorSettings settings;
  settings.enabled = storage.TwoFactorEnabled;
  settings.mode = storage.TwoFactorMode;
  settings.token_expiry_days = storage.TwoFactorTokenExpiry;
  settings.code_expiry_minutes = storage.TwoFactorCodeExpiry;
  TTwoFactorRequest request;
  request.token = std::string(token);
  request.code = std::string(code);
  request.description = std::string(description);
  request.trust = trust_device;
  TwoFactorAdapter adapter(*this);
  // Runs while the monitor is held, which covers the user fields that the rule reads or changes.
  kx::CheckTwoFA(settings, user, request, adapter);
}

void LoginService::CompleteLogin(TKXContext& context, const std::shared_ptr<TKVLUserObject>& user,
                                 TLoginCompletion completion) {
  if (!user) throw kx::Exception("No user to log in.");
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
  {
    // Everything that changes on the user happens in this one hold, so others who take the monitor
    // do not see it half done.
    MonitorGuard guard(storage.Monitor());
    user->FailedAttempts = 0;
    // Only the super administrator's own success from an address lifts that address's block.
    if (user->IsSuperAdmin()) blocked_ips_.Lift(context.PeerAddress);
    user->SetControlPanel(completion.control_panel);
    user->SetCurrentIP(context.PeerAddress);
    if (completion.auth_type) user->AuthType = *completion.auth_type;
    if (completion.key) user->SetKey(*completion.key);
    // The session takes the user's name and identifier under the storage's lock: in this same
    // hold unless other sessions must be dropped first.
    if (completion.drops.empty()) sessions_.SetClient(context, user);
  }
  if (!completion.drops.empty()) {
    // Read once, so one setting applies to all displaced sessions.
    const bool close_db = options_.Current()->CloseDBbyDisconnect;
    for (const auto& session : completion.drops) session_ops_.DropConnection(*session, close_db);
    // The monitor was released for the drops and is taken again for SetClient. The session
    // therefore gets its user only after the displaced ones were dropped.
    MonitorGuard guard(storage.Monitor());
    sessions_.SetClient(context, user);
  }
  context.FClientType = completion.client_type;
}

}  // namespace kx
