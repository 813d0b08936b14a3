#pragma once
// A user account of the server: credentials (a password hash; for the built-in administrator
// the key that protects the databases), address restrictions, group memberships, server roles,
// second-factor state, WebSocket port and private database, and while the user is logged in the
// state of its session. Also the remembered second-factor devices.
//
// Callers hold the settings storage's lock while they change a user (log-ins, the console's user
// handlers, the directory synchronisations). The state that the user's sessions share and that
// session walks read without that lock (Connected, CurrentIP, ControlPanel, CurrentFile) sits
// behind a lock of the user's own, a leaf: nothing else is taken while it is held. Disabled is
// kept the same way by the base (item.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/key_types.h"
#include "core/base/secure_string.h"
#include "core/model/item.h"
#include "core/model/item_collection.h"
#include "core/model/sorted_text_list.h"
#include "core/storage/document/database_types.h"

namespace kx {

class TKVLFileObject;
class TKVLPolicyObject;

// Server role bits (ServerRoles).
inline constexpr std::uint32_t kRoleSuperAdmin = 1;
inline constexpr std::uint32_t kRoleServerAdmin = 2;
inline constexpr std::uint32_t kRoleDBAdmin = 4;
inline constexpr std::uint32_t kRoleUserAdmin = 8;
inline constexpr std::uint32_t kRoleADOperator = 16;
inline constexpr std::uint32_t kRoleLogReader = 32;

// The WebSocket port of a user that chose none.
inline constexpr std::int32_t kDefaultWebSocketPort = 25109;

// A remembered second-factor device.
struct TKVLTwoFactorDeviceToken {
  TDateTime Created = 0;  // when the device was remembered (local time)
  std::string Value;      // the token that the client presents
  std::string Description;

  // Time since Created, measured on UTC so that a time-zone or daylight-saving change does not
  // stretch or shorten it. Raises EConvertError when Created is no date the clock can hold.
  std::chrono::system_clock::duration Age() const;

  bool operator==(const TKVLTwoFactorDeviceToken&) const = default;
};

class TKVLTwoFactorDeviceTokens {
public:
  // nullptr for an empty value; else the first token whose Value equals value ignoring case.
  // Pointers stay valid until the list changes.
  TKVLTwoFactorDeviceToken* FindToken(std::string_view value);
  // FindToken(value) or a new token; sets Value, Description and Created = now. Remembering
  // the same device again only refreshes it.
  TKVLTwoFactorDeviceToken& AddToken(std::string_view value, std::string_view description);

  std::size_t Count() const { return tokens_.size(); }
  const TKVLTwoFactorDeviceToken& Items(std::size_t index) const { return tokens_.at(index); }
  TKVLTwoFactorDeviceToken& Items(std::size_t index) { return tokens_.at(index); }
  void Delete(std::size_t index);
  void Clear() { tokens_.clear(); }
  std::vector<TKVLTwoFactorDeviceToken>::const_iterator begin() const { return tokens_.begin(); }
  std::vector<TKVLTwoFactorDeviceToken>::const_iterator end() const { return tokens_.end(); }

  bool operator==(const TKVLTwoFactorDeviceTokens&) const = default;

private:
  std::vector<TKVLTwoFactorDeviceToken> tokens_;
};

// The user's own fields, kept together so that the XML reader can stage them. The published
// properties come first, in their published order (the settings stream's order), then the
// values that are not stored.
struct TKVLUserFields {
  std::string FullName;
  std::string EMail;  // empty: no address
  std::string TelephoneMobile;
  std::string ProtectedPassword;  // the Password property as stored: ProtectString of it
  std::string PassHash;           // lower-case hexadecimal SHA-256 of the UTF-8 password
  bool NeedVerifyIP = false;      // connect only from IP or the range below
  std::string IP;
  std::string IPRangeLow;
  std::string IPRangeHigh;
  bool CannotChangePass = false;
  bool MustChangePass = false;
  TSortedTextList LockedFiles;
  TSortedTextList MemberOfGroups;  // identifiers of the user's groups
  bool WinAuth = false;
  bool AdsSync = false;
  bool CanAccessPanel = false;  // only in older settings
  std::int32_t FailedAttempts = 0;
  TKVLTwoFactorDeviceTokens TwoFactorTokens;
  std::string TwoFactorSecret;  // Base32 secret of the authenticator app
  bool TwoFactorDisabled = false;
  bool TwoFactorSecretActivated = false;
  bool TwoFactorEmailActivated = false;
  std::int32_t WebSocketMode = 0;  // 0 server default, 1 unique port, 2 WebSocketPort
  std::int32_t WebSocketPort = kDefaultWebSocketPort;
  std::string PrivateDB;
  std::uint32_t ServerRoles = 0;
  std::string UPN;
  std::string AzureUPN;
  std::string AzureType;

  // Not published: a list of allowed files that only AssignTo copies.
  TSortedTextList AllowedFiles;
  // Session state, set by the session code; not stored. The shared part is TKVLUserSession.
  TDateTime FileOpenTime = 0;
  TAuthenticationType AuthType = atPasswordOnly;  // how the current session authenticated
  std::string AccessToken;  // issued by the REST API at log-in
  TDateTime LastActivity = 0;

  bool operator==(const TKVLUserFields&) const = default;
};

// What the sessions of a user share, read by session walks and guards without the settings
// storage's lock. Not stored.
struct TKVLUserSession {
  bool Connected = false;     // while any session of the user lives
  std::string CurrentIP;      // the address of the user's latest log-in
  bool ControlPanel = false;  // the latest log-in came through the administration console
  std::string CurrentFile;    // the database the user has open ("" when none)

  bool operator==(const TKVLUserSession&) const = default;
};

// Which parts of the user's XML form a writer writes or a reader reads besides the account itself.
enum class TUserXmlParts {
  All,              // everything: the console's own copies of users
  WithoutPassword,  // writing: no "PassHash" and no "Password" (the lists sent to the console)
  WithoutSession,   // reading: "Connected", "CurrentIP" and "CurrentFile" are ignored (the server
                    // reading a user the console sends: the live session state is its own)
};

class TKVLUserObject : public TKVLItem, public TKVLUserFields {
public:
  TKVLUserObject();
  ~TKVLUserObject() override;
  // Users are told apart by ID; comparing their fields is a test of TKVLUserFields.
  bool operator==(const TKVLUserObject&) const = delete;

  // The shared session state, under the user's own lock; Session() is one consistent copy.
  TKVLUserSession Session() const;
  void SetSession(TKVLUserSession session);
  bool Connected() const;
  void SetConnected(bool value);
  std::string CurrentIP() const;
  void SetCurrentIP(std::string value);
  bool ControlPanel() const;
  void SetControlPanel(bool value);
  std::string CurrentFile() const;
  void SetCurrentFile(std::string value);

  // The password in clear; stored protected (an empty text stays empty).
  SecureString Password() const;
  void SetPassword(const SecureString& value);

  // The user's 32-byte key; for the built-in administrator the key of every database.
  const TKey256& Key() const { return key_; }
  void SetKey(const TKey256& key) { key_ = key; }
  // Only the built-in administrator's key is written to the settings stream.
  bool StoresKey() const;

  bool IsSuperAdmin() const { return (ServerRoles & kRoleSuperAdmin) != 0; }
  bool IsAdmin() const { return (ServerRoles & (kRoleSuperAdmin | kRoleServerAdmin)) != 0; }
  bool CanAccessServerManager() const { return ServerRoles != 0; }
  // True for a super administrator too; setting it changes only the server administrator bit.
  bool RoleServerAdmin() const { return IsAdmin(); }
  void SetRoleServerAdmin(bool value) { SetRole(kRoleServerAdmin, value); }
  bool RoleDBAdmin() const { return (ServerRoles & kRoleDBAdmin) != 0; }
  void SetRoleDBAdmin(bool value) { SetRole(kRoleDBAdmin, value); }
  bool RoleUserAdmin() const { return (ServerRoles & kRoleUserAdmin) != 0; }
  void SetRoleUserAdmin(bool value) { SetRole(kRoleUserAdmin, value); }
  bool RoleADOperator() const { return (ServerRoles & kRoleADOperator) != 0; }
  void SetRoleADOperator(bool value) { SetRole(kRoleADOperator, value); }
  bool RoleLogReader() const { return (ServerRoles & kRoleLogReader) != 0; }
  void SetRoleLogReader(bool value) { SetRole(kRoleLogReader, value); }

  // AzureUPN for an Azure AD account (AuthMode bit 8), else UPN.
  const std::string& GetUPN() const;

  // A new e-mail code: six digits, uniform from 100000 to 999999; records when it was made.
  std::string GenerateCode();
  // True when code is exactly the current e-mail code (six digits) and it was made less than
  // expiry_minutes ago; then also sets TwoFactorEmailActivated. The code stays valid until it
  // expires or a new one is made.
  bool VerifyCode(std::string_view code, std::int32_t expiry_minutes);
  // When the current e-mail code was made (local time), 0 without one.
  TDateTime EmailCodeSent() const { return email_code_sent_; }

  // A new authenticator secret of the default length, stored in TwoFactorSecret.
  std::string GenerateSecret();
  // False for an empty secret or a code that is not exactly six digits; else whether the code
  // is the authenticator's code within four steps either side of now. Success sets
  // TwoFactorSecretActivated.
  bool VerifyOTP(std::string_view code);

  // Puts what this user may see of a database into its open document (file.FileData): the
  // permissions on file that are active and name the user, one of its groups or the user as
  // issuer, with their allow bits passed through the default policy; the per-entry lists; the
  // policy values; the session values. Records the user in file.RWUsers. A group's permission
  // counts only when group_enabled says the group exists and is enabled, as effective rights
  // count it. Raises kx::Exception when the document is not loaded.
  void SetRightsOnFile(TKVLFileObject& file, const TKVLPolicyObject& default_policy,
                       const std::function<bool(std::string_view group_id)>& group_enabled) const;

  // Base fields, Department, every user field and the key.
  void AssignTo(TKVLItem& dest) const override;
  void SaveToXML(XmlNode item) const override;
  void SaveToXML(XmlNode item, TUserXmlParts parts) const;
  // All-or-nothing; absent attributes reset their fields, except the password material, which
  // is kept (see UserXmlRules).
  void LoadFromXML(const XmlNode& item) override;
  void LoadFromXML(const XmlNode& item, TUserXmlParts parts);
  // The group identifiers LoadFromXML takes for MemberOfGroups: the "ID"s of the children of
  // "MemberOfGroups" (any element name), empty ones left out.
  static TSortedTextList GroupsOfXML(const XmlNode& item);

  static std::span<const AttrRule<TKVLUserFields>> UserXmlRules();

private:
  void SetRole(std::uint32_t bit, bool value) { ServerRoles = value ? (ServerRoles | bit) : (ServerRoles & ~bit); }

  TKey256 key_{};
  mutable std::mutex session_mutex_;
  TKVLUserSession session_;
  std::string email_code_;
  TDateTime email_code_sent_ = 0;
  std::chrono::steady_clock::time_point email_code_made_{};
};

class TKVLUserObjects : public TKVLItemCollection<TKVLUserObject> {
public:
  // The first user whose UPN equals upn ignoring case (AzureUPN is not consulted), or nullptr.
  TKVLUserObject* FindByUPN(std::string_view upn) const;
  // The first user whose AdsPath is the same directory path (SameADsPath), or nullptr.
  TKVLUserObject* FindByADs(std::string_view path) const;
};

using TKVLUserObjectArray = std::vector<std::shared_ptr<TKVLUserObject>>;

// True for exactly six ASCII digits.
bool IsSixDigitCode(std::string_view code);

}  // namespace kx
