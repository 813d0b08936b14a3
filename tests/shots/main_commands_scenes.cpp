// Scenes of the main window's commands: the dashboard once the server is paused, the restart
// confirmation, and "Search for updates" reporting a newer release with its download link (the
// release list served by the tests' local HTTPS peer). The dialogs are the real ones, caught while
// open and then closed.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <string>

#include "console/app/dashboard_page.h"
#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/app/update_checker.h"
#include "console/base/console_utilities.h"
#include "console/session/console_state.h"
#include "tests/shots/scene.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/graph_peer.h"

namespace {

kx::ConsoleState& StateFor(const char* scene) {
  static std::map<std::string, std::unique_ptr<kx::ConsoleState>> states;
  auto& state = states[scene];
  if (!state) state = std::make_unique<kx::ConsoleState>();
  return *state;
}

// A window whose session the scene only pretends (no connection is checked).
std::unique_ptr<kx::MainForm> PretendSessionWindow(kx::ConsoleState& state) {
  auto form = kx::MakeConsoleWindow(state);
  form->OnCheckConnection = [] { return true; };
  form->setWindowState(Qt::WindowNoState);
  form->resize(1000, 640);
  return form;
}

// A picture of a dialog as it stood on screen, under a bar with its title (the screen the scenes
// render on has no window manager to draw one).
std::unique_ptr<QWidget> Picture(const QPixmap& pixmap, const QString& title) {
  auto frame = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(frame.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QLabel(title, frame.get());
  bar->setStyleSheet("QLabel { background: #3c4a5c; color: white; padding: 5px 8px; font-weight: bold; }");
  layout->addWidget(bar);
  auto* picture = new QLabel(frame.get());
  picture->setPixmap(pixmap);
  picture->setFixedSize(pixmap.size());
  layout->addWidget(picture);
  return frame;
}

// The first modal dialog the command opens, grabbed and closed.
template <typename Command>
std::unique_ptr<QWidget> Caught(Command command) {
  kx::test::ModalDriver driver;
  QPixmap pixmap;
  QString title;
  driver.OnNextModal([&](QWidget* dialog) {
    dialog->adjustSize();
    pixmap = dialog->grab();
    title = dialog->windowTitle();
    dialog->close();
  });
  command();
  return Picture(pixmap, title);
}

// mirroring: the server's text, in the console's language as the server would send it.
std::unique_ptr<QWidget> PausedDashboard(const char* scene, const QString& mirroring) {
  kx::ConsoleState& state = StateFor(scene);
  auto form = PretendSessionWindow(state);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.FServerPort = 25016;
  state.SetMyName("Administrator");
  state.FServerVersion = "16.0.7";
  state.FTotalUsers = 148;
  state.FActiveUsers = 3;
  state.FFilesCount = 9;
  state.FStartedAt = kx::EncodeDateTime({2026, 12, 14, 7, 45, 12, 0});
  state.UpdateStatusText = QCoreApplication::translate("kx::UpdateChecker", "Software is up to date");
  state.MirrorStatus = mirroring;
  state.SetRoles(true, false, false, false, false);
  // What the answer to Pause leaves.
  state.FPaused = true;
  form->BuildNavigation();
  state.NotifyChanged();
  return form;
}

std::unique_ptr<QWidget> RestartConfirmation(const char* scene) {
  kx::ConsoleState& state = StateFor(scene);
  auto form = PretendSessionWindow(state);
  return Caught([&form] { form->Commands().acServerRestartExecute(); });
}

std::unique_ptr<QWidget> UpdateAvailable(const char* scene) {
  kx::test::GraphPeer feed;
  feed.Start();
  const QStringList parts = kx::GetExeVersionStr().split('.');
  const QString newer = QString("%1.%2.0").arg(parts.value(0).toInt()).arg(parts.value(1).toInt() + 1);
  feed.SetRoutes({{"GET", "/releases.xml", 200,
                   QString("<?xml version=\"1.0\"?><releases><release edition=\"STANDARD\" number=\"%1\"/></releases>")
                       .arg(newer)
                       .toStdString()}});
  kx::ConsoleState& state = StateFor(scene);
  auto form = PretendSessionWindow(state);
  kx::UpdateSettings& settings = form->Updates().Settings;
  settings.update_info_url = QString::fromStdString(feed.Root()) + "/releases.xml";
  settings.ca_file = QString::fromStdString(feed.CaFile().string());
  settings.installer_url = "https://www.morwick.example/kelvane16/download";
  auto picture = Caught([&form] { form->Commands().acCheckUpdatesExecute(); });
  feed.Stop();
  return picture;
}

}  // namespace

KX_SCENE(dashboard_paused_en, 1, [] { return PausedDashboard("dashboard_paused_en", "Mirroring is not configured"); });
KX_SCENE(dashboard_paused_de, 2,
         [] { return PausedDashboard("dashboard_paused_de", "Spiegelung ist nicht eingerichtet"); });
KX_SCENE(restart_confirmation_en, 1, [] { return RestartConfirmation("restart_confirmation_en"); });
KX_SCENE(restart_confirmation_de, 2, [] { return RestartConfirmation("restart_confirmation_de"); });
KX_SCENE(search_for_updates_en, 1, [] { return UpdateAvailable("search_for_updates_en"); });
KX_SCENE(search_for_updates_de, 2, [] { return UpdateAvailable("search_for_updates_de"); });
