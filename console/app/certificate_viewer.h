#pragma once
// A certificate shown to the user: subject, issuer, validity, alternative names, serial number,
// SHA-256 thumbprint and the PEM text; "Install certificate…" pins it for later connections.

#include <openssl/x509.h>

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kx {

class CertificateViewer : public QDialog {
  Q_OBJECT

public:
  // The certificate is read now; the viewer keeps no reference to it.
  CertificateViewer(X509* certificate, QString pin_folder, bool enable_install, QWidget* parent = nullptr);
  ~CertificateViewer() override;

  // Writes the certificate as "<thumbprint>.pem" into the folder (made 0700; the file 0600,
  // saved atomically) and returns the file. Raises on error.
  static QString InstallCertificate(X509* certificate, const QString& pin_folder);

  QLabel* lbSubject;
  QLabel* lbIssuer;
  QLabel* lbValidFrom;
  QLabel* lbValidTo;
  QLabel* lbAltNames;
  QLabel* lbSerial;
  QLabel* lbThumbprint;
  QPlainTextEdit* mmPem;
  QPushButton* btnInstall;
  QPushButton* btnClose;

private:
  void Install();

  X509* certificate_;
  QString pin_folder_;
};

}  // namespace kx
