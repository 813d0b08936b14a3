/*
 * Describes a policy's settings as published properties and decides whether an operation may go
 * ahead. CheckFeature is the entry point: an inactive policy lets everything pass, otherwise
 * RefuseFeature picks the rule for the feature number. There a normal return means allowed and an
 * exception means refused, with the reason as its text. CheckFeature shows that text through the
 * host and then calls Abort. Master-password rules are gathered into one message, so the user sees
 * every broken rule at once.
 */
#include "core/model/local_policy.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/storage/document/password_history.h"

namespace kx {

namespace {

// The character groups of the master-password rule; other characters (blanks, letters outside
// ASCII) belong to none.
std::uint32_t GroupOf(unsigned char c) {
  // Works on single bytes. Each byte of a multi-byte UTF-8 character is 0x80 or above, so it
  // matches no range and ends at the 0 below.
  if (c >= 'a' && c <= 'z') return kGroupLowerCase;
  if (c >= 'A' && c <= 'Z') return kGroupUpperCase;
  if (c >= '0' && c <= '9') return kGroupDigits;
  // The four ranges are the printable ASCII signs before the digits, between digits and capitals,
  // between capitals and small letters, and after the small letters. The blank, 0x20, and the
  // control character 0x7F lie just outside.
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) {
    return kGroupSpecial;
  }
  return 0;
}

// Combines one bit per group, so repeated characters add nothing: "Ab1" and "AAbb11" give the same
// mask.
std::uint32_t GroupsPresent(std::string_view password) {
  std::uint32_t groups = 0;
  for (const char c : password) groups |= GroupOf(static_cast<unsigned char>(c));
  return groups;
}

// The master-password history in force, or nullptr when there is none to judge an age by.
const TMPHistoryItems* NonEmpty(const TMPHistoryItems* history) {
  // Folds a null and an empty history into one case, so GetPassAge is not asked for a date when
  // there is no entry.
  return history != nullptr && history->Count() > 0 ? history : nullptr;
}

}  // namespace

// Counts the UTF-16 code units that a UTF-8 text would take. An "a" (one byte), an "é" (two bytes)
// and a character beyond the basic plane (four bytes) make 1 + 1 + 2 = 4 units from 7 bytes.
// Malformed bytes count as one unit each, so any input gets a length.
std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    // Other bytes from 0x80 up, such as 0xC0 or 0xF5, cannot begin a well-formed sequence and keep
    // the length of 1.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    // The bounds test comes first, so the loop below does not read past the end when the text
    // stops inside a character.
    bool valid = length > 1 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    // Stepping on by a single byte lets the next byte be judged afresh: 0xE2 followed by "A"
    // counts as two units and the "A" is not swallowed.
    if (!valid) length = 1;
    units += length == 4 ? 2 : 1;  // characters beyond the basic plane take a surrogate pair
    i += length;
  }
  return units;
}

// Fills each "%d" with the next number from left to right: "%d of %d" with 3 and 4 gives "3 of 4".
// Unlike printf it reads no missing argument: a "%d" too many stays in the text, a number too many
// is ignored, and any other "%" is copied as it stands.
std::string FormatCounts(std::string_view format, std::initializer_list<std::int64_t> numbers) {
  std::string out;
  auto next = numbers.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && next != numbers.end()) {
      out += IntToText(*next++);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// ---- the sub-objects ------------------------------------------------------------------------

const TClassInfo& TMasterPasswordPolicy::StaticClassInfo() {
  using C = TMasterPasswordPolicy;
  // Built on the first call and shared from then on. The name strings are separate from the member
  // names, so renaming a member in C++ leaves the published name as it is. SelectedGroups 15 sets
  // the four bits that CheckMasterPassword keeps with 0xF; together with MinGroups 3 and
  // IncludeAtLeast, the defaults ask for three of four groups.
  static const TClassInfo info(
      "TMasterPasswordPolicy", &TPersistent::StaticClassInfo(),
      {props::Integer("History", &C::History, 24), props::Integer("MaxAge", &C::MaxAge, 42),
       props::Integer("MinAge", &C::MinAge),  // no default: always written
       props::Integer("MinLength", &C::MinLength), props::Boolean("MeetCompexity", &C::MeetCompexity, true),
       props::Boolean("IncludeAll", &C::IncludeAll, false), props::Boolean("IncludeAtLeast", &C::IncludeAtLeast, true),
       props::Cardinal("SelectedGroups", &C::SelectedGroups, 15), props::Integer("MinGroups", &C::MinGroups, 3)},
      props::Factory<C>());
  return info;
}

const TClassInfo& TAllowedLocations::StaticClassInfo() {
  using C = TAllowedLocations;
  // Only Local and KXServer default to true. Each entry has its own spLocation case in
  // RefuseFeature, so a new location needs a member, an entry here and a case there.
  static const TClassInfo info(
      "TAllowedLocations", &TPersistent::StaticClassInfo(),
      {props::Boolean("Local", &C::Local, true), props::Boolean("USB", &C::USB, false),
       props::Boolean("Internet", &C::Internet, false), props::Boolean("KXServer", &C::KXServer, true),
       props::Boolean("Dropbox", &C::Dropbox, false), props::Boolean("GDrive", &C::GDrive, false),
       props::Boolean("OneDrive", &C::OneDrive, false), props::Boolean("Box", &C::Box, false),
       props::Boolean("HiDrive", &C::HiDrive, false)},
      props::Factory<C>());
  return info;
}

const TClassInfo& TActionPolicy::StaticClassInfo() {
  using C = TActionPolicy;
  // The six export, print, synchronize and external-tool switches default to false, the last three
  // to true.
  static const TClassInfo info(
      "TActionPolicy", &TPersistent::StaticClassInfo(),
      {props::Boolean("ExportEnabled", &C::ExportEnabled, false),
       props::Boolean("PrintEnabled", &C::PrintEnabled, false),
       props::Boolean("SynchronizeEnabled", &C::SynchronizeEnabled, false),
       props::Boolean("ExternalEncryptEnabled", &C::ExternalEncryptEnabled, false),
       props::Boolean("ExternalDecryptEnabled", &C::ExternalDecryptEnabled, false),
       props::Boolean("ExternalEraseEnabled", &C::ExternalEraseEnabled, false),
       props::Boolean("CopyToClipboardEnabled", &C::CopyToClipboardEnabled, true),
       props::Boolean("TANsEnabled", &C::TANsEnabled, true),
       props::Boolean("SecondPassEnabled", &C::SecondPassEnabled, true)},
      props::Factory<C>());
  return info;
}

const TClassInfo& TOptionsPolicy::StaticClassInfo() {
  using C = TOptionsPolicy;
  // These are settings, not permissions: RefuseFeature reads none of them. Entries whose default
  // is -1 are Integer, since a Byte has no negative values.
  static const TClassInfo info(
      "TOptionsPolicy", &TPersistent::StaticClassInfo(),
      {props::Byte("UseLastFileAtStart", &C::UseLastFileAtStart, 0), props::Byte("StoreMRU", &C::StoreMRU, 0),
       props::Byte("ShowPassword", &C::ShowPassword, 2), props::Byte("CloseSessionChange", &C::CloseSessionChange, 0),
       props::Byte("CloseSuspend", &C::CloseSuspend, 0), props::Byte("CloseAutoMinimize", &C::CloseAutoMinimize, 0),
       props::Byte("CloseOnMinimize", &C::CloseOnMinimize, 0), props::Integer("CloseIdle", &C::CloseIdle, 300),
       props::Byte("AutoSave", &C::AutoSave, 0), props::Byte("BackupOnSave", &C::BackupOnSave, 0),
       props::Byte("BackupOnOpen", &C::BackupOnOpen, 0), props::Integer("NumberOfBackups", &C::NumberOfBackups, 0),
       props::Byte("AutoDeleteISFile", &C::AutoDeleteISFile, 0),
       props::Byte("StoreServerFile", &C::StoreServerFile, 0), props::Integer("Expiration", &C::Expiration, -1),
       props::Integer("UpdateMode", &C::UpdateMode, 2), props::Integer("UpdateInterval", &C::UpdateInterval, 1),
       props::Integer("ClipDel", &C::ClipDel, 60), props::Byte("ClipCMA", &C::ClipCMA, 1),
       props::Integer("DefaultAuthMode", &C::DefaultAuthMode, -1),
       props::Integer("InternetProtocol", &C::InternetProtocol, -1),
       props::Byte("UseAddOnPassword", &C::UseAddOnPassword, 0)},
      props::Factory<C>());
  return info;
}

// ---- the container --------------------------------------------------------------------------

const TClassInfo& TPolicyContainer::StaticClassInfo() {
  using C = TPolicyContainer;
  // The class names given for the four nested objects repeat those in their own tables above and
  // have to stay the same as them.
  static const TClassInfo info(
      "TPolicyContainer", &TCustomSettingsContainer::StaticClassInfo(),
      {props::Boolean("Active", &C::Active),  // no default: always written
       props::String("Token", &C::Token), props::DateTime("TimeStamp", &C::TimeStamp),
       props::Object("MasterPassword", "TMasterPasswordPolicy", &C::MasterPassword),
       props::Object("AllowedLocations", "TAllowedLocations", &C::AllowedLocations),
       props::Object("ActionPolicy", "TActionPolicy", &C::ActionPolicy),
       props::Object("OptionsPolicy", "TOptionsPolicy", &C::OptionsPolicy)},
      props::Factory<C>());
  return info;
}

// The type check comes before the first assignment, so a wrong target is left unchanged. Plain
// fields are copied by hand and each nested object copies itself, so a new member of the container
// has to be added here.
void TPolicyContainer::AssignTo(TPersistent& dest) const {
  auto* target = dynamic_cast<TPolicyContainer*>(&dest);
  if (target == nullptr) throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
  if (target == this) return;
  target->Active = Active;
  target->Token = Token;
  target->TimeStamp = TimeStamp;
  MasterPassword.AssignTo(target->MasterPassword);
  AllowedLocations.AssignTo(target->AllowedLocations);
  ActionPolicy.AssignTo(target->ActionPolicy);
  OptionsPolicy.AssignTo(target->OptionsPolicy);
}

void TPolicyContainer::CheckFeature(std::uint32_t spid, const TFeatureArgs& args, IPolicyHost& host) const {
  if (!Active) return;
  const TPolicyTexts& texts = host.Texts();
  try {
    // Any std::exception counts as a refusal, not just EPolicyViolation, so an error while a rule
    // is being evaluated also stops the operation.
    RefuseFeature(spid, args, texts);
    return;
  } catch (const std::exception& refusal) {
    // The operation ends silently whatever becomes of the warning.
    try {
      host.ShowWarning(texts.Title, refusal.what());
    } catch (...) {
    }
  }
  // Reached only after a refusal. It stands outside both handlers, so what Abort raises goes to
  // the caller and is not swallowed by the inner catch.
  Abort();
}

void TPolicyContainer::RefuseFeature(std::uint32_t spid, const TFeatureArgs& args, const TPolicyTexts& texts) const {
  // The two helpers return void, so "return action(...)" either throws or leaves the switch with
  // the operation allowed.
  const auto action = [&](bool enabled) {
    if (!enabled) throw EPolicyViolation(texts.ActionRefused);
  };
  const auto location = [&](bool allowed) {
    if (!allowed) throw EPolicyViolation(texts.LocationRefused);
  };
  switch (spid) {
    case spExternalEncrypt: return action(ActionPolicy.ExternalEncryptEnabled);
    case spExternalDecrypt: return action(ActionPolicy.ExternalDecryptEnabled);
    case spExternalErase: return action(ActionPolicy.ExternalEraseEnabled);
    case spExport: return action(ActionPolicy.ExportEnabled);
    case spPrint: return action(ActionPolicy.PrintEnabled);
    case spSynchronize: return action(ActionPolicy.SynchronizeEnabled);
    case spCopyToClipboard: return action(ActionPolicy.CopyToClipboardEnabled);
    case spNewMasterPassword: return CheckMasterPassword(args.Password, args.History, texts);
    case spUseDatabase: {
      // A database without history has no date to judge by: it is not refused as ancient.
      const TMPHistoryItems* history = NonEmpty(args.History);
      // GetPassAge is used as a date, and the difference is in days. With MaxAge 42 a password
      // exactly 42 days old still passes and anything older is refused. A MaxAge of 0 or less
      // turns the check off.
      if (MasterPassword.MaxAge > 0 && history != nullptr && Now() - history->GetPassAge() > MasterPassword.MaxAge) {
        throw EPolicyViolation(texts.PasswordExpired);
      }
      return;
    }
    case spChangeMasterPassword: {
      const TMPHistoryItems* history = NonEmpty(args.History);
      // Without a minimum age, or without a history to measure from, the change is allowed.
      if (MasterPassword.MinAge <= 0 || history == nullptr) return;
      const double passed = Now() - history->GetPassAge();
      if (passed < MasterPassword.MinAge) {
        // Rounding affects only the message; the test above uses the exact difference. With MinAge
        // 5 and 1.2 days passed, 3.8 remain and the text says 4.
        const auto days = static_cast<std::int64_t>(std::nearbyint(MasterPassword.MinAge - passed));
        throw EPolicyViolation(FormatCounts(texts.PasswordTooYoung, {days}));
      }
      return;
    }
    case spLocationLocal: return location(AllowedLocations.Local);
    case spLocationInternet: return location(AllowedLocations.Internet);
    case spLocationKXServer: return location(AllowedLocations.KXServer);
    case spLocationUSB: return location(AllowedLocations.USB);
    case spLocationDropbox: return location(AllowedLocations.Dropbox);
    case spLocationGDrive: return location(AllowedLocations.GDrive);
    case spLocationOneDrive: return location(AllowedLocations.OneDrive);
    case spLocationBox: return location(AllowedLocations.Box);
    case spLocationHiDrive: return location(AllowedLocations.HiDrive);
    // A number without a case above is allowed, so a new feature is restricted only once it has
    // its own case.
    default: return;
  }
}

// Runs the length, group and history rules one after another without stopping at the first
// failure. Each adds its lines to collected, and only the end of the method throws.
void TPolicyContainer::CheckMasterPassword(const SecureString& password, const TMPHistoryItems* history,
                                           const TPolicyTexts& texts) const {
  const TMasterPasswordPolicy& rules = MasterPassword;
  std::string collected;
  const auto add = [&collected](std::string_view line) {
    collected += line;
    collected += "\r\n";
  };

  // The sign test must come before the cast, which would turn a negative MinLength into a huge
  // limit.
  if (rules.MinLength > 0 && Utf16Length(password) < static_cast<std::size_t>(rules.MinLength)) {
    add(FormatCounts(texts.TooShort, {rules.MinLength}));
  }

  if (rules.MeetCompexity) {
    // Bits above the four groups are dropped so that they cannot raise the number of selected
    // groups.
    const std::uint32_t selected_groups = rules.SelectedGroups & 0xF;
    const int selected = std::popcount(selected_groups);
    const int present = std::popcount(GroupsPresent(password) & selected_groups);
    // Only selected groups count, so no more of them can be required than are selected.
    const int required = rules.IncludeAtLeast ? std::clamp(rules.MinGroups, 0, selected) : selected;
    // With all four groups selected and MinGroups 3, "abc1" has two groups and fails while "Abc1"
    // has three and passes. With IncludeAtLeast off, all four are required. With no group
    // selected, required is 0 and the rule cannot fail.
    if (present < required) {
      // The wording depends on the clamped number, so a MinGroups at or above the selected count
      // also reads as "all groups". The lines after it name every selected group, not just the
      // ones the password lacks.
      add(selected == required ? texts.AllGroups : FormatCounts(texts.AtLeastGroups, {required, selected}));
      if (selected_groups & kGroupUpperCase) add(texts.UpperCase);
      if (selected_groups & kGroupLowerCase) add(texts.LowerCase);
      if (selected_groups & kGroupDigits) add(texts.Digits);
      if (selected_groups & kGroupSpecial) add(texts.Special);
    }
  }

  // A null history or a History of 0 or less skips this rule. Passwords are compared by hash, and
  // an empty hash is not looked up.
  if (history != nullptr && rules.History > 0) {
    const std::string hash = TMPHistoryItems::GetHash(password);
    if (!hash.empty() && history->FindByHash(hash) != nullptr) add(FormatCounts(texts.InHistory, {rules.History}));
  }

  // An empty text means that no rule was broken, and the method returns normally.
  if (!collected.empty()) throw EPolicyViolation(texts.Heading + "\r\n" + TrimBlanks(collected));
}

}  // namespace kx
