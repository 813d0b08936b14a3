/*
 * Keeps the console's display texts as English sources in constant tables and turns them into the
 * current language through one Qt translation context. LoadTranslatedStrings copies the
 * translations of the first table into the global strings, so these stay empty until it has run
 * and keep the old language until it runs again; TranslatedString only reads them back. The
 * functions for roles, seal states, severities and events bypass the globals and translate at each
 * call, so they need no reload. GroupTypeToStr and event 105 give fixed English texts.
 */
#include "console/session/display_texts.h"

#include <QCoreApplication>
#include <QStringList>

#include "core/model/group.h"
#include "core/model/item.h"
#include "core/model/user.h"

namespace kx {

// Empty until LoadTranslatedStrings assigns them. A new string needs three places kept in step:
// this definition, the extern line in the header and a row in kSharedTexts. Without the row it
// compiles but stays empty.
QString strSBackupCreated;
QString strSFolderModified;
QString strSFolderDeleted;
QString strSFolderAdded;
QString strSServerOptionsModified;
QString strSServerPolicyModified;
QString strSPasswordModified;
QString strSPasswordDeleted;
QString strSPasswordAdded;
QString strSPasswordAccessed;
QString strSFileSent;
QString strSConnectUser;
QString strSConnectAdmin;
QString strSAlertModified;
QString strSAlertDeleted;
QString strSAlertAdded;
QString strSGroupModified;
QString strSGroupDeleted;
QString strSGroupAdded;
QString strSUserModified;
QString strSUserDeleted;
QString strSUserAdded;
QString strSFileModified;
QString strSFileDeleted;
QString strSFileAdded;
QString strSFailedConnectClient;
QString strSFailedConnectAdmin;
QString strSUserDisabled;
QString strSPermissionAdded;
QString strSPermissionModified;
QString strSPermissionDeleted;
QString strSEntriesPrinted;
QString strSEntriesExported;
QString strSDBSizeChanges;
QString strSMultipleDeletion;
QString strSEntryExpires;
QString strSReadOnly;
QString strSUndefinded;
QString strSDisabled;
QString strSEnabled;
QString strSConnected;
QString strSLocked;
QString strSReady;
// The strs prefix differs from strS only in letter case, which TranslatedString ignores, so the
// rest of the name must differ from those above: a strSGroup beside strsGroup would give two rows
// answering to the same key.
QString strsPassword;
QString strsGroup;
QString strsInformation;
QString strsIdentity;
QString strsLicense;
QString strsCreditCard;
QString strsECCard;
QString strsEncryptedFile;
QString strsRDP;
QString strsDocument;
QString strsCertificate;

namespace {

// Has to equal the context literal in each QT_TRANSLATE_NOOP below. Those macros only mark text
// for Qt's extraction tool, which needs a literal there; if the two drifted apart, the lookup
// would find nothing and return the English source.
constexpr const char* kContext = "DisplayTexts";

struct SharedText {
  // Spelled like the variable in target. Nothing checks this, so renaming a variable means
  // changing its key by hand.
  const char* key;
  // Both the English text and the lookup key of its translation: after a rewording the English
  // shows until the translations are updated.
  const char* source;
  QString* target;
};

// Go by the texts rather than the names: the strSPassword rows speak of entries, the strSFile rows
// of databases and strsGroup of a folder. Two rows carry a %s for a database name, which stays in
// the global; whoever shows the text has to fill it, and a translation has to keep it.
// QString::arg() does not replace %s, as it looks for %1 and the like.
const SharedText kSharedTexts[] = {
    {"strSBackupCreated", QT_TRANSLATE_NOOP("DisplayTexts", "The server data has been backed up."), &strSBackupCreated},
    {"strSFolderModified", QT_TRANSLATE_NOOP("DisplayTexts", "A folder has been modified."), &strSFolderModified},
    {"strSFolderDeleted", QT_TRANSLATE_NOOP("DisplayTexts", "A folder has been deleted from a database."),
     &strSFolderDeleted},
    {"strSFolderAdded", QT_TRANSLATE_NOOP("DisplayTexts", "A new folder has been added to a database."),
     &strSFolderAdded},
    {"strSServerOptionsModified", QT_TRANSLATE_NOOP("DisplayTexts", "The server options have been modified."),
     &strSServerOptionsModified},
    {"strSServerPolicyModified",
     QT_TRANSLATE_NOOP("DisplayTexts", "The server's default security policies have been modified."),
     &strSServerPolicyModified},
    {"strSPasswordModified", QT_TRANSLATE_NOOP("DisplayTexts", "An entry in a database has been modified."),
     &strSPasswordModified},
    {"strSPasswordDeleted", QT_TRANSLATE_NOOP("DisplayTexts", "An entry has been deleted from a database."),
     &strSPasswordDeleted},
    {"strSPasswordAdded", QT_TRANSLATE_NOOP("DisplayTexts", "A new entry has been added to a database."),
     &strSPasswordAdded},
    {"strSPasswordAccessed", QT_TRANSLATE_NOOP("DisplayTexts", "A database entry has been accessed."),
     &strSPasswordAccessed},
    {"strSFileSent", QT_TRANSLATE_NOOP("DisplayTexts", "A database has been sent to a user."), &strSFileSent},
    {"strSConnectUser", QT_TRANSLATE_NOOP("DisplayTexts", "A user has logged in."), &strSConnectUser},
    {"strSConnectAdmin", QT_TRANSLATE_NOOP("DisplayTexts", "A server administrator has logged in."), &strSConnectAdmin},
    {"strSAlertModified", QT_TRANSLATE_NOOP("DisplayTexts", "The properties of a notification have been changed."),
     &strSAlertModified},
    {"strSAlertDeleted", QT_TRANSLATE_NOOP("DisplayTexts", "A notification has been deleted."), &strSAlertDeleted},
    {"strSAlertAdded", QT_TRANSLATE_NOOP("DisplayTexts", "A new notification has been added."), &strSAlertAdded},
    {"strSGroupModified", QT_TRANSLATE_NOOP("DisplayTexts", "The group properties have been modified."),
     &strSGroupModified},
    {"strSGroupDeleted", QT_TRANSLATE_NOOP("DisplayTexts", "A group has been deleted."), &strSGroupDeleted},
    {"strSGroupAdded", QT_TRANSLATE_NOOP("DisplayTexts", "A new group has been added."), &strSGroupAdded},
    {"strSUserModified", QT_TRANSLATE_NOOP("DisplayTexts", "The user properties have been modified."),
     &strSUserModified},
    {"strSUserDeleted", QT_TRANSLATE_NOOP("DisplayTexts", "A user has been deleted."), &strSUserDeleted},
    {"strSUserAdded", QT_TRANSLATE_NOOP("DisplayTexts", "A new user has been added."), &strSUserAdded},
    {"strSFileModified", QT_TRANSLATE_NOOP("DisplayTexts", "Access rights of a database have been modified."),
     &strSFileModified},
    {"strSFileDeleted", QT_TRANSLATE_NOOP("DisplayTexts", "An existing database has been deleted."), &strSFileDeleted},
    {"strSFileAdded", QT_TRANSLATE_NOOP("DisplayTexts", "A new database has been installed."), &strSFileAdded},
    {"strSFailedConnectClient", QT_TRANSLATE_NOOP("DisplayTexts", "A failed login attempt by a user"),
     &strSFailedConnectClient},
    {"strSFailedConnectAdmin", QT_TRANSLATE_NOOP("DisplayTexts", "A failed login attempt by an administrator"),
     &strSFailedConnectAdmin},
    {"strSUserDisabled", QT_TRANSLATE_NOOP("DisplayTexts", "A user has exceeded number of allowed login attempts."),
     &strSUserDisabled},
    {"strSPermissionAdded", QT_TRANSLATE_NOOP("DisplayTexts", "A new permission has been added"), &strSPermissionAdded},
    {"strSPermissionModified", QT_TRANSLATE_NOOP("DisplayTexts", "A permission has been modified"),
     &strSPermissionModified},
    {"strSPermissionDeleted", QT_TRANSLATE_NOOP("DisplayTexts", "A permission has been deleted"),
     &strSPermissionDeleted},
    {"strSEntriesPrinted", QT_TRANSLATE_NOOP("DisplayTexts", "Entries of database %s have been printed"),
     &strSEntriesPrinted},
    {"strSEntriesExported", QT_TRANSLATE_NOOP("DisplayTexts", "Entries of database %s have been exported"),
     &strSEntriesExported},
    {"strSDBSizeChanges", QT_TRANSLATE_NOOP("DisplayTexts", "Critical change of database size"), &strSDBSizeChanges},
    {"strSMultipleDeletion", QT_TRANSLATE_NOOP("DisplayTexts", "Bulk deletion of entries"), &strSMultipleDeletion},
    {"strSEntryExpires", QT_TRANSLATE_NOOP("DisplayTexts", "Expiration of entries"), &strSEntryExpires},
    {"strSReadOnly", QT_TRANSLATE_NOOP("DisplayTexts", " - [Read-Only]"), &strSReadOnly},
    {"strSUndefinded", QT_TRANSLATE_NOOP("DisplayTexts", "Undefined"), &strSUndefinded},
    {"strSDisabled", QT_TRANSLATE_NOOP("DisplayTexts", "Disabled"), &strSDisabled},
    {"strSEnabled", QT_TRANSLATE_NOOP("DisplayTexts", "Enabled"), &strSEnabled},
    {"strSConnected", QT_TRANSLATE_NOOP("DisplayTexts", "Connected"), &strSConnected},
    {"strSLocked", QT_TRANSLATE_NOOP("DisplayTexts", "Locked"), &strSLocked},
    {"strSReady", QT_TRANSLATE_NOOP("DisplayTexts", "Ready"), &strSReady},
    {"strsPassword", QT_TRANSLATE_NOOP("DisplayTexts", "Password"), &strsPassword},
    {"strsGroup", QT_TRANSLATE_NOOP("DisplayTexts", "Folder"), &strsGroup},
    {"strsInformation", QT_TRANSLATE_NOOP("DisplayTexts", "Information"), &strsInformation},
    {"strsIdentity", QT_TRANSLATE_NOOP("DisplayTexts", "Identity"), &strsIdentity},
    {"strsLicense", QT_TRANSLATE_NOOP("DisplayTexts", "Software License"), &strsLicense},
    {"strsCreditCard", QT_TRANSLATE_NOOP("DisplayTexts", "Credit Card"), &strsCreditCard},
    {"strsECCard", QT_TRANSLATE_NOOP("DisplayTexts", "Banking"), &strsECCard},
    {"strsEncryptedFile", QT_TRANSLATE_NOOP("DisplayTexts", "Encrypted File"), &strsEncryptedFile},
    {"strsRDP", QT_TRANSLATE_NOOP("DisplayTexts", "Remote Desktop Connection"), &strsRDP},
    {"strsDocument", QT_TRANSLATE_NOOP("DisplayTexts", "Document"), &strsDocument},
    {"strsCertificate", QT_TRANSLATE_NOOP("DisplayTexts", "Certificate"), &strsCertificate},
};

// Looks the text up anew at each call. If no installed translator knows it, Qt returns the source
// itself, so a missing translation shows in English rather than as a blank. The argument should be
// one of the marked literals, since text put together at run time is not extracted for
// translation.
QString Translate(const char* source) { return QCoreApplication::translate(kContext, source); }

// Pairs an event id with its text. EventIdToStr searches by id, so gaps in the numbering need no
// placeholder rows, and the order of the rows does not matter as long as no id appears twice.
struct EventText {
  std::uint16_t id;
  // Null marks an event that is listed but has a fixed English text.
  const char* source;
};

// The server's log events as the console describes them (its own texts, not the server's).
const EventText kEventTexts[] = {
    {101, QT_TRANSLATE_NOOP("DisplayTexts", "Log on with a client application.")},
    {102, QT_TRANSLATE_NOOP("DisplayTexts", "Log out of a client application.")},
    {103, QT_TRANSLATE_NOOP("DisplayTexts", "List of available databases sent.")},
    {104, QT_TRANSLATE_NOOP("DisplayTexts", "User changed master password.")},
    {105, nullptr},  // not translated, see EventIdToStr
    {201, QT_TRANSLATE_NOOP("DisplayTexts", "Database sent to the user")},
    {202, QT_TRANSLATE_NOOP("DisplayTexts", "Database closed by user.")},
    {203, QT_TRANSLATE_NOOP("DisplayTexts", "Database opened by user.")},
    {204, QT_TRANSLATE_NOOP("DisplayTexts", "Exporting entries.")},
    {205, QT_TRANSLATE_NOOP("DisplayTexts", "Printing entries.")},
    {301, QT_TRANSLATE_NOOP("DisplayTexts", "Entry locked.")},
    {302, QT_TRANSLATE_NOOP("DisplayTexts", "Entry unlocked.")},
    {303, QT_TRANSLATE_NOOP("DisplayTexts", "Entry updated.")},
    {304, QT_TRANSLATE_NOOP("DisplayTexts", "New entry created.")},
    {305, QT_TRANSLATE_NOOP("DisplayTexts", "Entry accessed.")},
    {306, QT_TRANSLATE_NOOP("DisplayTexts", "Entry deleted.")},
    {307, QT_TRANSLATE_NOOP("DisplayTexts", "Entry moved.")},
    {403, QT_TRANSLATE_NOOP("DisplayTexts", "Folder updated.")},
    {404, QT_TRANSLATE_NOOP("DisplayTexts", "New folder created.")},
    {406, QT_TRANSLATE_NOOP("DisplayTexts", "Folder deleted.")},
    {501, QT_TRANSLATE_NOOP("DisplayTexts", "Document content received from the user")},
    {502, QT_TRANSLATE_NOOP("DisplayTexts", "Document content sent to the user.")},
    {503, QT_TRANSLATE_NOOP("DisplayTexts", "Document content deleted from the database.")},
    {601, QT_TRANSLATE_NOOP("DisplayTexts", "Log on from the Server Manager.")},
    {602, QT_TRANSLATE_NOOP("DisplayTexts", "Log out from the Server Manager.")},
    {603, QT_TRANSLATE_NOOP("DisplayTexts", "New database installed on the server.")},
    {604, QT_TRANSLATE_NOOP("DisplayTexts", "Default Server Policies modified.")},
    {605, QT_TRANSLATE_NOOP("DisplayTexts", "Database properties modified.")},
    {606, QT_TRANSLATE_NOOP("DisplayTexts", "Group created or modified.")},
    {607, QT_TRANSLATE_NOOP("DisplayTexts", "Notification created or modified.")},
    {608, QT_TRANSLATE_NOOP("DisplayTexts", "User created or modified.")},
    {609, QT_TRANSLATE_NOOP("DisplayTexts", "Database deleted from the server.")},
    {610, QT_TRANSLATE_NOOP("DisplayTexts", "User deleted from the server.")},
    {611, QT_TRANSLATE_NOOP("DisplayTexts", "Group deleted from the server.")},
    {612, QT_TRANSLATE_NOOP("DisplayTexts", "Notification deleted from the server.")},
    {613, QT_TRANSLATE_NOOP("DisplayTexts", "User disconnected from the server.")},
    {614, QT_TRANSLATE_NOOP("DisplayTexts", "Server stopped.")},
    {615, QT_TRANSLATE_NOOP("DisplayTexts", "Server started.")},
    {617, QT_TRANSLATE_NOOP("DisplayTexts", "Server options modified.")},
    {618, QT_TRANSLATE_NOOP("DisplayTexts", "Database received from the server.")},
    {622, QT_TRANSLATE_NOOP("DisplayTexts", "Deleting a permission.")},
    {625, QT_TRANSLATE_NOOP("DisplayTexts", "Sending users list.")},
    {626, QT_TRANSLATE_NOOP("DisplayTexts", "Sending groups list.")},
    {627, QT_TRANSLATE_NOOP("DisplayTexts", "Sending server information.")},
    {628, QT_TRANSLATE_NOOP("DisplayTexts", "Sending server log.")},
    {629, QT_TRANSLATE_NOOP("DisplayTexts", "Sending list of databases.")},
    {630, QT_TRANSLATE_NOOP("DisplayTexts", "Sending list of notifications.")},
    {631, QT_TRANSLATE_NOOP("DisplayTexts", "Sending client policies.")},
    {640, QT_TRANSLATE_NOOP("DisplayTexts", "Updating a tenant object.")},
    {641, QT_TRANSLATE_NOOP("DisplayTexts", "Creating a new tenant object.")},
    {642, QT_TRANSLATE_NOOP("DisplayTexts", "Deleting a tenant object.")},
    {701, QT_TRANSLATE_NOOP("DisplayTexts", "Starting synchronization with Active Directory...")},
    {702, QT_TRANSLATE_NOOP("DisplayTexts", "Synchronizing with Active Directory completed.")},
    {703, QT_TRANSLATE_NOOP("DisplayTexts", "Error synchronizing with Active Directory.")},
    {704, QT_TRANSLATE_NOOP("DisplayTexts", "Object has been disabled by synchronizing with Active Directory.")},
    {705, QT_TRANSLATE_NOOP("DisplayTexts", "Object has been deleted by synchronizing with Active Directory.")},
    {706, QT_TRANSLATE_NOOP("DisplayTexts", "New object has been added by synchronizing with Active Directory.")},
    {707, QT_TRANSLATE_NOOP("DisplayTexts", "Error by adding a new object by synchronizing with Active Directory.")},
    {708, QT_TRANSLATE_NOOP("DisplayTexts", "Object has been updated by synchronizing with Active Directory.")},
    {801, QT_TRANSLATE_NOOP("DisplayTexts", "Retrieving the mirror server status.")},
    {802, QT_TRANSLATE_NOOP("DisplayTexts", "Updating a file on the mirror server.")},
    {803, QT_TRANSLATE_NOOP("DisplayTexts", "Receiving a file from the mirror server.")},
};

}  // namespace

// Has to run after the translators of the new language are installed, since it stores what they
// return at that moment. It can be repeated, as each pass overwrites every global that has a row.
void LoadTranslatedStrings() {
  // Changes the global in place. A QString copied from it earlier keeps the former language and
  // must be set again.
  for (const SharedText& text : kSharedTexts) *text.target = Translate(text.source);
}

// Searches row by row and returns a copy of the global's present value, not a fresh translation.
// Before the first LoadTranslatedStrings a known key therefore gives an empty string, just like an
// unknown one.
QString TranslatedString(const QString& key) {
  for (const SharedText& text : kSharedTexts) {
    if (key.compare(QLatin1String(text.key), Qt::CaseInsensitive) == 0) return *text.target;
  }
  return {};
}

// Chooses the wording by the object's run-time type. dynamic_cast on a null pointer gives null, so
// a null AObject passes both branches and ends at the empty result, as does an item that is
// neither user nor group.
QString GetRolesString(const TKVLItem* AObject) {
  if (const auto* user = dynamic_cast<const TKVLUserObject*>(AObject)) {
    // Comes before the role bits, so that a super administrator who also holds the DB role reads
    // just "Super Administrator".
    if (user->IsSuperAdmin()) return Translate(QT_TRANSLATE_NOOP("DisplayTexts", "Super Administrator"));
    // The row order is the order of the output, whatever the bit values are. The table is static
    // but keeps only source texts; storing translated strings here would freeze the language of
    // the first call.
    static const std::pair<std::uint32_t, const char*> kRoles[] = {
        {kRoleServerAdmin, QT_TRANSLATE_NOOP("DisplayTexts", "Server Administrator")},
        {kRoleDBAdmin, QT_TRANSLATE_NOOP("DisplayTexts", "DB Administrator")},
        {kRoleUserAdmin, QT_TRANSLATE_NOOP("DisplayTexts", "Account Administrator")},
        {kRoleADOperator, QT_TRANSLATE_NOOP("DisplayTexts", "AD Operator")},
        {kRoleLogReader, QT_TRANSLATE_NOOP("DisplayTexts", "Log Reader")},
    };
    QStringList held;
    // Bits without a row add nothing to the text. With kRoleDBAdmin | kRoleLogReader the second
    // and fifth rows match, which gives "DB Administrator, Log Reader".
    for (const auto& [bit, source] : kRoles) {
      if ((user->ServerRoles & bit) != 0) held << Translate(source);
    }
    return held.join(", ");
  }
  if (const auto* group = dynamic_cast<const TKVLGroupObject*>(AObject)) {
    // Only the synchronisation flag counts here; GroupTypeToStr makes the finer split by AuthMode
    // bits.
    return group->AdsSync ? Translate(QT_TRANSLATE_NOOP("DisplayTexts", "AD Group"))
                          : Translate(QT_TRANSLATE_NOOP("DisplayTexts", "Standard Group"));
  }
  return {};
}

// The order of the tests is the precedence: a group with both the Windows and the Azure bit reads
// "AD Security Group". Any other bits, or 0, end at "Standard Group".
QString GroupTypeToStr(std::uint32_t AAuthMode) {
  if ((AAuthMode & kAuthModeWindowsAccount) != 0) return QStringLiteral("AD Security Group");
  if ((AAuthMode & kAuthModeAzure) != 0) return QStringLiteral("Azure AD Group");
  return QStringLiteral("Standard Group");
}

// 0, negative numbers and anything from 5 up share the default, so a new state would read
// "Unsealed" until it gets a case of its own.
QString SealStatusToStr(int AStatus) {
  switch (AStatus) {
    case 1: return Translate(QT_TRANSLATE_NOOP("DisplayTexts", "Sealed"));
    case 2: return Translate(QT_TRANSLATE_NOOP("DisplayTexts", "Waiting for Approval"));
    case 3: return Translate(QT_TRANSLATE_NOOP("DisplayTexts", "Approval granted"));
    case 4: return Translate(QT_TRANSLATE_NOOP("DisplayTexts", "Broken"));
    default: return Translate(QT_TRANSLATE_NOOP("DisplayTexts", "Unsealed"));
  }
}

// Uses the value as an index, which ties the order of the array to the syslog numbering: 0 is
// Emergency, 4 is Warning, 7 is Debug. Inserting or moving an element would shift the meaning of
// the numbers after it.
QString SeveretyToStr(std::uint16_t AValue) {
  static const char* const kSeverities[] = {
      QT_TRANSLATE_NOOP("DisplayTexts", "Emergency"),     QT_TRANSLATE_NOOP("DisplayTexts", "Alert"),
      QT_TRANSLATE_NOOP("DisplayTexts", "Critical"),      QT_TRANSLATE_NOOP("DisplayTexts", "Error"),
      QT_TRANSLATE_NOOP("DisplayTexts", "Warning"),       QT_TRANSLATE_NOOP("DisplayTexts", "Notice"),
      QT_TRANSLATE_NOOP("DisplayTexts", "Informational"), QT_TRANSLATE_NOOP("DisplayTexts", "Debug"),
  };
  // AValue is unsigned, so only the upper limit needs a check: with eight texts, 8 is the first
  // value refused. Without this the next line would read past the array.
  if (AValue >= std::size(kSeverities)) return {};
  return Translate(kSeverities[AValue]);
}

// Returns at the first row with the id. A row with a null source (105) gives the fixed English
// text, while an id without a row, such as 405, runs through the loop to the empty string.
QString EventIdToStr(std::uint16_t AValue) {
  for (const EventText& event : kEventTexts) {
    if (event.id != AValue) continue;
    // The connection event has no translation of its own.
    return event.source ? Translate(event.source) : QStringLiteral("Connecting to the server.");
  }
  return {};
}

}  // namespace kx
