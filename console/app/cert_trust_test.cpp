/*
 * Checks how the console decides whether to trust a server's TLS certificate, first through full
 * log-ins and then by calling the verification hook directly. The log-in tests start a real server
 * for the wanted kind of certificate, put pins into a temporary application folder and let a UI
 * recorder answer the dialogs with prepared button codes. They share the global SSL settings, the
 * pin folder and the running servers: init() resets the first two before every row, while the
 * servers stay up until cleanupTestCase(). The hook test needs no server, as StoreContext supplies
 * the depth, certificate and error that openssl would pass.
 */
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "console/app/cert_trust.h"
#include "console/app/certificate_viewer.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/server_process.h"
#include "tests/support/test_certificates.h"

namespace kx {

namespace {

namespace fs = std::filesystem;

// Result codes of the trust dialog's buttons, used as prepared answers. The button list compared
// further down ties each one to its caption.
constexpr int kView = 10, kConnect = 6, kDisconnect = 2;

// Ends the run through qFatal when the file cannot be opened or holds no certificate, so callers
// get a non-null pointer that owns its certificate.
X509Ptr ReadCertificate(const fs::path& file) {
  FILE* in = std::fopen(file.c_str(), "r");
  if (in == nullptr) qFatal("cannot open %s", file.c_str());
  X509Ptr certificate(PEM_read_X509(in, nullptr, nullptr, nullptr));
  std::fclose(in);
  if (!certificate) qFatal("no certificate in %s", file.c_str());
  return certificate;
}

// The permission bits, or 0 when the path cannot be examined, which then fails a comparison with
// 0600 or 0700.
unsigned Mode(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A verification context filled by hand. No verification runs on it: the store stays empty and
// Call() sets what the hook may read.
struct StoreContext {
  struct Free {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
  };
  // Declared before the context and so destroyed after it, because the context points to the
  // store.
  std::unique_ptr<X509_STORE, Free> store{X509_STORE_new()};
  std::unique_ptr<X509_STORE_CTX, Free> context{X509_STORE_CTX_new()};

  explicit StoreContext(X509* leaf) { X509_STORE_CTX_init(context.get(), store.get(), leaf, nullptr); }
  // Openssl's call of the hook for one certificate of the chain.
  bool Call(CertTrust& trust, bool preverified, int error, int depth, X509* certificate) {
    X509_STORE_CTX_set_error_depth(context.get(), depth);
    X509_STORE_CTX_set_current_cert(context.get(), certificate);
    // Overwrites the error of the previous call. An issuer's error is therefore gone from this
    // field when the leaf's call passes X509_V_OK, and the trust has to remember it by other
    // means.
    X509_STORE_CTX_set_error(context.get(), error);
    return trust.ServerSSLVerify(preverified, context.get());
  }
};

QString InitialAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

}  // namespace

// The trust in the server's certificate: the window's session against the real server over
// TLS, and the hook alone with openssl's calls made up.
class CertTrustTest : public QObject {
  Q_OBJECT

  test::TempDir work_;
  test::TestPki pki_;
  QTemporaryDir data_;
  // Keyed by the kind of certificate; an entry is filled on first use and its server serves later
  // rows too.
  std::map<std::string, std::unique_ptr<test::ServerProcess>> servers_;

  // Has to be the folder that the window's trust uses below g_AppDataFolder, or pins placed here
  // would go unnoticed.
  fs::path PinFolder() const { return fs::path(data_.path().toStdString()) / "certs"; }
  void ClearPins() { fs::remove_all(PinFolder()); }
  // Pins without the viewer. The copy keeps the file's own name, not the thumbprint name that the
  // viewer writes.
  void Pin(const fs::path& certificate) {
    fs::create_directories(PinFolder());
    fs::copy_file(certificate, PinFolder() / certificate.filename(), fs::copy_options::overwrite_existing);
  }

  // A server with TLS whose certificate is the PKI's of that kind; started once.
  std::uint16_t ServerWith(const std::string& kind) {
    // A new kind gets an empty pointer here, which the next check takes as "not started yet".
    auto& server = servers_[kind];
    if (!server) {
      const std::map<std::string, std::pair<fs::path, fs::path>> files = {
          {"ca-signed", {pki_.server_certificate, pki_.server_key}},
          {"other-name", {pki_.other_name_certificate, pki_.other_name_key}},
          {"self-signed", {pki_.self_signed_certificate, pki_.self_signed_key}},
          {"expired", {pki_.expired_certificate, pki_.expired_key}}};
      const auto& [certificate, key] = files.at(kind);
      server = std::make_unique<test::ServerProcess>(test::ServerProgram());
      // The stream is a temporary, so the settings are flushed and closed at the end of this
      // statement, before Start().
      std::ofstream(server->Home() / "kxserver.ini", std::ios::trunc)
          << "[Settings]\r\nPortNumber=" << server->Port() << "\r\nIPv=1\r\nUseServerSSL=1\r\nSSLKeyFile="
          << key.string() << "\r\nSSLCertFile=" << certificate.string() << "\r\n";
      if (!server->Start()) qFatal("the server did not start: %s", server->Output().c_str());
    }
    return server->Port();
  }

  // Tries one log-in and reports its outcome. The state is read before the disconnect, and a
  // session that succeeded is dropped so that the next call on the same window has to connect
  // again.
  static bool LogIn(MainForm& form, std::uint16_t port) {
    QString password = InitialAdminPassword();
    form.OnProcessLogin("127.0.0.1", QString::number(port), "admin", password);
    const bool logged_in = form.State().LoggedIn;
    if (logged_in) form.Session().ForceDisconnect();
    return logged_in;
  }

private slots:
  void initTestCase() {
    pki_ = test::MakeTestPki(work_.Path());
    g_AppDataFolder = data_.path();
  }
  // Stops the servers while their key and certificate files in work_ still exist, and leaves no
  // global pointing at the temporary folder.
  void cleanupTestCase() {
    servers_.clear();
    g_AppDataFolder.clear();
    g_UseSSL = false;
    g_SSLVerifyPeer = true;
  }
  // Runs before every row, so a pin or a g_SSLVerifyPeer = false left by one row cannot decide the
  // next.
  void init() {
    ClearPins();
    g_UseSSL = true;
    g_SSLVerifyPeer = true;
  }

  void TheServersCertificateIsTrustedOrTheUserIsAsked_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("pinned");  // "ca", "leaf" or none
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("asked");
    QTest::newRow("CA-signed, CA installed") << "ca-signed" << "ca" << true << false;
    QTest::newRow("CA-signed, nothing installed") << "ca-signed" << "" << true << true;
    // Differs from the first row only in the server's certificate: an installed CA does not excuse
    // a wrong name.
    QTest::newRow("another name, CA installed") << "other-name" << "ca" << true << true;
    QTest::newRow("self-signed, nothing installed") << "self-signed" << "" << true << true;
    QTest::newRow("self-signed, itself installed") << "self-signed" << "leaf" << true << false;
    // Pinning the certificate itself is enough even when its validity has run out.
    QTest::newRow("expired, itself installed") << "expired" << "leaf" << true << false;
    // With verification off nothing is pinned in these two rows, yet no question is expected.
    QTest::newRow("another name, verification off") << "other-name" << "" << false << false;
    QTest::newRow("self-signed, verification off") << "self-signed" << "" << false << false;
  }
  // Whoever is asked says "Disconnect": the log-in then fails with the connection's error.
  void TheServersCertificateIsTrustedOrTheUserIsAsked() {
    QFETCH(QString, server);
    QFETCH(QString, pinned);
    QFETCH(bool, verify);
    QFETCH(bool, asked);
    const std::map<std::string, fs::path> leaves = {{"ca-signed", pki_.server_certificate},
                                                    {"other-name", pki_.other_name_certificate},
                                                    {"self-signed", pki_.self_signed_certificate},
                                                    {"expired", pki_.expired_certificate}};
    if (pinned == "ca") Pin(pki_.ca_certificate);
    if (pinned == "leaf") Pin(leaves.at(server.toStdString()));
    g_SSLVerifyPeer = verify;
    const std::uint16_t port = ServerWith(server.toStdString());

    test::UiRecorder ui;
    // Queued in all rows; where no question is expected, a dialog would still show in the count
    // below.
    ui.task_answers = {kDisconnect};
    ConsoleState state;
    MainForm form(state, data_.filePath("user.ini"));
    const bool logged_in = LogIn(form, port);
    // One flag drives three checks: asked = true means one dialog, a failed log-in and one
    // warning; false means no dialog, a successful log-in and no warning.
    QCOMPARE(ui.task_dialogs.size(), asked ? 1 : 0);
    QCOMPARE(logged_in, !asked);
    QCOMPARE(ui.warnings, asked ? QStringList{SessionClient::BadSSLText()} : QStringList());
    // The question has to be about the server's own certificate, not about the CA above it.
    if (asked) {
      QCOMPARE(CertificateThumbprint(form.KXCertChainEngine().LastVerified()),
               CertificateThumbprint(ReadCertificate(leaves.at(server.toStdString())).get()));
    }
  }

  void ConnectTrustsTheCertificateForTheRestOfTheRunOnly() {
    const std::uint16_t port = ServerWith("self-signed");
    // Outlives both windows, so its dialog count adds up: 1 after the two log-ins of the first
    // window, 2 after the one of the second.
    test::UiRecorder ui;
    {
      ConsoleState state;
      MainForm form(state, data_.filePath("user.ini"));
      ui.task_answers = {kConnect};
      QVERIFY(LogIn(form, port));
      QCOMPARE(ui.warnings, QStringList());
      QCOMPARE(ui.task_requests.size(), std::size_t{1});
      const TaskDialogRequest& asked = ui.task_requests.front();
      QCOMPARE(asked.title, QString("Invalid Server Certificate"));
      QCOMPARE(asked.instruction, QString("Cannot verify the peer certificate."));
      QCOMPARE(asked.content, QString("Do you still want to connect to the Server?"));
      QVERIFY(asked.icon == TaskDialogIcon::Warning);
      QCOMPARE(asked.default_result, kView);
      QStringList buttons;
      // Flattens each button to caption, result code and "open" when it leaves the dialog up, so
      // that one comparison also covers their order.
      for (const TaskDialogButton& button : asked.buttons) {
        buttons << QString("%1 %2%3").arg(button.caption).arg(button.result).arg(button.keeps_open ? " open" : "");
      }
      QCOMPARE(buttons, (QStringList{"View Certificate 10 open", "Connect 6", "Disconnect 2"}));
      // Connect leaves the accepted certificate's thumbprint in the trust, in memory only.
      QCOMPARE(form.KXCertChainEngine().TrustedFingerPrint(),
               CertificateThumbprint(ReadCertificate(pki_.self_signed_certificate).get()));

      // The same run: not asked again.
      QVERIFY(LogIn(form, port));
      QCOMPARE(ui.task_dialogs.size(), 1);
    }
    // The next run (a new window, a new trust): asked again; nothing was written.
    QVERIFY(!fs::exists(PinFolder()));
    ConsoleState state;
    MainForm form(state, data_.filePath("user.ini"));
    ui.task_answers = {kDisconnect};
    QVERIFY(!LogIn(form, port));
    QCOMPARE(ui.task_dialogs.size(), 2);
  }

  // "View Certificate" shows the certificate under decision; installing it pins it (0600 in a
  // 0700 folder), after which the log-in asks nothing.
  void TheViewerInstallsTheCertificateForLaterLogIns() {
    const std::uint16_t port = ServerWith("self-signed");
    const X509Ptr leaf = ReadCertificate(pki_.self_signed_certificate);
    test::UiRecorder ui;
    ConsoleState state;
    MainForm form(state, data_.filePath("user.ini"));
    // This window has verified nothing yet, so there is no certificate to show and the call
    // returns false.
    QVERIFY(!form.KXCertChainEngine().ViewCertLastVerified(&form, true, QString()));

    QString shown_thumbprint, shown_subject, shown_names;
    test::ModalDriver driver;
    // Registered before the log-in because the viewer opens modally inside LogIn(). The texts are
    // copied out here, while the viewer still exists.
    driver.OnNextModal([&](QWidget* modal) {
      auto* viewer = qobject_cast<CertificateViewer*>(modal);
      // The comma expression closes an unexpected window and still returns void. The strings then
      // stay empty and the comparisons below fail, instead of the modal loop waiting for input.
      if (viewer == nullptr) return modal->close(), void();
      shown_thumbprint = viewer->lbThumbprint->text();
      shown_subject = viewer->lbSubject->text();
      shown_names = viewer->lbAltNames->text();
      QTest::mouseClick(viewer->btnInstall, Qt::LeftButton);
      viewer->accept();
    });
    // View leaves the trust dialog open, so a second answer is needed. Disconnect ends this
    // attempt although the certificate has been installed in the meantime.
    ui.task_answers = {kView, kDisconnect};
    QVERIFY(!LogIn(form, port));
    QVERIFY(driver.Done());
    QCOMPARE(shown_thumbprint, CertificateThumbprint(leaf.get()));
    QCOMPARE(shown_subject, QString("CN=localhost"));
    QVERIFY2(shown_names.contains("127.0.0.1") && shown_names.contains("localhost"), qPrintable(shown_names));
    // The viewer's Install() reports only after the file is written, so one message means that it
    // ran to its end.
    QCOMPARE(ui.informations.size(), 1);

    const fs::path file = PinFolder() / (CertificateThumbprint(leaf.get()).toStdString() + ".pem");
    QVERIFY(fs::exists(file));
    QCOMPARE(Mode(file), 0600u);
    QCOMPARE(Mode(PinFolder()), 0700u);
    QCOMPARE(CertificateThumbprint(ReadCertificate(file).get()), CertificateThumbprint(leaf.get()));

    // The same window finds the new pin without being rebuilt; the count stays at the 1 of the
    // first attempt.
    QVERIFY(LogIn(form, port));
    QCOMPARE(ui.task_dialogs.size(), 1);
  }

  // Openssl's calls made up: a revoked issuer or one with a bad signature is asked about itself;
  // any other error of an issuer is passed there but makes the server's certificate checked,
  // even when openssl then calls it verified.
  void TheHookAsksAboutRefusedIssuersAndChecksTheLeafAfterAnyError_data() {
    QTest::addColumn<int>("issuer_error");    // 0: none
    QTest::addColumn<int>("answer");          // the user's, when asked
    QTest::addColumn<bool>("issuer_result");  // the hook's for the issuer
    QTest::addColumn<bool>("leaf_result");    // for the leaf, openssl having called it verified
    QTest::addColumn<QStringList>("asked");   // about which certificates, in order
    QTest::newRow("no error") << 0 << kDisconnect << true << true << QStringList{};
    // Refusing the issuer ends the first handshake; "leaf" comes from the second context that the
    // test then builds.
    QTest::newRow("issuer revoked, refused") << X509_V_ERR_CERT_REVOKED << kDisconnect << false << false
                                             << QStringList{"issuer", "leaf"};
    // Accepting the issuer does not settle the leaf, which gets its own question although openssl
    // calls it verified.
    QTest::newRow("issuer signature failure, accepted")
        << X509_V_ERR_CERT_SIGNATURE_FAILURE << kConnect << true << true << QStringList{"issuer", "leaf"};
    // The issuer's call returns true without a dialog. The leaf's call then passes X509_V_OK but
    // still opens one, and Disconnect turns its result to false.
    QTest::newRow("issuer untrusted") << X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN << kDisconnect << true << false
                                      << QStringList{"leaf"};
    QTest::newRow("issuer expired") << X509_V_ERR_CERT_HAS_EXPIRED << kConnect << true << true
                                    << QStringList{"leaf"};
  }
  void TheHookAsksAboutRefusedIssuersAndChecksTheLeafAfterAnyError() {
    QFETCH(int, issuer_error);
    QFETCH(int, answer);
    QFETCH(bool, issuer_result);
    QFETCH(bool, leaf_result);
    QFETCH(QStringList, asked);
    const X509Ptr leaf = ReadCertificate(pki_.server_certificate);
    const X509Ptr issuer = ReadCertificate(pki_.ca_certificate);
    const std::map<QString, QString> names = {{CertificateThumbprint(leaf.get()), "leaf"},
                                              {CertificateThumbprint(issuer.get()), "issuer"}};
    // Built without a window and on a pin folder that init() has removed, so no pin can answer in
    // the user's place.
    CertTrust trust(QString::fromStdString(PinFolder().string()));
    test::UiRecorder ui;
    // Which certificate each dialog is about: the one the viewer would show.
    QStringList seen;
    StoreContext chain(leaf.get());
    // Makes one hook call with a fresh answer. A dialog is noted only when the recorder's request
    // count grew, and names.at() throws if it was about a third certificate.
    const auto ask = [&](bool preverified, int error, int depth, X509* certificate) {
      const std::size_t before = ui.task_requests.size();
      ui.task_answers = {answer};
      const bool result = chain.Call(trust, preverified, error, depth, certificate);
      if (ui.task_requests.size() > before) seen << names.at(CertificateThumbprint(trust.LastVerified()));
      return result;
    };
    // Preverified follows from the error, as in openssl's own calls: 0 gives true, anything else
    // false.
    QCOMPARE(ask(issuer_error == 0, issuer_error, 1, issuer.get()), issuer_result);
    if (issuer_result) QCOMPARE(ask(true, X509_V_OK, 0, leaf.get()), leaf_result);
    // The leaf is not called as verified after a refusal, so this only keeps the row's expectation
    // consistent.
    if (!issuer_result) QVERIFY(!leaf_result);
    if (!issuer_result) {
      // The handshake ends at a refusal; a new one asks about the leaf as well.
      StoreContext again(leaf.get());
      ui.task_answers = {answer};
      const std::size_t before = ui.task_requests.size();
      // A fresh context but the same trust, now with an error of the leaf itself at depth 0.
      QVERIFY(!again.Call(trust, false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0, leaf.get()));
      if (ui.task_requests.size() > before) seen << names.at(CertificateThumbprint(trust.LastVerified()));
    }
    // Compares the order as well: the issuer's question has to come before the leaf's.
    QCOMPARE(seen, asked);
  }
};

KX_QTEST(CertTrustTest);

}  // namespace kx

#include "cert_trust_test.moc"
