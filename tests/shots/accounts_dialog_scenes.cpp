// Scenes of the user properties dialog: a new user on its Account page, three users edited
// together (their differing options grey), a server administrator's roles, and the Advanced page
// of a user bound to an address range with a custom WebSocket port (also in German).

#include <QTabWidget>

#include "console/accounts/user_properties.h"
#include "console/session/console_state.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"

namespace {

// Builds one in-memory console state, with a signed-in administrator, two groups and three more
// users, and shows user properties dialogs on top of it. The scene functions share that state
// through Accounts() and pick their user by position in `users`, so the order of the person table
// matters. Each of them makes a fresh dialog, loads it, and passes it with the wanted page to
// Sized, which returns the finished widget.
struct AccountsState {
  kx::ConsoleState state;
  std::vector<std::shared_ptr<kx::TKVLUserObject>> users;

  AccountsState() {
    state.LoggedIn = true;
    state.SetRoles(true, true, true, true, true);
    // The same identifier goes to the first user added below, so the signed-in account is itself
    // in the user list.
    state.FMyID = "{ME}";
    kx::TKVLUserObject& me = state.Users.Add();
    me.SetID("{ME}");
    me.SetName("admin");
    me.ServerRoles = kx::kRoleSuperAdmin;
    kx::TKVLGroupObject& finance = state.Groups.Add();
    finance.SetID("{G1}");
    finance.SetName("Finance");
    finance.SetDescription("Accounts payable and receivable");
    kx::TKVLGroupObject& staff = state.Groups.Add();
    staff.SetID("{G2}");
    staff.SetName("CORP\\Staff");
    staff.SetAuthMode(kx::kAuthModeDirectory);
    staff.SetDescription("All employees");
    struct Person {
      const char* id;
      const char* name;
      const char* full_name;
      bool disabled;
      bool must_change;
      std::uint32_t roles;
    };
    // The three differ in the disabled flag, the must-change flag and the roles, while department,
    // sign-in method and groups are equal. Loaded together they give both differing and common
    // values.
    for (const Person& person : {Person{"{U1}", "mhoffmann", "Maria Hoffmann", false, true, 0},
                                 Person{"{U2}", "jsmith", "John Smith", true, false, kx::kRoleDBAdmin},
                                 Person{"{U3}", "lwagner", "Lena Wagner", false, false, kx::kRoleServerAdmin}}) {
      kx::TKVLUserObject& user = state.Users.Add();
      user.SetID(person.id);
      user.SetName(person.name);
      user.FullName = person.full_name;
      user.EMail = std::string(person.name) + "@example.org";
      user.SetDepartment("Finance");
      user.SetAuthMode(kx::kAuthModeOwn);
      user.SetDisabled(person.disabled);
      user.MustChangePass = person.must_change;
      user.ServerRoles = person.roles;
      user.MemberOfGroups.Add("{G1}");
      user.MemberOfGroups.Add("{G2}");
      users.push_back(state.Users.SharedOf(&user));
    }
    // Only the first person gets these values, which the Advanced scene shows.
    kx::TKVLUserObject& first = *users[0];
    first.NeedVerifyIP = true;
    first.IPRangeLow = "10.20.0.1";
    first.IPRangeHigh = "10.20.0.254";
    first.WebSocketMode = 2;
    first.WebSocketPort = 25240;
  }
};

// The state is built on the first call and lives until the program ends, so it outlasts the
// dialogs constructed on it.
AccountsState& Accounts() {
  static AccountsState state;
  return state;
}

std::unique_ptr<QWidget> Sized(std::unique_ptr<kx::TfrmUserProps> dialog, QWidget* page) {
  dialog->Pages()->setCurrentWidget(page);
  dialog->resize(640, 500);
  return dialog;
}

std::unique_ptr<QWidget> NewUser() {
  // Static because the returned dialog is still in use after this function has ended. The user is
  // not added to the shared state.
  static kx::TKVLUserObject fresh;
  auto dialog = std::make_unique<kx::TfrmUserProps>(Accounts().state);
  dialog->LoadSingle(fresh, true);
  // The page is read before the move: argument evaluation order is unspecified, so reading it
  // inside the call could go through an emptied pointer.
  QWidget* page = dialog->tsAccount;
  return Sized(std::move(dialog), page);
}

std::unique_ptr<QWidget> MultipleGeneral() {
  auto dialog = std::make_unique<kx::TfrmUserProps>(Accounts().state);
  dialog->LoadMultiple(Accounts().users);
  QWidget* page = dialog->tsAccount;
  return Sized(std::move(dialog), page);
}

std::unique_ptr<QWidget> Roles() {
  auto dialog = std::make_unique<kx::TfrmUserProps>(Accounts().state);
  // Position 2 is lwagner, the one person with the server administrator role.
  dialog->LoadSingle(*Accounts().users[2], false);
  QWidget* page = dialog->tsRoles;
  return Sized(std::move(dialog), page);
}

std::unique_ptr<QWidget> Advanced() {
  auto dialog = std::make_unique<kx::TfrmUserProps>(Accounts().state);
  dialog->LoadSingle(*Accounts().users[0], false);
  QWidget* page = dialog->tsAdvanced;
  return Sized(std::move(dialog), page);
}

}  // namespace

KX_SCENE(user_account_new, 1, NewUser);
KX_SCENE(user_general_multi, 1, MultipleGeneral);
KX_SCENE(user_roles, 1, Roles);
KX_SCENE(user_advanced, 1, Advanced);
KX_SCENE(user_advanced_de, 2, Advanced);
