#pragma once
// LoginService: the server's log-in services: authentication, the address, duplicate-log-in and
// console guards, the second factor, the completion of a log-in, and the notifications they raise.
//
// A log-in decides first and changes afterwards: AuthenticateUser and the guards only look,
// except that a wrong password is counted (and may disable the user or block the address).
// Everything a success changes waits for CompleteLogin, which the handlers call once every
// check passed. No walk over the sessions holds the settings storage's lock.
//
// Owns: the blocked addresses (FBlockedIPs, with a lock of their own), the directory's
// principal-name translation and the Windows account check.
//
// Locks. hooks_mutex_ guards the translation and the account check; it is a leaf, held only to
// copy or swap them, never while calling out. Order: the stores' read lock, then the settings
// storage's monitor. The users' stored fields are read and changed under that monitor; the
// credentials are checked without it (a Windows account check may wait for the network). No walk
// over the sessions runs under the settings storage's monitor; the one session call made under
// it is CompleteLogin's SetClient (the session list's own lock comes after the monitor). The
// displaced sessions are dropped without it.
//
// Threads. Every function runs on the thread of the request that asks: the listener's request
// threads for the log-in requests, the REST API's thread for its CheckTwoFA (and its
// authentication and address check). SetUPNTranslator and SetWindowsAccountCheck may run on any
// thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/secure_string.h"
#include "server/core/login/login_completion.h"
#include "server/core/login/login_name.h"
#include "server/core/net/blocked_ips.h"

namespace kx {

class NotificationCenter;
class ServerOptionsStore;
class ServerStores;
class ServerTranslator;
class SessionList;
class SessionOperations;
class TKVLUserObject;
class TKXContext;
struct TCSDataPacket;

// The Windows account check: true when the account user of domain (empty: the default domain)
// accepts the password. Never raises: every failure answers False.
using WindowsAccountCheck =
    std::function<bool(std::string_view domain, std::string_view user, std::string_view password)>;

class LoginService {
public:
  // The references outlive the service.
  LoginService(ServerStores& stores, const ServerOptionsStore& options, const ServerTranslator& translator,
               SessionList& sessions, SessionOperations& session_ops, NotificationCenter& notifications);
  LoginService(const LoginService&) = delete;
  LoginService& operator=(const LoginService&) = delete;

  // Raises the message of code 5 unless the session's user logged in through the console or
  // holds a server role.
  void CheckServerManagerAccess(TKXContext& context);
  // Finds the user of a log-in name and checks block, disabled flag and credentials; a wrong
  // password is counted and after FailedLogins attempts disables the user or blocks the address
  // (the super administrator's). Returns the user, never nullptr; raises otherwise.
  std::shared_ptr<TKVLUserObject> AuthenticateUser(TKXContext& context, std::string_view user_name,
                                                   const SecureString& password);
  // The log-in name split into user and domain with the translation in force.
  TLoginName SplitLoginName(std::string_view login);
  // Raises strRSP_PASSWORD_ERROR_IP unless the user may log in from the session's peer.
  void CheckClientAddress(TKXContext& context, const TKVLUserObject& user);
  // The duplicate-log-in rule: raises where it refuses; otherwise gives the user's sessions it
  // displaces, which CompleteLogin drops.
  std::vector<std::shared_ptr<TKXContext>> CheckDuplicateLogin(TKXContext& context, const TKVLUserObject& user,
                                                               bool control_panel);
  // The second factor from the packet's text part (ETwoFactorBadCode, ETwoFactorNotActivated).
  void CheckTwoFARequest(TKXContext& context, TKVLUserObject& user, const TCSDataPacket& packet);
  // The second factor of a user (also the REST API's). Takes the settings storage's lock.
  void CheckTwoFA(TKVLUserObject& user, std::string_view token, std::string_view code, std::string_view description,
                  bool trust_device);
  // After every check passed: the user's FailedAttempts 0, the super administrator's block on
  // this address lifted, the displaced sessions dropped, the user's session state (ControlPanel,
  // CurrentIP), AuthType and Key, then the session's user and client type.
  void CompleteLogin(TKXContext& context, const std::shared_ptr<TKVLUserObject>& user, TLoginCompletion completion);

  // FBlockedIPs: addresses refused to the super administrator for a while.
  TBlockedIPs& BlockedIPs() { return blocked_ips_; }
  // The directory's principal-name translation; none by default.
  void SetUPNTranslator(std::shared_ptr<TUPNTranslator> translator);
  // The Windows account check of AuthenticateUser; none (every such account refused) when empty.
  void SetWindowsAccountCheck(WindowsAccountCheck check);

private:
  class TwoFactorAdapter;
  // The Windows account check of AuthenticateUser: the stored account in the typed domain, the
  // typed user in each label of that domain, then the stored account in the default domain.
  bool CheckWindowsAccount(const TLoginName& login, const std::string& account, const SecureString& password);
  // Counts a wrong password; disables the user or blocks the address at the limit. Raises.
  [[noreturn]] void CountFailedLogin(TKXContext& context, TKVLUserObject& user);
  int Language() const;
  std::string Text(std::string_view id) const;

  ServerStores& stores_;
  const ServerOptionsStore& options_;
  const ServerTranslator& translator_;
  SessionList& sessions_;
  SessionOperations& session_ops_;
  NotificationCenter& notifications_;
  TBlockedIPs blocked_ips_;

  mutable std::mutex hooks_mutex_;
  std::shared_ptr<TUPNTranslator> upn_translator_;  // guarded by hooks_mutex_
  WindowsAccountCheck account_check_;               // guarded by hooks_mutex_
};

}  // namespace kx
