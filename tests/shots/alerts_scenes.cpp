// Scenes of the notification rules: the Notifications page with three rules, and the rule
// dialog's General page with two recipients, its Advanced page for a changed entry with chosen
// users, a group and two entries, and for a bulk deletion with its threshold being edited.

#include <QTabWidget>

#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/server/alert_props.h"
#include "console/server/alerts_page.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/property_grid.h"
#include "core/model/alert.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"
#include "tests/support/console/recording_session_host.h"

namespace {

// Builds the pictures of the notification rules from made-up data. Fill puts users, a group,
// databases and three rules into a console state; NotificationsPage shows them in a main window
// with a state of its own, while the dialog scenes share one state through Shared. Dialog copies a
// rule out by its position in the list, completes it according to its type and loads it into the
// rule dialog. EditThreshold then acts on a dialog that Dialog has built.
void AddRule(kx::TKVLAlertObjects& alerts, const char* number, int type, const char* notes,
             std::vector<std::string> recipients) {
  kx::TKVLAlertObject& alert = alerts.Add();
  alert.SetID(std::string("{A") + number + "}");
  alert.SetName(number);
  alert.AlertType = type;
  alert.SetDescription(notes);
  alert.Recipients = std::move(recipients);
}

// A logged-in server administrator's caches: users, a group, two databases and three rules.
void Fill(kx::ConsoleState& state) {
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.SetMyName("Administrator");
  state.FServerVersion = "16.0.7";
  state.SetRoles(true, true, true, true, true);
  struct Person {
    const char* id;
    const char* name;
    const char* full_name;
  };
  for (const Person& p : {Person{"{U1}", "mhoffmann", "Marta Hoffmann"}, Person{"{U2}", "jsmith", "John Smith"}}) {
    kx::TKVLUserObject& user = state.Users.Add();
    user.SetID(p.id);
    user.SetName(p.name);
    user.FullName = p.full_name;
  }
  kx::TKVLGroupObject& group = state.Groups.Add();
  group.SetID("{G1}");
  group.SetName("Finance team");
  group.SetDescription("Accounts and payroll");
  for (const auto& [id, name] : {std::pair{"{F1}", "Finance.kvbe"}, std::pair{"{F2}", "Projects.kvbe"}}) {
    kx::TKVLFileObject& database = state.Databases.Add();
    database.SetID(id);
    database.SetName(name);
  }
  // Dialog picks rules by this order, not by their number: index 1 is rule 10 (type 21) and index
  // 2 is rule 9 (type 29). Moving these lines changes which rule each dialog scene shows.
  AddRule(state.Alerts, "2", 0, "Check the source address in the log", {"security@example.org"});
  AddRule(state.Alerts, "10", 21, "Finance entries changed", {"audit@example.org", "cfo@example.org"});
  AddRule(state.Alerts, "9", 29, "Someone is clearing out a database", {"security@example.org"});
}

std::unique_ptr<QWidget> NotificationsPage() {
  // Static, because the window refers to the state and outlives this call.
  static kx::ConsoleState state;
  auto form = kx::MakeConsoleWindow(state);
  // The scene has no connection; without this answer the window would end the pretended session at
  // the first page change.
  form->OnCheckConnection = [] { return true; };
  form->setWindowState(Qt::WindowNoState);
  form->resize(1100, 640);
  Fill(state);
  form->BuildNavigation();
  form->OpenSection(kx::MainForm::secNotifications);
  return form;
}

// The client is built from state and host, so it is declared after them: members are initialised
// in declaration order. Fill runs once all three exist.
struct DialogState {
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  kx::SessionClient client{state, host};
  DialogState() { Fill(state); }
};

// One state for the dialog scenes, built at first use. Fill appends, so running it once here keeps
// the rule positions that Dialog counts on.
DialogState& Shared() {
  static DialogState state;
  return state;
}

std::unique_ptr<QWidget> Dialog(int rule, int page) {
  // The event captions are the console's shared texts, which the main window would load.
  kx::LoadTranslatedStrings();
  auto dialog = std::make_unique<kx::TfrmAlertProps>(Shared().client);
  kx::TKVLAlertObject alert;
  Shared().state.Alerts.Items(static_cast<std::size_t>(rule)).AssignTo(alert);
  // The ids point into Fill's data: {U1} is Marta Hoffmann, {G1} the finance team, and both
  // entries lie in {F1}, Finance.kvbe.
  if (alert.AlertType == 21) {
    alert.UseSelUsers = true;
    alert.SelectedUsers = {"{U1}", "{G1}"};
    alert.UseSelEntries = true;
    alert.SelectedEntries.Add({"{E1}", "Bank account", false, "{F1}"});
    alert.SelectedEntries.Add({"{E2}", "Payroll", true, "{F1}"});
  }
  if (alert.AlertType == 29) alert.Params = "25";
  dialog->LoadAlert(alert, false);
  dialog->Pages()->setCurrentIndex(page);
  dialog->resize(620, 560);
  return dialog;
}

// The cast is unchecked, so this may be paired only with a builder that returns the rule dialog.
// It opens the value cell of the grid's first row, which holds the threshold for the type 29 rule.
void EditThreshold(QWidget& window) {
  auto& dialog = static_cast<kx::TfrmAlertProps&>(window);
  kx::PropertyGridModel& rows = *dialog.vtGeneral->Rows();
  dialog.vtGeneral->StartEdit(rows.index(0, kx::PropertyGridModel::colValue));
}

}  // namespace

KX_SCENE(notifications_page, 1, NotificationsPage);
KX_SCENE(notification_general, 1, [] { return Dialog(1, 0); });
KX_SCENE(notification_advanced_21, 1, [] { return Dialog(1, 1); });
KX_SCENE_SHOWN(
    notification_advanced_29, 1, [] { return Dialog(2, 1); }, EditThreshold);
KX_SCENE(notification_advanced_21_de, 2, [] { return Dialog(1, 1); });
