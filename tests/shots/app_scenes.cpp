// Scenes of console/app: the main window logged out (both languages, also with its Manage menu
// open, and after that menu closed) and a server administrator's, the dashboard's log-in card on a
// first start and its status card of a server administrator (both in both languages), the wait
// window at 2 of 3, and the About box.

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <memory>
#include <string>

#include "console/app/about_box.h"
#include "console/app/dashboard_page.h"
#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/base/program_options.h"
#include "console/base/wait_window.h"
#include "console/session/console_state.h"
#include "tests/shots/scene.h"

namespace {

// The windows keep a reference to their state: one per scene, for the program's life.
kx::ConsoleState& StateFor(const char* scene) {
  static std::map<std::string, std::unique_ptr<kx::ConsoleState>> states;
  auto& state = states[scene];
  if (!state) state = std::make_unique<kx::ConsoleState>();
  return *state;
}

std::unique_ptr<QWidget> LoggedOut(const char* scene) {
  auto form = kx::MakeConsoleWindow(StateFor(scene));
  form->setWindowState(Qt::WindowNoState);
  form->resize(1000, 640);
  return form;
}

// A window for a session the scene only pretends: without a connection, the window's session would
// end it at the first page change. The caller fills the state and builds the navigation.
std::unique_ptr<kx::MainForm> PretendSessionWindow(kx::ConsoleState& state) {
  auto form = kx::MakeConsoleWindow(state);
  form->OnCheckConnection = [] { return true; };
  form->setWindowState(Qt::WindowNoState);
  form->resize(1000, 640);
  return form;
}

// The Manage menu as its button opens it: below the button, its left edge at the button's.
void OpenManageMenu(QWidget& window) {
  auto& form = static_cast<kx::MainForm&>(window);
  form.pmManage->popup(form.btnManage->mapToGlobal(QPoint(0, form.btnManage->height())));
}

// The Manage menu opened by a click on its button and closed again by a click beside it, the
// pointer gone from the button: no title bar button stays drawn pressed.
void OpenAndCloseManageMenu(QWidget& window) {
  auto& form = static_cast<kx::MainForm&>(window);
  QToolButton* button = form.btnManage;
  const QPoint on_button = button->rect().center();
  QCursor::setPos(button->mapToGlobal(on_button));
  QCoreApplication::processEvents();
  // Once the menu is open: the pointer moves away and clicks on the window's free area.
  QTimer::singleShot(100, form.pmManage, [&form] {
    const QPoint beside = form.mapToGlobal(QPoint(form.width() / 2, form.height() - 20));
    QCursor::setPos(beside);
    QMouseEvent press(QEvent::MouseButtonPress, form.pmManage->mapFromGlobal(beside), beside, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.pmManage, &press);
  });
  // The press opens the menu and returns once it closed.
  QMouseEvent press(QEvent::MouseButtonPress, on_button, button->mapToGlobal(on_button), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(button, &press);
  QCoreApplication::processEvents();
}

std::unique_ptr<QWidget> ServerAdministrator() {
  kx::ConsoleState& state = StateFor("main_admin");
  auto form = PretendSessionWindow(state);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.SetMyName("Administrator");
  state.FServerVersion = "16.0.7";
  state.SetRoles(true, false, false, false, false);
  form->BuildNavigation();
  form->OpenSection(kx::MainForm::secUsers);
  state.NotifyChanged();
  return form;
}

std::unique_ptr<QWidget> FirstStart(const char* scene) {
  kx::g_FirstRun = true;
  return LoggedOut(scene);
}

// What the server and the update check report come in the console's language.
struct ServerReport {
  QString warning;  // name=value
  QString updates;
  QString mirroring;
};

std::unique_ptr<QWidget> DashboardAdministrator(const char* scene, const ServerReport& report) {
  kx::ConsoleState& state = StateFor(scene);
  auto form = PretendSessionWindow(state);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.FServerPort = 25016;
  state.SetMyName("Administrator");
  state.FServerVersion = "16.0.7";
  state.FTotalUsers = 148;
  state.FActiveUsers = 12;
  state.FFilesCount = 9;
  state.FStartedAt = kx::EncodeDateTime({2026, 12, 14, 7, 45, 12, 0});
  state.UpdateStatusText = report.updates;
  state.MirrorStatus = report.mirroring;
  state.FWarningsList = {report.warning};
  state.SetRoles(true, false, false, false, false);
  form->BuildNavigation();
  state.NotifyChanged();
  return form;
}

std::unique_ptr<QWidget> WaitWindow() {
  auto window = std::make_unique<kx::TfrmProgress>();
  window->Label2->setText("Sending the users...");
  window->SetRange(2, 3);
  return window;
}

std::unique_ptr<QWidget> About() {
  kx::ConsoleState& state = StateFor("about");
  state.LoggedIn = true;
  state.FServerVersion = "16.0.7";
  return std::make_unique<kx::TfrmAbout>(state);
}

}  // namespace

KX_SCENE(main_en, 1, [] { return LoggedOut("main_en"); });
KX_SCENE(main_de, 2, [] { return LoggedOut("main_de"); });
KX_SCENE_SHOWN(
    main_menu_en, 1, [] { return LoggedOut("main_menu_en"); }, OpenManageMenu);
KX_SCENE_SHOWN(
    main_menu_de, 2, [] { return LoggedOut("main_menu_de"); }, OpenManageMenu);
KX_SCENE(main_admin, 1, ServerAdministrator);
KX_SCENE_SHOWN(
    main_menu_closed, 1, [] { return LoggedOut("main_menu_closed"); }, OpenAndCloseManageMenu);
KX_SCENE(dashboard_first_start_en, 1, [] { return FirstStart("dashboard_first_start_en"); });
KX_SCENE(dashboard_first_start_de, 2, [] { return FirstStart("dashboard_first_start_de"); });
KX_SCENE(dashboard_admin_en, 1, [] {
  return DashboardAdministrator("dashboard_admin_en",
                                {"Weak server password!=You are still using the default admin password. Please set a "
                                 "new strong password as soon as possible.",
                                 "No updates available", "Mirroring is not configured"});
});
KX_SCENE(dashboard_admin_de, 2, [] {
  return DashboardAdministrator("dashboard_admin_de",
                                {"Schwaches Serverpasswort!=Sie verwenden noch das Standardpasswort des Administrators. "
                                 "Bitte legen Sie so bald wie möglich ein neues, starkes Passwort fest.",
                                 "Keine Updates verfügbar", "Spiegelung ist nicht eingerichtet"});
});
KX_SCENE(wait_window, 1, WaitWindow);
KX_SCENE(about, 1, About);
