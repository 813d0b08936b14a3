/*
 * Has the server create a TLS certificate through a wizard, then writes the chosen files into the
 * session's options. ShowCertificateTools runs it: Prepare fills in defaults, and the cards' Next
 * handlers either pick the next card or, through Step, send a request. Both routes meet in the
 * fields of the existing-root card: CreateAuthority fills them after the server has made a new
 * root, otherwise the user does, and CreateServerCertificate reads the root from there. The new
 * certificate's files and password stay in members until Result hands them to
 * InstallServerCertificate, which happens only once the dialog is accepted.
 */
#include "console/server/certificate_tools.h"

#include <nlohmann/json.hpp>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/app/console_dialogs.h"
#include "console/base/ui.h"
#include "console/server/country_codes.h"
#include "console/server/machine_network.h"
#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/server_location.h"
#include "console/session/server_options.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/exceptions.h"
#include "core/base/wipe.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// The MirrorRole value for which the constructor turns both install boxes off.
constexpr int kMirrorRole = 2;

// An eye, open while the password shows, struck through while it is masked.
QIcon EyeIcon(bool shown) {
  constexpr int kSize = 32;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 2.5));
  QPainterPath outline;
  outline.moveTo(3, 16);
  outline.quadTo(16, 3, 29, 16);
  outline.quadTo(16, 29, 3, 16);
  painter.drawPath(outline);
  painter.setBrush(QColor(0x44, 0x44, 0x44));
  painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
  if (!shown) {
    painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 3));
    painter.drawLine(QPointF(5, 27), QPointF(27, 5));
  }
  // Ends painting before the icon takes the pixmap, as a pixmap should not be copied while a
  // painter is still active on it.
  painter.end();
  return QIcon(pixmap);
}

// A folder, for the buttons that pick a file.
QIcon FolderIcon() {
  constexpr int kSize = 32;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 2));
  painter.setBrush(QColor(0xE8, 0xC0, 0x5A));
  QPainterPath folder;
  folder.moveTo(4, 9);
  folder.lineTo(12, 9);
  folder.lineTo(15, 12);
  folder.lineTo(28, 12);
  folder.lineTo(28, 26);
  folder.lineTo(4, 26);
  folder.closeSubpath();
  painter.drawPath(folder);
  painter.end();
  return QIcon(pixmap);
}

QLineEdit* TextField(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

// A password edit that starts masked, with an eye button switching between masked and plain.
PasswordEditXP* SecretField(QWidget* parent, const char* name) {
  auto* edit = new PasswordEditXP(parent);
  edit->setObjectName(QString::fromLatin1(name));
  QAction* eye = edit->AddButton(EyeIcon(false), TfrmCertificateTools::tr("Show password"));
  eye->setObjectName(QString::fromLatin1(name) + QStringLiteral("Eye"));
  eye->setCheckable(true);
  // The toggled state drives character, icon and tooltip together, so they can't drift apart. A
  // null QChar stands for plain text, a star for masked. The edit is the connection's context, so
  // the handler goes when the edit does.
  QObject::connect(eye, &QAction::toggled, edit, [edit, eye](bool shown) {
    edit->SetPasswordCharXP(shown ? QChar() : QLatin1Char('*'));
    eye->setIcon(EyeIcon(shown));
    eye->setToolTip(shown ? TfrmCertificateTools::tr("Hide password") : TfrmCertificateTools::tr("Show password"));
  });
  return edit;
}

QComboBox* CountryList(QWidget* parent, const char* name) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setEditable(false);
  list->addItems(CountryCodes());
  // Filling an empty combo box selects its first entry, so the selection is taken back here.
  // Otherwise a country nobody chose would go into the request; with index -1 AddSubject sends an
  // empty one.
  list->setCurrentIndex(-1);
  return list;
}

QLabel* Heading(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("lblHeading"));
  QFont bold = label->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  label->setFont(bold);
  label->setWordWrap(true);
  return label;
}

QLabel* Note(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  return label;
}

// The field's text, read once into a buffer that wipes itself.
SecureString Secret(PasswordEditXP* field) {
  QString text = field->Text();
  QByteArray bytes = text.toUtf8();
  SecureString secret(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  SecureZero(bytes.data(), static_cast<std::size_t>(bytes.size()));
  // SecureZero counts bytes while size() counts characters of two bytes each, hence the factor: a
  // password of 8 characters takes 16 bytes here.
  SecureZero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  return secret;
}

QString ToQString(const SecureString& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Utf8(const QString& text) { return text.toStdString(); }

// The subject members both requests share.
void AddSubject(nlohmann::ordered_json& object, QLineEdit* cn, QLineEdit* o, QLineEdit* ou, QLineEdit* l, QLineEdit* s,
                QComboBox* c, QLineEdit* mail) {
  // Fields left blank are sent as empty strings, not left out, so the request has all seven
  // members every time. Password and validity are added by the callers, because the two requests
  // spell those names differently.
  object["CN"] = Utf8(cn->text());
  object["O"] = Utf8(o->text());
  object["OU"] = Utf8(ou->text());
  object["L"] = Utf8(l->text());
  object["S"] = Utf8(s->text());
  object["C"] = Utf8(c->currentIndex() >= 0 ? c->currentText() : QString());
  object["MAIL"] = Utf8(mail->text());
}

// Sends the request and waits for its answer; the body, which holds passwords, is wiped on the
// way. The answer's Data (its JSON object) as the session keeps it; a refusal raises its text.
nlohmann::json Request(SessionClient& session, std::uint32_t code, std::string& body) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetData(body);
  // The caller's body is used up here and must not be read afterwards. Wiping it before the send
  // means that an exception from the send or from the wait can't skip the wipe.
  WipeString(body);
  session.SendDataPacket(packet);
  session.GetServerResponse();
  // Parsing runs with exceptions off, so text that is no JSON gives a discarded value instead of a
  // throw. That, like an array or a bare number, is replaced by an empty object, and the callers
  // then simply find no members.
  nlohmann::json answer = nlohmann::json::parse(session.FLastServerResponse.toStdString(), nullptr, false);
  if (!answer.is_object()) answer = nlohmann::json::object();
  return answer;
}

// A member of the answer as text; empty when it is missing or no string.
QString AnswerText(const nlohmann::json& answer, const char* member) {
  const auto found = answer.find(member);
  if (found == answer.end() || !found->is_string()) return QString();
  return QString::fromStdString(found->get<std::string>());
}

// Tells an empty string from a missing member, which AnswerText returns alike: for {"private": ""}
// this is true while the text is empty. CreateServerCertificate uses it to log only what the
// server answered.
bool HasMember(const nlohmann::json& answer, const char* member) {
  const auto found = answer.find(member);
  return found != answer.end() && found->is_string();
}

// Wipes every password member of a request body before the body goes.
void WipeMember(nlohmann::ordered_json& object, const char* member) {
  const auto found = object.find(member);
  // Takes the string by reference, so the wipe reaches the one inside the JSON object and not a
  // copy of it.
  if (found != object.end() && found->is_string()) WipeString(found->get_ref<std::string&>());
}

}  // namespace

// Trimming also removes a carriage return left at a line's end, and blank lines vanish:
// "a.example", an empty line and "  b.example " give two entries. The Generate button and the
// request both use this, so they agree on what counts as an entry.
QStringList MemoLines(const QString& text) {
  QStringList lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  return lines;
}

QString MaskedPassword(const QString& password) { return QString(password.size(), QLatin1Char('*')); }

QString ServerFileName(const QString& path) {
  // Looks for both separators because the path is the server's, and the server may run on another
  // platform than the console. "C:\ca\root.crt" and "/ca/root.crt" both give "root.crt". Without a
  // separator the index is -1, so mid(0) returns the whole name.
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(slash + 1);
}

// Changes only the given options and sends nothing. Main and REST connections are handled
// separately, so both may get the same files and password, and each choice also switches TLS on
// for its side. With neither chosen the options stay as they were and the result is false, which
// the caller passes on as "no restart needed".
bool InstallServerCertificate(const NewServerCertificate& certificate, ServerOptionsCopy& options) {
  if (certificate.install_main) {
    options.SSLCertFile = Utf8(certificate.certificate_file);
    options.SSLKeyFile = Utf8(certificate.key_file);
    options.SSLKeyFilePassword = std::string(certificate.key_password.view());
    options.UseServerSSL = true;
  }
  if (certificate.install_rest) {
    options.SSLCertFileREST = Utf8(certificate.certificate_file);
    options.SSLKeyFileREST = Utf8(certificate.key_file);
    options.SSLKeyFilePasswordREST = std::string(certificate.key_password.view());
    options.UseSSLforREST = true;
  }
  return certificate.install_main || certificate.install_rest;
}

TfrmCertificateTools::TfrmCertificateTools(SessionClient& session, QWidget* parent)
    : KxWizard(parent), session_(session) {
  setObjectName(QStringLiteral("frmCertificateTools"));
  setWindowTitle(tr("Create Server Certificate"));
  open_file_ = [](QWidget* owner, const QString& caption, const QString& preset, const QString& filters,
                  const QString& selected) {
    // The dialog takes a pointer to the selected filter and may write to it, so it gets a local
    // copy of the constant argument.
    QString filter = selected;
    return QFileDialog::getOpenFileName(owner, caption, preset, filters, &filter);
  };
  // The cards come first: they create the check boxes and browse actions that the rest of the
  // constructor enables or disables.
  AddCards();
  SetCaptions();
  // On a mirror nothing can be installed: it takes no options.
  const bool mirror = session.State().MirrorRole == kMirrorRole;
  chkInstallAsMain->setEnabled(!mirror);
  chkInstallAsREST->setEnabled(!mirror);
  // The file dialogs show this machine's files: they help only when they are the server's.
  const bool local = ServerOnThisMachine(session.State());
  acBrowseCertificate->setEnabled(local);
  acBrowseKey->setEnabled(local);
  Refresher()->WatchChildren();
  RefreshButtons();
  resize(620, 520);
}

TfrmCertificateTools::~TfrmCertificateTools() {
  // The fields are child widgets, which Qt deletes only in the base class destructor, so they
  // still exist here and can be cleared.
  for (PasswordEditXP* field : {edtPasswordCA, edtPassUseCA, edtPassword}) field->SecureClear();
}

QWidget* TfrmCertificateTools::WelcomeCard() {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("tsWelcome"));
  rbNewCA = new QRadioButton(tr("Create a self-signed root certificate"), card);
  rbNewCA->setObjectName(QStringLiteral("rbNewCA"));
  rbUseCA = new QRadioButton(tr("Use an existing root certificate (recommended)"), card);
  rbUseCA->setObjectName(QStringLiteral("rbUseCA"));
  rbUseCA->setChecked(true);
  auto* layout = new QVBoxLayout(card);
  layout->addWidget(Heading(card, tr("Welcome to the Create Server Certificate Wizard.")));
  layout->addWidget(Note(card, "lblWelcome",
                         tr("This wizard has the server create a TLS certificate for its connections, signed by a "
                            "root certificate authority. The server keeps every key and certificate file in its own "
                            "folders; client computers must trust the root certificate.\n\nChoose the root "
                            "certificate that signs the server certificate:")));
  layout->addWidget(rbNewCA);
  layout->addWidget(rbUseCA);
  layout->addStretch(1);
  return card;
}

QWidget* TfrmCertificateTools::RootPropertiesCard() {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("tsRootProperties"));
  edtCommonNameCA = TextField(card, "edtCommonNameCA");
  edtCommonNameCA->setText(QStringLiteral("Kelvane Root CA"));
  edtOrganizationCA = TextField(card, "edtOrganizationCA");
  edtUnitCA = TextField(card, "edtUnitCA");
  edtCityCA = TextField(card, "edtCityCA");
  edtProvinceCA = TextField(card, "edtProvinceCA");
  cbCountryCA = CountryList(card, "cbCountryCA");
  nbValidCA = new NumberBox(1, 20, card);
  nbValidCA->setObjectName(QStringLiteral("nbValidCA"));
  nbValidCA->setValue(10);
  edtEmailCA = TextField(card, "edtEmailCA");
  edtPasswordCA = SecretField(card, "edtPasswordCA");
  auto* form = new QFormLayout;
  form->addRow(tr("Common name:"), edtCommonNameCA);
  form->addRow(tr("Organization:"), edtOrganizationCA);
  form->addRow(tr("Organizational unit:"), edtUnitCA);
  form->addRow(tr("City:"), edtCityCA);
  form->addRow(tr("Province:"), edtProvinceCA);
  form->addRow(tr("Country:"), cbCountryCA);
  form->addRow(tr("Valid (years):"), nbValidCA);
  form->addRow(tr("Email:"), edtEmailCA);
  form->addRow(tr("Password:"), edtPasswordCA);
  auto* layout = new QVBoxLayout(card);
  layout->addWidget(Heading(card, tr("Root CA Certificate Properties")));
  layout->addLayout(form);
  layout->addStretch(1);
  return card;
}

// This card is also where the root certificate is kept for the later steps. When a new root is
// created the user never passes through it, but CreateAuthority writes the answered paths and the
// password into its three fields. CreateServerCertificate reads them without asking which route
// was taken, so they must stay filled either way.
QWidget* TfrmCertificateTools::ExistingRootCard() {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("tsExistingRoot"));
  edtCertificate = TextField(card, "edtCertificate");
  edtKeyFile = TextField(card, "edtKeyFile");
  edtPassUseCA = SecretField(card, "edtPassUseCA");
  acBrowseCertificate = edtCertificate->addAction(FolderIcon(), QLineEdit::TrailingPosition);
  acBrowseCertificate->setObjectName(QStringLiteral("acBrowseCertificate"));
  acBrowseCertificate->setToolTip(tr("Browse"));
  acBrowseKey = edtKeyFile->addAction(FolderIcon(), QLineEdit::TrailingPosition);
  acBrowseKey->setObjectName(QStringLiteral("acBrowseKey"));
  acBrowseKey->setToolTip(tr("Browse"));
  connect(acBrowseCertificate, &QAction::triggered, this, guardedSlot([this](bool) { Browse(edtCertificate, true); }));
  connect(acBrowseKey, &QAction::triggered, this, guardedSlot([this](bool) { Browse(edtKeyFile, false); }));
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapAllRows);
  form->addRow(tr("Path to the public key file on the server:"), edtCertificate);
  form->addRow(tr("Path to the private key file on the server:"), edtKeyFile);
  form->addRow(tr("Password:"), edtPassUseCA);
  auto* layout = new QVBoxLayout(card);
  layout->addWidget(Heading(card, tr("Select an existing root CA certificate")));
  layout->addLayout(form);
  layout->addWidget(Note(card, "lblCAFolderHint",
                         tr("The files must be in the server's CA folder: a file name alone means a file there, "
                            "and a full path must lead directly into that folder.")));
  layout->addStretch(1);
  return card;
}

QWidget* TfrmCertificateTools::ServerPropertiesCard() {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("tsServerProperties"));
  edtCommonName = TextField(card, "edtCommonName");
  edtCommonName->setText(QStringLiteral("Kelvane Enterprise Server"));
  edtOrganization = TextField(card, "edtOrganization");
  edtUnit = TextField(card, "edtUnit");
  edtCity = TextField(card, "edtCity");
  edtProvince = TextField(card, "edtProvince");
  cbCountry = CountryList(card, "cbCountry");
  nbValid = new NumberBox(1, 3, card);
  nbValid->setObjectName(QStringLiteral("nbValid"));
  nbValid->setValue(1);
  edtEmail = TextField(card, "edtEmail");
  edtPassword = SecretField(card, "edtPassword");
  auto* form = new QFormLayout;
  form->addRow(tr("Common name:"), edtCommonName);
  form->addRow(tr("Organization:"), edtOrganization);
  form->addRow(tr("Organizational unit:"), edtUnit);
  form->addRow(tr("City:"), edtCity);
  form->addRow(tr("Province:"), edtProvince);
  form->addRow(tr("Country:"), cbCountry);
  form->addRow(tr("Valid (years):"), nbValid);
  form->addRow(tr("Email:"), edtEmail);
  form->addRow(tr("Password:"), edtPassword);
  auto* layout = new QVBoxLayout(card);
  layout->addWidget(Heading(card, tr("Server certificate properties")));
  layout->addLayout(form);
  layout->addStretch(1);
  return card;
}

QWidget* TfrmCertificateTools::NamesCard() {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("tsNames"));
  memDomains = new QPlainTextEdit(card);
  memDomains->setObjectName(QStringLiteral("memDomains"));
  // Tab moves on to the next control instead of putting a tab character into the list.
  memDomains->setTabChangesFocus(true);
  memAddresses = new QPlainTextEdit(card);
  memAddresses->setObjectName(QStringLiteral("memAddresses"));
  memAddresses->setTabChangesFocus(true);
  auto* layout = new QVBoxLayout(card);
  layout->addWidget(Heading(card, tr("Domain Names and IP Addresses")));
  auto* lblDomains = new QLabel(tr("Domain names:"), card);
  lblDomains->setBuddy(memDomains);
  layout->addWidget(lblDomains);
  layout->addWidget(memDomains, 1);
  auto* lblAddresses = new QLabel(tr("Server addresses:"), card);
  lblAddresses->setBuddy(memAddresses);
  layout->addWidget(lblAddresses);
  layout->addWidget(memAddresses, 1);
  return card;
}

QWidget* TfrmCertificateTools::CompletedCard() {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("tsCompleted"));
  memLog = new QPlainTextEdit(card);
  memLog->setObjectName(QStringLiteral("memLog"));
  memLog->setReadOnly(true);
  memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  chkInstallAsMain = new QCheckBox(tr("Install as the main server certificate"), card);
  chkInstallAsMain->setObjectName(QStringLiteral("chkInstallAsMain"));
  chkInstallAsREST = new QCheckBox(tr("Install as the REST server certificate"), card);
  chkInstallAsREST->setObjectName(QStringLiteral("chkInstallAsREST"));
  auto* layout = new QVBoxLayout(card);
  layout->addWidget(Heading(card, tr("Wizard completed")));
  layout->addWidget(memLog, 1);
  layout->addWidget(chkInstallAsMain);
  layout->addWidget(chkInstallAsREST);
  return card;
}

// The routes part at the welcome card and join again at the server properties. The can_next
// conditions keep a button from being used while required input is missing; the on_next and
// on_back handlers return the card to show, and -1 names none. Cards that need no special target
// leave the handler unset.
void TfrmCertificateTools::AddCards() {
  const QString next = tr("&Next >");
  KxWizardPage welcome{WelcomeCard(), next};
  welcome.can_next = [this] { return rbNewCA->isChecked() || rbUseCA->isChecked(); };
  welcome.can_back = [] { return false; };
  welcome.on_next = [this] { return rbUseCA->isChecked() ? kExistingRoot : kRootProperties; };
  AddPage(std::move(welcome));

  KxWizardPage root{RootPropertiesCard(), next};
  root.can_next = [this] { return !edtCommonNameCA->text().trimmed().isEmpty(); };
  // The request runs inside the Next handler, so the wizard moves on only after the server has
  // answered. Coming back to this card and pressing Next again asks for another root certificate.
  root.on_next = [this] { return Step([this] { return CreateAuthority(); }); };
  AddPage(std::move(root));

  KxWizardPage existing{ExistingRootCard(), next};
  existing.can_next = [this] { return !edtCertificate->text().isEmpty() && !edtKeyFile->text().isEmpty(); };
  // The card added just before this one belongs to the other route, so Back has to name the
  // welcome card explicitly.
  existing.on_back = [] { return kWelcome; };
  AddPage(std::move(existing));

  KxWizardPage server{ServerPropertiesCard(), next};
  server.can_next = [this] { return !edtCommonName->text().trimmed().isEmpty(); };
  // After a new authority its filled card is skipped on the way back as on the way here.
  server.on_back = [this] { return rbNewCA->isChecked() ? kRootProperties : kExistingRoot; };
  AddPage(std::move(server));

  KxWizardPage names{NamesCard(), tr("&Generate")};
  // One usable line in either list is enough. Lines holding only spaces don't count, as MemoLines
  // drops them.
  names.can_next = [this] {
    return !MemoLines(memDomains->toPlainText()).isEmpty() || !MemoLines(memAddresses->toPlainText()).isEmpty();
  };
  names.on_next = [this] { return Step([this] { return CreateServerCertificate(); }); };
  AddPage(std::move(names));

  KxWizardPage completed{CompletedCard(), tr("&Finish")};
  completed.on_next = [this] {
    // Accepting the dialog makes exec() return Accepted, the one result on which
    // ShowCertificateTools installs anything. No further card exists, hence the -1.
    accept();
    return -1;
  };
  AddPage(std::move(completed));
}

void TfrmCertificateTools::SetCaptions() {
  BackButton()->setText(tr("< &Back"));
  CloseButton()->setText(tr("Cancel"));
}

void TfrmCertificateTools::changeEvent(QEvent* event) {
  KxWizard::changeEvent(event);
  // Button captions set in code don't follow a change of language by themselves, so they are set
  // again.
  if (event->type() == QEvent::LanguageChange) SetCaptions();
}

// Meant to run before the wizard is shown, as it replaces whatever the lists and memos hold. Both
// certificates start with the same country. An empty domain becomes "localhost", so the names card
// starts with at least one entry even when there are no addresses either.
void TfrmCertificateTools::Prepare(const QString& country_code, const QString& domain, const QStringList& addresses) {
  const int country = CountryIndex(country_code);
  cbCountryCA->setCurrentIndex(country);
  cbCountry->setCurrentIndex(country);
  memDomains->setPlainText(domain.isEmpty() ? QStringLiteral("localhost") : domain);
  memAddresses->setPlainText(addresses.join(QLatin1Char('\n')));
}

// Runs one server request with the wizard marked busy and a wait cursor. Failures end here: the
// error's text is shown, an EAbort passes silently, and the target stays -1, so the user remains
// on the card with the input intact and can try again. Since both are caught, the lines after the
// block still restore the cursor and the busy state.
int TfrmCertificateTools::Step(const std::function<int()>& step) {
  SetBusy(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int target = -1;
  try {
    target = step();
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    CurrentUi().warning(QString::fromUtf8(error.what()));
  }
  QApplication::restoreOverrideCursor();
  SetBusy(false);
  return target;
}

int TfrmCertificateTools::CreateAuthority() {
  const SecureString password = Secret(edtPasswordCA);
  std::string body;
  {
    nlohmann::ordered_json ca;
    AddSubject(ca, edtCommonNameCA, edtOrganizationCA, edtUnitCA, edtCityCA, edtProvinceCA, cbCountryCA, edtEmailCA);
    // Member names here are upper case, PASS and YEARS, while the server certificate request uses
    // pass and years. JSON names are case-sensitive, so the two can't be swapped. The years go out
    // as text, "10" and not 10.
    ca["PASS"] = std::string(password.view());
    ca["YEARS"] = std::to_string(nbValidCA->Value());
    nlohmann::ordered_json document;
    // Moved, not copied, so the password sits in one JSON object, the one wiped below.
    document["CA"] = std::move(ca);
    body = document.dump();
    // Must come after dump(), which has put the password into the body by then; wiping earlier
    // would send a blanked one. The inner block ends the document's life before the wait for the
    // server begins.
    WipeMember(document["CA"], "PASS");
  }
  const nlohmann::json answer = Request(session_, kRequestCreateCACertificate, body);
  // Reached only when the request went through. On a refusal Request throws first, and the
  // existing-root fields keep what they held.
  edtKeyFile->setText(AnswerText(answer, "private"));
  edtCertificate->setText(AnswerText(answer, "public"));
  // The server never answers the password back: the one typed is the new key's.
  const QString answered = AnswerText(answer, "pass");
  edtPassUseCA->SetText(answered.isEmpty() ? ToQString(password) : answered);
  return kServerProperties;
}

int TfrmCertificateTools::CreateServerCertificate() {
  // Each attempt starts an empty log. The root's part is written before the request, so a failed
  // attempt leaves lines behind that the next one would otherwise repeat.
  memLog->clear();
  FRootKey = edtKeyFile->text();
  FRootCrt = edtCertificate->text();
  // The root is read from the fields at this moment, so changes made after going back are taken
  // into account.
  FRootPass = Secret(edtPassUseCA);
  Log(tr("Root certificate - public key (this certificate must be installed on client machines in the Trusted Root "
         "Certificates store):"));
  Log(FRootCrt);
  Log(tr("Run this command as an administrator on the client computer:"));
  // Only the file name goes into the command, because the folder is one on the server and means
  // nothing on a client. For "/ca/root.crt" the line reads: certutil -addstore "ROOT" root.crt. It
  // therefore has to be run in the folder holding the copied file.
  Log(QStringLiteral("certutil -addstore \"ROOT\" %1").arg(ServerFileName(FRootCrt)));
  Log(QString());
  Log(tr("Root certificate - private key (keep this file safe for updating expiring server certificates):"));
  Log(FRootKey);
  // The log shows stars, one for each character, and not the password itself.
  Log(tr("Root certificate password: ") + MaskedPassword(ToQString(FRootPass)));
  Log(QString());

  const SecureString password = Secret(edtPassword);
  std::string body;
  {
    nlohmann::ordered_json document;
    nlohmann::ordered_json ca;
    ca["private"] = Utf8(FRootKey);
    ca["public"] = Utf8(FRootCrt);
    ca["pass"] = std::string(FRootPass.view());
    nlohmann::ordered_json server;
    AddSubject(server, edtCommonName, edtOrganization, edtUnit, edtCity, edtProvince, cbCountry, edtEmail);
    server["pass"] = std::string(password.view());
    server["years"] = std::to_string(nbValid->Value());
    document["CA"] = std::move(ca);
    document["SERVER"] = std::move(server);
    // Both arrays are sent even when empty. With "localhost" as the only entry, Domains holds one
    // string and Addresses is [].
    nlohmann::ordered_json domains = nlohmann::ordered_json::array();
    for (const QString& line : MemoLines(memDomains->toPlainText())) domains.push_back(Utf8(line));
    nlohmann::ordered_json addresses = nlohmann::ordered_json::array();
    for (const QString& line : MemoLines(memAddresses->toPlainText())) addresses.push_back(Utf8(line));
    document["Domains"] = std::move(domains);
    document["Addresses"] = std::move(addresses);
    body = document.dump();
    // Both passwords, the root's and the new key's, are wiped through the document, since the
    // objects they were put into have been moved there. As above, this has to follow dump().
    WipeMember(document["CA"], "pass");
    WipeMember(document["SERVER"], "pass");
  }
  const nlohmann::json answer = Request(session_, kRequestCreateServerCertificate, body);
  Log(QString());
  if (HasMember(answer, "private")) {
    FServerKey = AnswerText(answer, "private");
    Log(tr("Server certificate - private key:"));
    Log(FServerKey);
    Log(QString());
  }
  if (HasMember(answer, "public")) {
    FServerCrt = AnswerText(answer, "public");
    Log(tr("Server certificate - public key:"));
    Log(FServerCrt);
    Log(QString());
  }
  // The key's password is the one typed; an answer's counts only when the server sent one.
  const QString answered = AnswerText(answer, "pass");
  FServerPass = answered.isEmpty() ? password : SecureString(Utf8(answered));
  // A key without a password gets no password line at all.
  if (!FServerPass.empty()) Log(tr("Password: ") + MaskedPassword(ToQString(FServerPass)));
  return kCompleted;
}

void TfrmCertificateTools::Log(const QString& line) { memLog->appendPlainText(line); }

void TfrmCertificateTools::Browse(QLineEdit* field, bool certificate) {
  const QString certificates = tr("Certificates") + QStringLiteral(" (*.crt *.pem)");
  const QString keys = tr("Key files") + QStringLiteral(" (*.key *.pem)");
  const QString all = tr("All files") + QStringLiteral(" (*)");
  const QString current = field->text();
  // The dialog opens on the current path only when that is an existing file on this machine; a
  // bare name or a path found only on the server gives no preset.
  const QString preset = !current.isEmpty() && QFileInfo(current).isFile() ? current : QString();
  const QString path = open_file_(this, tr("Open"), preset,
                                  certificates + QStringLiteral(";;") + keys + QStringLiteral(";;") + all,
                                  certificate ? certificates : keys);
  // A cancelled dialog returns an empty path, and the field keeps its text.
  if (!path.isEmpty()) field->setText(path);
}

NewServerCertificate TfrmCertificateTools::Result() const {
  NewServerCertificate result;
  result.certificate_file = FServerCrt;
  result.key_file = FServerKey;
  result.key_password = FServerPass;
  // A disabled box counts as not ticked, so on a mirror both flags are false and the options are
  // left alone.
  result.install_main = chkInstallAsMain->isEnabled() && chkInstallAsMain->isChecked();
  result.install_rest = chkInstallAsREST->isEnabled() && chkInstallAsREST->isChecked();
  return result;
}

bool ShowCertificateTools(QWidget* parent, SessionClient& session, bool& ARestartServer) {
  // Set first, so the caller finds a defined value after a cancel as well.
  ARestartServer = false;
  TfrmCertificateTools wizard(session, parent);
  wizard.Prepare(SystemCountryCode(), LocalDNSDomain(), LocalAddresses());
  if (wizard.exec() != QDialog::Accepted) return false;
  // Result is read while the wizard still exists, since it takes its values from the wizard's
  // members and check boxes. The options change only in the session's copy; nothing here sends
  // them. The function returns true for a finished wizard even when neither box was ticked, and
  // only ARestartServer tells whether the options were changed.
  ARestartServer = InstallServerCertificate(wizard.Result(), session.State().Options);
  return true;
}

// Other code opens the wizard through this entry, so it has to be set before the first such call.
void RegisterCertificateToolsDialog(ConsoleDialogs& dialogs) { dialogs.ShowCertificateTools = ShowCertificateTools; }

}  // namespace kx
