// Scenes of the server options dialog: each of its pages, the Azure AD page with two
// tenants, the view-only dialog of a mirror, and the certificate installation dialog.

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "console/base/program_options.h"
#include "console/server/install_certificate_dialog.h"
#include "console/server/server_options_dialog.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/date_time.h"
#include "tests/shots/scene.h"
#include "tests/support/console/recording_session_host.h"

namespace {

struct OptionsState {
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  // Refers to state and host, so it has to be declared after both.
  kx::SessionClient client{state, host};

  // Only the role varies between instances: 0 for the server whose pages are shown, 2 for the
  // mirror. Any difference between their dialogs therefore comes from the role and not from the
  // options.
  explicit OptionsState(int mirror_role) {
    state.LoggedIn = true;
    state.MirrorRole = mirror_role;
    state.FServerAddress = "kx1.corp.example.org";
    kx::ServerOptionsCopy& o = state.Options;
    o.Valid = true;
    o.Language = 1;
    o.PortNumber = 25016;
    o.IPv = 0;
    o.UseServerSSL = true;
    o.SSLCertFile = "/var/lib/kx-server/Cert/20261217_SERVER.crt";
    o.SSLKeyFile = "/var/lib/kx-server/Cert/20261217_SERVER.key";
    // A row of asterisks stands in the password fields, so no real password is needed for the
    // pictures.
    o.SSLKeyFilePassword = "********";
    o.KeepAlive = true;
    o.KeepAliveTime = 3600000;
    o.KeepAliveInterval = 1000;
    o.StorageDir = "/var/lib/kx-server/Data";
    o.AccessOrigin = "https://vault.corp.example.org";
    o.SMTPServer = "mail.corp.example.org";
    o.SMTPPort = 587;
    o.SMTPAccount = "kx-mailer";
    o.SMTPPassword = "********";
    o.SenderEMail = "kx@corp.example.org";
    o.SenderName = "Password Server";
    o.AuthenticationType = 1;
    o.UseSSL = true;
    o.UseTLS = 2;
    o.SSLVersion = 4;
    o.AutoSyncAzure = true;
    o.AutoSyncIntervalAzure = 240;
    o.AutoSyncIntervalAD = 240;
    o.AzureSyncAction = 1;
    o.LockEntryTimeout = 5;
    o.MaxLogSize = 2048;
    o.BackupHours = 24;
    o.WebSocketDefPort = 25100;
    o.TwoFactorCodeExpiry = 10;
    o.AutoDisconnectClientsInterval = 30;
    o.UseCredentials = true;
    o.SupportWindows = true;
    o.SupportWebClient = true;
    o.DisconnectMode = 1;
    o.LogFileFolder = "/var/log/kx-server";
    o.LogKeepLast = 30;
    o.UseNewLogFile = 2;
    o.BackupsFolder = "/var/backups/kx-server";
    o.BackupRegular = true;
    o.DeleteOldBackups = 12;
    o.FailedLogins = 5;
    o.TwoFactorEnabled = true;
    o.TwoFactorMode = 1;
    o.TwoFactorTokenExpiry = 30;
    // The tenants are kept in the state beside the options copy, not inside it.
    kx::TAzureTenant& contoso = state.AzureTenants.Add();
    contoso.TenantId = "5f2c8a4e-1b7d-4c39-9e0a-6d3b2f1a8c47";
    contoso.DisplayName = "Contoso Ltd.";
    contoso.LastAccessed = kx::EncodeDateTime({2026, 12, 15, 9, 42, 0, 0});
    // The second tenant gets no last access time, so the Azure page shows a row with that date and
    // one without.
    kx::TAzureTenant& fabrikam = state.AzureTenants.Add();
    fabrikam.TenantId = "a83d61f0-27c4-4e8b-b512-0c9e7f4d3a26";
    fabrikam.DisplayName = "Fabrikam GmbH";
  }
};

// All the principal's scenes share this state, which is built when the first of them runs. Edits
// made to it by one dialog would show up in the next.
OptionsState& Principal() {
  static OptionsState state(0);
  return state;
}

// The page is a tab position counted from 0. The state is taken by reference and must outlive the
// dialog, which is why both callers' states are static.
std::unique_ptr<QWidget> Options(OptionsState& state, int page) {
  // These are program-wide variables, so they are set on every call and before the dialog is
  // built; no scene then depends on what an earlier one left in them.
  kx::g_RecentEMails = {"it-support@corp.example.org", "admin@corp.example.org"};
  kx::g_EmailTestRecipient = "it-support@corp.example.org";
  auto dialog = std::make_unique<kx::TfrmServerOptions>(state.client);
  dialog->Pages()->setCurrentIndex(page);
  return dialog;
}

std::unique_ptr<QWidget> OptionsGeneral() { return Options(Principal(), 0); }
std::unique_ptr<QWidget> OptionsConnections() { return Options(Principal(), 1); }
std::unique_ptr<QWidget> OptionsLogging() { return Options(Principal(), 2); }
std::unique_ptr<QWidget> OptionsBackups() { return Options(Principal(), 3); }
std::unique_ptr<QWidget> OptionsAdditional() { return Options(Principal(), 4); }
// Tab positions follow the dialog, not the order of these functions: two-factor is 6, e-mail 5 and
// Azure AD 8. A tab inserted in the dialog shifts every number after it.
std::unique_ptr<QWidget> OptionsTwoFactor() { return Options(Principal(), 6); }
std::unique_ptr<QWidget> OptionsEmail() { return Options(Principal(), 5); }
std::unique_ptr<QWidget> OptionsAzure() { return Options(Principal(), 8); }
std::unique_ptr<QWidget> OptionsReadOnly() {
  // The mirror has a state of its own, because changing the role in the shared Principal() would
  // turn the other scenes view-only as well.
  static OptionsState mirror(2);
  return Options(mirror, 0);
}
// This dialog takes the options copy itself and no client, so it shows the same settings as the
// option pages.
std::unique_ptr<QWidget> InstallCertificate() {
  return std::make_unique<kx::TfrmInstallCertificate>(Principal().state.Options, true, true);
}

}  // namespace

// The scene name also becomes part of a variable's name, so it must be a plain identifier and
// unique within the file.
KX_SCENE(options_general, 1, OptionsGeneral);
KX_SCENE(options_connections, 1, OptionsConnections);
KX_SCENE(options_logging, 1, OptionsLogging);
KX_SCENE(options_backups, 1, OptionsBackups);
KX_SCENE(options_additional, 1, OptionsAdditional);
KX_SCENE(options_twofactor, 1, OptionsTwoFactor);
KX_SCENE(options_email, 1, OptionsEmail);
KX_SCENE(options_azure, 1, OptionsAzure);
KX_SCENE(options_readonly, 1, OptionsReadOnly);
KX_SCENE(install_certificate, 1, InstallCertificate);
// The same factory as options_general under language 2, so the two pictures differ in language and
// not in data.
KX_SCENE(options_general_de, 2, OptionsGeneral);
