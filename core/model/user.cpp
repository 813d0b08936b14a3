/*
 * Keeps a user's account data, verifies second-factor codes, and copies the account to other users
 * and to and from XML. Most data sits in one plain fields struct, which lets loading work on a
 * copy and commit it at the end, and lets assignment copy it in one step. The session values live
 * apart behind their own mutex and are handed in and out by value. A code has to be generated
 * before it can be verified, and a successful check sets the matching activation flag. The
 * remembered device list and the lookups by name or directory path are linear searches.
 */
#include "core/model/user.h"

#include <openssl/crypto.h>

#include <array>

#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/model_utils.h"
#include "core/model/otp_authenticator.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/crypto/secure_random.h"
#include "core/storage/document/access_rights.h"

namespace kx {
namespace {

using R = AttrRule<TKVLUserFields>;
using U = TKVLUserFields;

// What the user reader does with each attribute when it is absent. MemberOfGroups (a child
// element) is always replaced; "IsAdmin" is derived from ServerRoles and not read. The password
// material is kept when absent: the lists the console reads never carry it, so a user saved back
// from such a list keeps its password.
constexpr std::array<R, 22> kUserRules = {{
    {"FullName", &U::FullName, IfAbsent::Reset},
    {"EMail", &U::EMail, IfAbsent::Reset},
    {"TelephoneMobile", &U::TelephoneMobile, IfAbsent::Reset},
    {"UPN", &U::UPN, IfAbsent::Reset},
    {"Password", &U::ProtectedPassword, IfAbsent::Keep},
    {"PassHash", &U::PassHash, IfAbsent::Keep},
    {"WinAuth", &U::WinAuth, IfAbsent::Reset},
    {"AdsSync", &U::AdsSync, IfAbsent::Reset},
    {"NeedVerifyIP", &U::NeedVerifyIP, IfAbsent::Reset},
    {"IP", &U::IP, IfAbsent::Reset},
    {"IPRangeLow", &U::IPRangeLow, IfAbsent::Reset},
    {"IPRangeHigh", &U::IPRangeHigh, IfAbsent::Reset},
    {"CannotChangePass", &U::CannotChangePass, IfAbsent::Reset},
    {"MustChangePass", &U::MustChangePass, IfAbsent::Reset},
    {"FileOpenTime", &U::FileOpenTime, IfAbsent::Reset},
    {"WebSocketMode", &U::WebSocketMode, IfAbsent::Reset},
    {"WebSocketPort", &U::WebSocketPort, IfAbsent::Initial},
    {"ServerRoles", &U::ServerRoles, IfAbsent::Reset},
    {"PrivateDB", &U::PrivateDB, IfAbsent::Reset},
    {"TwoFactorDisabled", &U::TwoFactorDisabled, IfAbsent::Reset},
    {"AzureUPN", &U::AzureUPN, IfAbsent::Reset},
    {"AzureType", &U::AzureType, IfAbsent::Reset},
}};

// The session state the console reads back from the user's element.
using SR = AttrRule<TKVLUserSession>;
// ControlPanel has no rule here and is not written by SaveToXML, so it does not travel through the
// XML.
constexpr std::array<SR, 3> kSessionRules = {{
    {"CurrentIP", &TKVLUserSession::CurrentIP, IfAbsent::Reset},
    {"Connected", &TKVLUserSession::Connected, IfAbsent::Reset},
    {"CurrentFile", &TKVLUserSession::CurrentFile, IfAbsent::Reset},
}};

// Leaving out empty values keeps the XML short. A reader resets most absent attributes, but keeps
// its old "Password" and "PassHash".
void SetIfNotEmpty(XmlNode& item, std::string_view name, const std::string& value) {
  if (!value.empty()) item.SetAttribute(name, value);
}

void SetIfTrue(XmlNode& item, std::string_view name, bool value) {
  if (value) item.SetAttributeBool(name, true);
}

}  // namespace

std::chrono::system_clock::duration TKVLTwoFactorDeviceToken::Age() const {
  return CurrentClock().SystemNow() - SystemFromLocal(Created);
}

TKVLTwoFactorDeviceToken* TKVLTwoFactorDeviceTokens::FindToken(std::string_view value) {
  // Without this check an empty value would match a stored token whose Value is empty.
  if (value.empty()) return nullptr;
  for (auto& token : tokens_) {
    if (SameIdentifier(token.Value, value)) return &token;
  }
  return nullptr;
}

// The reference points into the vector, so a later AddToken or Delete can invalidate it. An
// existing token also takes over the letter case of the new value.
TKVLTwoFactorDeviceToken& TKVLTwoFactorDeviceTokens::AddToken(std::string_view value, std::string_view description) {
  TKVLTwoFactorDeviceToken* token = FindToken(value);
  if (token == nullptr) token = &tokens_.emplace_back();
  token->Value = std::string(value);
  token->Description = std::string(description);
  token->Created = Now();
  return *token;
}

void TKVLTwoFactorDeviceTokens::Delete(std::size_t index) {
  // Erasing at or past the end would be undefined behaviour, so with three tokens index 3 already
  // throws.
  if (index >= tokens_.size()) throw Exception("List index out of bounds (" + IntToText(static_cast<std::int64_t>(index)) + ")");
  tokens_.erase(tokens_.begin() + static_cast<std::ptrdiff_t>(index));
}

TKVLUserObject::TKVLUserObject() = default;

// Overwrites these secrets while the strings still own their memory; the members are destroyed
// only after this body has run.
TKVLUserObject::~TKVLUserObject() {
  WipeString(email_code_);
  WipeString(TwoFactorSecret);
  WipeString(AccessToken);
}

// Returns a copy so that the caller works on it without the lock. Calling two single getters
// instead may mix values from before and after another thread's change.
TKVLUserSession TKVLUserObject::Session() const {
  std::lock_guard lock(session_mutex_);
  return session_;
}

// Replaces every session field at once. To change one field, use its own setter, which leaves what
// other threads wrote to the rest.
void TKVLUserObject::SetSession(TKVLUserSession session) {
  std::lock_guard lock(session_mutex_);
  session_ = std::move(session);
}

bool TKVLUserObject::Connected() const {
  std::lock_guard lock(session_mutex_);
  return session_.Connected;
}

void TKVLUserObject::SetConnected(bool value) {
  std::lock_guard lock(session_mutex_);
  session_.Connected = value;
}

std::string TKVLUserObject::CurrentIP() const {
  std::lock_guard lock(session_mutex_);
  return session_.CurrentIP;
}

void TKVLUserObject::SetCurrentIP(std::string value) {
  std::lock_guard lock(session_mutex_);
  session_.CurrentIP = std::move(value);
}

bool TKVLUserObject::ControlPanel() const {
  std::lock_guard lock(session_mutex_);
  return session_.ControlPanel;
}

void TKVLUserObject::SetControlPanel(bool value) {
  std::lock_guard lock(session_mutex_);
  session_.ControlPanel = value;
}

std::string TKVLUserObject::CurrentFile() const {
  std::lock_guard lock(session_mutex_);
  return session_.CurrentFile;
}

void TKVLUserObject::SetCurrentFile(std::string value) {
  std::lock_guard lock(session_mutex_);
  session_.CurrentFile = std::move(value);
}

SecureString TKVLUserObject::Password() const { return SecureString(UnprotectString(ProtectedPassword)); }

void TKVLUserObject::SetPassword(const SecureString& value) {
  // An empty password is stored as an empty string rather than as a protected empty text, so
  // SaveToXML writes no "Password" attribute for it.
  ProtectedPassword = value.empty() ? std::string() : ProtectString(value);
}

bool TKVLUserObject::StoresKey() const { return SameIdentifier(ID(), kAdminUserID); }

// Tests one bit of AuthMode, so other mode bits may be set as well. The result refers to the field
// itself and changes with it.
const std::string& TKVLUserObject::GetUPN() const { return (AuthMode() & kAuthModeAzure) != 0 ? AzureUPN : UPN; }

std::string TKVLUserObject::GenerateCode() {
  WipeString(email_code_);
  // RandomBelow(900000) gives 0 to 899999, so the sum has six digits and no leading zero. The new
  // code replaces the previous one, which then stops verifying.
  email_code_ = IntToText(100000 + RandomBelow(900000));
  email_code_sent_ = Now();
  // Expiry is measured on the monotonic clock, so setting the system time neither extends nor cuts
  // a code's life; the local time above is only reported by EmailCodeSent.
  email_code_made_ = MonotonicNow();
  return email_code_;
}

bool TKVLUserObject::VerifyCode(std::string_view code, std::int32_t expiry_minutes) {
  // Equal sizes are required before the comparison below reads both buffers. Before the first
  // GenerateCode the stored code is empty, so this returns false.
  if (!IsSixDigitCode(code) || email_code_.size() != code.size()) return false;
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not tell
  // how many leading digits were right.
  if (CRYPTO_memcmp(code.data(), email_code_.data(), code.size()) != 0) return false;
  // The limit itself is already too late: with five minutes, a code is accepted at 4:59 and
  // refused at 5:00.
  if (MonotonicNow() >= email_code_made_ + std::chrono::minutes(expiry_minutes)) return false;
  TwoFactorEmailActivated = true;
  return true;
}

std::string TKVLUserObject::GenerateSecret() {
  TwoFactorSecret = TkxOTPAuthenticator::GenerateOTPSecret(TkxOTPAuthenticator::kDefaultSecretLength);
  return TwoFactorSecret;
}

bool TKVLUserObject::VerifyOTP(std::string_view code) {
  if (TwoFactorSecret.empty() || !IsSixDigitCode(code)) return false;
  // The digit check above ensures there is a number to dereference. Leading zeros vanish in the
  // conversion: "004217" is checked as 4217.
  const auto token = static_cast<std::int32_t>(*TextToInt(code));
  if (!TkxOTPAuthenticator::ValidateTOPT(TwoFactorSecret, token, 4)) return false;
  TwoFactorSecretActivated = true;
  return true;
}

// A destination that is not a user receives the base fields only, and assigning a user to itself
// stops after the base copy.
void TKVLUserObject::AssignTo(TKVLItem& dest) const {
  TKVLItem::AssignTo(dest);
  auto* user = dynamic_cast<TKVLUserObject*>(&dest);
  if (user == nullptr || user == this) return;
  // Department is a base field that the base copy leaves out; the user copy takes it.
  const bool modified = user->Modified();
  user->SetDepartment(Department());
  // Puts the flag back as the base copy left it, so that taking over Department does not alter it.
  user->SetModified(modified);
  // Assigns only the fields part of the object, including password material, roles and device
  // tokens. The pending e-mail code is outside it and stays with each user.
  static_cast<TKVLUserFields&>(*user) = *this;
  user->key_ = key_;
  // One leaf lock at a time: the copy is taken first, then handed over.
  user->SetSession(Session());
}

void TKVLUserObject::SaveToXML(XmlNode item) const { SaveToXML(item, TUserXmlParts::All); }

void TKVLUserObject::SaveToXML(XmlNode item, TUserXmlParts parts) const {
  if (item.IsNull()) return;
  TKVLItem::SaveToXML(item);
  // One copy serves the whole method, so "Connected", "CurrentIP" and "CurrentFile" describe the
  // same moment.
  const TKVLUserSession session = Session();
  // Written for readers of the XML only; loading takes the roles from "ServerRoles" and ignores
  // this attribute.
  SetIfTrue(item, "IsAdmin", IsAdmin());
  SetIfTrue(item, "Connected", session.Connected);
  if (session.Connected) SetIfNotEmpty(item, "CurrentIP", session.CurrentIP);
  SetIfNotEmpty(item, "FullName", FullName);
  SetIfNotEmpty(item, "EMail", EMail);
  SetIfNotEmpty(item, "TelephoneMobile", TelephoneMobile);
  SetIfNotEmpty(item, "UPN", UPN);
  if (parts != TUserXmlParts::WithoutPassword) {
    SetIfNotEmpty(item, "PassHash", PassHash);
    SetIfNotEmpty(item, "Password", ProtectedPassword);
  }
  SetIfTrue(item, "NeedVerifyIP", NeedVerifyIP);
  SetIfNotEmpty(item, "IP", IP);
  SetIfNotEmpty(item, "IPRangeLow", IPRangeLow);
  SetIfNotEmpty(item, "IPRangeHigh", IPRangeHigh);
  SetIfTrue(item, "CannotChangePass", CannotChangePass);
  SetIfTrue(item, "MustChangePass", MustChangePass);
  SetIfNotEmpty(item, "CurrentFile", session.CurrentFile);
  WriteDateAttribute(item, "FileOpenTime", FileOpenTime);
  SetIfTrue(item, "WinAuth", WinAuth);
  SetIfTrue(item, "AdsSync", AdsSync);
  // No element is written for a user without groups, and GroupsOfXML turns a missing element back
  // into an empty list.
  if (!MemberOfGroups.Empty()) {
    XmlNode groups = item.AddChild("MemberOfGroups");
    for (const auto& id : MemberOfGroups) groups.AddChild("GroupObject").SetAttribute("ID", id);
  }
  SetIfTrue(item, "TwoFactorDisabled", TwoFactorDisabled);
  if (WebSocketMode != 0) item.SetAttributeInt("WebSocketMode", WebSocketMode);
  // The default port is left out. Its read rule is Initial rather than Reset, so an absent
  // attribute comes back as 25109, not 0.
  if (WebSocketPort != kDefaultWebSocketPort) item.SetAttributeInt("WebSocketPort", WebSocketPort);
  SetIfNotEmpty(item, "PrivateDB", PrivateDB);
  if (ServerRoles != 0) item.SetAttributeInt("ServerRoles", ServerRoles);
  SetIfNotEmpty(item, "AzureUPN", AzureUPN);
  SetIfNotEmpty(item, "AzureType", AzureType);
}

void TKVLUserObject::LoadFromXML(const XmlNode& item) { LoadFromXML(item, TUserXmlParts::All); }

// Reads into copies first and commits after the last read, so an exception while reading leaves
// the user as it was. New fields should be staged the same way.
void TKVLUserObject::LoadFromXML(const XmlNode& item, TUserXmlParts parts) {
  TKVLItemFields base = ItemFields();
  ReadItemXML(item, base);
  // Starts from the current values, so fields without a rule, such as LockedFiles or
  // TwoFactorSecret, survive the load.
  TKVLUserFields staged = *this;
  static const TKVLUserFields kInitial;
  ReadAttributes<TKVLUserFields>(item, kUserRules, kInitial, staged);
  TKVLUserSession staged_session = Session();
  static const TKVLUserSession kInitialSession;
  if (parts != TUserXmlParts::WithoutSession) {
    ReadAttributes<TKVLUserSession>(item, kSessionRules, kInitialSession, staged_session);
  }
  // Replaces the memberships rather than merging them: XML without the element removes the user
  // from all groups.
  staged.MemberOfGroups = GroupsOfXML(item);
  CommitItemFields(std::move(base));
  static_cast<TKVLUserFields&>(*this) = std::move(staged);
  // With WithoutSession the live session is not written back at all, so a change made by another
  // thread during the load is not lost.
  if (parts != TUserXmlParts::WithoutSession) SetSession(std::move(staged_session));
}

TSortedTextList TKVLUserObject::GroupsOfXML(const XmlNode& item) {
  TSortedTextList groups;
  if (const XmlNode list = item.ChildNode("MemberOfGroups")) {
    for (const auto& group : list.ChildNodes()) {
      const auto id = group.Attribute("ID");
      // Skips children whose "ID" is missing as well as those where it is empty.
      if (id && !id->empty()) groups.Add(*id);
    }
  }
  return groups;
}

// The span views a constant array with static lifetime, so callers may keep it.
std::span<const AttrRule<TKVLUserFields>> TKVLUserObject::UserXmlRules() { return kUserRules; }

// Checks users in collection order with Unicode folding. The returned pointer carries no
// ownership.
TKVLUserObject* TKVLUserObjects::FindByUPN(std::string_view upn) const {
  for (TKVLUserObject& user : *this) {
    if (SameName(user.UPN, upn)) return &user;
  }
  return nullptr;
}

TKVLUserObject* TKVLUserObjects::FindByADs(std::string_view path) const {
  for (TKVLUserObject& user : *this) {
    if (SameADsPath(path, user.AdsPath())) return &user;
  }
  return nullptr;
}

// VerifyCode and VerifyOTP rely on this before comparing or converting. Signs and blanks are
// refused too, so "+12345" fails although it has six characters.
bool IsSixDigitCode(std::string_view code) {
  if (code.size() != 6) return false;
  for (const char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace kx
