#pragma once
// The "Create Server Certificate" wizard: the connected server makes a TLS server certificate,
// signed either by a root authority it creates first or by one whose files are already in its
// CA folder. The server does the key and certificate work; the wizard collects the subjects, the
// names and addresses, sends the two requests, and lists the files the server wrote. On Finish
// it can enter the new certificate into the console's copy of the server options, for the main
// listener, the REST listener or both.
//
// The server never answers a key's password back, so the wizard keeps what the administrator
// typed: a new authority's password, and the server key's password. The result list shows a
// password only as one "*" per character.

#include <QString>
#include <QStringList>
#include <functional>

#include "console/widgets/kx_wizard.h"
#include "core/base/secure_string.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace kx {

struct ConsoleDialogs;
class NumberBox;
class PasswordEditXP;
struct ServerOptionsCopy;
class SessionClient;

// The memo's lines that count: trimmed, blank ones left out.
QStringList MemoLines(const QString& text);
// One "*" per character.
QString MaskedPassword(const QString& password);
// The file name of a path on the server (after the last '/' or '\').
QString ServerFileName(const QString& path);

// What the wizard made, and which listeners take it.
struct NewServerCertificate {
  QString certificate_file;
  QString key_file;
  SecureString key_password;
  bool install_main = false;
  bool install_rest = false;
};
// Enters the certificate into the options for each listener chosen; true when there was one.
bool InstallServerCertificate(const NewServerCertificate& certificate, ServerOptionsCopy& options);

class TfrmCertificateTools : public KxWizard {
  Q_OBJECT

public:
  enum Card { kWelcome, kRootProperties, kExistingRoot, kServerProperties, kNamesAndAddresses, kCompleted };

  TfrmCertificateTools(SessionClient& session, QWidget* parent = nullptr);
  ~TfrmCertificateTools() override;

  // Preparing before the wizard is shown: both country lists select the code (none when it is
  // not listed), the domain memo takes the domain or "localhost", the address memo the addresses.
  void Prepare(const QString& country_code, const QString& domain, const QStringList& addresses);

  // Picks a file on the console's machine: (parent, caption, file name preset, filters, the
  // filter preselected); empty when cancelled. Used only when the server runs on this machine.
  using OpenFileFunction =
      std::function<QString(QWidget*, const QString&, const QString&, const QString&, const QString&)>;
  void SetOpenFile(OpenFileFunction open_file) { open_file_ = std::move(open_file); }

  // The certificate made and the install boxes' choice, once the wizard finished.
  NewServerCertificate Result() const;

  // Card 0.
  QRadioButton* rbNewCA;
  QRadioButton* rbUseCA;
  // Card 1.
  QLineEdit* edtCommonNameCA;
  QLineEdit* edtOrganizationCA;
  QLineEdit* edtUnitCA;
  QLineEdit* edtCityCA;
  QLineEdit* edtProvinceCA;
  QComboBox* cbCountryCA;
  NumberBox* nbValidCA;
  QLineEdit* edtEmailCA;
  PasswordEditXP* edtPasswordCA;
  // Card 2.
  QLineEdit* edtCertificate;
  QLineEdit* edtKeyFile;
  PasswordEditXP* edtPassUseCA;
  QAction* acBrowseCertificate;
  QAction* acBrowseKey;
  // Card 3.
  QLineEdit* edtCommonName;
  QLineEdit* edtOrganization;
  QLineEdit* edtUnit;
  QLineEdit* edtCity;
  QLineEdit* edtProvince;
  QComboBox* cbCountry;
  NumberBox* nbValid;
  QLineEdit* edtEmail;
  PasswordEditXP* edtPassword;
  // Card 4.
  QPlainTextEdit* memDomains;
  QPlainTextEdit* memAddresses;
  // Card 5.
  QPlainTextEdit* memLog;
  QCheckBox* chkInstallAsMain;
  QCheckBox* chkInstallAsREST;

protected:
  void changeEvent(QEvent* event) override;

private:
  QWidget* WelcomeCard();
  QWidget* RootPropertiesCard();
  QWidget* ExistingRootCard();
  QWidget* ServerPropertiesCard();
  QWidget* NamesCard();
  QWidget* CompletedCard();
  void AddCards();
  void SetCaptions();

  // The steps: the card to move to, or -1 to stay (the failure was shown).
  int CreateAuthority();
  int CreateServerCertificate();
  // Runs a step with Next disabled and the busy cursor; a failure shows the server's text.
  int Step(const std::function<int()>& step);
  void Browse(QLineEdit* field, bool certificate);
  void Log(const QString& line);

  SessionClient& session_;
  OpenFileFunction open_file_;
  QString FRootKey;
  QString FRootCrt;
  SecureString FRootPass;
  QString FServerKey;
  QString FServerCrt;
  SecureString FServerPass;
};

// Prepares the wizard from this machine and shows it. True when it was finished with "&Finish";
// then each ticked install box has entered the certificate into the session's options copy, and
// ARestartServer tells whether one was ticked. On a mirror the boxes stay off: a mirror takes no
// options.
bool ShowCertificateTools(QWidget* parent, SessionClient& session, bool& ARestartServer);

// Puts ShowCertificateTools in place for the main window's command.
void RegisterCertificateToolsDialog(ConsoleDialogs& dialogs);

}  // namespace kx
