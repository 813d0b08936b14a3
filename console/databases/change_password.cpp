/*
 * Asks for a database's new encryption settings and sends them when they differ from the present
 * ones. ShowChangePassword runs TfrmChangePassword modally; ApplyKeyTypeRule keeps the
 * new-password fields in step with the combo box, and accept() keeps the dialog open until the
 * fields that the case needs are filled in. Once the dialog closes, the passwords are read and the
 * fields emptied, and EncryptionChangeExists decides whether ChangeDBPassword is called. The
 * dialog only checks that an old password was entered; whether it is the right one shows in the
 * result of that call.
 */
#include "console/databases/change_password.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/base/ui.h"
#include "console/session/database_requests.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/secure_string.h"
#include "core/model/file_object.h"

#include <openssl/crypto.h>

namespace kx {

namespace {

// The fields are declared as QLineEdit but created here as PasswordEditXP, which is what makes the
// static_casts in ApplyKeyTypeRule and ShowChangePassword valid. The parent owns the widget.
PasswordEditXP* SecretField(QWidget* parent, const char* name) {
  auto* edit = new PasswordEditXP(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

// The field's text, read once into a buffer that wipes itself.
SecureString ReadSecret(QLineEdit* field) {
  auto* secret = qobject_cast<PasswordEditXP*>(field);
  const QByteArray bytes = (secret != nullptr ? secret->Text() : field->text()).toUtf8();
  SecureString text(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // constData() doesn't detach, so the wipe reaches the very bytes that were just copied into
  // text, not a fresh copy of them.
  OPENSSL_cleanse(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
  return text;
}

QString ToQString(const SecureString& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool EncryptionChangeExists(int current_key_type, int chosen_key_type, std::string_view old_password,
                            std::string_view new_password) {
  // Another key type is a change whatever the passwords are. Within the same type only a password
  // of its own can change: "first" to "second" counts, "first" to "first" doesn't, and staying on
  // the server's key never does.
  if (chosen_key_type != current_key_type) return true;
  return chosen_key_type == kDatabaseKeyOwn && old_password != new_password;
}

TfrmChangePassword::TfrmChangePassword(int current_key_type, const QString& database_name, QWidget* parent)
    : QDialog(parent), current_key_type_(current_key_type) {
  setObjectName(QStringLiteral("frmChangePassword"));
  setWindowTitle(tr("%1 encryption settings").arg(database_name));

  auto* heading = new QLabel(tr("Change Database encryption settings"), this);
  heading->setObjectName(QStringLiteral("lblHeading"));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);

  cbKeyType = new QComboBox(this);
  cbKeyType->setObjectName(QStringLiteral("cbKeyType"));
  // The order of the items matters: ChosenKeyType reads index 1 as a password of its own and any
  // other index as the server's key.
  cbKeyType->addItem(tr("Administrator password (Automatic access to permissions management)"));
  cbKeyType->addItem(tr("Custom password (Permissions management requires verification)"));
  auto* lblKeyType = new QLabel(tr("Encrypt Database on Server with:"), this);
  lblKeyType->setBuddy(cbKeyType);

  edtOldPassword = SecretField(this, "edtOldPassword");
  edtNewPassword = SecretField(this, "edtNewPassword");
  edtConfirmPassword = SecretField(this, "edtConfirmPassword");
  lblOldPassword_ = new QLabel(tr("Old password:"), this);
  lblNewPassword_ = new QLabel(tr("New password:"), this);
  lblConfirmPassword_ = new QLabel(tr("Confirm password:"), this);
  lblOldPassword_->setBuddy(edtOldPassword);
  lblNewPassword_->setBuddy(edtNewPassword);
  lblConfirmPassword_->setBuddy(edtConfirmPassword);

  auto* warning = new QLabel(tr("WARNING: This password is used for actual encryption of the database in the server "
                                "storage. If you forget the password, it will be not possible to open or manage the "
                                "database!"),
                             this);
  warning->setObjectName(QStringLiteral("lblWarning"));
  warning->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(this);
  btnOK = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // accept is virtual, so OK runs the checks in TfrmChangePassword::accept although the base class
  // is named here.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(lblKeyType, cbKeyType);
  form->addRow(lblOldPassword_, edtOldPassword);
  form->addRow(lblNewPassword_, edtNewPassword);
  form->addRow(lblConfirmPassword_, edtConfirmPassword);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(form);
  layout->addWidget(warning);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(560);

  // The old password only matters while the database has one of its own.
  const bool has_own = current_key_type == kDatabaseKeyOwn;
  lblOldPassword_->setEnabled(has_own);
  edtOldPassword->setEnabled(has_own);
  // No signal reaches ApplyKeyTypeRule from this call, because the connection is made further
  // down. The rule is therefore applied once by hand to give the new-password fields their first
  // state.
  cbKeyType->setCurrentIndex(has_own ? 1 : 0);
  ApplyKeyTypeRule();
  connect(cbKeyType, &QComboBox::currentIndexChanged, this, [this] { ApplyKeyTypeRule(); });
}

TfrmChangePassword::~TfrmChangePassword() = default;

// The 0 has to equal kDatabaseKeyServer: ShowChangePassword compares this result with that
// constant, and a mismatch would make an untouched dialog look like a change.
int TfrmChangePassword::ChosenKeyType() const { return cbKeyType->currentIndex() == 1 ? kDatabaseKeyOwn : 0; }

void TfrmChangePassword::ApplyKeyTypeRule() {
  const bool own = ChosenKeyType() == kDatabaseKeyOwn;
  for (QWidget* widget : {static_cast<QWidget*>(lblNewPassword_), static_cast<QWidget*>(edtNewPassword),
                          static_cast<QWidget*>(lblConfirmPassword_), static_cast<QWidget*>(edtConfirmPassword)}) {
    widget->setEnabled(own);
  }
  // ShowChangePassword reads the new-password field whatever type was chosen, so text left here
  // would be sent along with a switch to the server's key.
  if (!own) {
    static_cast<PasswordEditXP*>(edtNewPassword)->SecureClear();
    edtNewPassword->clear();
    static_cast<PasswordEditXP*>(edtConfirmPassword)->SecureClear();
    edtConfirmPassword->clear();
  }
}

void TfrmChangePassword::accept() {
  auto refuse = [this](const QString& text, QLineEdit* field) {
    CurrentUi().warning(text);
    if (field->isEnabled() && field->isVisible()) field->setFocus();
  };
  const bool own = ChosenKeyType() == kDatabaseKeyOwn;
  // The test is on the current type, not the chosen one: giving up a password of its own for the
  // server's key needs the old password too.
  if (current_key_type_ == kDatabaseKeyOwn && ReadSecret(edtOldPassword).empty()) {
    refuse(tr("Please enter the current password for the database."), edtOldPassword);
    return;
  }
  if (own) {
    const SecureString new_password = ReadSecret(edtNewPassword);
    if (new_password.empty()) {
      refuse(tr("Please enter a non-empty password for the database."), edtNewPassword);
      return;
    }
    // Letter case counts: the password derives a key.
    if (!(new_password == ReadSecret(edtConfirmPassword))) {
      refuse(tr("The entered passwords do not match."), edtNewPassword);
      return;
    }
  }
  QDialog::accept();
}

bool ShowChangePassword(QWidget* parent, SessionClient& session, TKVLFileObject& database) {
  // Any KeyType other than a password of its own is treated as the server's key.
  const int current = database.KeyType == kDatabaseKeyOwn ? kDatabaseKeyOwn : kDatabaseKeyServer;
  TfrmChangePassword dialog(current, QString::fromStdString(database.Name()), parent);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  const int chosen = dialog.ChosenKeyType();
  SecureString old_password;
  SecureString new_password;
  if (accepted) {
    old_password = ReadSecret(dialog.edtOldPassword);
    new_password = ReadSecret(dialog.edtNewPassword);
  }
  // This stands before both early returns, so the fields are emptied after Cancel as well.
  for (QLineEdit* field : {dialog.edtOldPassword, dialog.edtNewPassword, dialog.edtConfirmPassword}) {
    static_cast<PasswordEditXP*>(field)->SecureClear();
    field->clear();
  }
  if (!accepted) return false;
  if (!EncryptionChangeExists(current, chosen, old_password, new_password)) return false;
  // ChangeDBPassword sets KeyType and forgets a remembered key when the server accepts.
  return ChangeDBPassword(session, database, ToQString(old_password), ToQString(new_password), chosen);
}

}  // namespace kx
