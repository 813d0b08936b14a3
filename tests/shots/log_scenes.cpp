// Scenes of console/server's log viewer: the Log page of a server administrator with twenty
// lines, the advanced filter on and three rows shown (one an Alert, drawn red), also in German,
// and the filter dialog with a user name and a database set.

#include <QFile>
#include <QTemporaryDir>

#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/server/log_filter.h"
#include "console/server/log_page.h"
#include "console/session/console_state.h"
#include "tests/shots/scene.h"

namespace {

// Twenty lines as the server writes them: log-ins, database work and a few failures.
QByteArray TwentyLines() {
  struct Line {
    int pri;
    int event;
    const char* user;
    const char* ip;
    const char* db;
    const char* object;
    const char* reason;
  };
  const Line lines[] = {
      {134, 615, "", "", "", "", ""},
      {133, 601, "Administrator", "10.0.0.5", "", "", ""},
      {134, 101, "anna", "10.0.1.21", "", "", ""},
      {134, 203, "anna", "10.0.1.21", "Projects.kvbe", "", ""},
      {134, 305, "anna", "10.0.1.21", "Projects.kvbe", "Build server", ""},
      {134, 101, "dave", "10.0.1.52", "", "", ""},
      {134, 203, "carol", "10.0.1.34", "Finance.kvbe", "", ""},
      {131, 101, "", "10.0.7.99", "", "", "The user name or password is incorrect."},
      {134, 303, "anna", "10.0.1.21", "Projects.kvbe", "Build server", ""},
      {134, 304, "ben", "10.0.1.40", "HR.kvbe", "Payroll portal", ""},
      {129, 305, "carol", "10.0.1.34", "Finance.kvbe", "Bank account", "Access outside office hours"},
      {134, 202, "ben", "10.0.1.40", "HR.kvbe", "", ""},
      {134, 102, "ben", "10.0.1.40", "", "", ""},
      {133, 605, "Administrator", "10.0.0.5", "Infrastructure.kvbe", "", ""},
      {134, 404, "anna", "10.0.1.21", "Projects.kvbe", "Mail servers", ""},
      {132, 204, "carol", "10.0.1.34", "Finance.kvbe", "", "12 entries"},
      {134, 306, "anna", "10.0.1.21", "Projects.kvbe", "Old VPN", ""},
      {131, 101, "", "10.0.7.99", "", "", "The user name or password is incorrect."},
      {134, 102, "anna", "10.0.1.21", "", "", ""},
      {133, 602, "Administrator", "10.0.0.5", "", "", ""},
  };
  QByteArray text;
  int minute = 0;
  for (const Line& l : lines) {
    text += QStringLiteral("<%1>1 2026-12-17T08:%2:05.120Z srv-vault vadora15 4711 %3 [kx@2020 user=\"%4\" ip=\"%5\" "
                           "event=\"\" db=\"%6\" objectID=\"\" objectName=\"%7\" newObject=\"\" reason=\"%8\"]\n")
                .arg(l.pri)
                .arg(minute, 2, 10, QLatin1Char('0'))
                .arg(l.event)
                .arg(QString::fromUtf8(l.user), QString::fromUtf8(l.ip), QString::fromUtf8(l.db),
                     QString::fromUtf8(l.object), QString::fromUtf8(l.reason))
                .toUtf8();
    minute += 3;
  }
  return text;
}

// The window keeps a reference to its state: one per scene, for the program's life.
std::unique_ptr<QWidget> LogPage(kx::ConsoleState& state) {
  static QTemporaryDir folder;
  const QString log = folder.filePath("kxserver-20261217.log");
  QFile file(log);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(TwentyLines());
  file.close();
  kx::LogFilterCriteria& filter = kx::LogFilter();
  filter = kx::LogFilterCriteria{};
  filter.Active = true;
  filter.UserName = "carol";

  auto form = kx::MakeConsoleWindow(state);
  form->OnCheckConnection = [] { return true; };
  form->setWindowState(Qt::WindowNoState);
  form->resize(1100, 640);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.SetMyName("Administrator");
  state.FServerVersion = "16.0.7";
  state.SetRoles(true, false, false, false, true);
  state.LogFileName = log;
  form->BuildNavigation();
  form->OpenSection(kx::MainForm::secLog);
  return form;
}

std::unique_ptr<QWidget> LogFilterDialog() {
  auto dialog = std::make_unique<kx::TfrmLogFilter>();
  kx::LogFilterCriteria criteria;
  criteria.Active = true;
  criteria.UserName = "carol";
  criteria.Database = "Finance";
  dialog->LoadCriteria(criteria);
  return dialog;
}

}  // namespace

KX_SCENE(log_page, 1, [] {
  static kx::ConsoleState state;
  return LogPage(state);
});
// Its times in the German locale's form.
KX_SCENE(log_page_de, 2, [] {
  static kx::ConsoleState state;
  return LogPage(state);
});
KX_SCENE(log_filter, 1, LogFilterDialog);
