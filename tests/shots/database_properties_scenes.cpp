// Scenes of the database properties dialog: its General page with two connected users, and its
// Advanced page of a database with a password of its own.

#include <QTabWidget>

#include "console/databases/file_properties.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"
#include "tests/support/console/recording_session_host.h"

namespace {

// Shows the two pages of the database properties dialog for one sample database. PropertiesState
// fills a console state with two users and the database, and keeps a pointer to that database; the
// static in Properties() holds it for the program's life. Properties(int) opens a new dialog on
// that shared data and turns to the page asked for.
struct PropertiesState {
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  kx::SessionClient client{state, host};
  kx::TKVLFileObject* database = nullptr;

  PropertiesState() {
    state.LoggedIn = true;
    state.SetRoles(true, true, true, true, true);
    // Matches neither sample user, so both connected users are someone other than the logged-in
    // one.
    state.FMyID = "{ME}";
    struct Person {
      const char* id;
      const char* name;
      const char* department;
      const char* description;
      std::uint32_t roles;
    };
    for (const Person& person : {Person{"{U1}", "mhoffmann", "Finance", "Accounts payable", 0},
                                 Person{"{U2}", "jsmith", "IT Operations", "Database administrator",
                                        kx::kRoleDBAdmin}}) {
      kx::TKVLUserObject& user = state.Users.Add();
      user.SetID(person.id);
      user.SetName(person.name);
      user.SetDepartment(person.department);
      user.SetDescription(person.description);
      user.ServerRoles = person.roles;
    }
    kx::TKVLFileObject& finance = state.Databases.Add();
    finance.SetID("{F}");
    finance.SetName("Finance.kvbe");
    // Exactly 3 GiB: 3 * 1024 * 1024 * 1024 bytes.
    finance.Size = 3'221'225'472;
    finance.SetLastModified(kx::EncodeDateTime({2026, 12, 15, 16, 42, 0, 0}));
    // Each line is a user id, an equals sign and a time. The ids have to be those of the users
    // added above for the names to be found.
    finance.RWUsers.Lines = {"{U1}=2026-12-16 09:30:05", "{U2}=2026-12-16 08:12:40"};
    finance.ReasonDelete = true;
    finance.KeyType = kx::kDatabaseKeyOwn;
    // Points into state.Databases, so the entry must stay in that list while dialogs are built
    // from it.
    database = &finance;
  }
};

PropertiesState& Properties() {
  static PropertiesState state;
  return state;
}

// An overload of the function above: without an argument it gives the shared state, with a page
// index it gives a dialog.
std::unique_ptr<QWidget> Properties(int page) {
  auto dialog = std::make_unique<kx::TfrmFileProps>(Properties().client, *Properties().database);
  dialog->Pages()->setCurrentIndex(page);
  dialog->resize(700, 460);
  return dialog;
}

}  // namespace

KX_SCENE(database_properties_general, 1, [] { return Properties(0); });
KX_SCENE(database_properties_advanced, 1, [] { return Properties(1); });
