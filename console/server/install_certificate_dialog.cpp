/*
 * Edits the certificate path, key path and key password of one TLS listener inside the caller's
 * ServerOptionsCopy. Fields turns the listener choice into three member pointers, so the
 * constructor loads the edits and StoreChanges writes them back through the same code for either
 * listener. The copy stays as it was until StoreChanges runs, which ShowInstallCertificate calls
 * only after the dialog was accepted. The options are held by reference and must outlive the
 * dialog. Browsing goes through the replaceable open_file_, and a picked path lands in the edit
 * like typed text.
 */
#include "console/server/install_certificate_dialog.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <string>

#include "console/base/ui.h"
#include "console/session/server_options.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/wipe.h"

namespace kx {

namespace {

// Pointers to members rather than to strings: they name which attributes to use and are applied to
// options_ at the point of use.
struct ListenerFields {
  std::string ServerOptionsCopy::*certificate;
  std::string ServerOptionsCopy::*key;
  std::string ServerOptionsCopy::*password;
};

ListenerFields Fields(bool server) {
  if (server) {
    return {&ServerOptionsCopy::SSLCertFile, &ServerOptionsCopy::SSLKeyFile, &ServerOptionsCopy::SSLKeyFilePassword};
  }
  return {&ServerOptionsCopy::SSLCertFileREST, &ServerOptionsCopy::SSLKeyFileREST,
          &ServerOptionsCopy::SSLKeyFilePasswordREST};
}

// The action sits inside the edit at its trailing end. The object name passed in must be Latin-1
// text.
QAction* BrowseAction(QLineEdit* edit, const char* name) {
  QAction* action = edit->addAction(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon),
                                    QLineEdit::TrailingPosition);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(TfrmInstallCertificate::tr("Browse"));
  return action;
}

// Zeroes the size() characters first, because clear() only resets the length and leaves the bytes
// in the buffer.
void WipeStd(std::string& text) {
  SecureZero(text.data(), text.size());
  text.clear();
}

// Stores the text when it differs; true when it did.
bool StoreText(std::string& attribute, const QString& text) {
  std::string value = text.toStdString();
  if (value == attribute) {
    // Nothing is stored, but the converted text is still a second copy of what may be the
    // password, so it is wiped too.
    WipeStd(value);
    return false;
  }
  // The old value is overwritten before the move, which would otherwise release or replace its
  // buffer with the text still in it.
  WipeStd(attribute);
  attribute = std::move(value);
  return true;
}

}  // namespace

QString PemCertificateFilter() {
  return TfrmInstallCertificate::tr("PEM Format") + QStringLiteral(" (*.crt *.pem *.key)");
}

// The PEM entry comes from PemCertificateFilter because Browse passes that same string as the
// preselected filter, and the file dialog finds it in this list by its text. Two semicolons
// separate the entries.
QString CertificateFileFilters() {
  return TfrmInstallCertificate::tr("PFX Format") + QStringLiteral(" (*.pfx *.p12);;") + PemCertificateFilter() +
         QStringLiteral(";;") + TfrmInstallCertificate::tr("All files") + QStringLiteral(" (*)");
}

TfrmInstallCertificate::TfrmInstallCertificate(ServerOptionsCopy& options, bool server, bool local_files,
                                               QWidget* parent)
    : QDialog(parent), options_(options), server_(server) {
  setObjectName(QStringLiteral("frmInstallCertificate"));
  setWindowTitle(tr("Install Certificate"));
  // The default picker; SetOpenFile can replace it before a browse action is triggered. The filter
  // is copied because getOpenFileName writes the user's final choice back through the pointer, and
  // that choice is not kept.
  open_file_ = [](QWidget* owner, const QString& caption, const QString& preset, const QString& filters,
                  const QString& selected) {
    QString filter = selected;
    return QFileDialog::getOpenFileName(owner, caption, preset, filters, &filter);
  };

  lblHeading = new QLabel(tr("Install Certificate on Server"), this);
  lblHeading->setObjectName(QStringLiteral("lblHeading"));
  QFont heading = lblHeading->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.2);
  lblHeading->setFont(heading);

  edtCertificate = new QLineEdit(this);
  edtCertificate->setObjectName(QStringLiteral("edtCertificate"));
  edtCertificate->setToolTip(tr("Certificate file in PFX or PEM format"));
  edtKeyFile = new QLineEdit(this);
  edtKeyFile->setObjectName(QStringLiteral("edtKeyFile"));
  edtKeyFile->setToolTip(tr("Required if the private key is stored in another file."));
  edtPassword = new PasswordEditXP(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  acBrowseCertificate = BrowseAction(edtCertificate, "acBrowseCertificate");
  acBrowseKey = BrowseAction(edtKeyFile, "acBrowseKey");
  // A local file dialog names the server's files only when the server runs here.
  acBrowseCertificate->setEnabled(local_files);
  acBrowseKey->setEnabled(local_files);
  connect(acBrowseCertificate, &QAction::triggered, this, guardedSlot([this](bool) { Browse(edtCertificate); }));
  connect(acBrowseKey, &QAction::triggered, this, guardedSlot([this](bool) { Browse(edtKeyFile); }));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  btnOK = buttons->button(QDialogButtonBox::Ok);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setText(tr("OK"));
  btnOK->setDefault(true);
  btnCancel = buttons->button(QDialogButtonBox::Cancel);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setText(tr("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblHeading);
  layout->addSpacing(8);
  const auto add = [&](const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(field);
    layout->addWidget(label);
    layout->addWidget(field);
  };
  add(tr("Path to certificate file on server:"), edtCertificate);
  add(tr("Path to private key file on server:"), edtKeyFile);
  add(tr("Password:"), edtPassword);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(460);

  // The edits are filled before textChanged is connected, so RefreshOk is called once by hand
  // below to give the OK button its first state.
  const ListenerFields fields = Fields(server_);
  edtCertificate->setText(QString::fromStdString(options_.*fields.certificate));
  edtKeyFile->setText(QString::fromStdString(options_.*fields.key));
  edtPassword->SetText(QString::fromStdString(options_.*fields.password));
  connect(edtCertificate, &QLineEdit::textChanged, this, [this] { RefreshOk(); });
  RefreshOk();
}

// The body runs before the base class deletes the child widgets, so edtPassword still exists here.
TfrmInstallCertificate::~TfrmInstallCertificate() { edtPassword->SecureClear(); }

// Only the certificate path is required; an empty key path or password does not hold OK back.
void TfrmInstallCertificate::RefreshOk() { btnOK->setEnabled(!edtCertificate->text().isEmpty()); }

void TfrmInstallCertificate::Browse(QLineEdit* field) {
  // Only a file that exists here is proposed: a server path elsewhere means nothing to this dialog.
  const QString current = field->text();
  const QString preset = !current.isEmpty() && QFileInfo(current).isFile() ? current : QString();
  const QString path = open_file_(this, tr("Open"), preset, CertificateFileFilters(), PemCertificateFilter());
  // An empty path means the picker was cancelled, and the field keeps its text.
  if (!path.isEmpty()) field->setText(QFileInfo(path).absoluteFilePath());
}

bool TfrmInstallCertificate::StoreChanges() {
  const ListenerFields fields = Fields(server_);
  bool changed = StoreText(options_.*fields.certificate, edtCertificate->text());
  // StoreText stands left of the || on purpose: with changed first, a changed certificate would
  // short-circuit the call and the new key path would not be stored.
  changed = StoreText(options_.*fields.key, edtKeyFile->text()) || changed;
  QString password = edtPassword->Text();
  changed = StoreText(options_.*fields.password, password) || changed;
  // size() counts UTF-16 units, not bytes, so 8 units make 16 bytes to overwrite.
  SecureZero(password.data(), password.size() * sizeof(QChar));
  return changed;
}

bool ShowInstallCertificate(QWidget* parent, ServerOptionsCopy& options, bool AServer, bool local_files) {
  TfrmInstallCertificate dialog(options, AServer, local_files, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  return dialog.StoreChanges();
}

}  // namespace kx
