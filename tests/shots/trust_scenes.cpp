// Scenes of the server-certificate trust and the update check (console/app): the prompt about a
// certificate that does not verify over the log-in card, the certificate viewer of a self-signed
// certificate, the dashboard reporting a newer release found on a local feed, and the survey
// prompt over the main window. A prompt is drawn where it would stand over its window.

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "console/app/cert_trust.h"
#include "console/app/certificate_viewer.h"
#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/app/update_checker.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/session/console_state.h"
#include "core/base/date_time.h"
#include "tests/shots/scene.h"
#include "tests/support/graph_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace {

kx::ConsoleState& StateFor(const char* scene) {
  static std::map<std::string, std::unique_ptr<kx::ConsoleState>> states;
  auto& state = states[scene];
  if (!state) state = std::make_unique<kx::ConsoleState>();
  return *state;
}

// Made by the openssl tool once, for the program's life.
const kx::test::TestPki& Pki() {
  static kx::test::TempDir folder;
  static const kx::test::TestPki pki = kx::test::MakeTestPki(folder.Path());
  return pki;
}

kx::X509Ptr SelfSigned() {
  FILE* in = std::fopen(Pki().self_signed_certificate.c_str(), "r");
  kx::X509Ptr certificate(in != nullptr ? PEM_read_X509(in, nullptr, nullptr, nullptr) : nullptr);
  if (in != nullptr) std::fclose(in);
  return certificate;
}

std::unique_ptr<kx::MainForm> Window(const char* scene) {
  auto form = kx::MakeConsoleWindow(StateFor(scene));
  form->OnCheckConnection = [] { return true; };
  form->setWindowState(Qt::WindowNoState);
  form->resize(1000, 640);
  return form;
}

// Runs open, which shows a modal dialog and waits for it; the dialog's picture is taken once it
// shows, the dialog closed, and the picture laid over the window at the dialog's place.
void OverlayModal(QWidget& window, const std::function<void()>& open) {
  QPixmap picture;
  QString title;
  QPoint at;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    poll.stop();
    modal->adjustSize();
    at = QPoint((window.width() - modal->width()) / 2, (window.height() - modal->height()) / 2);
    picture = modal->grab();
    title = modal->windowTitle();
    modal->close();
  });
  poll.start();
  open();
  // The dialog as a window manager frames it: its title above its picture.
  auto* overlay = new QFrame(&window);
  overlay->setFrameStyle(QFrame::Box | QFrame::Plain);
  overlay->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(overlay);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  auto* caption = new QLabel(title, overlay);
  caption->setObjectName("lbOverlayCaption");
  caption->setStyleSheet("background: #dcdcdc; padding: 4px 8px; font-weight: bold;");
  auto* content = new QLabel(overlay);
  content->setPixmap(picture);
  layout->addWidget(caption);
  layout->addWidget(content);
  overlay->adjustSize();
  overlay->move(at - QPoint(0, caption->height() / 2));
  overlay->show();
  overlay->raise();
}

// Openssl's call for a self-signed server certificate, answered by the window's trust.
void CertificatePrompt(QWidget& window) {
  auto& form = static_cast<kx::MainForm&>(window);
  OverlayModal(window, [&form] {
    const kx::X509Ptr leaf = SelfSigned();
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, leaf.get(), nullptr);
    X509_STORE_CTX_set_error_depth(context, 0);
    X509_STORE_CTX_set_current_cert(context, leaf.get());
    X509_STORE_CTX_set_error(context, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    form.KXCertChainEngine().ServerSSLVerify(false, context);
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
  });
}

std::unique_ptr<QWidget> Viewer() {
  const kx::X509Ptr leaf = SelfSigned();
  return std::make_unique<kx::CertificateViewer>(leaf.get(), "/nonexistent/certs", true);
}

// The dashboard of a server administrator after the automatic check read a local feed.
std::unique_ptr<QWidget> DashboardWithUpdate(const char* scene) {
  static kx::test::GraphPeer feed;
  feed.Start();
  const QStringList parts = kx::GetExeVersionStr().split('.');
  const std::string newer = QString("%1.%2.3").arg(parts.value(0).toInt()).arg(parts.value(1).toInt() + 1).toStdString();
  feed.SetRoutes({{"GET", "/releases.xml", 200,
                   "<releases><release edition=\"STANDARD\" number=\"" + newer + "\"/></releases>"}});
  kx::ConsoleState& state = StateFor(scene);
  auto form = Window(scene);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.FServerPort = 25016;
  state.SetMyName("Administrator");
  state.FServerVersion = kx::GetExeVersionStr();
  state.FTotalUsers = 148;
  state.FActiveUsers = 12;
  state.FFilesCount = 9;
  state.FStartedAt = kx::EncodeDateTime({2026, 12, 14, 7, 45, 12, 0});
  state.MirrorStatus = "Mirroring is not configured";
  state.SetRoles(true, false, false, false, false);
  form->BuildNavigation();
  kx::UpdateChecker& updates = form->Updates();
  updates.Settings.update_info_url = QString::fromStdString(feed.Root()) + "/releases.xml";
  updates.Settings.ca_file = QString::fromStdString(feed.CaFile().string());
  kx::g_LastCheck = 0;
  updates.TimerUpdateTimer();
  feed.Stop();
  state.NotifyChanged();
  return form;
}

void SurveyPrompt(QWidget& window) {
  auto& form = static_cast<kx::MainForm&>(window);
  form.Updates().g_SurveyStatus = 1;
  OverlayModal(window, [&form] { form.Updates().CheckSurveyStatus(); });
}

}  // namespace

KX_SCENE_SHOWN(
    certificate_prompt_en, 1, [] { return Window("certificate_prompt_en"); }, CertificatePrompt);
KX_SCENE_SHOWN(
    certificate_prompt_de, 2, [] { return Window("certificate_prompt_de"); }, CertificatePrompt);
KX_SCENE(certificate_viewer_en, 1, Viewer);
KX_SCENE(dashboard_update_en, 1, [] { return DashboardWithUpdate("dashboard_update_en"); });
KX_SCENE_SHOWN(
    survey_prompt_en, 1, [] { return Window("survey_prompt_en"); }, SurveyPrompt);
