// The sign-in window with its real web view against the local identity platform stand-in (on an
// X server: the web engine does not render offscreen): the authorize page's redirect to the
// native-client page with a code is redeemed once and closes the window with OK; a failed load
// ends with the status and the address in LastError; closing the window is Cancel; a refused
// code is reported while the window stays open.

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>

#include "console/server/sign_in_window.h"
#include "console/server/tenant_sign_in.h"
#include "platform/graph/graph_http_connector.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/graph_peer.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

// Set before the web engine starts (this runs before main). Chromium refuses to run as root with
// its sandbox, and Xvfb has no GPU; the console itself never sets either. The window is drawn
// without OpenGL: Mesa's software driver is unloaded at exit, and what it keeps would show as
// leaks of an unknown module.
[[maybe_unused]] const int kWebEngineEnvironment = [] {
  if (geteuid() == 0) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
  setenv("QT_XCB_GL_INTEGRATION", "none", 1);
  setenv("QT_QUICK_BACKEND", "software", 1);
  return 0;
}();

const char kAuthorize[] = "/organizations/oauth2/v2.0/authorize?";
const char kNativeClient[] = "/common/oauth2/nativeclient";
const char kToken[] = "/common/oauth2/v2.0/token";
const char kPage[] = "<!DOCTYPE html><html><head><title>Sign in</title></head><body><p>Sign in</p></body></html>";

test::PeerRoute HtmlPage(const std::string& path) {
  test::PeerRoute route{"GET", path, 200, kPage};
  route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  route.prefix = true;
  return route;
}

}  // namespace

class SignInWindowDisplayTest : public QObject {
  Q_OBJECT

  test::GraphPeer peer_;
  QWidget owner_;

  AzureSignInSettings Settings(const std::string& root, bool with_ca = true) {
    AzureSignInSettings settings;
    settings.ClientId = "app-1";
    settings.Endpoints.IdentityRoot = root;
    settings.Endpoints.GraphRoot = root;
    if (with_ca) settings.Endpoints.CAFile = peer_.CaFile().string();
    return settings;
  }
  // A connector whose windows are handed to on_window when they are made.
  std::unique_ptr<GraphHttpConnector> Connector(const AzureSignInSettings& settings,
                                                std::function<void(TfrmSignIn&)> on_window = {}) {
    SignInFormFactory windows = SignInWindowFactory(&owner_, settings);
    auto connector = MakeTenantConnector(settings, [windows, on_window](GraphHttpConnector& c) {
      std::unique_ptr<ISignInForm> form = windows(c);
      if (on_window) on_window(static_cast<TfrmSignIn&>(*form));
      return form;
    });
    connector->client_id = "app-1";
    return connector;
  }
  int TokenRequests() const {
    int count = 0;
    for (const auto& request : peer_.Requests()) count += request.path == kToken ? 1 : 0;
    return count;
  }

private slots:
  void initTestCase() {
    peer_.Start();
    owner_.setGeometry(100, 100, 900, 900);
  }
  void init() { peer_.ClearRequests(); }

  // The authorize page redirects to the native-client page with a code and the request's state:
  // one token request, the window closes with OK, the tokens are the answer's.
  void ARedirectWithACodeSignsIn() {
    test::PeerRoute authorize{"GET", kAuthorize, 302};
    authorize.prefix = true;
    authorize.headers = {{"Location", "{base}/common/oauth2/nativeclient?code=peer-code&state={state}"}};
    peer_.SetRoutes({authorize,
                     HtmlPage(kNativeClient),
                     {"POST", kToken, 200, R"({"access_token":"access-1","refresh_token":"refresh-1"})"}});
    QString title;
    QSize size;
    auto connector = Connector(Settings(peer_.Root()), [&](TfrmSignIn& window) {
      title = window.windowTitle();
      size = window.size();
    });
    QVERIFY2(connector->LoginAsUser("organizations"), connector->LastError.c_str());
    QCOMPARE(title, QApplication::applicationDisplayName());
    QCOMPARE(size, QSize(640, 800));
    QCOMPARE(TokenRequests(), 1);
    QCOMPARE(connector->access_token, std::string("access-1"));
    QCOMPARE(connector->refresh_token, std::string("refresh-1"));
    for (const auto& request : peer_.Requests()) {
      if (request.path == kToken) QVERIFY(request.body.find("code=peer-code") != std::string::npos);
    }
  }

  void AFailedLoadEndsWithItsStatusAndAddress_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("with_ca");
    QTest::newRow("unreachable address") << false << true;
    QTest::newRow("certificate of no configured authority") << true << false;
  }
  // LastError: eight upper-case hexadecimal digits, CR LF, the address; no token request.
  void AFailedLoadEndsWithItsStatusAndAddress() {
    QFETCH(bool, reachable);
    QFETCH(bool, with_ca);
    peer_.SetRoutes({HtmlPage(kAuthorize)});
    const std::string root = reachable ? peer_.Root() : "https://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
    auto connector = Connector(Settings(root, with_ca));
    QVERIFY(!connector->LoginAsUser("organizations"));
    const QString error = QString::fromStdString(connector->LastError);
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}\r\n") +
                                  QRegularExpression::escape(QString::fromStdString(root + kAuthorize)));
    QVERIFY2(form.match(error).hasMatch(), qPrintable(error));
    QCOMPARE(TokenRequests(), 0);
  }

  // The user closes the window once the page is there: Cancel, LastError as it was.
  void ClosingTheWindowIsCancel() {
    peer_.SetRoutes({HtmlPage(kAuthorize)});
    auto connector = Connector(Settings(peer_.Root()), [](TfrmSignIn& window) {
      QObject::connect(window.Browser(), &QWebEngineView::loadFinished, &window, [&window](bool) { window.close(); });
    });
    connector->LastError = "earlier";
    QVERIFY(!connector->LoginAsUser("organizations"));
    QCOMPARE(connector->LastError, std::string("earlier"));
    QCOMPARE(TokenRequests(), 0);
  }

  // A code the identity platform refuses: its text reaches the error report and the window stays
  // open until the user closes it.
  void ARefusedCodeIsReportedAndTheWindowStays() {
    test::UiRecorder ui;
    test::PeerRoute authorize{"GET", kAuthorize, 302};
    authorize.prefix = true;
    authorize.headers = {{"Location", "{base}/common/oauth2/nativeclient?code=stale&state={state}"}};
    peer_.SetRoutes({authorize,
                     HtmlPage(kNativeClient),
                     {"POST", kToken, 400, R"({"error":"invalid_grant","error_description":"The code expired."})"}});
    bool open_after_report = false;
    auto connector = Connector(Settings(peer_.Root()), [&](TfrmSignIn& window) {
      auto* poll = new QTimer(&window);
      QObject::connect(poll, &QTimer::timeout, &window, [&ui, &open_after_report, &window, poll] {
        if (ui.warnings.isEmpty()) return;
        poll->stop();
        open_after_report = window.isVisible();
        window.close();
      });
      poll->start(20);
    });
    QVERIFY(!connector->LoginAsUser("organizations"));
    QCOMPARE(ui.warnings, QStringList{"The code expired."});
    QVERIFY(open_after_report);
    QCOMPARE(TokenRequests(), 1);
  }
};

KX_QTEST(SignInWindowDisplayTest);

}  // namespace kx

#include "sign_in_window_display_test.moc"
