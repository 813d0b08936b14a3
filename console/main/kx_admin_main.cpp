// kx_admin: the administration console. One runs per user; a second start ends at once, silently.

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include "console/app/console_instance.h"
#include "console/base/console_deployment.h"
#include "console/base/console_utilities.h"
#include "console/base/language_switch.h"
#include "console/base/program_options.h"
#include "console/base/shortcut_names.h"
#include "console/main/console_window.h"
#include "console/session/console_state.h"

int main(int argc, char** argv) {
  const auto instance = kx::AcquireConsoleInstance();
  if (!instance) return 0;
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setApplicationName(QStringLiteral("kx_admin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kelvane Server Manager 16"));
  kx::LoadProgramOptions();
  // The server's keys, when its administrator changed them: without them no connection works.
  try {
    kx::LoadConsoleDeployment();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString::fromStdString(e.what()));
    return 1;
  }
  kx::GetAppDataFolder();
  // Before the first window, so that its menus name their keys in the console's language.
  const kx::ShortcutNames shortcut_names;
  kx::LanguageSwitch::Instance().Apply(kx::g_ActiveLanguage);
  kx::ConsoleState state;
  const std::unique_ptr<kx::MainForm> form = kx::MakeConsoleWindow(state);
  form->show();
  return QApplication::exec();
}
