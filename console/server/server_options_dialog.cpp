/*
 * Shows the server's options on nine tabbed pages and edits them in work_, a copy of the session's
 * options, so that closing without saving leaves those options as they were. The constructor
 * builds the pages first, then Bind ties widgets to option fields as pairs of load and store
 * functions, the loads fill the widgets, and the switches are watched last. SaveData runs the
 * stores, decides whether the server must restart and puts the copy back into the session state.
 * The tenant buttons and the test mail stand outside this cycle: tenants change in the session's
 * list at once, and the mail uses what the fields hold at that moment.
 */
#include "console/server/server_options_dialog.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>

#include "console/app/console_dialogs.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/base/ui.h"
#include "console/server/install_certificate_dialog.h"
#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/display_texts.h"
#include "console/session/server_location.h"
#include "console/session/session_client.h"
#include "console/session/two_factor_prompts.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/date_time.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/secret_placeholder.h"
#include "core/model/smtp_settings.h"
#include "platform/graph/graph_http_connector.h"
#include "platform/mail/mime_message.h"

namespace kx {

namespace {

// The MirrorRole value for which the constructor locks the whole dialog.
constexpr int kMirrorServer = 2;
// The fallback ports are stored or used when a port field is empty or holds no number from 1 to
// 65535.
constexpr int kSysLogFallbackPort = 514;
constexpr int kSmtpFallbackPort = 25;
constexpr int kMinutesMs = 60000;
constexpr int kSecondsMs = 1000;
// What a box shows while its option is off (the number it starts with when ticked).
constexpr int kKeepAliveTimeDesign = 60;
constexpr int kKeepAliveIntervalDesign = 1;
constexpr int kFailedLoginsDesign = 10;
constexpr int kLogKeepLastDesign = 10;
constexpr int kDeleteOldBackupsDesign = 12;
constexpr int kTokenExpiryDesign = 30;
// The tenant a sign-in to a new organization starts with, until the organization is known.
constexpr char kOrganizationsTenant[] = "organizations";

// Clearing alone would only set the length to zero and leave the characters in the buffer, so they
// are overwritten first.
void WipeStd(std::string& text) {
  SecureZero(text.data(), text.size());
  text.clear();
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QRadioButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// A number box whose Page Up and Page Down move by a step of their own (Qt's is ten single steps).
class LargeStepBox : public NumberBox {
public:
  LargeStepBox(int minimum, int maximum, int large_step, QWidget* parent)
      : NumberBox(minimum, maximum, parent), large_step_(large_step) {}

protected:
  // The step is clamped to the range, so the last press lands on the limit. With the range 100 to
  // 65535 and a step of 1000, Page Up from 65000 gives 65535 and Page Down from 500 gives 100. A
  // large step of 0 leaves both keys to the base class.
  void keyPressEvent(QKeyEvent* event) override {
    if (large_step_ > 0 && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
      const int direction = event->key() == Qt::Key_PageUp ? 1 : -1;
      setValue(std::clamp(Value() + direction * large_step_, minimum(), maximum()));
      event->accept();
      return;
    }
    NumberBox::keyPressEvent(event);
  }

private:
  int large_step_;
};

// The object name is the handle by which a widget can be found from outside, so it equals the
// field name here as in the other Make helpers. A large_step of 0 means that Page Up and Page Down
// keep their ordinary behaviour.
NumberBox* MakeNumber(QWidget* parent, const char* name, int minimum, int maximum, int step = 1, int large_step = 0) {
  auto* box = new LargeStepBox(minimum, maximum, large_step, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setSingleStep(step);
  box->setMinimumWidth(80);
  box->setMaximumWidth(110);
  return box;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->addItems(items);
  return box;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

// A port field: digits only, as wide as five of them.
QLineEdit* PortEdit(QWidget* parent, const char* name) {
  QLineEdit* edit = Edit(parent, name);
  // The validator limits typing to five digits but still lets through an empty field, "0" or
  // "99999". The range is checked later, by PortFromText. The edit is the validator's parent and
  // deletes it.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edit));
  edit->setMaximumWidth(80);
  return edit;
}

QLabel* Label(QWidget* parent, const QString& caption, QWidget* buddy = nullptr, const char* name = nullptr) {
  auto* label = new QLabel(caption, parent);
  if (buddy != nullptr) label->setBuddy(buddy);
  if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
  return label;
}

QString StdText(const std::string& text) { return QString::fromStdString(text); }

// The index when it is one of the box's items, else nothing selected.
void SetIndex(QComboBox* box, int index) { box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1); }

// Formats the stored time as UTC, without converting it to the local zone. The negated comparison
// sends 0, 1 and also a NaN to "Never", since a comparison with NaN is false. A value that cannot
// be decoded ends up there too, so that one bad date does not keep the tenant list from filling.
QString TenantDate(TDateTime value) {
  if (!(value > 1)) return TfrmServerOptions::tr("Never");
  try {
    const DateParts parts = DecodeDateTime(value);
    const QDateTime when(QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second),
                         Qt::UTC);
    return QLocale().toString(when, QLocale::ShortFormat);
  } catch (const std::exception&) {
    return TfrmServerOptions::tr("Never");
  }
}

void SetRowEnabled(bool enabled, std::initializer_list<QWidget*> widgets) {
  for (QWidget* widget : widgets) widget->setEnabled(enabled);
}

}  // namespace

// Accepts 1 to 65535 with spaces around it and returns the fallback for everything else. With a
// fallback of 25, " 587 " gives 587, while "", "0" and "70000" give 25.
int PortFromText(const QString& text, int fallback) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok);
  return ok && port >= 1 && port <= 65535 ? port : fallback;
}

TfrmServerOptions::TfrmServerOptions(SessionClient& session, QWidget* parent)
    : PropertyDialog(parent), session_(session), work_(session.State().Options) {
  setObjectName(QStringLiteral("frmServerOptions"));
  const ConsoleState& state = session.State();
  // The connected server's address names the server these options belong to.
  const QString address = !state.FServerAddress.isEmpty() ? state.FServerAddress : state.LoginServer;
  SetCaption(tr("Server options (%1)").arg(address));
  // Has to be known before the pages are built, because FolderEdit reads it to decide whether a
  // browse button is enabled.
  local_files_ = ServerOnThisMachine(state);
  // The certificate dialog and the folder chooser are called through members, so either can be
  // replaced after construction. The button handlers look the member up at the time of the click.
  InstallCertificate = [](QWidget* owner, ServerOptionsCopy& options, bool server, bool local_files) {
    return ShowInstallCertificate(owner, options, server, local_files);
  };
  PickFolder = [](QWidget* owner, const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(owner, caption, folder);
  };
  SignInSettings = AzureSignInSettings::Load();
  SignInForms = SignInWindowFactory(this, SignInSettings);

  // The pages come before Bind, FillTenants and refreshEnabled, which use widgets from them
  // without checking for null.
  Pages()->addTab(GeneralPage(), tr("General"));
  Pages()->addTab(ConnectionsPage(), tr("Connections"));
  Pages()->addTab(LoggingPage(), tr("Logging"));
  Pages()->addTab(BackupsPage(), tr("Backups"));
  Pages()->addTab(AdditionalPage(), tr("Additional"));
  Pages()->addTab(EmailPage(), tr("Email"));
  Pages()->addTab(TwoFactorPage(), tr("2FA Settings"));
  Pages()->addTab(DirectoryPage(), tr("Active Directory"));
  Pages()->addTab(AzurePage(), tr("Azure AD"));
  Pages()->setCurrentIndex(0);
  // Nine pages: every tab stays in sight rather than behind scroll arrows.
  Pages()->setUsesScrollButtons(false);

  // The order matters. Bind captures the widget pointers the pages have just created, and the
  // loads then fill the widgets from work_. WatchEnabling comes after the first refreshEnabled, so
  // loading the switches does not run that method once for each change.
  Bind();
  for (const OptionBinding& binding : bindings_) binding.load(work_);
  // Filling the list may select its first entry, so the last recipient is put into the edit line
  // afterwards.
  cbRecipient->addItems(g_RecentEMails);
  cbRecipient->setCurrentText(g_EmailTestRecipient);
  FillTenants();
  refreshEnabled();
  WatchEnabling();
  resize(minimumSizeHint().width(), 540);

  // A mirror takes no options and no tenants: everything is shown, nothing can be changed.
  if (state.MirrorRole == kMirrorServer) {
    // This comes last because refreshEnabled returns at once in a read-only dialog. From here on,
    // ticking or selecting something cannot enable a widget again.
    SetReadOnly();
    // The browse buttons sit inside the folder edits: actions, which the locking does not reach.
    for (QAction* browse : findChildren<QAction*>(QRegularExpression(QStringLiteral("^acBrowse_")))) {
      browse->setEnabled(false);
    }
  }
}

TfrmServerOptions::~TfrmServerOptions() {
  // Runs whichever way the dialog was closed, so the typed mail password does not stay behind in
  // the edit.
  edtSMTPPassword->SecureClear();
  // A tenant whose organization never became known is not one the import could list.
  ConsoleState& state = session_.State();
  // Each pass removes one entry and searches again, until none with the provisional id is left.
  // The list belongs to the session and outlives the dialog, so an unfinished sign-in would
  // otherwise stay in it.
  while (TAzureTenant* pending = state.AzureTenants.FindByTenantId(kOrganizationsTenant)) {
    state.AzureTenants.Remove(pending);
  }
}

// Builds an edit with a browse action inside it. The action's name is "acBrowse_" followed by the
// edit's name, and the constructor finds the actions by that prefix to disable them on a mirror,
// so the prefix has to stay the same in both places.
QLineEdit* TfrmServerOptions::FolderEdit(QWidget* parent, const char* name) {
  QLineEdit* edit = Edit(parent, name);
  QAction* browse = edit->addAction(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon),
                                    QLineEdit::TrailingPosition);
  browse->setObjectName(QStringLiteral("acBrowse_") + QString::fromLatin1(name));
  browse->setToolTip(tr("Browse"));
  // The folders are the server's: a local folder dialog names them only when it runs here.
  browse->setEnabled(local_files_);
  connect(browse, &QAction::triggered, this, guardedSlot([this, edit](bool) {
            const QString folder = PickFolder(this, tr("Select folder"), edit->text());
            // An empty result means the chooser was cancelled, and the path in the field stays.
            if (!folder.isEmpty()) edit->setText(folder);
          }));
  return edit;
}

QWidget* TfrmServerOptions::GeneralPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsGeneral"));
  // The position in the list is what gets stored, here counted from 1: English is 1 and German is
  // 2, as bound in Bind. Reordering the items would change the meaning of options already saved.
  siLangCombo1 = MakeCombo(page, "siLangCombo1", {tr("English"), tr("German")});
  sePort = MakeNumber(page, "sePort", 1, 65535);
  chkUseServerSSL = MakeCheck(page, "chkUseServerSSL", tr("Use SSL/TLS for TCP Server"));
  btnInstallCertificate = new QPushButton(tr("Install Certificate"), page);
  btnInstallCertificate->setObjectName(QStringLiteral("btnInstallCertificate"));
  // Stored by position from 0, so 0 is both protocols, 1 is IPv4 and 2 is IPv6. A change of this
  // value is one of those that make SaveData ask for a restart.
  cbServerIPV = MakeCombo(page, "cbServerIPV", {tr("IPv4, IPv6"), tr("IPv4"), tr("IPv6")});
  chkKeepAlive = MakeCheck(page, "chkKeepAlive", tr("Keepalive enabled"));
  // The upper limit also keeps the conversion to milliseconds within an int: 600 minutes are
  // 36,000,000 ms.
  seKeepAliveTime = MakeNumber(page, "seKeepAliveTime", 1, 600);
  seKeepAliveInterval = MakeNumber(page, "seKeepAliveInterval", 1, 600);
  lblKeepAliveTime = Label(page, tr("Keepalive time (min.):"), seKeepAliveTime, "lblKeepAliveTime");
  lblKeepAliveInterval = Label(page, tr("Keepalive interval  (sec.):"), seKeepAliveInterval, "lblKeepAliveInterval");
  edtStorageFolder = FolderEdit(page, "edtStorageFolder");
  chkUseSSLforREST = MakeCheck(page, "chkUseSSLforREST", tr("Use SSL/TLS for REST Server"));
  btnInstallCertificateREST = new QPushButton(tr("Install Certificate"), page);
  btnInstallCertificateREST->setObjectName(QStringLiteral("btnInstallCertificateREST"));
  edtAccessOrigin = Edit(page, "edtAccessOrigin");
  edtAccessOrigin->setToolTip(tr("For example: https://webclient.example.com"));
  // The flag tells Certificate which listener is meant: true for the TCP server, false for the
  // REST server.
  connect(btnInstallCertificate, &QPushButton::clicked, this, guardedSlot([this](bool) { Certificate(true); }));
  connect(btnInstallCertificateREST, &QPushButton::clicked, this, guardedSlot([this](bool) { Certificate(false); }));

  auto* grid = new QGridLayout(page);
  // The row counter moves on with the last widget of each line, so a line can be inserted without
  // renumbering those below it. The final value names the empty row that takes up the spare
  // height.
  int row = 0;
  grid->addWidget(Label(page, tr("Server language:"), siLangCombo1), row, 0);
  grid->addWidget(siLangCombo1, row++, 1);
  grid->addWidget(Label(page, tr("Server port:"), sePort), row, 0);
  grid->addWidget(sePort, row++, 1, Qt::AlignLeft);
  grid->addWidget(chkUseServerSSL, row, 0, 1, 2);
  grid->addWidget(btnInstallCertificate, row++, 2);
  grid->addWidget(Label(page, tr("Internet Protocol:"), cbServerIPV), row, 0);
  grid->addWidget(cbServerIPV, row++, 1);
  grid->addWidget(chkKeepAlive, row++, 0, 1, 2);
  grid->addWidget(lblKeepAliveTime, row, 0);
  grid->addWidget(seKeepAliveTime, row++, 1, Qt::AlignLeft);
  grid->addWidget(lblKeepAliveInterval, row, 0);
  grid->addWidget(seKeepAliveInterval, row++, 1, Qt::AlignLeft);
  grid->addWidget(Label(page, tr("Storage folder:"), edtStorageFolder), row, 0);
  grid->addWidget(edtStorageFolder, row++, 1, 1, 2);
  grid->addWidget(chkUseSSLforREST, row, 0, 1, 2);
  grid->addWidget(btnInstallCertificateREST, row++, 2);
  grid->addWidget(Label(page, tr("Origin URL:"), edtAccessOrigin), row, 0);
  grid->addWidget(edtAccessOrigin, row++, 1, 1, 2);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

QWidget* TfrmServerOptions::ConnectionsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsConnections"));
  auto* mode = new QGroupBox(tr("New connection from different device:"), page);
  mode->setObjectName(QStringLiteral("gbDisconnectMode"));
  rbDisconnectDeny = MakeRadio(mode, "rbDisconnectDeny", tr("Deny new connections when user is already logged on"));
  rbDisconnectClose = MakeRadio(mode, "rbDisconnectClose", tr("Close existing connection and allow new one"));
  rbDisconnectAllow = MakeRadio(mode, "rbDisconnectAllow",
                                tr("Allow multiple connections from different IP addresses"));
  rgDisconnectMode = new QButtonGroup(this);
  rgDisconnectMode->setObjectName(QStringLiteral("rgDisconnectMode"));
  // The ids are the stored DisconnectMode values: 0 denies, 1 closes the existing connection, 2
  // allows several. Bind selects and reads the buttons by these ids, so they must not change with
  // the order on screen.
  rgDisconnectMode->addButton(rbDisconnectDeny, 0);
  rgDisconnectMode->addButton(rbDisconnectClose, 1);
  rgDisconnectMode->addButton(rbDisconnectAllow, 2);
  auto* modes = new QVBoxLayout(mode);
  modes->addWidget(rbDisconnectDeny);
  modes->addWidget(rbDisconnectClose);
  modes->addWidget(rbDisconnectAllow);

  chkAutoDisconnectClients = MakeCheck(page, "chkAutoDisconnectClients",
                                       tr("Disconnect clients after inactivity during (minutes): "));
  seAutoDisconnectClientsInterval = MakeNumber(page, "seAutoDisconnectClientsInterval", 10, 10000);
  chkCloseDBbyDisconnect = MakeCheck(page, "chkCloseDBbyDisconnect", tr("Close database and sign out client"));

  auto* login = new QGroupBox(tr("Authentication methods:"), page);
  login->setObjectName(QStringLiteral("gbAuthentication"));
  // The binding of this box also looks at the single sign-on box. When both are unticked, the
  // credentials are stored as on, whatever the Azure box says.
  chkUseCredentials = MakeCheck(login, "chkUseCredentials", tr("User credentials (account and password)"));
  chkUseSingleSignOn = MakeCheck(login, "chkUseSingleSignOn", tr("Integrated Windows Authentication (Single Sign On)"));
  chkUseAzureAD = MakeCheck(login, "chkUseAzureAD", tr("Azure Active Directory"));
  auto* logins = new QVBoxLayout(login);
  logins->addWidget(chkUseCredentials);
  logins->addWidget(chkUseSingleSignOn);
  logins->addWidget(chkUseAzureAD);

  auto* clients = new QGroupBox(tr("Supported clients:"), page);
  clients->setObjectName(QStringLiteral("gbClients"));
  chkSupportWindows = MakeCheck(clients, "chkSupportWindows", tr("Basic Edition for Windows"));
  chkSupportWindowsQE = MakeCheck(clients, "chkSupportWindowsQE", tr("Quill Edition for Windows"));
  chkSupportAndroid = MakeCheck(clients, "chkSupportAndroid", tr("Android App"));
  chkSupportMacOS = MakeCheck(clients, "chkSupportMacOS", tr("macOS App"));
  chkSupportWebClient = MakeCheck(clients, "chkSupportWebClient", tr("Web Client"));
  chkSupportIOS = MakeCheck(clients, "chkSupportIOS", tr("iOS App"));
  auto* clientGrid = new QGridLayout(clients);
  clientGrid->addWidget(chkSupportWindows, 0, 0);
  clientGrid->addWidget(chkSupportWindowsQE, 1, 0);
  clientGrid->addWidget(chkSupportWebClient, 2, 0);
  clientGrid->addWidget(chkSupportAndroid, 0, 1);
  clientGrid->addWidget(chkSupportIOS, 1, 1);
  clientGrid->addWidget(chkSupportMacOS, 2, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(mode);
  auto* inactivity = new QHBoxLayout;
  inactivity->addWidget(chkAutoDisconnectClients);
  inactivity->addWidget(seAutoDisconnectClientsInterval);
  inactivity->addStretch(1);
  layout->addLayout(inactivity);
  auto* close = new QHBoxLayout;
  close->addSpacing(20);
  close->addWidget(chkCloseDBbyDisconnect);
  layout->addLayout(close);
  layout->addWidget(login);
  layout->addWidget(clients);
  layout->addStretch(1);
  return page;
}

QWidget* TfrmServerOptions::LoggingPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsLogging"));
  edtLogsFolder = FolderEdit(page, "edtLogsFolder");
  // The single step is 1 and the Page Up and Page Down step is 1000, because the range of 100 to
  // 65535 is too wide for small steps.
  seMaxLogSize = MakeNumber(page, "seMaxLogSize", 100, 65535, 1, 1000);
  // The item position is stored in UseNewLogFile: 0 keeps the same file, 1 starts one on every
  // server start, and 2 to 4 are daily, weekly and monthly. New choices belong at the end.
  cbNewLogFile = MakeCombo(
      page, "cbNewLogFile",
      {tr("Use the same file"), tr("On every server start"), tr("Daily"), tr("Weekly"), tr("Monthly")});
  rbLogNeverDelete = MakeRadio(page, "rbLogNeverDelete", tr("Never"));
  rbLogKeepLast = MakeRadio(page, "rbLogKeepLast", tr("Keep the latest files:"));
  seLogKeepLast = MakeNumber(page, "seLogKeepLast", 1, 255);
  // Ties the two buttons together explicitly, so they stay exclusive to each other even if the
  // page gets more radio buttons.
  auto* keep = new QButtonGroup(page);
  keep->addButton(rbLogNeverDelete);
  keep->addButton(rbLogKeepLast);

  chkSysLog = MakeCheck(page, "chkSysLog", tr("Send log messages to a remote server:"));
  edtSysLogAddress = Edit(page, "edtSysLogAddress");
  edtSysLogPort = PortEdit(page, "edtSysLogPort");
  lblSysLogAddress = Label(page, tr("Server:"), edtSysLogAddress, "lblSysLogAddress");
  lblSysLogPort = Label(page, QStringLiteral(":"), edtSysLogPort, "lblSysLogPort");
  // With a single entry, only the stored value 0 selects something. Another value shows an empty
  // box, and the binding then leaves that value as it is.
  cbSysLogProtocol = MakeCombo(page, "cbSysLogProtocol", {tr("UDP")});
  lblSysLogProtocol = Label(page, tr("Protocol:"), cbSysLogProtocol, "lblSysLogProtocol");
  cbSysLogFormat = MakeCombo(page, "cbSysLogFormat", {tr("SysLog RFC 5424")});
  lblSysLogFormat = Label(page, tr("Log format:"), cbSysLogFormat, "lblSysLogFormat");

  auto* grid = new QGridLayout(page);
  int row = 0;
  grid->addWidget(Label(page, tr("Logs folder:"), edtLogsFolder), row, 0);
  grid->addWidget(edtLogsFolder, row++, 1, 1, 3);
  grid->addWidget(Label(page, tr("Max. file size (KB):"), seMaxLogSize), row, 0);
  grid->addWidget(seMaxLogSize, row++, 1, Qt::AlignLeft);
  grid->addWidget(Label(page, tr("Create new log file:"), cbNewLogFile), row, 0);
  grid->addWidget(cbNewLogFile, row++, 1, 1, 2);
  grid->addWidget(Label(page, tr("Delete logs:")), row, 0);
  grid->addWidget(rbLogNeverDelete, row++, 1, 1, 2);
  grid->addWidget(rbLogKeepLast, row, 1);
  grid->addWidget(seLogKeepLast, row++, 2, Qt::AlignLeft);
  grid->addWidget(chkSysLog, row++, 0, 1, 4);
  grid->addWidget(lblSysLogAddress, row, 0);
  auto* address = new QHBoxLayout;
  address->addWidget(edtSysLogAddress, 1);
  address->addWidget(lblSysLogPort);
  address->addWidget(edtSysLogPort);
  grid->addLayout(address, row++, 1, 1, 3);
  grid->addWidget(lblSysLogProtocol, row, 0);
  grid->addWidget(cbSysLogProtocol, row++, 1, 1, 2);
  grid->addWidget(lblSysLogFormat, row, 0);
  grid->addWidget(cbSysLogFormat, row++, 1, 1, 2);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(3, 1);
  return page;
}

QWidget* TfrmServerOptions::BackupsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsBackups"));
  edtBackupFolder = FolderEdit(page, "edtBackupFolder");
  ckbAutoBackup = MakeCheck(page, "ckbAutoBackup", tr("Backup databases on every startup"));
  edtBackupLog = Edit(page, "edtBackupLog");
  chkBackupRegular = MakeCheck(page, "chkBackupRegular", tr("Backup databases every"));
  // Ticking the switch beside a number box only enables the box. What happens to the number while
  // the switch is off is decided in Bind: the hours are stored regardless, but the months below
  // become 0.
  seBackupHours = MakeNumber(page, "seBackupHours", 1, 72);
  lblBackupHours = Label(page, tr("hours"), seBackupHours, "lblBackupHours");
  chkDeleteOldBackup = MakeCheck(page, "chkDeleteOldBackup", tr("Delete backup files older than"));
  seDeleteOldBackup = MakeNumber(page, "seDeleteOldBackup", 1, 72);
  lblDeleteOldBackup = Label(page, tr("months"), seDeleteOldBackup, "lblDeleteOldBackup");

  auto* grid = new QGridLayout(page);
  int row = 0;
  grid->addWidget(Label(page, tr("Backup folder:"), edtBackupFolder), row, 0);
  grid->addWidget(edtBackupFolder, row++, 1, 1, 3);
  grid->addWidget(ckbAutoBackup, row++, 0, 1, 4);
  grid->addWidget(Label(page, tr("Log backup events to file:"), edtBackupLog), row, 0);
  grid->addWidget(edtBackupLog, row++, 1, 1, 3);
  grid->addWidget(chkBackupRegular, row, 0);
  grid->addWidget(seBackupHours, row, 1);
  grid->addWidget(lblBackupHours, row++, 2);
  grid->addWidget(chkDeleteOldBackup, row, 0);
  grid->addWidget(seDeleteOldBackup, row, 1);
  grid->addWidget(lblDeleteOldBackup, row++, 2);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(3, 1);
  return page;
}

QWidget* TfrmServerOptions::AdditionalPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsAdditional"));
  seLockEntryTimeout = MakeNumber(page, "seLockEntryTimeout", 1, 30);
  chkAutoCreatePrivateDB = MakeCheck(page, "chkAutoCreatePrivateDB",
                                     tr("Automatically create private databases for new  users"));
  chkAutoDeletePrivateDB = MakeCheck(page, "chkAutoDeletePrivateDB",
                                     tr("Automatically delete private databases for deleted users"));
  auto* websocket = new QGroupBox(tr("WebSocket port:"), page);
  websocket->setObjectName(QStringLiteral("gbWebSocket"));
  // Both radio buttons have the group box as their parent, which makes them exclusive without a
  // QButtonGroup. Moving one to another parent would break that.
  rbWebSocketDefault = MakeRadio(websocket, "rbWebSocketDefault", tr("Use default port number:"));
  seWebSocketPort = MakeNumber(websocket, "seWebSocketPort", 25100, 35000);
  rbWebSocketAuto = MakeRadio(websocket, "rbWebSocketAuto",
                              tr("Auto-generate unique port numbers (recommended for Terminal Servers)"));
  auto* ports = new QGridLayout(websocket);
  ports->addWidget(rbWebSocketDefault, 0, 0);
  ports->addWidget(seWebSocketPort, 0, 1, Qt::AlignLeft);
  ports->addWidget(rbWebSocketAuto, 1, 0, 1, 3);
  ports->setColumnStretch(2, 1);
  chkFailedLogins = MakeCheck(page, "chkFailedLogins", tr("Maximum failed login attempts:"));
  seFailedLogins = MakeNumber(page, "seFailedLogins", 1, 100);

  auto* grid = new QGridLayout(page);
  int row = 0;
  grid->addWidget(Label(page, tr("Lock entry timeout (min.):"), seLockEntryTimeout), row, 0);
  grid->addWidget(seLockEntryTimeout, row++, 1, Qt::AlignLeft);
  grid->addWidget(chkAutoCreatePrivateDB, row++, 0, 1, 3);
  grid->addWidget(chkAutoDeletePrivateDB, row++, 0, 1, 3);
  grid->addWidget(websocket, row++, 0, 1, 3);
  grid->addWidget(chkFailedLogins, row, 0);
  grid->addWidget(seFailedLogins, row++, 1, Qt::AlignLeft);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(2, 1);
  return page;
}

QWidget* TfrmServerOptions::EmailPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsEmail"));
  auto* sender = new QGroupBox(tr("Sender:"), page);
  sender->setObjectName(QStringLiteral("gbSender"));
  edtSenderEmail = Edit(sender, "edtSenderEmail");
  edtSenderName = Edit(sender, "edtSenderName");
  auto* senders = new QFormLayout(sender);
  senders->addRow(Label(sender, tr("Email Address:"), edtSenderEmail), edtSenderEmail);
  senders->addRow(Label(sender, tr("Sender Name:"), edtSenderName), edtSenderName);

  auto* server = new QGroupBox(tr("SMTP server:"), page);
  server->setObjectName(QStringLiteral("gbSMTPServer"));
  edtSMTPServer = Edit(server, "edtSMTPServer");
  // Shares the digits-only field with the syslog port, but falls back to 25, both when the options
  // are saved and when a test mail is sent.
  edtSMTPPort = PortEdit(server, "edtSMTPPort");
  chkSMTP = MakeCheck(server, "chkSMTP", tr("Authentication required:"));
  edtSMTPAccount = Edit(server, "edtSMTPAccount");
  lblSMTPAccount = Label(server, tr("Account:"), edtSMTPAccount, "lblSMTPAccount");
  edtSMTPPassword = new PasswordEditXP(server);
  edtSMTPPassword->setObjectName(QStringLiteral("edtSMTPPassword"));
  lblSMTPPassword = Label(server, tr("Password:"), edtSMTPPassword, "lblSMTPPassword");
  chkUseSSL = MakeCheck(server, "chkUseSSL", tr("Server requires encrypted connection (SSL)"));
  // The positions in this list and in the protocol list below go unchanged into UseTLS and
  // SSLVersion, and into the settings of the test mail. An item inserted in the middle would shift
  // the stored choices.
  cbUseTLS = MakeCombo(server, "cbUseTLS",
                       {tr("No TLS Support"), tr("Implicit TLS"), tr("Require TLS "), tr("Explicit TLS")});
  lblUseTLS = Label(server, tr("TLS Level:"), cbUseTLS, "lblUseTLS");
  cbUseTLS2 = MakeCombo(server, "cbUseTLS2",
                        {QStringLiteral("SSL 2.3"), QStringLiteral("SSL 3"), QStringLiteral("TLS 1"),
                         QStringLiteral("TLS 1.1"), QStringLiteral("TLS 1.2"), QStringLiteral("TLS 1.3")});
  lblUseTLS2 = Label(server, tr("Protocol:"), cbUseTLS2, "lblUseTLS2");
  auto* grid = new QGridLayout(server);
  int row = 0;
  grid->addWidget(Label(server, tr("Address:"), edtSMTPServer), row, 0);
  grid->addWidget(edtSMTPServer, row, 1);
  grid->addWidget(Label(server, tr("Port:"), edtSMTPPort), row, 2);
  grid->addWidget(edtSMTPPort, row++, 3);
  grid->addWidget(chkSMTP, row++, 0, 1, 4);
  grid->addWidget(lblSMTPAccount, row, 0);
  grid->addWidget(edtSMTPAccount, row++, 1, 1, 3);
  grid->addWidget(lblSMTPPassword, row, 0);
  grid->addWidget(edtSMTPPassword, row++, 1, 1, 3);
  grid->addWidget(chkUseSSL, row++, 0, 1, 4);
  grid->addWidget(lblUseTLS, row, 0);
  grid->addWidget(cbUseTLS, row++, 1);
  grid->addWidget(lblUseTLS2, row, 0);
  grid->addWidget(cbUseTLS2, row++, 1);
  grid->setColumnStretch(1, 1);

  cbRecipient = new QComboBox(page);
  cbRecipient->setObjectName(QStringLiteral("cbRecipient"));
  cbRecipient->setEditable(true);
  // Typing an address and pressing Enter does not add it to the list. SendTestMail inserts it, and
  // only after the mail went out.
  cbRecipient->setInsertPolicy(QComboBox::NoInsert);
  btnTestSMTP = new QPushButton(tr("Send test e-mail"), page);
  btnTestSMTP->setObjectName(QStringLiteral("btnTestSMTP"));
  connect(btnTestSMTP, &QPushButton::clicked, this, guardedSlot([this](bool) { SendTestMail(); }));
  auto* test = new QHBoxLayout;
  test->addWidget(Label(page, tr("Recipient:"), cbRecipient));
  test->addWidget(cbRecipient, 1);
  test->addWidget(btnTestSMTP);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(sender);
  layout->addWidget(server);
  layout->addLayout(test);
  layout->addStretch(1);
  return page;
}

QWidget* TfrmServerOptions::TwoFactorPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsTwoFactor"));
  chkTwoFactorEnabled = MakeCheck(page, "chkTwoFactorEnabled", tr("Enable Two-Factor Authentication"));
  gbTwoFactorMode = new QGroupBox(tr("Operation mode:"), page);
  gbTwoFactorMode->setObjectName(QStringLiteral("gbTwoFactorMode"));
  // Despite the prefix of their names, the two modes are radio buttons, exclusive through their
  // common parent. TOTP is stored as mode 0 and e-mail as mode 1.
  chkTwoFactorTOTPMode = MakeRadio(gbTwoFactorMode, "chkTwoFactorTOTPMode",
                                   tr("TOTP - codes are generated by mobile Authenticator apps"));
  chkTwoFactorEmailMode = MakeRadio(gbTwoFactorMode, "chkTwoFactorEmailMode",
                                    tr("Email - codes are sent by Server to user's default address"));
  // Unticked, this is stored as an expiry of 0 days, so the number box starts at 1 and never has
  // to express "off".
  chkTwoFactorTokenExpiry = MakeCheck(gbTwoFactorMode, "chkTwoFactorTokenExpiry",
                                      tr("Users may choose to remember their devices (days):"));
  seTwoFactorTokenExpiry = MakeNumber(gbTwoFactorMode, "seTwoFactorTokenExpiry", 1, 365);
  seTwoFactorCodeExpiry = MakeNumber(gbTwoFactorMode, "seTwoFactorCodeExpiry", 1, 60);
  lblTwoFactorCodeExpiry = Label(gbTwoFactorMode, tr("Email code expiration time (minutes):"), seTwoFactorCodeExpiry,
                                 "lblTwoFactorCodeExpiry");
  auto* grid = new QGridLayout(gbTwoFactorMode);
  grid->addWidget(chkTwoFactorTOTPMode, 0, 0, 1, 2);
  grid->addWidget(chkTwoFactorEmailMode, 1, 0, 1, 2);
  auto* code = new QHBoxLayout;
  code->addSpacing(20);
  code->addWidget(lblTwoFactorCodeExpiry);
  grid->addLayout(code, 2, 0);
  grid->addWidget(seTwoFactorCodeExpiry, 2, 1, Qt::AlignLeft);
  grid->addWidget(chkTwoFactorTokenExpiry, 3, 0);
  grid->addWidget(seTwoFactorTokenExpiry, 3, 1, Qt::AlignLeft);
  grid->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(chkTwoFactorEnabled);
  layout->addWidget(gbTwoFactorMode);
  layout->addStretch(1);
  return page;
}

namespace {

// The synchronisation rows the AD and Azure AD pages share.
struct SyncRow {
  // The pointers do not own the widgets, which belong to the page. The struct only carries them
  // from AddSyncRow to the page method, which copies them into the dialog's fields.
  QCheckBox* check;
  NumberBox* interval;
  QLabel* minutes;
  QComboBox* action;
};

// Adds two lines to the layout: the switch with its interval, and the choice for accounts that
// were not found. The caller passes object names, since both pages use the same rows and the names
// have to differ.
SyncRow AddSyncRow(QWidget* page, QVBoxLayout* layout, const char* check, const char* interval, const char* minutes,
                   const char* action) {
  SyncRow row;
  row.check = MakeCheck(page, check, TfrmServerOptions::tr("Automatically run synchronization with AD every: "));
  // From 60 to 3600 minutes, in steps of 10, or of 60 with Page Up and Page Down: from 120, Page
  // Up gives 180.
  row.interval = MakeNumber(page, interval, 60, 3600, 10, 60);
  row.minutes = Label(page, TfrmServerOptions::tr("Min."), row.interval, minutes);
  // Stored by position: 0 ignores, 1 disables and 2 deletes. A change of order would turn a saved
  // "Disable" into something else.
  row.action = MakeCombo(
      page, action,
      {TfrmServerOptions::tr("Ignore"), TfrmServerOptions::tr("Disable"), TfrmServerOptions::tr("Delete")});
  auto* every = new QHBoxLayout;
  every->addWidget(row.check);
  every->addWidget(row.interval);
  every->addWidget(row.minutes);
  every->addStretch(1);
  layout->addLayout(every);
  auto* missing = new QHBoxLayout;
  missing->addWidget(Label(page, TfrmServerOptions::tr("User and groups not found in AD:"), row.action));
  missing->addWidget(row.action);
  missing->addStretch(1);
  layout->addLayout(missing);
  return row;
}

}  // namespace

QWidget* TfrmServerOptions::DirectoryPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsActiveDirectory"));
  auto* layout = new QVBoxLayout(page);
  const SyncRow row = AddSyncRow(page, layout, "chkAutoSyncAD", "seAutoSyncIntervalAD", "lblAutoSyncAD",
                                 "cbADSyncAction");
  // Bind, WatchEnabling and refreshEnabled use these fields, so each pointer has to be copied
  // before the constructor gets to them.
  chkAutoSyncAD = row.check;
  seAutoSyncIntervalAD = row.interval;
  lblAutoSyncAD = row.minutes;
  cbADSyncAction = row.action;
  layout->addStretch(1);
  return page;
}

QWidget* TfrmServerOptions::AzurePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsAzureAD"));
  auto* layout = new QVBoxLayout(page);
  const SyncRow row = AddSyncRow(page, layout, "chkAutoSyncAzure", "seAutoSyncIntervalAzure", "lblAutoSyncAzure",
                                 "cbAzureSyncAction");
  chkAutoSyncAzure = row.check;
  seAutoSyncIntervalAzure = row.interval;
  lblAutoSyncAzure = row.minutes;
  cbAzureSyncAction = row.action;

  lvAzureTenants = new QTreeWidget(page);
  lvAzureTenants->setObjectName(QStringLiteral("lvAzureTenants"));
  lvAzureTenants->setHeaderLabels({tr("Organization"), tr("Tenant ID"), tr("Validated on")});
  lvAzureTenants->setRootIsDecorated(false);
  lvAzureTenants->setSelectionMode(QAbstractItemView::SingleSelection);
  lvAzureTenants->header()->setSectionResizeMode(QHeaderView::Interactive);
  lvAzureTenants->setColumnWidth(0, 170);
  lvAzureTenants->setColumnWidth(1, 270);
  btnNewTenant = new QPushButton(tr("New..."), page);
  btnNewTenant->setObjectName(QStringLiteral("btnNewTenant"));
  btnUpdateTenant = new QPushButton(tr("Update..."), page);
  btnUpdateTenant->setObjectName(QStringLiteral("btnUpdateTenant"));
  btnDeleteTenant = new QPushButton(tr("Delete"), page);
  btnDeleteTenant->setObjectName(QStringLiteral("btnDeleteTenant"));
  // These three buttons act at once and do not wait for SaveData, so closing the dialog without
  // saving does not take a tenant change back.
  connect(btnNewTenant, &QPushButton::clicked, this, guardedSlot([this](bool) { NewTenant(); }));
  connect(btnUpdateTenant, &QPushButton::clicked, this, guardedSlot([this](bool) { UpdateSelectedTenant(); }));
  connect(btnDeleteTenant, &QPushButton::clicked, this, guardedSlot([this](bool) { DeleteSelectedTenant(); }));
  // Update and Delete depend on a selected row, so each change of the selection has to run the
  // enabling rules again.
  connect(lvAzureTenants, &QTreeWidget::itemSelectionChanged, this, [this] { refreshEnabled(); });

  auto* tenants = new QHBoxLayout;
  tenants->addWidget(lvAzureTenants, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnNewTenant);
  buttons->addWidget(btnUpdateTenant);
  buttons->addWidget(btnDeleteTenant);
  buttons->addStretch(1);
  tenants->addLayout(buttons);
  layout->addLayout(tenants, 1);
  return page;
}

// Fills bindings_ with one entry per option: a name, a function that shows the value, and one that
// takes it back. The loads read only the options and the stores read only the widgets, so the
// order of the entries does not affect the result. A store may leave its field untouched, and the
// copy then keeps the value it came with.
void TfrmServerOptions::Bind() {
  using O = ServerOptionsCopy;
  const auto check = [this](const char* attribute, QCheckBox* box, bool O::*member) {
    // The widget and the member pointer are captured by value, because the stored functions are
    // called long after this helper and its parameters are gone.
    bindings_.push_back({attribute, [box, member](const O& o) { box->setChecked(o.*member); },
                         [box, member](O& o) { o.*member = box->isChecked(); }});
  };
  const auto text = [this](const char* attribute, QLineEdit* edit, std::string O::*member) {
    bindings_.push_back({attribute, [edit, member](const O& o) { edit->setText(StdText(o.*member)); },
                         [edit, member](O& o) { o.*member = edit->text().toStdString(); }});
  };
  // A list's item index, offset by base; nothing selected keeps the value.
  const auto index = [this](const char* attribute, QComboBox* box, int O::*member, int base = 0) {
    // With base 1, a Language of 2 selects item 1, and storing gives 1 + 1 = 2 again. A Language
    // of 0 gives -1, which selects nothing, so the 0 survives a save instead of turning into the
    // first item.
    bindings_.push_back({attribute, [box, member, base](const O& o) { SetIndex(box, o.*member - base); },
                         [box, member, base](O& o) {
                           if (box->currentIndex() >= 0) o.*member = box->currentIndex() + base;
                         }});
  };
  const auto number = [this](const char* attribute, NumberBox* box, int O::*member) {
    bindings_.push_back({attribute, [box, member](const O& o) { box->setValue(o.*member); },
                         [box, member](O& o) { o.*member = box->Value(); }});
  };
  // A number written only while its switch is ticked.
  const auto number_while = [this](const char* attribute, QCheckBox* on, NumberBox* box, int O::*member) {
    // The stored number is shown even while the switch is off. An edit made before the switch was
    // unticked is dropped, and the old number stays.
    bindings_.push_back({attribute, [box, member](const O& o) { box->setValue(o.*member); },
                         [on, box, member](O& o) {
                           if (on->isChecked()) o.*member = box->Value();
                         }});
  };
  // A number that is 0 when its box is not ticked; loaded ticked when above 0, else the box keeps
  // its design value.
  const auto number_or_zero = [this](const char* attribute, QCheckBox* on, NumberBox* box, int O::*member, int design) {
    bindings_.push_back({attribute,
                         [on, box, member, design](const O& o) {
                           // For FailedLogins with a design value of 10, a stored 0 shows an
                           // unticked box with 10 beside it, and ticking it stores 10. A stored 5
                           // shows ticked with 5, and unticking it stores 0, so the 5 is not
                           // remembered.
                           on->setChecked(o.*member > 0);
                           box->setValue(o.*member > 0 ? o.*member : design);
                         },
                         [on, box, member](O& o) { o.*member = on->isChecked() ? box->Value() : 0; }});
  };

  // General.
  index("Language", siLangCombo1, &O::Language, 1);
  number("PortNumber", sePort, &O::PortNumber);
  check("UseServerSSL", chkUseServerSSL, &O::UseServerSSL);
  index("IPv", cbServerIPV, &O::IPv);
  check("KeepAlive", chkKeepAlive, &O::KeepAlive);
  // Milliseconds on the server, minutes and seconds here; while keep-alive is off the boxes show
  // their design values and the stored times stay as they are.
  bindings_.push_back({"KeepAliveTime",
                       [this](const O& o) {
                         // With keep-alive on, 7,200,000 ms divided by 60,000 shows 120 minutes,
                         // and storing multiplies back to the same value.
                         seKeepAliveTime->setValue(o.KeepAlive ? o.KeepAliveTime / kMinutesMs : kKeepAliveTimeDesign);
                       },
                       [this](O& o) {
                         if (chkKeepAlive->isChecked()) o.KeepAliveTime = seKeepAliveTime->Value() * kMinutesMs;
                       }});
  bindings_.push_back({"KeepAliveInterval",
                       [this](const O& o) {
                         seKeepAliveInterval->setValue(o.KeepAlive ? o.KeepAliveInterval / kSecondsMs
                                                                   : kKeepAliveIntervalDesign);
                       },
                       [this](O& o) {
                         if (chkKeepAlive->isChecked()) o.KeepAliveInterval = seKeepAliveInterval->Value() * kSecondsMs;
                       }});
  text("StorageDir", edtStorageFolder, &O::StorageDir);
  check("UseSSLforREST", chkUseSSLforREST, &O::UseSSLforREST);
  text("AccessOrigin", edtAccessOrigin, &O::AccessOrigin);
  // Connections.
  bindings_.push_back({"DisconnectMode",
                       [this](const O& o) {
                         // An id without a button yields a null pointer, so an unknown mode leaves
                         // the buttons as they are. With none checked, checkedId is -1 and the
                         // store below keeps the mode.
                         if (QAbstractButton* button = rgDisconnectMode->button(o.DisconnectMode))
                           button->setChecked(true);
                       },
                       [this](O& o) {
                         if (rgDisconnectMode->checkedId() >= 0) o.DisconnectMode = rgDisconnectMode->checkedId();
                       }});
  check("AutoDisconnectClients", chkAutoDisconnectClients, &O::AutoDisconnectClients);
  number_while("AutoDisconnectClientsInterval", chkAutoDisconnectClients, seAutoDisconnectClientsInterval,
               &O::AutoDisconnectClientsInterval);
  bindings_.push_back({"CloseDBbyDisconnect",
                       [this](const O& o) { chkCloseDBbyDisconnect->setChecked(o.CloseDBbyDisconnect); },
                       [this](O& o) {
                         // The box is disabled while automatic disconnection is off, so its state
                         // counts only when that switch is ticked. Otherwise the earlier choice is
                         // kept.
                         if (chkAutoDisconnectClients->isChecked())
                           o.CloseDBbyDisconnect = chkCloseDBbyDisconnect->isChecked();
                       }});
  // Without any way to log in nobody could: the credentials stay on then.
  bindings_.push_back(
      {"UseCredentials", [this](const O& o) { chkUseCredentials->setChecked(o.UseCredentials); },
       [this](O& o) { o.UseCredentials = chkUseCredentials->isChecked() || !chkUseSingleSignOn->isChecked(); }});
  check("UseSingleSignOn", chkUseSingleSignOn, &O::UseSingleSignOn);
  // The option and the box have different names: the Azure AD box on the Connections page switches
  // UseAzureTokens.
  check("UseAzureTokens", chkUseAzureAD, &O::UseAzureTokens);
  check("SupportWindows", chkSupportWindows, &O::SupportWindows);
  check("SupportWindowsQE", chkSupportWindowsQE, &O::SupportWindowsQE);
  check("SupportAndroid", chkSupportAndroid, &O::SupportAndroid);
  check("SupportMacOS", chkSupportMacOS, &O::SupportMacOS);
  check("SupportWebClient", chkSupportWebClient, &O::SupportWebClient);
  check("SupportIOS", chkSupportIOS, &O::SupportIOS);
  // Logging.
  text("LogFileFolder", edtLogsFolder, &O::LogFileFolder);
  number("MaxLogSize", seMaxLogSize, &O::MaxLogSize);
  index("UseNewLogFile", cbNewLogFile, &O::UseNewLogFile);
  bindings_.push_back({"LogKeepLast",
                       [this](const O& o) {
                         // Zero and negative numbers both mean that logs are not deleted, and they
                         // are saved as 0. The number box then offers 10, so that choosing "Keep
                         // the latest files" starts with a sensible count.
                         rbLogNeverDelete->setChecked(o.LogKeepLast < 1);
                         rbLogKeepLast->setChecked(o.LogKeepLast >= 1);
                         seLogKeepLast->setValue(o.LogKeepLast >= 1 ? o.LogKeepLast : kLogKeepLastDesign);
                       },
                       [this](O& o) { o.LogKeepLast = rbLogKeepLast->isChecked() ? seLogKeepLast->Value() : 0; }});
  check("SysLog", chkSysLog, &O::SysLog);
  bindings_.push_back({"SysLogAddress", [this](const O& o) { edtSysLogAddress->setText(StdText(o.SysLogAddress)); },
                       [this](O& o) {
                         // The four syslog details are written only while the switch is ticked.
                         // Turning syslog off and saving keeps the address, port, protocol and
                         // format for the next time it is turned on.
                         if (chkSysLog->isChecked()) o.SysLogAddress = edtSysLogAddress->text().toStdString();
                       }});
  bindings_.push_back({"SysLogPort", [this](const O& o) { edtSysLogPort->setText(QString::number(o.SysLogPort)); },
                       [this](O& o) {
                         // An empty or impossible port becomes 514 here, but only with syslog on.
                         // With it off, the field is not even looked at.
                         if (chkSysLog->isChecked())
                           o.SysLogPort = PortFromText(edtSysLogPort->text(), kSysLogFallbackPort);
                       }});
  bindings_.push_back({"SysLogProtocol", [this](const O& o) { SetIndex(cbSysLogProtocol, o.SysLogProtocol); },
                       [this](O& o) {
                         if (chkSysLog->isChecked() && cbSysLogProtocol->currentIndex() >= 0)
                           o.SysLogProtocol = cbSysLogProtocol->currentIndex();
                       }});
  bindings_.push_back({"SysLogFormat", [this](const O& o) { SetIndex(cbSysLogFormat, o.SysLogFormat); },
                       [this](O& o) {
                         if (chkSysLog->isChecked() && cbSysLogFormat->currentIndex() >= 0)
                           o.SysLogFormat = cbSysLogFormat->currentIndex();
                       }});
  // Backups.
  text("BackupsFolder", edtBackupFolder, &O::BackupsFolder);
  check("AutoBackup", ckbAutoBackup, &O::AutoBackup);
  text("BackupLog", edtBackupLog, &O::BackupLog);
  check("BackupRegular", chkBackupRegular, &O::BackupRegular);
  number("BackupHours", seBackupHours, &O::BackupHours);
  // Unlike the backup hours above, the months have no switch of their own in the options: 0 stands
  // for "do not delete". A stored 0 therefore shows an unticked box with 12 beside it.
  number_or_zero("DeleteOldBackups", chkDeleteOldBackup, seDeleteOldBackup, &O::DeleteOldBackups,
                 kDeleteOldBackupsDesign);
  // Additional.
  number("LockEntryTimeout", seLockEntryTimeout, &O::LockEntryTimeout);
  check("AutoCreatePrivateDB", chkAutoCreatePrivateDB, &O::AutoCreatePrivateDB);
  check("AutoDeletePrivateDB", chkAutoDeletePrivateDB, &O::AutoDeletePrivateDB);
  bindings_.push_back({"WebSocketDefMode",
                       [this](const O& o) {
                         // A mode other than 0 or 1 checks neither button, and the store then
                         // writes neither the mode nor the port.
                         rbWebSocketDefault->setChecked(o.WebSocketDefMode == 0);
                         rbWebSocketAuto->setChecked(o.WebSocketDefMode == 1);
                         seWebSocketPort->setValue(o.WebSocketDefPort);
                       },
                       [this](O& o) {
                         if (rbWebSocketDefault->isChecked()) {
                           o.WebSocketDefMode = 0;
                           o.WebSocketDefPort = seWebSocketPort->Value();
                         } else if (rbWebSocketAuto->isChecked()) {
                           o.WebSocketDefMode = 1;  // the port stays as it was
                         }
                       }});
  number_or_zero("FailedLogins", chkFailedLogins, seFailedLogins, &O::FailedLogins, kFailedLoginsDesign);
  // Email.
  text("SenderEMail", edtSenderEmail, &O::SenderEMail);
  text("SenderName", edtSenderName, &O::SenderName);
  text("SMTPServer", edtSMTPServer, &O::SMTPServer);
  // The port is written whether or not the other mail fields are filled: an empty field or "70000"
  // is saved as 25, "587" as 587.
  bindings_.push_back({"SMTPPort", [this](const O& o) { edtSMTPPort->setText(QString::number(o.SMTPPort)); },
                       [this](O& o) { o.SMTPPort = PortFromText(edtSMTPPort->text(), kSmtpFallbackPort); }});
  // The number is reduced to a yes or no: every non-zero type shows as ticked, and a ticked box is
  // stored as 1.
  bindings_.push_back({"AuthenticationType", [this](const O& o) { chkSMTP->setChecked(o.AuthenticationType != 0); },
                       [this](O& o) { o.AuthenticationType = chkSMTP->isChecked() ? 1 : 0; }});
  text("SMTPAccount", edtSMTPAccount, &O::SMTPAccount);
  // Arrives as the server's placeholder and goes back as it is unless a new one was typed.
  bindings_.push_back({"SMTPPassword", [this](const O& o) { edtSMTPPassword->SetText(StdText(o.SMTPPassword)); },
                       [this](O& o) {
                         QString typed = edtSMTPPassword->Text();
                         // The old value is zeroed before the assignment, which could otherwise
                         // release its buffer with the characters still in it. The typed copy is
                         // zeroed as well, with its size counted in bytes because a QChar takes
                         // two.
                         WipeStd(o.SMTPPassword);
                         o.SMTPPassword = typed.toStdString();
                         SecureZero(typed.data(), typed.size() * sizeof(QChar));
                       }});
  check("UseSSL", chkUseSSL, &O::UseSSL);
  index("UseTLS", cbUseTLS, &O::UseTLS);
  index("SSLVersion", cbUseTLS2, &O::SSLVersion);
  // 2FA Settings: mode and expiries are written only while two-factor authentication is on.
  check("TwoFactorEnabled", chkTwoFactorEnabled, &O::TwoFactorEnabled);
  bindings_.push_back({"TwoFactorMode",
                       [this](const O& o) {
                         chkTwoFactorTOTPMode->setChecked(o.TwoFactorMode == 0);
                         chkTwoFactorEmailMode->setChecked(o.TwoFactorMode == 1);
                       },
                       [this](O& o) {
                         // With two-factor authentication off, the mode buttons are disabled and
                         // their state is ignored, so the stored mode comes back when the feature
                         // is turned on again.
                         if (!chkTwoFactorEnabled->isChecked()) return;
                         if (chkTwoFactorTOTPMode->isChecked()) o.TwoFactorMode = 0;
                         if (chkTwoFactorEmailMode->isChecked()) o.TwoFactorMode = 1;
                       }});
  bindings_.push_back(
      {"TwoFactorTokenExpiry",
       [this](const O& o) {
         // An expiry of 0 days shows an unticked box with 30 beside it. On saving, unticking
         // writes 0, but only while two-factor authentication is on; otherwise the stored number
         // stays.
         chkTwoFactorTokenExpiry->setChecked(o.TwoFactorTokenExpiry > 0);
         seTwoFactorTokenExpiry->setValue(o.TwoFactorTokenExpiry > 0 ? o.TwoFactorTokenExpiry : kTokenExpiryDesign);
       },
       [this](O& o) {
         if (chkTwoFactorEnabled->isChecked())
           o.TwoFactorTokenExpiry = chkTwoFactorTokenExpiry->isChecked() ? seTwoFactorTokenExpiry->Value() : 0;
       }});
  // Bound to the main switch and not to the e-mail mode. In TOTP mode the box is disabled, but its
  // number is still written and equals the loaded one unless it was edited before the mode
  // changed.
  number_while("TwoFactorCodeExpiry", chkTwoFactorEnabled, seTwoFactorCodeExpiry, &O::TwoFactorCodeExpiry);
  // Active Directory and Azure AD.
  check("AutoSyncAD", chkAutoSyncAD, &O::AutoSyncAD);
  number_while("AutoSyncIntervalAD", chkAutoSyncAD, seAutoSyncIntervalAD, &O::AutoSyncIntervalAD);
  index("ADSyncAction", cbADSyncAction, &O::ADSyncAction);
  check("AutoSyncAzure", chkAutoSyncAzure, &O::AutoSyncAzure);
  number_while("AutoSyncIntervalAzure", chkAutoSyncAzure, seAutoSyncIntervalAzure, &O::AutoSyncIntervalAzure);
  index("AzureSyncAction", cbAzureSyncAction, &O::AzureSyncAction);
  // UseSSLforLDAP, SupportMobile, the certificate paths and passwords have no field here: the
  // working copy carries them through (the certificate dialogs edit the paths directly).
}

// Lists the switches whose state refreshEnabled reads. A switch added there has to be added here
// too, or its dependent widgets change only when another switch is toggled. Both buttons of a
// radio pair may report one change, which merely repeats the work.
void TfrmServerOptions::WatchEnabling() {
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
           chkKeepAlive, chkAutoDisconnectClients, chkSysLog, chkBackupRegular, chkDeleteOldBackup, rbLogKeepLast,
           rbLogNeverDelete, rbWebSocketDefault, rbWebSocketAuto, chkFailedLogins, chkSMTP, chkUseSSL,
           chkTwoFactorEnabled, chkTwoFactorTOTPMode, chkTwoFactorEmailMode, chkTwoFactorTokenExpiry, chkAutoSyncAD,
           chkAutoSyncAzure}) {
    connect(button, &QAbstractButton::toggled, this, [this] { refreshEnabled(); });
  }
}

// Computes the enabled state of the dependent widgets from scratch, without keeping any state, so
// it can be called at any time after the pages exist and as often as needed.
void TfrmServerOptions::refreshEnabled() {
  // Without this return, a tenant selected in a mirror's read-only dialog would enable Update and
  // Delete.
  if (ReadOnly()) return;
  SetRowEnabled(chkKeepAlive->isChecked(),
                {seKeepAliveTime, seKeepAliveInterval, lblKeepAliveTime, lblKeepAliveInterval});
  SetRowEnabled(chkAutoDisconnectClients->isChecked(), {seAutoDisconnectClientsInterval, chkCloseDBbyDisconnect});
  SetRowEnabled(chkSysLog->isChecked(), {lblSysLogAddress, edtSysLogAddress, lblSysLogPort, edtSysLogPort,
                                         lblSysLogProtocol, cbSysLogProtocol, lblSysLogFormat, cbSysLogFormat});
  SetRowEnabled(chkBackupRegular->isChecked(), {seBackupHours, lblBackupHours});
  SetRowEnabled(chkDeleteOldBackup->isChecked(), {seDeleteOldBackup, lblDeleteOldBackup});
  seLogKeepLast->setEnabled(rbLogKeepLast->isChecked());
  seWebSocketPort->setEnabled(rbWebSocketDefault->isChecked());
  seFailedLogins->setEnabled(chkFailedLogins->isChecked());
  SetRowEnabled(chkSMTP->isChecked(), {lblSMTPAccount, edtSMTPAccount, lblSMTPPassword, edtSMTPPassword});
  SetRowEnabled(chkUseSSL->isChecked(), {lblUseTLS, cbUseTLS, lblUseTLS2, cbUseTLS2});
  const bool two_factor = chkTwoFactorEnabled->isChecked();
  // First the whole group follows the main switch, then the lines below narrow it down. With TOTP
  // chosen, the code expiry is enabled here and disabled again two steps later, so the order must
  // stay as it is.
  SetRowEnabled(two_factor, {gbTwoFactorMode, chkTwoFactorTOTPMode, chkTwoFactorEmailMode, chkTwoFactorTokenExpiry,
                             seTwoFactorTokenExpiry, lblTwoFactorCodeExpiry, seTwoFactorCodeExpiry});
  seTwoFactorTokenExpiry->setEnabled(two_factor && chkTwoFactorTokenExpiry->isChecked());
  // The e-mail button is enabled only when the main switch is on, since the row above has just set
  // it. Asking the button therefore covers both conditions.
  const bool code = chkTwoFactorEmailMode->isEnabled() && chkTwoFactorEmailMode->isChecked();
  SetRowEnabled(code, {lblTwoFactorCodeExpiry, seTwoFactorCodeExpiry});
  SetRowEnabled(chkAutoSyncAD->isChecked(), {seAutoSyncIntervalAD, lblAutoSyncAD});
  SetRowEnabled(chkAutoSyncAzure->isChecked(), {seAutoSyncIntervalAzure, lblAutoSyncAzure});
  // A tree can have a current item that is not selected, so both are asked for. The tenant methods
  // work on the current item.
  const bool selected = lvAzureTenants->currentItem() != nullptr && !lvAzureTenants->selectedItems().isEmpty();
  btnUpdateTenant->setEnabled(selected);
  btnDeleteTenant->setEnabled(selected);
}

void TfrmServerOptions::Certificate(bool server) {
  // The certificate dialog writes straight into work_. The flag is only ever set, so a cancelled
  // second visit does not undo the restart that the first one requires.
  if (InstallCertificate(this, work_, server, local_files_)) certificate_changed_ = true;
}

// Carries the widgets into work_ and work_ into the session state, and keeps the recipients for
// the next time the dialog opens.
void TfrmServerOptions::SaveData() {
  // This is a reference to the session's options, not a copy. The comparison for the restart has
  // to come before the assignment below, after which both sides would be equal.
  const ServerOptionsCopy& old = session_.State().Options;
  for (const OptionBinding& binding : bindings_) binding.store(work_);
  // Only these are taken by the server at its start; the storage folder and the rest apply at once.
  FRestartRequired = certificate_changed_ || work_.PortNumber != old.PortNumber ||
                     work_.UseServerSSL != old.UseServerSSL || work_.UseSSLforREST != old.UseSSLforREST ||
                     work_.IPv != old.IPv;
  session_.State().Options = work_;
  QStringList recent;
  // The list is cut at the maximum from the end. SendTestMail inserts new addresses at the top, so
  // the oldest are the ones that drop out.
  for (int i = 0; i < cbRecipient->count() && recent.size() < kMaxRecentEMails; ++i) recent << cbRecipient->itemText(i);
  g_RecentEMails = recent;
  g_EmailTestRecipient = cbRecipient->currentText().trimmed();
}

// Sends a mail with the settings as they stand in the fields, whether saved or not, so they can be
// tried before saving. A missing password is asked for, the transfer runs in a thread, and the
// result is shown when the thread has ended.
void TfrmServerOptions::SendTestMail() {
  const QString recipient = cbRecipient->currentText().trimmed();
  if (!IsValidEMail(recipient)) {
    CurrentUi().warning(tr("Please enter a valid email address."));
    // The parent of the recipient box is the Email page itself, so this brings that tab to the
    // front before the focus is set.
    Pages()->setCurrentWidget(cbRecipient->parentWidget());
    cbRecipient->setFocus();
    return;
  }
  TSMTPSettings settings;
  settings.SMTPServer = edtSMTPServer->text().trimmed().toStdString();
  settings.SMTPPort = PortFromText(edtSMTPPort->text(), kSmtpFallbackPort);
  settings.AuthenticationType = chkSMTP->isChecked() ? 1 : 0;
  settings.UseSSL = chkUseSSL->isChecked();
  // Nothing selected gives -1, which is raised to 0, the first item. Saving treats the same case
  // differently and keeps the stored value.
  settings.UseTLS = std::max(0, cbUseTLS->currentIndex());
  settings.SSLVersion = std::max(0, cbUseTLS2->currentIndex());
  settings.SenderEMail = edtSenderEmail->text().trimmed().toStdString();
  settings.SenderName = edtSenderName->text().toStdString();
  if (chkSMTP->isChecked()) {
    settings.SMTPAccount = edtSMTPAccount->text().toStdString();
    QString password = edtSMTPPassword->Text();
    // The stored password never comes to the console: ask for it, for this mail only.
    if (password == QLatin1String(kSecretPlaceholder.data(), static_cast<qsizetype>(kSecretPlaceholder.size()))) {
      TfrmAskPassword prompt(this);
      prompt.setWindowTitle(tr("Password required"));
      prompt.Label1->setText(tr("Password of the mail account %1:").arg(edtSMTPAccount->text()));
      // The prompt's field is cleared after its text was taken, whether it was accepted or
      // cancelled. Cancelling ends the method here, before the button is disabled or anything is
      // sent.
      const bool given = prompt.exec() == QDialog::Accepted;
      password = given ? prompt.edtPassword->Text() : QString();
      prompt.edtPassword->SecureClear();
      if (!given) return;
    }
    // The password passes through two plain buffers on its way into the SecureString, the UTF-8
    // bytes and the QString. Both are zeroed as soon as it has arrived.
    QByteArray bytes = password.toUtf8();
    settings.SMTPPassword = SecureString(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    SecureZero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    SecureZero(password.data(), password.size() * sizeof(QChar));
  }

  std::string error;
  {
    btnTestSMTP->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor brings back the cursor and the button when the block is left, also by an
    // exception. The block ends before the result is reported, so the message boxes do not appear
    // under a wait cursor.
    struct Restore {
      QPushButton* button;
      ~Restore() {
        QApplication::restoreOverrideCursor();
        button->setEnabled(true);
      }
    } restore{btnTestSMTP};
    std::string content;
    try {
      TMailMessageParts parts;
      parts.sender_name = settings.SenderName;
      parts.sender_address = settings.SenderEMail;
      parts.recipients = {recipient.toStdString()};
      parts.subject = tr("Kelvane Enterprise Server Test Email").toStdString();
      parts.body =
          tr("This email was sent by Kelvane Enterprise Server to test the connection settings.").toStdString();
      // Inside the try block, so an exception about the address or from building the message
      // becomes the error text shown below, and no thread is started.
      CheckMailAddress(parts.recipients.front());
      // The line ends in CR LF and stands before the built message, which makes it a header line
      // of its own.
      content = "X-Mailer: Kelvane Enterprise Server\r\n" +
                BuildMimeMessage(parts, std::chrono::system_clock::now(), NewMessageID(parts.sender_address));
      // The transfer runs off the GUI thread; the dialog waits in its own loop meanwhile.
      const std::vector<std::string> recipients = parts.recipients;
      const SmtpTransferOptions options = MailOptions;
      QEventLoop loop;
      // The thread's function uses the local variables by reference. They stay alive because this
      // block is not left before the wait below, and error is read only after that, so the two
      // threads do not touch it at the same time.
      std::unique_ptr<QThread> worker(QThread::create([&] {
        // An exception that left the thread's function would end the whole program, so it is
        // turned into text here. The outer catch belongs to the GUI thread and would not see it.
        try {
          error = SendMailMessage(settings, SmtpMessage{settings.SenderEMail, recipients, content}, options);
        } catch (const std::exception& failure) {
          error = failure.what();
        }
      }));
      // Connected before the start, so the signal cannot be missed. It comes from another thread
      // and is queued for the loop, so even a transfer that ends before exec is entered still
      // makes the loop quit.
      connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
      worker->start();
      // The window keeps repainting while it waits, but clicks and keys are held back, so the user
      // cannot close the dialog or change the fields during the transfer.
      loop.exec(QEventLoop::ExcludeUserInputEvents);
      // The finished signal is emitted while the thread is still winding down. Destroying a
      // QThread that is still running aborts the program, so its real end is awaited first.
      worker->wait();
    } catch (const std::exception& failure) {
      error = failure.what();
    }
  }
  if (!error.empty()) {
    CurrentUi().warning(tr("Error connecting to the server.") + QLatin1Char(' ') + QString::fromStdString(error));
    return;
  }
  CurrentUi().information(
      tr("Test email has been sent to \"%1\". Please check your inbox in a few minutes.").arg(recipient));
  // The search ignores case, so an address already listed in other capitals is not added twice. A
  // new one goes to the top, and the edit line is then set back to the recipient used.
  if (cbRecipient->findText(recipient, Qt::MatchFixedString) < 0) cbRecipient->insertItem(0, recipient);
  cbRecipient->setCurrentText(recipient);
}

// Rebuilds the whole list from the session's tenants. Clearing it drops the selection, so the
// buttons are brought up to date at the end, even when the list is empty.
void TfrmServerOptions::FillTenants() {
  lvAzureTenants->clear();
  // The tenant the last sign-in was for keeps the focus.
  const std::string focused = connector_ ? connector_->tenant_id : std::string();
  for (const TAzureTenant& tenant : session_.State().AzureTenants) {
    auto* item = new QTreeWidgetItem(
        lvAzureTenants, {StdText(tenant.DisplayName), StdText(tenant.TenantId), TenantDate(tenant.LastAccessed)});
    // Each row keeps the tenant's id and not a pointer to it. Update and Delete look the tenant up
    // again, so a row whose tenant is gone finds nothing instead of pointing to freed memory.
    item->setData(0, Qt::UserRole, StdText(tenant.TenantId));
    item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
    if (!focused.empty() && SameIdentifier(tenant.TenantId, focused)) lvAzureTenants->setCurrentItem(item);
  }
  refreshEnabled();
}

// Made at the first sign-in and kept for the life of the dialog, so SignInSettings and SignInForms
// have to be set before then. FillTenants tests connector_ directly, which avoids creating one
// just to draw the list.
GraphHttpConnector& TfrmServerOptions::Connector() {
  if (!connector_) connector_ = MakeTenantConnector(SignInSettings, SignInForms);
  return *connector_;
}

bool TfrmServerOptions::SignIn(TAzureTenant& tenant) { return SignInTenant(session_.State(), Connector(), tenant); }

// Signs in under a provisional tenant, asks which organization that was, and then either gives the
// tenant the real id or merges it into the one already listed. Only after that is the tenant
// stored and the list redrawn.
void TfrmServerOptions::NewTenant() {
  // Without an application to sign in with, the identity platform would only show its error page.
  if (SignInSettings.ClientId.isEmpty()) {
    CurrentUi().warning(AzureSignInSettings::MissingClientIdText());
    return;
  }
  ConsoleState& state = session_.State();
  // An entry left by an earlier failed attempt is used again, so repeated attempts do not pile up
  // provisional tenants.
  TAzureTenant* tenant = state.AzureTenants.FindByTenantId(kOrganizationsTenant);
  if (tenant == nullptr) tenant = &state.AzureTenants.Add();
  tenant->ClientId = SignInSettings.ClientId.toStdString();
  tenant->TenantId = kOrganizationsTenant;
  // A failed sign-in leaves the provisional tenant in the console's list (the next "New..."
  // takes it again); it never reaches the server.
  if (!SignIn(*tenant)) return;
  GraphHttpConnector& connector = Connector();
  // Without the organization there is no real id, so the tenant stays provisional. The next
  // attempt takes it again, or the destructor removes it.
  if (!connector.GetOrganization()) return;
  if (TAzureTenant* known = state.AzureTenants.FindByTenantId(connector.Organization.id);
      known != nullptr && known != tenant) {
    // The organization is listed already: its tenant is updated, the provisional one goes.
    known->ClientId = tenant->ClientId;
    // The provisional entry is removed first and the pointer then moved to the known tenant,
    // because the code below goes on using it. This relies on the removal leaving the other entry
    // where it is.
    state.AzureTenants.Remove(tenant);
    tenant = known;
  } else {
    tenant->TenantId = connector.Organization.id;
  }
  // The connector was signed in under the provisional id. With the real one set, FillTenants finds
  // the matching row and makes it current.
  connector.tenant_id = tenant->TenantId;
  StoreSignedInTenant(session_, connector, *tenant);
  FillTenants();
}

// Validates the current row's tenant again through the shared connector. When the validation
// fails, the list is left as it was and not redrawn.
void TfrmServerOptions::UpdateSelectedTenant() {
  QTreeWidgetItem* item = lvAzureTenants->currentItem();
  if (item == nullptr) return;
  TAzureTenant* tenant = session_.State().AzureTenants.FindByTenantId(
      item->data(0, Qt::UserRole).toString().toStdString());
  // The row may name a tenant that is no longer in the session's list, in which case nothing
  // happens.
  if (tenant == nullptr) return;
  if (!ValidateTenant(session_, Connector(), *tenant)) return;
  FillTenants();
}

void TfrmServerOptions::DeleteSelectedTenant() {
  QTreeWidgetItem* item = lvAzureTenants->currentItem();
  if (item == nullptr) return;
  ConsoleState& state = session_.State();
  TAzureTenant* tenant = state.AzureTenants.FindByTenantId(item->data(0, Qt::UserRole).toString().toStdString());
  if (tenant == nullptr) return;
  if (!CurrentUi().confirm(tr("Do you really want to delete the selected items?"))) return;
  // The deletion request comes first, and the local entry goes only when it succeeded. After a
  // failure the tenant therefore still shows and can be deleted again. Once it is removed, the
  // pointer must not be used any more.
  if (!DeleteTenant(session_, *tenant)) return;
  state.AzureTenants.Remove(tenant);
  FillTenants();
}

// Returns true only when the dialog was accepted. The restart flag is cleared first, so a caller
// who reads it after a cancelled dialog finds false and not an old value.
bool ShowServerOptions(QWidget* parent, SessionClient& session, bool& restart) {
  restart = false;
  TfrmServerOptions dialog(session, parent);
  if (!dialog.Execute()) return false;
  restart = dialog.FRestartRequired;
  return true;
}

// Puts the function into the console's table of dialogs, through which the dialog can be opened
// without its class being known.
void RegisterServerOptionsDialog(ConsoleDialogs& dialogs) { dialogs.ShowServerOptions = ShowServerOptions; }

}  // namespace kx
