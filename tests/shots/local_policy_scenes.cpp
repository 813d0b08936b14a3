// Scenes of the client security policies: the main window's Manage menu offering the command
// (the dialog registered as in the program), the dialog on its program options, and the policy
// editor on the complexity rule and on an idle time left undefined.

#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/session/console_state.h"
#include "core/base/date_time.h"

#include "console/server/local_policy_dialog.h"
#include "console/server/policy_editor.h"
#include "console/server/policy_table.h"
#include "console/session/display_texts.h"
#include "core/model/local_policy.h"
#include "tests/shots/scene.h"

namespace {

// A server administrator's window (the session only pretended) with the dialog in place.
std::unique_ptr<QWidget> AdministratorWindow() {
  // Must outlive the returned window, which works on it by reference.
  static kx::ConsoleState state;
  auto form = kx::MakeConsoleWindow(state);
  form->OnCheckConnection = [] { return true; };
  form->setWindowState(Qt::WindowNoState);
  form->resize(1000, 640);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.FServerPort = 25016;
  state.FServerVersion = "16.0.7";
  state.FStartedAt = kx::EncodeDateTime({2026, 12, 14, 7, 45, 12, 0});
  state.SetMyName("Administrator");
  state.SetRoles(true, false, false, false, false);
  // The login, server details and roles are set by now, so the navigation and the listeners
  // notified next see a complete session.
  form->BuildNavigation();
  state.NotifyChanged();
  return form;
}

// Runs once the window is on screen, as its global position is needed. The cast relies on the
// scene's factory returning a MainForm, which AdministratorWindow does. popup() returns at once,
// so the picture can be taken with the menu open; the point (0, button height) puts the menu right
// below the button.
void OpenManageMenu(QWidget& window) {
  auto& form = static_cast<kx::MainForm&>(window);
  form.UpdateActions();
  form.pmManage->popup(form.btnManage->mapToGlobal(QPoint(0, form.btnManage->height())));
}

// A single container shared by the dialog and editor scenes. Values set by one scene remain for
// those after it, so each factory must set every value its picture depends on.
kx::TPolicyContainer& Policy() {
  static kx::TPolicyContainer policy;
  return policy;
}

std::unique_ptr<QWidget> LocalPolicyOptions() {
  // Called in each factory because the language may have changed since the last scene; the texts
  // must be loaded before the dialog takes them.
  kx::LoadTranslatedStrings();
  kx::TPolicyContainer& policy = Policy();
  policy.Active = true;
  policy.OptionsPolicy.CloseIdle = 600;
  policy.OptionsPolicy.Expiration = 6;
  policy.OptionsPolicy.NumberOfBackups = 5;
  policy.OptionsPolicy.BackupOnSave = 1;
  auto dialog = std::make_unique<kx::TfrmLocalPolicy>(policy);
  QTreeWidgetItem* root = dialog->TreeView->topLevelItem(0);
  // Picks the last child of the first top-level item, which needs at least one child: with none,
  // child(-1) gives null and no item would be current.
  dialog->TreeView->setCurrentItem(root->child(root->childCount() - 1));
  dialog->resize(900, 560);
  return dialog;
}

std::unique_ptr<QWidget> Editor(std::uint32_t id) {
  kx::LoadTranslatedStrings();
  kx::TPolicyContainer& policy = Policy();
  // Leaves the idle time undefined, and replaces the 600 that the options scenes put into the same
  // container.
  policy.OptionsPolicy.CloseIdle = -1;
  policy.MasterPassword.SelectedGroups = kx::kGroupLowerCase | kx::kGroupUpperCase | kx::kGroupDigits;
  policy.MasterPassword.MinGroups = 2;
  // Dereferenced at once, so the id must be one that FindPolicy knows.
  const kx::PolicyDef& def = *kx::FindPolicy(id);
  return std::make_unique<kx::TfrmPolicyEditor>(policy, def, kx::PolicyGroupName(def.group), kx::PolicyCaption(def));
}

}  // namespace

// The second function is called after the window is shown and its events are processed, and before
// the picture is taken.
KX_SCENE_SHOWN(local_policy_command, 1, AdministratorWindow, OpenManageMenu);
KX_SCENE(local_policy_options, 1, LocalPolicyOptions);
KX_SCENE(local_policy_options_de, 2, LocalPolicyOptions);
KX_SCENE(policy_editor_complexity, 1, [] { return Editor(kx::kPolicyComplexity); });
KX_SCENE(policy_editor_seconds, 1, [] { return Editor(0x50004); });
KX_SCENE(policy_editor_seconds_de, 2, [] { return Editor(0x50004); });
