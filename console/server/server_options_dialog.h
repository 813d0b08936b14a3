#pragma once
// The "Server options" dialog: the server's options on nine pages, edited on a working copy of the
// console's options copy and written back on OK. It sends no options itself (the main window's
// command sends the whole document and asks for the restart it reports), but three things happen
// from it at once: a test e-mail sent by the console with the values on the Email page, the
// certificate paths of the two listeners (the "Install Certificate" dialog), and the deletion of
// Azure AD tenants on the server.
//
// Every option is loaded and stored through one binding table, so that the rules of a field
// (ranges, units, "written only while ticked") sit in one place for both directions.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "console/server/tenant_sign_in.h"
#include "console/session/server_options.h"
#include "console/widgets/property_dialog.h"
#include "platform/mail/smtp_transfer.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace kx {

struct ConsoleDialogs;
class GraphHttpConnector;
class NumberBox;
class PasswordEditXP;
class SessionClient;
class TAzureTenant;

// A port typed as text: the number when it is one within 1..65535, else fallback.
int PortFromText(const QString& text, int fallback);

class TfrmServerOptions : public PropertyDialog {
  Q_OBJECT

public:
  TfrmServerOptions(SessionClient& session, QWidget* parent = nullptr);
  ~TfrmServerOptions() override;

  // Set by OK when an option the server takes only at its start changed (port, IP version,
  // either TLS switch, a certificate).
  bool FRestartRequired = false;

  // The certificate dialog of one listener; replaced by tests. Edits the working copy; true when
  // it changed a value.
  std::function<bool(QWidget*, ServerOptionsCopy&, bool server, bool local_files)> InstallCertificate;
  // Picks a folder on this machine (caption, folder proposed); empty when cancelled.
  std::function<QString(QWidget*, const QString&, const QString&)> PickFolder;
  // How the test e-mail reaches the mail server (the certificates that verify it, time-outs).
  SmtpTransferOptions MailOptions;
  // The console's Azure AD settings (the sign-in application id of new tenants, the identity
  // platform) and the sign-in form (the sign-in window); read when the first sign-in begins.
  AzureSignInSettings SignInSettings;
  SignInFormFactory SignInForms;

  // The working copy the pages load from and store into.
  const ServerOptionsCopy& Working() const { return work_; }

  // The enabling rules, applied on load and on every click of the controls they follow.
  void refreshEnabled();
  // Sends the test e-mail with the Email page's values; the outcome is shown.
  void SendTestMail();
  // Fills the tenant list from the console's tenants.
  void FillTenants();
  // Deletes the selected tenant on the server after the question.
  void DeleteSelectedTenant();
  // "New...": signs in to an organization and adds its tenant on the server (or updates the
  // tenant already listed for it).
  void NewTenant();
  // "Update...": signs in again as the selected tenant and stores the new tokens.
  void UpdateSelectedTenant();

  // General.
  QComboBox* siLangCombo1;
  NumberBox* sePort;
  QCheckBox* chkUseServerSSL;
  QPushButton* btnInstallCertificate;
  QComboBox* cbServerIPV;
  QCheckBox* chkKeepAlive;
  NumberBox* seKeepAliveTime;
  NumberBox* seKeepAliveInterval;
  QLabel* lblKeepAliveTime;
  QLabel* lblKeepAliveInterval;
  QLineEdit* edtStorageFolder;
  QCheckBox* chkUseSSLforREST;
  QPushButton* btnInstallCertificateREST;
  QLineEdit* edtAccessOrigin;
  // Connections.
  QRadioButton* rbDisconnectDeny;
  QRadioButton* rbDisconnectClose;
  QRadioButton* rbDisconnectAllow;
  QButtonGroup* rgDisconnectMode;
  QCheckBox* chkAutoDisconnectClients;
  NumberBox* seAutoDisconnectClientsInterval;
  QCheckBox* chkCloseDBbyDisconnect;
  QCheckBox* chkUseCredentials;
  QCheckBox* chkUseSingleSignOn;
  QCheckBox* chkUseAzureAD;
  QCheckBox* chkSupportWindows;
  QCheckBox* chkSupportWindowsQE;
  QCheckBox* chkSupportAndroid;
  QCheckBox* chkSupportMacOS;
  QCheckBox* chkSupportWebClient;
  QCheckBox* chkSupportIOS;
  // Logging.
  QLineEdit* edtLogsFolder;
  NumberBox* seMaxLogSize;
  QComboBox* cbNewLogFile;
  QRadioButton* rbLogNeverDelete;
  QRadioButton* rbLogKeepLast;
  NumberBox* seLogKeepLast;
  QCheckBox* chkSysLog;
  QLabel* lblSysLogAddress;
  QLineEdit* edtSysLogAddress;
  QLabel* lblSysLogPort;
  QLineEdit* edtSysLogPort;
  QLabel* lblSysLogProtocol;
  QComboBox* cbSysLogProtocol;
  QLabel* lblSysLogFormat;
  QComboBox* cbSysLogFormat;
  // Backups.
  QLineEdit* edtBackupFolder;
  QCheckBox* ckbAutoBackup;
  QLineEdit* edtBackupLog;
  QCheckBox* chkBackupRegular;
  NumberBox* seBackupHours;
  QLabel* lblBackupHours;
  QCheckBox* chkDeleteOldBackup;
  NumberBox* seDeleteOldBackup;
  QLabel* lblDeleteOldBackup;
  // Additional.
  NumberBox* seLockEntryTimeout;
  QCheckBox* chkAutoCreatePrivateDB;
  QCheckBox* chkAutoDeletePrivateDB;
  QRadioButton* rbWebSocketDefault;
  NumberBox* seWebSocketPort;
  QRadioButton* rbWebSocketAuto;
  QCheckBox* chkFailedLogins;
  NumberBox* seFailedLogins;
  // Email.
  QLineEdit* edtSenderEmail;
  QLineEdit* edtSenderName;
  QLineEdit* edtSMTPServer;
  QLineEdit* edtSMTPPort;
  QCheckBox* chkSMTP;
  QLabel* lblSMTPAccount;
  QLineEdit* edtSMTPAccount;
  QLabel* lblSMTPPassword;
  PasswordEditXP* edtSMTPPassword;
  QCheckBox* chkUseSSL;
  QLabel* lblUseTLS;
  QComboBox* cbUseTLS;
  QLabel* lblUseTLS2;
  QComboBox* cbUseTLS2;
  QComboBox* cbRecipient;
  QPushButton* btnTestSMTP;
  // 2FA Settings.
  QCheckBox* chkTwoFactorEnabled;
  QGroupBox* gbTwoFactorMode;
  QRadioButton* chkTwoFactorTOTPMode;
  QRadioButton* chkTwoFactorEmailMode;
  QCheckBox* chkTwoFactorTokenExpiry;
  NumberBox* seTwoFactorTokenExpiry;
  QLabel* lblTwoFactorCodeExpiry;
  NumberBox* seTwoFactorCodeExpiry;
  // Active Directory.
  QCheckBox* chkAutoSyncAD;
  NumberBox* seAutoSyncIntervalAD;
  QLabel* lblAutoSyncAD;
  QComboBox* cbADSyncAction;
  // Azure AD.
  QCheckBox* chkAutoSyncAzure;
  NumberBox* seAutoSyncIntervalAzure;
  QLabel* lblAutoSyncAzure;
  QComboBox* cbAzureSyncAction;
  QTreeWidget* lvAzureTenants;
  QPushButton* btnNewTenant;
  QPushButton* btnUpdateTenant;
  QPushButton* btnDeleteTenant;

protected:
  void SaveData() override;

private:
  struct OptionBinding {
    const char* attribute;
    std::function<void(const ServerOptionsCopy&)> load;
    std::function<void(ServerOptionsCopy&)> store;
  };

  QWidget* GeneralPage();
  QWidget* ConnectionsPage();
  QWidget* LoggingPage();
  QWidget* BackupsPage();
  QWidget* AdditionalPage();
  QWidget* EmailPage();
  QWidget* TwoFactorPage();
  QWidget* DirectoryPage();
  QWidget* AzurePage();
  void Bind();
  void WatchEnabling();
  void Certificate(bool server);
  QLineEdit* FolderEdit(QWidget* parent, const char* name);

  // The connector of the tenant sign-ins, made at the first one.
  GraphHttpConnector& Connector();
  // Signs the tenant in (the tenant's client, tenant id and tokens).
  bool SignIn(TAzureTenant& tenant);

  SessionClient& session_;
  ServerOptionsCopy work_;
  std::unique_ptr<GraphHttpConnector> connector_;
  std::vector<OptionBinding> bindings_;
  bool certificate_changed_ = false;
  bool local_files_ = false;
};

// Shows the dialog on the session's options copy: true after OK, when the copy holds the edited
// options and restart tells whether the server must restart for them. On a mirror the dialog is
// view-only and returns false.
bool ShowServerOptions(QWidget* parent, SessionClient& session, bool& restart);

// Puts ShowServerOptions in place for the main window's command.
void RegisterServerOptionsDialog(ConsoleDialogs& dialogs);

}  // namespace kx
