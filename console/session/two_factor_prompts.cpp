/*
 * Builds three modal prompts and runs each from a free function, which puts the dialog on the
 * stack, blocks in exec and copies the input to the caller's references if it was accepted. The
 * constructors share the helpers for labels, digit boxes and the button pair, lay the widgets out,
 * and leave the fixed captions to RetranslateUi, which changeEvent runs again on a language
 * change. Where a secret is on screen, the function clears it from the dialog after exec returns,
 * accepted or not, so the order of reading and clearing matters.
 */
#include "console/session/two_factor_prompts.h"

#include <openssl/crypto.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "console/widgets/password_edit_xp.h"

namespace kx {

namespace {

constexpr int kDialogWidth = 440;
constexpr int kQrSide = 180;  // the picture box's height, and so the side of the stretched picture

// Plain text is set for every label, so angle brackets in a server message or a translation show
// as characters and are not read as rich text. The parent owns the label.
QLabel* MakeLabel(QWidget* parent, const char* name, bool wrap = false) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(wrap);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* MakeHeading(QWidget* parent) {
  QLabel* label = MakeLabel(parent, "Label1");
  QFont font = label->font();
  font.setBold(true);
  // Scaled from the label's own font, so the heading follows the user's font size: 10 points
  // become 12.
  font.setPointSizeF(font.pointSizeF() * 1.2);
  label->setFont(font);
  return label;
}

// A box that takes digits only, typed or pasted.
QLineEdit* MakeDigitsEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  // The validator judges the whole text after each edit: typed keys are refused one by one, but a
  // paste with a single letter in it is refused entirely. The star lets the box be emptied again.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  edit->setInputMethodHints(Qt::ImhDigitsOnly);
  return edit;
}

// OK (the default button) and Cancel (Escape, through QDialog's reject) under the dialog.
QDialogButtonBox* MakeButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
  auto* buttons = new QDialogButtonBox(dialog);
  // Created without text, which RetranslateUi supplies. The role decides which signal a button
  // sets off and where the platform's style places it.
  ok = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  cancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  ok->setObjectName("btOK");
  cancel->setObjectName("btCancel");
  // Return in an edit box presses the default button; while OK is disabled, it does nothing.
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Overwrites the edit's text with as many "P" characters before emptying it, so that the buffer
// Qt shows from no longer holds the secret.
void OverwriteEdit(QLineEdit* edit) {
  // Shares the edit's characters through Qt's implicit sharing and keeps them alive past setText,
  // so there is still a buffer to wipe. If another string, such as the caller's secret, shares
  // them too, detach gives text a buffer of its own and the wipe leaves that string unchanged.
  QString text = edit->text();
  if (text.isEmpty()) return;
  edit->setText(QString(text.size(), QLatin1Char('P')));
  edit->clear();
  text.detach();
  // The size is in bytes: a 16-character secret takes 32. OPENSSL_cleanse is used because a
  // compiler may drop a plain memset on a buffer about to be freed.
  OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

}  // namespace

// The children are created in the order of their declaration, which also gives the Tab order: the
// code, the trust box, then the buttons made in the body.
TfrmTwoFactorCode::TfrmTwoFactorCode(QWidget* parent, const QString& message, bool trust_allowed)
    : QDialog(parent),
      Label1(MakeHeading(this)),
      lblPrompt(MakeLabel(this, "lblPrompt", true)),
      Label3(MakeLabel(this, "Label3")),
      edtCode(MakeDigitsEdit(this, "edtCode")),
      chkTrustThisDevice(new QCheckBox(this)),
      Label4(MakeLabel(this, "Label4", true)) {
  setObjectName("frmTwoFactorCode");
  chkTrustThisDevice->setObjectName("chkTrustThisDevice");
  QDialogButtonBox* buttons = MakeButtons(this, btOK, btCancel);

  Label3->setBuddy(edtCode);
  auto* code_row = new QHBoxLayout;
  code_row->addWidget(Label3);
  code_row->addWidget(edtCode, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(lblPrompt);
  layout->addLayout(code_row);
  layout->addWidget(chkTrustThisDevice);
  layout->addWidget(Label4);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setFixedWidth(kDialogWidth);

  // The server's text is shown as it came, never as markup.
  lblPrompt->setText(message);
  chkTrustThisDevice->setEnabled(trust_allowed);
  // Disabling a box does not untick it, and ShowTwoFactorCode reads just the tick, so both states
  // have to be set.
  chkTrustThisDevice->setChecked(trust_allowed);
  // The box starts empty and textChanged has not fired yet, so the first state is set by hand.
  // After that one digit enables OK and emptying the box disables it again.
  btOK->setEnabled(false);
  connect(edtCode, &QLineEdit::textChanged, this, [this](const QString& text) { btOK->setEnabled(!text.isEmpty()); });
  edtCode->setFocus();
  RetranslateUi();
}

// Leaves lblPrompt out, since it holds the server's message, for which there is no translation
// here.
void TfrmTwoFactorCode::RetranslateUi() {
  setWindowTitle(tr("Kelvane Server"));
  Label1->setText(tr("Two-Factor Authentication"));
  Label3->setText(tr("Authentication code:"));
  chkTrustThisDevice->setText(tr("Trust this computer"));
  Label4->setText(
      tr("If you cannot receive the code mentioned above, please contact your administrator of Kelvane "
         "Enterprise Server."));
  btOK->setText(tr("OK"));
  btCancel->setText(tr("Cancel"));
}

void TfrmTwoFactorCode::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(event);
}

// OK is not tied to the edit as it is in the code dialog, so it can be pressed with nothing typed.
TfrmTwoFactorActivate::TfrmTwoFactorActivate(QWidget* parent, const QByteArray& png, const QString& secret)
    : QDialog(parent),
      Label1(MakeHeading(this)),
      lblPrompt(MakeLabel(this, "lblPrompt", true)),
      Image1(MakeLabel(this, "Image1")),
      Label2(MakeLabel(this, "Label2", true)),
      edtSecret(new QLineEdit(this)),
      Label3(MakeLabel(this, "Label3", true)),
      edtConfirmCode(MakeDigitsEdit(this, "edtConfirmCode")) {
  setObjectName("frmTwoFactorActivate");
  edtSecret->setObjectName("edtSecret");
  QDialogButtonBox* buttons = MakeButtons(this, btOK, btCancel);

  // The picture stretched into a square as high as its box; without smoothing, so that the
  // code's modules keep sharp edges for the camera.
  Image1->setFixedSize(kQrSide, kQrSide);
  // Data that does not decode leaves picture_ null and the box blank, and the secret can still be
  // typed in by hand. A picture 41 pixels wide is stretched about 4.4 times, so each of its pixels
  // becomes 4 or 5 wide. The unscaled picture is kept for WipeSecrets to overwrite.
  if (picture_.loadFromData(png, "PNG")) {
    Image1->setPixmap(QPixmap::fromImage(
        picture_.scaled(kQrSide, kQrSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
  }
  // Read-only and without a frame, but the text can be selected and copied.
  edtSecret->setReadOnly(true);
  edtSecret->setFrame(false);
  edtSecret->setText(secret);
  // setText leaves the cursor at the end, which would scroll a long secret to its tail.
  edtSecret->setCursorPosition(0);
  Label3->setBuddy(edtConfirmCode);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(lblPrompt);
  layout->addWidget(Image1, 0, Qt::AlignHCenter);
  layout->addWidget(Label2);
  layout->addWidget(edtSecret);
  layout->addWidget(Label3);
  layout->addWidget(edtConfirmCode);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setFixedWidth(kDialogWidth);
  edtConfirmCode->setFocus();
  RetranslateUi();
}

// Covers a dialog that goes without an explicit wipe; a second call finds a null picture and an
// empty edit. The child widgets still exist here, as the base class deletes them later.
TfrmTwoFactorActivate::~TfrmTwoFactorActivate() { WipeSecrets(); }

void TfrmTwoFactorActivate::WipeSecrets() {
  // The label lets go of its pixmap first. If that still shared pixels with picture_, bits() would
  // detach and the wipe would hit a fresh copy.
  Image1->clear();
  if (!picture_.isNull()) {
    OPENSSL_cleanse(picture_.bits(), static_cast<std::size_t>(picture_.sizeInBytes()));
    picture_ = QImage();
  }
  OverwriteEdit(edtSecret);
}

void TfrmTwoFactorActivate::RetranslateUi() {
  setWindowTitle(tr("Kelvane Server"));
  Label1->setText(tr("Activate Two-Factor Authentication"));
  lblPrompt->setText(
      tr("Kelvane Enterprise Server requires Two-Factor Authentication to access your account. To enable the "
         "feature, open your authenticator app and scan the QR code:"));
  Label2->setText(tr("If you cannot use QR scanner, enter the secret key manually:"));
  Label3->setText(tr("To confirm activation, enter the 6-digit code from the app:"));
  btOK->setText(tr("OK"));
  btCancel->setText(tr("Cancel"));
}

void TfrmTwoFactorActivate::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(event);
}

TfrmAskPassword::TfrmAskPassword(QWidget* parent)
    : QDialog(parent), Label1(MakeLabel(this, "Label1")), edtPassword(new PasswordEditXP(this)) {
  setObjectName("frmAskPassword");
  edtPassword->setObjectName("edtPassword");
  QDialogButtonBox* buttons = MakeButtons(this, btOK, btCancel);
  Label1->setBuddy(edtPassword);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(edtPassword);
  layout->addStretch(1);
  layout->addWidget(buttons);
  // A minimum instead of the fixed width of the other two dialogs, so the user can widen the box
  // for a long password.
  setMinimumWidth(320);
  edtPassword->setFocus();
  RetranslateUi();
}

void TfrmAskPassword::RetranslateUi() {
  setWindowTitle(tr("Password required"));
  Label1->setText(tr("Database password:"));
  btOK->setText(tr("OK"));
  btCancel->setText(tr("Cancel"));
}

void TfrmAskPassword::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(event);
}

bool ShowTwoFactorCode(QWidget* parent, const QString& message, bool trust_allowed, QString& code, bool& trust) {
  TfrmTwoFactorCode dialog(parent, message, trust_allowed);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Holds at least one digit, since OK is disabled while the box is empty.
  code = dialog.edtCode->text();
  trust = dialog.chkTrustThisDevice->isChecked();
  return true;
}

bool ShowTwoFactorActivate(QWidget* parent, const QByteArray& png, const QString& secret, QString& code) {
  TfrmTwoFactorActivate dialog(parent, png, secret);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Runs before the result is tested, so Cancel wipes as well. It leaves edtConfirmCode alone,
  // which is why the code can still be read below.
  dialog.WipeSecrets();
  if (!accepted) return false;
  code = dialog.edtConfirmCode->text();
  return true;
}

bool AskPassword(QWidget* parent, QString& password) {
  TfrmAskPassword dialog(parent);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Read before SecureClear acts on the same box. An empty password counts as an answer, because
  // OK is not tied to the text.
  if (accepted) password = dialog.edtPassword->Text();
  dialog.edtPassword->SecureClear();
  return accepted;
}

}  // namespace kx
