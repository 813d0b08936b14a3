/*
 * Holds the program options as globals and moves them between memory and the settings files.
 * Loading lets the user's file override the machine's language; saving writes to the user's file
 * alone. The current value of a global serves as the default when its entry is missing, so the
 * initial values below are the program's defaults.
 */
#include "console/base/program_options.h"

#include "console/base/console_utilities.h"
#include "console/base/registry_ini.h"

namespace kx {

int g_ActiveLanguage = 1;
bool g_UseSSL = false;
bool g_SSLVerifyPeer = true;
int g_LastCheck = 0;
QString g_EmailTestRecipient;
QStringList g_RecentEMails;
bool g_FirstRun = true;

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kEMails = QStringLiteral("EMails");

QString EMailName(int index) { return QStringLiteral("EMail_%1").arg(index); }

}  // namespace

void LoadProgramOptions() {
  const RegistryIni user;
  const RegistryIni machine(RegistryIni::MachineFile());
  LoadProgramOptions(user, machine);
}

void LoadProgramOptions(const RegistryIni& user, const RegistryIni& machine) {
  // The language chosen at installation; unreadable or not a number: English.
  try {
    // The machine's value is read first because it becomes the default for the user's entry.
    if (machine.valueExists(QString(), "ActiveLanguage")) {
      g_ActiveLanguage = machine.readInt(QString(), "ActiveLanguage", 1);
    }
  } catch (const std::exception&) {
    g_ActiveLanguage = 1;
  }
  g_FirstRun = !user.hasSection("Login");
  g_ActiveLanguage = user.readInt(kSettings, "g_ActiveLanguage", g_ActiveLanguage);
  // A user value of 3 ends as 1, even if the machine's file says 2.
  if (g_ActiveLanguage != 1 && g_ActiveLanguage != 2) g_ActiveLanguage = 1;
  g_UseSSL = user.readBool(kSettings, "UseSSL", g_UseSSL);
  g_SSLVerifyPeer = user.readBool(kSettings, "SSLVerifyPeer", g_SSLVerifyPeer);
  g_LastCheck = user.readInt(kSettings, "g_LastCheck", g_LastCheck);
  g_EmailTestRecipient = user.readString(kSettings, "g_EmailTestRecipient", g_EmailTestRecipient);
  g_RecentEMails.clear();
  // The list ends at the first entry that is missing or not an address.
  for (int n = 0;; ++n) {
    const QString address = user.readString(kEMails, EMailName(n), QString()).trimmed();
    // With entries 0, 1 and 3 stored, the list ends after two addresses.
    if (address.isEmpty() || !IsValidEMail(address)) break;
    g_RecentEMails.append(address);
  }
}

void SaveProgramOptions() {
  const RegistryIni user;
  SaveProgramOptions(user);
}

void SaveProgramOptions(const RegistryIni& user) {
  user.write(kSettings, "g_ActiveLanguage", g_ActiveLanguage);
  user.write(kSettings, "UseSSL", g_UseSSL);
  user.write(kSettings, "SSLVerifyPeer", g_SSLVerifyPeer);
  user.write(kSettings, "g_LastCheck", g_LastCheck);
  while (g_RecentEMails.size() > kMaxRecentEMails) g_RecentEMails.removeLast();
  // With 18 addresses, 0 to 14 are written here and the loop below deletes from 15 up to the first
  // gap.
  for (int n = 0; n < g_RecentEMails.size(); ++n) user.write(kEMails, EMailName(n), g_RecentEMails[n]);
  // Entries beyond the list would come back at the next start, or end the list early there.
  for (int n = static_cast<int>(g_RecentEMails.size()); user.valueExists(kEMails, EMailName(n)); ++n) {
    user.deleteValue(kEMails, EMailName(n));
  }
  user.write(kSettings, "g_EmailTestRecipient", g_EmailTestRecipient);
  user.UpdateFile();
}

}  // namespace kx
