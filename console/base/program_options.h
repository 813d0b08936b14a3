#pragma once
// The console's own options: read once at start-up before any window exists, written whenever
// one of them changes and when the main window goes.

#include <QString>
#include <QStringList>

namespace kx {

class RegistryIni;

// 1 English, 2 German.
extern int g_ActiveLanguage;
// Connect with TLS; verify the server's certificate.
extern bool g_UseSSL;
extern bool g_SSLVerifyPeer;
// Day number of the last update check.
extern int g_LastCheck;
// The last recipient of an SMTP test mail.
extern QString g_EmailTestRecipient;
// Recently used e-mail addresses, at most kMaxRecentEMails are saved.
extern QStringList g_RecentEMails;
// No log-in card was ever left on this profile (its "Login" section does not exist yet).
extern bool g_FirstRun;

inline constexpr int kMaxRecentEMails = 15;

// From the user's and the machine's files.
void LoadProgramOptions();
void LoadProgramOptions(const RegistryIni& user, const RegistryIni& machine);
// Into the user's file. Entries beyond the saved list are deleted, so dropped addresses do not
// come back at the next start.
void SaveProgramOptions();
void SaveProgramOptions(const RegistryIni& user);

}  // namespace kx
