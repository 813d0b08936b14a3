/*
 * Shows one X.509 certificate in a dialog and, on request, saves it as a pinned PEM file. The
 * constructor turns the certificate's fields into text through the helpers above it, which give an
 * empty string for a part that is absent or cannot be converted. The install button leads to
 * Install(), which hands the certificate and folder to the static InstallCertificate(); that one
 * can also be used without a dialog. The viewer holds its own reference to the certificate from
 * construction to destruction, as installing needs it after the labels are filled.
 */
#include "console/app/certificate_viewer.h"

#include <arpa/inet.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <memory>

#include "console/app/cert_trust.h"
#include "console/base/ui.h"
#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"

namespace kx {

namespace {

struct ViewerBioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Prints the name in RFC 2253 form, such as "CN=localhost". Taking out ASN1_STRFLGS_ESC_MSB keeps
// non-ASCII letters as UTF-8; with it, "ü" would come out as "\C3\BC".
QString NameText(const X509_NAME* name) {
  const std::unique_ptr<BIO, ViewerBioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || name == nullptr) return {};
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero: the size is
  // needed, and the text must be copied before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return QString::fromUtf8(data, static_cast<qsizetype>(size));
}

QString TimeText(const ASN1_TIME* time) {
  std::tm parts{};
  // The null check matters because ASN1_TIME_to_tm takes a null time as the current time, which
  // would show a made-up date.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  // std::tm counts years from 1900 and months from 0: 130, 0, 15 becomes 15 January 2030. The
  // certificate's time is UTC and is converted to local time for display.
  const QDateTime utc(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                      QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
  return QLocale().toString(utc.toLocalTime(), QLocale::ShortFormat);
}

QString AltNames(X509* certificate) {
  QStringList names;
  auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (general == nullptr) return {};
  for (int n = 0; n < sk_GENERAL_NAME_num(general); ++n) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(general, n);
    if (entry->type == GEN_DNS) {
      names << QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(entry->d.dNSName)),
                                 ASN1_STRING_length(entry->d.dNSName));
    } else if (entry->type == GEN_IPADD) {
      // The address is raw bytes, and only its length tells the family: 4 for IPv4, 16 for IPv6.
      // An entry of another length is skipped.
      const int length = ASN1_STRING_length(entry->d.iPAddress);
      const unsigned char* bytes = ASN1_STRING_get0_data(entry->d.iPAddress);
      char text[INET6_ADDRSTRLEN] = {};
      if ((length == 4 && inet_ntop(AF_INET, bytes, text, sizeof text) != nullptr) ||
          (length == 16 && inet_ntop(AF_INET6, bytes, text, sizeof text) != nullptr)) {
        names << QString::fromLatin1(text);
      }
    }
  }
  GENERAL_NAMES_free(general);
  return names.join(QStringLiteral(", "));
}

// Goes through a BIGNUM because a serial number can be longer than the built-in integers. The
// result is hexadecimal in whole bytes, so 10 gives "0A". The serial itself is borrowed from the
// certificate, while the number and the hex text are freed here.
QString SerialText(X509* certificate) {
  BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
  if (number == nullptr) return {};
  char* hex = BN_bn2hex(number);
  const QString text = hex != nullptr ? QString::fromLatin1(hex) : QString();
  OPENSSL_free(hex);
  BN_free(number);
  return text;
}

QLabel* Value(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  // The text comes from the certificate. Left to detect the format, QLabel could render markup in
  // a name instead of showing it as written.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

}  // namespace

CertificateViewer::CertificateViewer(X509* certificate, QString pin_folder, bool enable_install, QWidget* parent)
    : QDialog(parent), certificate_(certificate), pin_folder_(std::move(pin_folder)) {
  // A null certificate is caught before the reference is taken. When this throws, the destructor
  // does not run, so a reference that was not obtained is not released either.
  if (certificate_ == nullptr || X509_up_ref(certificate_) != 1) throw Exception("No certificate to show");
  setObjectName(QStringLiteral("CertificateViewer"));
  setWindowTitle(tr("Certificate"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  lbSubject = Value(this, "lbSubject", NameText(X509_get_subject_name(certificate_)));
  lbIssuer = Value(this, "lbIssuer", NameText(X509_get_issuer_name(certificate_)));
  lbValidFrom = Value(this, "lbValidFrom", TimeText(X509_get0_notBefore(certificate_)));
  lbValidTo = Value(this, "lbValidTo", TimeText(X509_get0_notAfter(certificate_)));
  lbAltNames = Value(this, "lbAltNames", AltNames(certificate_));
  lbSerial = Value(this, "lbSerial", SerialText(certificate_));
  lbThumbprint = Value(this, "lbThumbprint", CertificateThumbprint(certificate_));
  form->addRow(tr("Subject:"), lbSubject);
  form->addRow(tr("Issued by:"), lbIssuer);
  form->addRow(tr("Valid from:"), lbValidFrom);
  form->addRow(tr("Valid to:"), lbValidTo);
  form->addRow(tr("Alternative names:"), lbAltNames);
  form->addRow(tr("Serial number:"), lbSerial);
  form->addRow(tr("SHA-256 fingerprint:"), lbThumbprint);
  layout->addLayout(form);
  mmPem = new QPlainTextEdit(CertificatePem(certificate_), this);
  mmPem->setObjectName(QStringLiteral("mmPem"));
  mmPem->setReadOnly(true);
  mmPem->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mmPem->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(mmPem, 1);
  auto* buttons = new QHBoxLayout;
  btnInstall = new QPushButton(tr("Install certificate…"), this);
  btnInstall->setObjectName(QStringLiteral("btnInstall"));
  // Without a folder there is nowhere to install to, whatever the caller allows.
  btnInstall->setEnabled(enable_install && !pin_folder_.isEmpty());
  // Buttons in a QDialog are auto-default; switching that off keeps Enter from installing when
  // this button has the focus.
  btnInstall->setAutoDefault(false);
  btnClose = new QPushButton(tr("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setDefault(true);
  buttons->addWidget(btnInstall);
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
  // Installing raises on error, and Qt does not support exceptions leaving a slot, hence the
  // wrapper. The lambda is mutable because it calls its stored copy.
  connect(btnInstall, &QPushButton::clicked, this,
          [install = guardedSlot([this] { Install(); })]() mutable { install(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  resize(620, 520);
}

// Gives back the reference taken in the constructor; the caller's own stays untouched.
CertificateViewer::~CertificateViewer() { X509_free(certificate_); }

QString CertificateViewer::InstallCertificate(X509* certificate, const QString& pin_folder) {
  const QString thumbprint = CertificateThumbprint(certificate);
  const QString pem = CertificatePem(certificate);
  // Checked before the disk is touched, so a failure here leaves no folder behind.
  if (thumbprint.isEmpty() || pem.isEmpty() || pin_folder.isEmpty()) throw Exception("The certificate cannot be saved");
  const std::filesystem::path folder(QFile::encodeName(pin_folder).toStdString());
  // Accepts a folder that already exists; the chmod that follows then tightens that one as well,
  // before any file is put into it.
  std::filesystem::create_directories(folder);
  // Only its owner may add what the console trusts.
  if (::chmod(folder.c_str(), 0700) != 0) throw EFileError("Cannot protect the folder \"" + folder.string() + "\"");
  // The name comes from the content, so installing the same certificate again replaces its file
  // instead of adding a second.
  const std::filesystem::path file = folder / (thumbprint.toStdString() + ".pem");
  AtomicWriteFile(file, std::string_view(pem.toStdString()), 0600);
  return QString::fromStdString(file.string());
}

// An exception from the first call skips the rest: the button stays enabled for another try and no
// success is reported.
void CertificateViewer::Install() {
  InstallCertificate(certificate_, pin_folder_);
  btnInstall->setEnabled(false);
  CurrentUi().information(tr("The certificate is installed. Connections to a server with this certificate are "
                             "trusted from now on."));
}

}  // namespace kx
