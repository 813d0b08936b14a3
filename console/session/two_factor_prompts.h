#pragma once
// The small modal prompts of the log-in and the database lookups: the two-factor code the server
// asks for, the activation of two-factor authentication (QR code, secret and first code), and a
// database password. Each is built for one call, centred on the parent, and gone afterwards.

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kx {

class PasswordEditXP;

class TfrmTwoFactorCode : public QDialog {
  Q_OBJECT

public:
  // message: the server's text, shown as plain text; the trust box is enabled and checked
  // exactly when trust_allowed.
  TfrmTwoFactorCode(QWidget* parent, const QString& message, bool trust_allowed);

  QLabel* Label1;
  QLabel* lblPrompt;
  QLabel* Label3;
  QLineEdit* edtCode;
  QCheckBox* chkTrustThisDevice;
  QLabel* Label4;
  QPushButton* btOK;
  QPushButton* btCancel;

protected:
  void changeEvent(QEvent* event) override;

private:
  void RetranslateUi();
};

class TfrmTwoFactorActivate : public QDialog {
  Q_OBJECT

public:
  // png: the provisioning QR code; secret: the same key as text, for typing in by hand.
  TfrmTwoFactorActivate(QWidget* parent, const QByteArray& png, const QString& secret);
  ~TfrmTwoFactorActivate() override;

  // Overwrites the picture and the secret the dialog holds and empties their widgets. Qt's own
  // copies (the edit's buffer, the screen's pixmap cache) are out of reach; the dialog is freed
  // right after.
  void WipeSecrets();

  QLabel* Label1;
  QLabel* lblPrompt;
  QLabel* Image1;
  QLabel* Label2;
  QLineEdit* edtSecret;
  QLabel* Label3;
  QLineEdit* edtConfirmCode;
  QPushButton* btOK;
  QPushButton* btCancel;

protected:
  void changeEvent(QEvent* event) override;

private:
  void RetranslateUi();
  QImage picture_;  // the decoded QR code
};

class TfrmAskPassword : public QDialog {
  Q_OBJECT

public:
  explicit TfrmAskPassword(QWidget* parent);

  QLabel* Label1;
  PasswordEditXP* edtPassword;
  QPushButton* btOK;
  QPushButton* btCancel;

protected:
  void changeEvent(QEvent* event) override;

private:
  void RetranslateUi();
};

// The code dialog. On OK: code and trust (the box, so false whenever trusting is not allowed),
// true. Otherwise false, and code and trust keep their values.
bool ShowTwoFactorCode(QWidget* parent, const QString& message, bool trust_allowed, QString& code, bool& trust);

// The activation dialog. On OK: code (possibly empty: the server judges it), true. Otherwise
// false, code untouched. The dialog's copies of the picture and the secret are wiped before it
// goes; the caller wipes its own.
bool ShowTwoFactorActivate(QWidget* parent, const QByteArray& png, const QString& secret, QString& code);

// The database password. On OK: password, true. Otherwise false, password untouched.
bool AskPassword(QWidget* parent, QString& password);

}  // namespace kx
