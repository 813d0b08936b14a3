#pragma once
// The console's shared display texts. The pages take the words of notification kinds, object
// states and entry kinds from the globals below, which LoadTranslatedStrings fills in the
// current language (the main window calls it at start and on every language change). The
// functions give the texts of roles, group kinds, seal states, syslog severities and server log
// events in the current language.

#include <QString>
#include <cstdint>

namespace kx {

class TKVLItem;

// Event and notification texts.
extern QString strSBackupCreated;
extern QString strSFolderModified;
extern QString strSFolderDeleted;
extern QString strSFolderAdded;
extern QString strSServerOptionsModified;
extern QString strSServerPolicyModified;
extern QString strSPasswordModified;
extern QString strSPasswordDeleted;
extern QString strSPasswordAdded;
extern QString strSPasswordAccessed;
extern QString strSFileSent;
extern QString strSConnectUser;
extern QString strSConnectAdmin;
extern QString strSAlertModified;
extern QString strSAlertDeleted;
extern QString strSAlertAdded;
extern QString strSGroupModified;
extern QString strSGroupDeleted;
extern QString strSGroupAdded;
extern QString strSUserModified;
extern QString strSUserDeleted;
extern QString strSUserAdded;
extern QString strSFileModified;
extern QString strSFileDeleted;
extern QString strSFileAdded;
extern QString strSFailedConnectClient;
extern QString strSFailedConnectAdmin;
extern QString strSUserDisabled;
extern QString strSPermissionAdded;
extern QString strSPermissionModified;
extern QString strSPermissionDeleted;
extern QString strSEntriesPrinted;
extern QString strSEntriesExported;
extern QString strSDBSizeChanges;
extern QString strSMultipleDeletion;
extern QString strSEntryExpires;
// State words.
extern QString strSReadOnly;
extern QString strSUndefinded;
extern QString strSDisabled;
extern QString strSEnabled;
extern QString strSConnected;
extern QString strSLocked;
extern QString strSReady;
// Entry kinds.
extern QString strsPassword;
extern QString strsGroup;
extern QString strsInformation;
extern QString strsIdentity;
extern QString strsLicense;
extern QString strsCreditCard;
extern QString strsECCard;
extern QString strsEncryptedFile;
extern QString strsRDP;
extern QString strsDocument;
extern QString strsCertificate;

// Fills the globals above in the current language.
void LoadTranslatedStrings();
// The shared text of a key such as "strSReady", letter case ignored; empty for an unknown key.
QString TranslatedString(const QString& key);

// A user's roles: "Super Administrator" alone for a super administrator, else the roles held
// joined by ", " (empty for none); a group's kind (directory-synchronised or standard); empty
// for anything else.
QString GetRolesString(const TKVLItem* AObject);
// A group's kind by its AuthMode bits (not translated).
QString GroupTypeToStr(std::uint32_t AAuthMode);
// A seal state; any value not listed reads "Unsealed".
QString SealStatusToStr(int AStatus);
// A syslog severity 0-7; empty for any other value.
QString SeveretyToStr(std::uint16_t AValue);
// A server log event id; empty for one not listed.
QString EventIdToStr(std::uint16_t AValue);

}  // namespace kx
