// Scenes of the groups part of console/accounts: the Groups page with standard, directory and
// Azure AD groups (one disabled), the group dialog's pages (members grouped by department and by
// type) and the add-by-department dialog.

#include <QComboBox>
#include <QTabWidget>
#include <QTreeView>
#include <memory>
#include <vector>

#include "console/accounts/group_properties.h"
#include "console/accounts/groups_page.h"
#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/session/console_state.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"

namespace {

// One row of the user table below. It is a plain aggregate, so the values in a row must follow the
// order of these fields.
struct Person {
  const char* id;
  const char* name;
  // Holds a kRole value, or 0 for a user without any server role.
  std::uint32_t roles;
  const char* full_name;
  const char* department;
  const char* description;
};

// The ids are referred to elsewhere in these scenes: Team() lists members by them,
// AddByDepartment() repeats {C} and {D} with their names, and GroupsPage() signs in as {A}. Hanna
// Lang has no department on purpose of coverage: grouping by department then also has to place a
// member without one.
const Person kPeople[] = {
    {"{A}", "admin", kx::kRoleSuperAdmin, "Built-in administrator", "IT", ""},
    {"{B}", "bwalker", kx::kRoleUserAdmin, "Barbara Walker", "Support", "Team lead"},
    {"{C}", "cmeyer", 0, "Carl Meyer", "Sales", "Key accounts"},
    {"{D}", "dnovak", kx::kRoleDBAdmin, "Dana Novak", "Finance", ""},
    {"{E}", "ewinter", 0, "Eva Winter", "Sales", "Trainee"},
    {"{F}", "fgarcia", kx::kRoleServerAdmin, "Felix Garcia", "IT", ""},
    {"{H}", "hlang", 0, "Hanna Lang", "", "Contractor"},
    {"{K}", "kberg", 0, "Karl Berg", "Finance", ""},
};

// Caches of their own for every scene: a window that closes empties its state's caches, and the
// next scene's window may be built before that.
kx::ConsoleState& Caches() {
  // The vector holds pointers, so the states themselves stay where they are when it grows, and
  // references returned by earlier calls remain valid. It gains one state with each call and
  // releases none before the program ends.
  static std::vector<std::unique_ptr<kx::ConsoleState>> states;
  kx::ConsoleState& state = *states.emplace_back(std::make_unique<kx::ConsoleState>());
  {
    for (const Person& person : kPeople) {
      // Add() returns the new object inside the cache, which is then filled in place.
      kx::TKVLUserObject& user = state.Users.Add();
      user.SetID(person.id);
      user.SetName(person.name);
      user.SetAuthMode(kx::kAuthModeOwn);
      user.ServerRoles = person.roles;
      user.FullName = person.full_name;
      user.SetDepartment(person.department);
      user.SetDescription(person.description);
    }
    // The account type and the AdsSync mark are separate fields because they vary separately:
    // "Sales EMEA" is marked but has no directory path, while "Domain Admins" has both.
    struct GroupRow {
      const char* id;
      const char* name;
      std::uint32_t auth;
      bool ads;
      const char* path;
      bool disabled;
      const char* description;
    };
    // Only {G4} is disabled and only {G2} carries a path. {G5} is also a member of the group that
    // Team() builds, so its id must stay the same in both places.
    const GroupRow groups[] = {
        {"{G1}", "Accounting", kx::kAuthModeOwn, false, "", false, "Finance and payroll staff"},
        {"{G2}", "Domain Admins", kx::kAuthModeWindowsAccount, true,
         "LDAP://dc1.corp.example.org/CN=Domain Admins,CN=Users,DC=corp,DC=example,DC=org", false,
         "Synchronized from Active Directory"},
        {"{G3}", "Sales EMEA", kx::kAuthModeAzure, true, "", false, "Azure AD sales team"},
        {"{G4}", "Interns 2025", kx::kAuthModeOwn, false, "", true, "Former interns"},
        {"{G5}", "Support", kx::kAuthModeOwn, false, "", false, "First-level support"},
    };
    for (const GroupRow& row : groups) {
      kx::TKVLGroupObject& group = state.Groups.Add();
      group.SetID(row.id);
      group.SetName(row.name);
      group.SetAuthMode(row.auth);
      group.AdsSync = row.ads;
      group.SetAdsPath(row.path);
      group.SetDisabled(row.disabled);
      group.SetDescription(row.description);
    }
  }
  return state;
}

// One static group is filled afresh on every call, as several scenes load it one after another.
kx::TKVLGroupObject& Team() {
  static kx::TKVLGroupObject group;
  group.SetName("Project Phoenix");
  group.SetAuthMode(kx::kAuthModeOwn);
  group.SetDescription("Everyone working on the Phoenix migration.\nAsk Barbara before adding people.");
  // Without this the members would pile up: a second call would leave 14 ids in place of 7.
  group.Members.Clear();
  // Six users and the group {G5}, so that grouping by type has both kinds to show. By department
  // the users fall into IT, Support, Sales (two), Finance and none; {F} and {K} are left out.
  for (const char* id : {"{A}", "{B}", "{C}", "{D}", "{E}", "{H}", "{G5}"}) group.Members.Add(id);
  return group;
}

std::unique_ptr<QWidget> GroupsPage() {
  kx::ConsoleState& state = Caches();
  auto form = kx::MakeConsoleWindow(state);
  form->OnCheckConnection = [] { return true; };
  form->setWindowState(Qt::WindowNoState);
  form->resize(1180, 640);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.SetMyName("admin");
  state.FServerVersion = "16.0.7";
  // Has to be the id of the user named above, and {A} is "admin" in the table.
  state.FMyID = "{A}";
  state.SetRoles(true, true, true, true, true);
  // The navigation comes after the roles and the caches, and the section can be opened only once
  // the navigation exists.
  form->BuildNavigation();
  form->OpenSection(kx::MainForm::secGroups);
  state.NotifyChanged();
  return form;
}

// Builds the dialog on fresh caches for either of its pages; the caller picks the grouping and
// whether the member page is in front.
std::unique_ptr<QWidget> GroupDialog(int grouping, bool members) {
  // These three are static members, so they carry over from one dialog to the next. Each scene
  // sets all of them, before the dialog is constructed, and so does not depend on which scene ran
  // earlier.
  kx::TfrmGroupProps::FGrouping = grouping;
  kx::TfrmGroupProps::FSortColumn = 0;
  kx::TfrmGroupProps::FSortDirection = 1;
  auto dialog = std::make_unique<kx::TfrmGroupProps>(Caches());
  dialog->LoadGroup(Team(), false);
  dialog->resize(720, 520);
  if (members) dialog->Pages()->setCurrentWidget(dialog->tsMembers);
  return dialog;
}

// Two people are passed as members already. In Sales that covers cmeyer but not ewinter, so the
// department has one person of each kind.
std::unique_ptr<QWidget> AddByDepartment() {
  const kx::TMemberList members{{"cmeyer", "{C}"}, {"dnovak", "{D}"}};
  auto dialog = std::make_unique<kx::TfrmAddByDepartment>(Caches(), "Project Phoenix", members);
  // A combo box that cannot be edited ignores a text it does not list, so "Sales" must remain a
  // department in the user table.
  dialog->cbDepartment->setCurrentText("Sales");
  return dialog;
}

}  // namespace

KX_SCENE(groups_page, 1, GroupsPage);
KX_SCENE(groups_page_de, 2, GroupsPage);
// A factory takes no arguments, so the lambda fixes them for the scene.
KX_SCENE(group_general, 1, [] { return GroupDialog(kx::TfrmGroupProps::grDepartment, false); });
KX_SCENE(group_general_de, 2, [] { return GroupDialog(kx::TfrmGroupProps::grDepartment, false); });
KX_SCENE(group_members_by_department, 1, [] { return GroupDialog(kx::TfrmGroupProps::grDepartment, true); });
KX_SCENE(group_members_by_type, 1, [] { return GroupDialog(kx::TfrmGroupProps::grType, true); });
KX_SCENE(group_members_by_type_de, 2, [] { return GroupDialog(kx::TfrmGroupProps::grType, true); });
KX_SCENE(add_by_department, 1, AddByDepartment);
KX_SCENE(add_by_department_de, 2, AddByDepartment);
