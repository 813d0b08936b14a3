#pragma once
// The client local policy ("Data\default.localpolicy"): rules that the client applications of
// the managed edition apply on their own machine (master-password rules, where databases may
// be kept, allowed actions, forced client options). It is a settings container; the server
// loads and saves it, binds it to its settings storage through Token and hands it to clients.
//
// The checks (CheckFeature, CheckMasterPassword) run in the client application, which also
// supplies the texts of the refusals and shows them: both come through IPolicyHost.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/base/secure_string.h"
#include "core/base/exceptions.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/container/settings_container.h"

namespace kx {

class TMPHistoryItems;

// Bits of TMasterPasswordPolicy::SelectedGroups.
inline constexpr std::uint32_t kGroupLowerCase = 1;
inline constexpr std::uint32_t kGroupUpperCase = 2;
inline constexpr std::uint32_t kGroupDigits = 4;
inline constexpr std::uint32_t kGroupSpecial = 8;

class TMasterPasswordPolicy : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::int32_t History = 24;  // earlier passwords that may not be reused; 0 off
  std::int32_t MaxAge = 42;   // days; 0 off
  std::int32_t MinAge = 1;    // days; 0 off
  std::int32_t MinLength = 8;
  bool MeetCompexity = true;
  bool IncludeAll = false;  // the console's choice only; the checks do not read it
  bool IncludeAtLeast = true;
  std::uint32_t SelectedGroups = 15;
  std::int32_t MinGroups = 3;
};

class TAllowedLocations : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool Local = true;
  bool USB = false;
  bool Internet = false;
  bool KXServer = true;
  bool Dropbox = false;
  bool GDrive = false;
  bool OneDrive = false;
  bool Box = false;
  bool HiDrive = false;
};

class TActionPolicy : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool ExportEnabled = false;
  bool PrintEnabled = false;
  bool SynchronizeEnabled = false;
  bool ExternalEncryptEnabled = false;
  bool ExternalDecryptEnabled = false;
  bool ExternalEraseEnabled = false;
  bool CopyToClipboardEnabled = true;
  bool TANsEnabled = true;
  bool SecondPassEnabled = true;
};

// Client options forced by the policy; bytes are 0 undefined, 1 enabled, 2 disabled. The
// client interprets them.
class TOptionsPolicy : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::uint8_t UseLastFileAtStart = 0;
  std::uint8_t StoreMRU = 0;
  std::uint8_t ShowPassword = 2;
  std::uint8_t CloseSessionChange = 0;
  std::uint8_t CloseSuspend = 0;
  std::uint8_t CloseAutoMinimize = 0;
  std::uint8_t CloseOnMinimize = 0;
  std::int32_t CloseIdle = 300;
  std::uint8_t AutoSave = 0;
  std::uint8_t BackupOnSave = 0;
  std::uint8_t BackupOnOpen = 0;
  std::int32_t NumberOfBackups = 0;
  std::uint8_t AutoDeleteISFile = 0;
  std::uint8_t StoreServerFile = 0;
  std::int32_t Expiration = -1;
  std::int32_t UpdateMode = 2;
  std::int32_t UpdateInterval = 1;
  std::int32_t ClipDel = 60;
  std::uint8_t ClipCMA = 1;
  std::int32_t DefaultAuthMode = -1;
  std::int32_t InternetProtocol = -1;
  std::uint8_t UseAddOnPassword = 0;
};

// Feature identifiers a client asks CheckFeature about.
enum TPolicyFeature : std::uint32_t {
  spExternalEncrypt = 0x10002,
  spExternalDecrypt = 0x10003,
  spExternalErase = 0x10004,
  spExport = 0x20002,
  spPrint = 0x20003,
  spSynchronize = 0x20004,
  spCopyToClipboard = 0x20005,
  spNewMasterPassword = 0x30001,
  spUseDatabase = 0x30002,
  spChangeMasterPassword = 0x30003,
  spLocationLocal = 0x40001,
  spLocationInternet = 0x40002,
  spLocationKXServer = 0x40003,
  spLocationUSB = 0x40004,
  spLocationDropbox = 0x40005,
  spLocationGDrive = 0x40006,
  spLocationOneDrive = 0x40007,
  spLocationBox = 0x40008,
  spLocationHiDrive = 0x40009,
};

// What a feature check is about: the new master password (spNewMasterPassword) and the
// master-password history of the database concerned (spNewMasterPassword optionally,
// spUseDatabase and spChangeMasterPassword).
struct TFeatureArgs {
  SecureString Password;
  const TMPHistoryItems* History = nullptr;
};

// The texts of the checks, supplied by the client application. "%d" stands for a number; the
// at-least text takes the required and then the selected number of groups.
struct TPolicyTexts {
  std::string Title = "Policy";
  std::string ActionRefused = "This action is not allowed by the policy.";
  std::string LocationRefused = "Databases may not be kept at this location by the policy.";
  std::string PasswordExpired = "The master password has expired and must be changed.";
  std::string PasswordTooYoung = "The master password can be changed again in %d day(s).";
  std::string Heading = "The master password does not meet the policy:";
  std::string TooShort = "It must have at least %d characters.";
  std::string AllGroups = "It must contain characters of all of these groups:";
  std::string AtLeastGroups = "It must contain characters of at least %d of these %d groups:";
  std::string UpperCase = "upper-case letters (A-Z)";
  std::string LowerCase = "lower-case letters (a-z)";
  std::string Digits = "digits (0-9)";
  std::string Special = "special characters (!, $, #, %, ...)";
  std::string InHistory = "It must differ from the last %d master passwords.";
};

// The client application that runs the checks: its texts and its message box.
class IPolicyHost {
public:
  virtual ~IPolicyHost() = default;
  virtual const TPolicyTexts& Texts() const = 0;
  // A warning with a single Close button.
  virtual void ShowWarning(const std::string& title, const std::string& message) = 0;
};

// A violated master-password rule or a refused feature; the message lists the reasons.
class EPolicyViolation : public Exception {
public:
  using Exception::Exception;
};

// The length of a UTF-8 text in UTF-16 code units (a byte that is not valid UTF-8 counts one).
std::size_t Utf16Length(std::string_view text);
// Replaces each "%d" of format by the next number, in order.
std::string FormatCounts(std::string_view format, std::initializer_list<std::int64_t> numbers);

class TPolicyContainer : public TCustomSettingsContainer {
public:
  TPolicyContainer() = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // dest must be a TPolicyContainer (EConvertError otherwise): copies Active, Token, TimeStamp
  // and the four sub-objects.
  void AssignTo(TPersistent& dest) const override;

  // Exactly (letter case counts); two empty texts are equal.
  bool CheckToken(std::string_view token) const { return token == Token; }

  // Refuses a feature the policy does not allow: shows the host's warning and ends the
  // operation with the silent abort (EAbort), the only exception it raises. Every feature is
  // allowed while the policy is not Active.
  void CheckFeature(std::uint32_t spid, const TFeatureArgs& args, IPolicyHost& host) const;

  // Raises EPolicyViolation listing every violated rule. history may be nullptr.
  void CheckMasterPassword(const SecureString& password, const TMPHistoryItems* history,
                           const TPolicyTexts& texts) const;

  bool Active = false;
  std::string Token;
  TDateTime TimeStamp = 0;
  TMasterPasswordPolicy MasterPassword;
  TAllowedLocations AllowedLocations;
  TActionPolicy ActionPolicy;
  TOptionsPolicy OptionsPolicy;

private:
  // Raises EPolicyViolation when the feature is refused.
  void RefuseFeature(std::uint32_t spid, const TFeatureArgs& args, const TPolicyTexts& texts) const;
};

}  // namespace kx
