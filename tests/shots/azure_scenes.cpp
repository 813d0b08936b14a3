// Scenes of the Azure AD synchronisation wizard: the sign-in page with two tenants, a search of
// the local stand-in of Microsoft Graph with rows ticked, the server's objects whose Azure objects
// were deleted, and a run's results.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "console/directory/import_azure_wizard.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/graph_peer.h"

namespace {

// Shows the Azure wizard at four of its pages without contacting the real service. Wizard creates
// the dialog together with an AzureSetting, which holds the console data and a local peer; scenes
// that need answers have the peer started and give it routes before they trigger a request. Search
// and NotFound then drive the wizard's own methods, so their rows come from the peer's JSON
// replies. Login stops at the freshly built wizard, and Progress hands finished result rows
// straight to it.
constexpr const char* kContoso = "3f6c1b2a-7d4e-4f0a-9b8c-2e1d0c9b8a71";
constexpr const char* kFabrikam = "8a2d4e6f-1b3c-4d5e-8f9a-0b1c2d3e4f50";

// What the wizard works with; owned by the wizard once it exists.
struct AzureSetting : QObject {
  // The client is built from state and host and so has to follow them in this list, since members
  // are initialised in declaration order.
  kx::test::GraphPeer peer;
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  kx::SessionClient client{state, host};

  AzureSetting() {
    state.LoggedIn = true;
    state.SetRoles(true, false, false, false, false);
    state.Options.ADSyncAction = 1;
    kx::TAzureTenant& contoso = state.AzureTenants.Add();
    contoso.TenantId = kContoso;
    contoso.DisplayName = "Contoso Ltd.";
    kx::TAzureTenant& fabrikam = state.AzureTenants.Add();
    fabrikam.TenantId = kFabrikam;
    fabrikam.DisplayName = "Fabrikam Inc.";
    kx::TKVLUserObject& gone = state.Users.Add();
    gone.SetName("nora.berg@contoso.example");
    gone.SetDepartment("Research");
    gone.SetDescription("Left in November");
    gone.SetAuthMode(kx::kAuthModeAzure);
    // NotFound's reply for deleted users carries this same id, and its reply for deleted groups
    // carries the id of Project Atlas below. Change them in both places, or the objects no longer
    // match.
    gone.SetAzureId("d1000000-0000-0000-0000-000000000001");
    kx::TKVLGroupObject& group = state.Groups.Add();
    group.SetName("Project Atlas");
    group.SetDescription("Closed project");
    group.SetAuthMode(kx::kAuthModeAzure);
    group.SetAzureId("d2000000-0000-0000-0000-000000000002");
  }
};

// Makes one user of a Graph reply by joining strings. Nothing is escaped, so a quote or backslash
// in an argument would break the JSON.
std::string User(const char* id, const char* name, const char* upn, const char* type) {
  return std::string("{\"id\":\"") + id + "\",\"displayName\":\"" + name + "\",\"userPrincipalName\":\"" + upn +
         "\",\"userType\":\"" + type + "\",\"accountEnabled\":true}";
}
std::string Group(const char* id, const char* name, const char* description) {
  return std::string("{\"id\":\"") + id + "\",\"displayName\":\"" + name + "\",\"description\":\"" + description +
         "\",\"securityEnabled\":true,\"mail\":\"" + name + "@contoso.example\"}";
}

// Builds a wizard with the first tenant chosen and a token in place, so no sign-in has to run.
// With with_peer its requests go to the local peer instead of the default endpoints. The caller
// gets the setting through made when it has to add routes; the pointer stays valid as long as the
// wizard lives.
std::unique_ptr<kx::TfrmImportAzure> Wizard(bool with_peer, AzureSetting** made = nullptr) {
  auto* setting = new AzureSetting;
  if (made != nullptr) *made = setting;
  kx::AzureImportSignIn sign_in;
  if (with_peer) {
    // The peer is started before its root address and certificate file are read for the endpoints.
    setting->peer.Start();
    sign_in.endpoints.IdentityRoot = setting->peer.Root() + "/id";
    sign_in.endpoints.GraphRoot = setting->peer.Root();
    sign_in.endpoints.CAFile = setting->peer.CaFile().string();
  }
  auto wizard = std::make_unique<kx::TfrmImportAzure>(setting->client, sign_in, nullptr, QString());
  // From here the wizard deletes the setting. Qt deletes children in the base class destructor, so
  // the client outlasts the wizard's own members.
  setting->setParent(wizard.get());
  wizard->cbTenants->setCurrentIndex(0);
  wizard->Connector().access_token = "scene-token";
  return wizard;
}

std::unique_ptr<QWidget> Login() { return Wizard(false); }

std::unique_ptr<QWidget> Search() {
  AzureSetting* setting = nullptr;
  auto wizard = Wizard(true, &setting);
  setting->peer.SetRoutes(
      {{"GET",
        "/v1.0/groups?",
        200,
        "{\"value\":[" + Group("a1000000-0000-0000-0000-000000000001", "Sales", "Sales team, all regions") + "," +
            Group("a1000000-0000-0000-0000-000000000002", "Support", "First-level support") + "]}",
        "",
        {},
        "",
        true},
       {"GET",
        "/v1.0/users?",
        200,
        "{\"value\":[" +
            User("b1000000-0000-0000-0000-000000000001", "Alice Miller", "alice.miller@contoso.example", "Member") +
            "," + User("b1000000-0000-0000-0000-000000000002", "Bob Stone", "bob.stone@contoso.example", "Member") +
            "," + User("b1000000-0000-0000-0000-000000000003", "Carol Diaz", "carol.diaz@fabrikam.example", "Guest") +
            "]}",
        "",
        {},
        "",
        true}});
  wizard->GoTo(kx::TfrmImportAzure::tsSearch);
  wizard->btnSearchClick();
  // Reads the rows right after the click, so the search must have filled the list by the time
  // btnSearchClick returns. Rows are found by shown name, which has to equal the names in the
  // replies: of the five objects, Sales and Alice Miller get ticked.
  for (int i = 0; i < wizard->vtSearch->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = wizard->vtSearch->topLevelItem(i);
    if (item->text(0) == "Sales" || item->text(0) == "Alice Miller") item->setCheckState(0, Qt::Checked);
  }
  wizard->RefreshButtons();
  return wizard;
}

std::unique_ptr<QWidget> NotFound() {
  AzureSetting* setting = nullptr;
  auto wizard = Wizard(true, &setting);
  setting->peer.SetRoutes({{"GET", "/v1.0//directory/deletedItems/microsoft.graph.group?", 200,
                            "{\"value\":[{\"id\":\"d2000000-0000-0000-0000-000000000002\"}]}"},
                           {"GET", "/v1.0//directory/deletedItems/microsoft.graph.user?", 200,
                            "{\"value\":[{\"id\":\"d1000000-0000-0000-0000-000000000001\"}]}"}});
  // Queries the peer for deleted objects before the page is opened, so the lists have their rows
  // when the first user is selected below.
  wizard->CheckDeletedObjects();
  wizard->GoTo(kx::TfrmImportAzure::tsNotFound);
  // topLevelItem returns null for an empty list, hence the count check.
  if (wizard->lvUsers->topLevelItemCount() > 0) wizard->lvUsers->topLevelItem(0)->setSelected(true);
  wizard->RefreshButtons();
  return wizard;
}

std::unique_ptr<QWidget> Progress() {
  auto wizard = Wizard(false);
  wizard->GoTo(kx::TfrmImportAzure::tsProgress);
  // No run takes place: these rows are written by hand. Their names and ids repeat those of Search
  // and AzureSetting, so the pictures tell one story.
  wizard->ShowRows(
      {{"Sales", "Security Group", "", "Successfully added.", "a1000000-0000-0000-0000-000000000001", 103,
        "Sales@contoso.example"},
       {"Alice Miller", "Member", "", "Successfully updated.", "b1000000-0000-0000-0000-000000000001", 61,
        "alice.miller@contoso.example"},
       {"Bob Stone", "Member", "", "Successfully added.", "b1000000-0000-0000-0000-000000000002", 61,
        "bob.stone@contoso.example"},
       {"Carol Diaz", "Guest", "", "Skipped disabled account.", "b1000000-0000-0000-0000-000000000003", 61,
        "carol.diaz@fabrikam.example"},
       {"nora.berg@contoso.example", "User", "", "User disabled.", "d1000000-0000-0000-0000-000000000001", 61, ""},
       {"Project Atlas", "Group", "", "Group deleted.", "d2000000-0000-0000-0000-000000000002", 103, ""}});
  wizard->FinishOk();
  return wizard;
}

}  // namespace

KX_SCENE(azure_login, 1, Login);
KX_SCENE(azure_login_de, 2, Login);
KX_SCENE(azure_search, 1, Search);
KX_SCENE(azure_not_found, 1, NotFound);
KX_SCENE(azure_progress, 1, Progress);
