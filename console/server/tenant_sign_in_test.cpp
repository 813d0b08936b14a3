// The console's Azure AD sign-in settings (the user's file over the machine's, https roots only)
// and the sign-in window's check of a certificate its browser refused (the configured CA file and
// the page's host decide).

#include "console/server/tenant_sign_in.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <fstream>

#include "console/base/registry_ini.h"
#include "console/server/sign_in_window.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace kx {

namespace {

// The first certificate of a PEM file in DER form; empty when there is none.
QByteArray PemCertificateDer(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (certificate == nullptr) return {};
  unsigned char* der = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself and returns its length, or a
  // negative value on failure. The bytes are copied into the QByteArray, so the buffer and the
  // certificate can both be freed before the return.
  const int size = i2d_X509(certificate, &der);
  QByteArray bytes = size > 0 ? QByteArray(reinterpret_cast<const char*>(der), size) : QByteArray();
  OPENSSL_free(der);
  X509_free(certificate);
  return bytes;
}

}  // namespace

// Writes a user and a machine ini file per data row and compares the loaded settings, then checks
// ChainVerifiesWithCAFile against a freshly made test PKI. No window, connector or server is
// involved.
class TenantSignInSettingsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

private slots:
  void UserValuesOverrideTheMachines_data() {
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("graph");
    QTest::addColumn<QString>("ca");
    const QString cloud_identity = "https://login.microsoftonline.com";
    const QString cloud_graph = "https://graph.microsoft.com";
    QTest::newRow("nothing set: the public cloud, system roots") << ""
                                                                 << ""
                                                                 << "" << cloud_identity << cloud_graph << "";
    // The machine's keys stand without a section header and the user's under [Settings], as the
    // two lookups in Setting expect.
    QTest::newRow("machine only") << "AzureSignInClientId=app-m\nAzureIdentityRoot=https://login.example\n"
                                     "AzureGraphRoot=https://graph.example\nAzureCAFile=/etc/ca.pem\n"
                                  << ""
                                  << "app-m"
                                  << "https://login.example"
                                  << "https://graph.example"
                                  << "/etc/ca.pem";
    // Neither file names a root here, so both roots come from the defaults, while the two values
    // set twice come from the user's file.
    QTest::newRow("the user's value wins") << "AzureSignInClientId=app-m\nAzureCAFile=/etc/ca.pem\n"
                                           << "[Settings]\nAzureSignInClientId=app-u\nAzureCAFile=/home/u/ca.pem\n"
                                           << "app-u" << cloud_identity << cloud_graph << "/home/u/ca.pem";
    // Two ways to be refused: http is the wrong scheme, and graph.example has no scheme at all, so
    // it parses as a relative path without a host.
    QTest::newRow("a root that is not https: the default") << "AzureIdentityRoot=http://login.example\n"
                                                           << "[Settings]\nAzureGraphRoot=graph.example\n"
                                                           << "" << cloud_identity << cloud_graph << "";
  }
  void UserValuesOverrideTheMachines() {
    QFETCH(QString, machine);
    QFETCH(QString, user);
    const QString machine_file = dir_.filePath("machine.ini");
    const QString user_file = dir_.filePath("user.ini");
    // Each row reuses the same two files, so the old content is truncated. The temporary streams
    // close at the end of their statements, which writes the text out before RegistryIni reads it.
    std::ofstream(machine_file.toStdString(), std::ios::trunc) << machine.toStdString();
    std::ofstream(user_file.toStdString(), std::ios::trunc) << user.toStdString();
    const AzureSignInSettings settings = AzureSignInSettings::Load(RegistryIni(user_file), RegistryIni(machine_file));
    QTEST(settings.ClientId, "client");
    QTEST(QString::fromStdString(settings.Endpoints.IdentityRoot), "identity");
    QTEST(QString::fromStdString(settings.Endpoints.GraphRoot), "graph");
    QTEST(QString::fromStdString(settings.Endpoints.CAFile), "ca");
  }

  // The test PKI's server certificate names 127.0.0.1 and localhost.
  void ARefusedCertificateNeedsTheCAFileAndTheHost() {
    test::TempDir folder;
    const test::TestPki pki = test::MakeTestPki(folder / "pki");
    // The chain holds the server's certificate alone; its issuer has to come from the CA file.
    const QList<QByteArray> der{PemCertificateDer(pki.server_certificate.string())};
    // An empty certificate would make the refusals below pass for the wrong reason.
    QVERIFY(!der.front().isEmpty());
    const QString ca = QString::fromStdString(pki.ca_certificate.string());
    const QString other_ca = QString::fromStdString(pki.other_ca_certificate.string());
    QVERIFY(ChainVerifiesWithCAFile(der, "127.0.0.1", ca));
    // Each refusal changes one input of the accepted call above: the host twice, then the CA file
    // (another authority, no file), then the chain (empty).
    QVERIFY(!ChainVerifiesWithCAFile(der, "127.0.0.2", ca));
    QVERIFY(!ChainVerifiesWithCAFile(der, "login.example.org", ca));
    QVERIFY(!ChainVerifiesWithCAFile(der, "127.0.0.1", other_ca));
    QVERIFY(!ChainVerifiesWithCAFile(der, "127.0.0.1", QString()));
    QVERIFY(!ChainVerifiesWithCAFile({}, "127.0.0.1", ca));
  }
};

KX_QTEST(TenantSignInSettingsTest);

}  // namespace kx

#include "tenant_sign_in_test.moc"
