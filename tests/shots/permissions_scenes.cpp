// Scenes of console/permissions: the entries tab of a permission whose folder denies Read (and
// another folder denies access), the user and group picker filtered to one department, the
// Permissions page with three permissions (one a group's), and the permission dialog: a new
// permission's principal list, the general tab's colours, the entries tab, the sealed tab with
// two approvers and the seal status dialog.

#include <QComboBox>
#include <QCoreApplication>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>
#include <memory>
#include <vector>

#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/databases/databases_page.h"
#include "console/permissions/entry_rights_tab.h"
#include "console/permissions/permission_props.h"
#include "console/permissions/permissions_page.h"
#include "console/permissions/seal_tab.h"
#include "console/permissions/select_users.h"
#include "console/session/console_state.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/filter_edit.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/model/variant.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "tests/shots/scene.h"

namespace {

using namespace kx;

// The console state a scene's window reads, living as long as the window.
struct StateHolder {
  // Held in a base listed ahead of the widget base, because bases are built in list order: the
  // state is complete when the widget's constructor takes a reference to it, and it is destroyed
  // after the widget base. A data member of the scene itself would be built too late.
  ConsoleState state;
};

// Returns the item stored in the list, so a caller can fill its SubItems() or read its
// FingerPrint. Callers hold that reference while they add more items to the same list, so they
// rely on Add() leaving earlier items where they are.
TInfo2Item& AddItem(TInfo2Items& items, const char* name, bool folder, const char* login = "", const char* url = "") {
  TInfo2Item& item = items.Add();
  item.ID = name;
  item.IsGroup = folder;
  // A folder keeps the class that Add() gave it; its login and URL stay empty through the
  // defaults.
  if (!folder) item.SetInfoClass(icPassword);
  item.Login = login;  // the outline keeps these plain
  item.URL = url;
  return item;
}

class EntryRightsScene : private StateHolder, public EntryRightsHost {
public:
  // The order matters: the document and user come first, then the permission that refers to them
  // by ID and fingerprint, and the tab is given everything last.
  EntryRightsScene() : EntryRightsHost(state) {
    auto document = std::make_shared<TPassFile>();
    TInfo2Item& servers = AddItem(document->Passwords, "Servers", true);
    AddItem(servers.SubItems(), "db01", false, "root", "ssh://db01.example.com");
    TInfo2Item& mail = AddItem(servers.SubItems(), "Mail", true);
    AddItem(mail.SubItems(), "smtp01", false, "postmaster", "smtp://smtp01.example.com");
    TInfo2Item& finance = AddItem(document->Passwords, "Finance", true);
    TInfo2Item& bank = AddItem(finance.SubItems(), "Bank portal", false, "treasury", "https://bank.example.com");
    AddItem(document->Passwords, "Webmail", false, "ann", "https://mail.example.com");
    TInfo2Item& archive = AddItem(document->Passwords, "Archive", true);
    AddItem(archive.SubItems(), "Old router", false, "admin", "https://192.168.0.1");
    auto database = std::make_shared<TKVLFileObject>();
    database->SetName("Projects.kvbe");
    database->FileData = document;
    TKVLUserObject& ann = state.Users.Add();
    ann.SetName("ann");
    permission_ = &permissions_.Add();
    permission_->UserID = ann.ID();
    // The database-wide mask is 8192 + 1 + 2 + 4 = 8199. The item lines below are exceptions to
    // it.
    permission_->Attr = 0x2000 | 0x1 | 0x2 | 0x4;
    permission_->AttrDeny = 0;
    // Each line is "fingerprint=mask" with the mask in decimal. Both denied masks, 1 and 8192
    // (0x2000), are bits that Attr grants for the whole database, so these folders differ from the
    // rest of the tree.
    permission_->ItemDenyRights.Lines = {servers.FingerPrint + "=1", archive.FingerPrint + "=8192"};
    // The mask is built in hex and written in decimal: 8192 + 1 + 131072 gives "=139265". The
    // 0x20000 bit is absent from Attr, so this entry is allowed something the database as a whole
    // is not.
    permission_->ItemAllowRights.Lines = {bank.FingerPrint + "=" + std::to_string(0x2000 | 0x1 | 0x20000)};
    setWindowTitle(QStringLiteral("Permission of ann on Projects.kvbe"));
    // Shared(0) is ann, the one user in this state; a user added ahead of her would shift the
    // index.
    Tab()->SetPermission(database, &permissions_, permission_, state.Users.Shared(0));
    // The tree must be loaded before it is expanded, since expandAll() works on the rows present
    // at that moment.
    Tab()->LoadEntriesTree();
    Tab()->vtPasswords->expandAll();
    // Servers carries the "=1" denial, so the tab opens on a folder with a line of its own.
    Tab()->SelectItem(&servers);
  }

private:
  TKVLAccessUsers permissions_;
  // Points at the element inside permissions_, so it is valid only while that list holds it.
  TKVLAccessRights* permission_;
};

class PickerScene : private StateHolder, public TfrmSelectUsers {
public:
  // Filled() runs while the base's arguments are evaluated, so the users and groups are in the
  // state before the picker's constructor starts. This works because StateHolder is already built
  // by then.
  PickerScene() : TfrmSelectUsers(Filled(state), smAll) {
    // Three users and one group have the department Sales; carla and Administrators have IT. The
    // filter goes in before the selection, because row 1 below is counted in the list as it then
    // stands.
    edtSearch->setText(QStringLiteral("sales"));
    edtSearch->Flush();
    // The Rows flag widens the one cell to the whole row. Selecting through the selection model
    // leaves the current index alone, so the row is marked without becoming current.
    vtUsers->selectionModel()->select(vtUsers->model()->index(1, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

private:
  // Static, because it is called before the scene object exists as a whole. It returns the
  // reference it was given so that it can stand in the base's argument list.
  static ConsoleState& Filled(ConsoleState& state) {
    const auto user = [&state](const char* name, const char* full_name, const char* department, std::uint32_t roles) {
      TKVLUserObject& u = state.Users.Add();
      u.SetName(name);
      u.FullName = full_name;
      u.SetDepartment(department);
      u.ServerRoles = roles;
    };
    user("ann", "Ann Baker", "Sales", 0);
    user("bert", "Bert Miller", "Sales", kRoleDBAdmin);
    user("carla", "Carla Stone", "IT", kRoleServerAdmin);
    user("dieter", "Dieter Wolf", "Sales", 0);
    const auto group = [&state](const char* name, const char* department, const char* description) {
      TKVLGroupObject& g = state.Groups.Add();
      g.SetName(name);
      g.SetDepartment(department);
      g.SetDescription(description);
    };
    group("Sales team", "Sales", "Everyone selling");
    group("Administrators", "IT", "Server operators");
    return state;
  }
};

// A server with users, a group and one database whose three permissions the scenes show; the
// console user is carla, a server administrator, and the policy withdraws Print.
struct TeamState {
  ConsoleState state;
  // This pointer and the three below stay null until Fill() has run; they point at elements held
  // by state, not at objects of their own.
  TKVLFileObject* database = nullptr;
  TKVLAccessRights* ann_permission = nullptr;
  TKVLAccessRights* bert_permission = nullptr;
  TKVLAccessRights* group_permission = nullptr;

  // Filled at once, or later: a main window empties the state it is made with.
  explicit TeamState(bool fill = true) {
    if (fill) Fill();
  }
  // Call this once per object: each step appends, so a second call would double the users, groups
  // and the database and move the four pointers to the new copies. Users and groups come first
  // because the permissions store their IDs.
  void Fill() {
    state.LoggedIn = true;
    state.FServerAddress = "srv-vault.example.org";
    state.FServerVersion = "16.0.7";
    state.SetRoles(true, false, false, false, false);
    const auto user = [this](const char* name, const char* full_name, const char* department,
                             const char* mail) -> TKVLUserObject& {
      TKVLUserObject& u = state.Users.Add();
      u.SetName(name);
      u.FullName = full_name;
      u.SetDepartment(department);
      u.SetDescription(full_name);
      u.EMail = mail;
      return u;
    };
    TKVLUserObject& ann = user("ann", "Ann Baker", "Sales", "ann@example.com");
    TKVLUserObject& bert = user("bert", "Bert Miller", "Sales", "");
    TKVLUserObject& carla = user("carla", "Carla Stone", "IT", "carla@example.com");
    user("dieter", "Dieter Wolf", "Finance", "dieter@example.com");
    state.SetMyName("carla");
    // The name and the ID must belong to the same user. The same ID appears below as issuer and as
    // first approver of ann's permission, so the console user is a party to the seal.
    state.FMyID = QString::fromStdString(carla.ID());
    TKVLGroupObject& sales = state.Groups.Add();
    sales.SetName("Sales team");
    sales.SetDescription("Everyone selling");
    // ann thus reaches the database in two ways, by her own permission and by the group's.
    ann.MemberOfGroups.Add(sales.ID());
    TKVLGroupObject& admins = state.Groups.Add();
    admins.SetName("Administrators");
    admins.SetDescription("Server operators");
    state.Policies.DefaultPolicy().SetField(pfAllowPrint, Variant(false));

    auto document = std::make_shared<TPassFile>();
    TInfo2Item& servers = AddItem(document->Passwords, "Servers", true);
    AddItem(servers.SubItems(), "db01", false, "root", "ssh://db01.example.com");
    AddItem(servers.SubItems(), "web01", false, "deploy", "ssh://web01.example.com");
    TInfo2Item& finance = AddItem(document->Passwords, "Finance", true);
    TInfo2Item& bank = AddItem(finance.SubItems(), "Bank portal", false, "treasury", "https://bank.example.com");
    AddItem(document->Passwords, "Webmail", false, "ann", "https://mail.example.com");
    document->Loaded();
    database = &state.Databases.Add();
    // PermissionsPage passes this same ID to SetDatabaseID, so the two must change together.
    database->SetID("{P}");
    database->SetName("Projects.kvbe");
    database->FileData = document;
    // The whole part of a TDateTime is the day and the fraction the time, so trunc gives midnight:
    // 46100.75 becomes 46100, and ann's permission then runs from 46080 to 46140. Dates relative
    // to today keep her permission valid and bert's expired on whatever day the scenes are
    // rendered.
    const TDateTime today = std::trunc(Now());
    ann_permission = &database->AccessUsers.Add();
    ann_permission->UserID = ann.ID();
    ann_permission->Attr = 0x2000 | 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x20000;
    // 0x4 is set in Attr as well, so one right is both allowed and denied.
    ann_permission->AttrDeny = 0x4;
    ann_permission->Issuer = carla.ID();
    ann_permission->ValidFrom = today - 20;
    ann_permission->ExpiryDate = today + 40;
    // 8192 + 1 + 2, stored as "=8195" for Bank portal; the next line denies 8192 on Servers.
    // PermissionEntries selects Bank portal to show such a line.
    ann_permission->ItemAllowRights.Lines = {bank.FingerPrint + "=" + std::to_string(0x2000 | 0x1 | 0x2)};
    ann_permission->ItemDenyRights.Lines = {servers.FingerPrint + "=8192"};
    ann_permission->SealStatus = 1;
    // Approvers are listed by ID, so both must be users of this state.
    ann_permission->Approvers.Lines = {carla.ID(), bert.ID()};
    bert_permission = &database->AccessUsers.Add();
    bert_permission->UserID = bert.ID();
    bert_permission->Attr = 0x2000 | 0x1;
    // The expired case: the end date lies two days back, and no start date or issuer is set here.
    bert_permission->ExpiryDate = today - 2;
    group_permission = &database->AccessUsers.Add();
    // UserID takes a group's ID too; this is what makes the third permission a group's.
    group_permission->UserID = sales.ID();
    group_permission->Attr = 0x2000 | 0x1 | 0x8;
    group_permission->Issuer = carla.ID();
  }
};

// Shared by the permission dialogs and the seal dialog. It is built on the first call, when a
// factory runs, not when the scenes are registered. What one scene changes in it, later scenes
// see.
TeamState& Team() {
  static TeamState team;
  return team;
}

// The main window on the Permissions page of Projects.kvbe, ann's permission selected. Each
// window keeps a state of its own for the program's life.
std::unique_ptr<QWidget> PermissionsPage() {
  static std::vector<std::unique_ptr<TeamState>> teams;
  // The vector holds pointers so that growing it moves only those: a TeamState stays at its
  // address, and windows made earlier keep valid references.
  TeamState& team = *teams.emplace_back(std::make_unique<TeamState>(false));
  auto form = MakeConsoleWindow(team.state);
  team.Fill();
  form->OnCheckConnection = [] { return true; };
  // Any maximized or full-screen state is cleared first, so that the size set next is the size of
  // the picture.
  form->setWindowState(Qt::WindowNoState);
  form->resize(1270, 760);
  form->BuildNavigation();
  form->OpenSection(MainForm::secDatabases);
  // The list is filled before row 0, the only database, is made current, since the row has to
  // exist. If the active page is of another type the cast gives null and the step is skipped.
  if (auto* databases = qobject_cast<TfrmDatabases*>(form->ActivePage())) {
    databases->PopulateList();
    databases->vtFiles->setCurrentIndex(databases->vtFiles->model()->index(0, 0));
  }
  form->OpenSection(MainForm::secPermissions);
  if (auto* page = qobject_cast<TfrmPermissions*>(form->ActivePage())) {
    page->SetDatabaseID(QStringLiteral("{P}"));
    QAbstractItemModel& list = *page->vtPermissions->model();
    // ann's row is found by its text in the first column, so the sort order of the list does not
    // matter. Without an exact match the selection stays as it was.
    for (int row = 0; row < list.rowCount(); ++row) {
      if (list.index(row, 0).data().toString() == "ann") page->vtPermissions->setCurrentIndex(list.index(row, 0));
    }
  }
  team.state.NotifyChanged();
  return form;
}

// The page builds its tree when shown: the folders open then.
void OpenFolders(QWidget& window) {
  if (auto* page = window.findChild<TfrmPermissions*>()) page->vtPasswords->expandAll();
}

// is_new separates the dialog of a fresh permission from that of an existing one; the state and
// database are the shared ones either way.
std::unique_ptr<TfrmPermissionProps> Dialog(const TKVLAccessRights& permission, bool is_new) {
  TeamState& team = Team();
  return std::make_unique<TfrmPermissionProps>(team.state, *team.database, permission, is_new);
}

std::unique_ptr<QWidget> PermissionNew() {
  TeamState& team = Team();
  // A new permission is a member of the list while its dialog is open.
  static TKVLAccessRights& fresh = [&team]() -> TKVLAccessRights& {
    TKVLAccessRights& added = team.database->AccessUsers.Add();
    added.ValidFrom = std::trunc(Now());
    return added;
  }();
  auto dialog = Dialog(fresh, true);
  team.database->AccessUsers.Remove(&fresh);
  return dialog;
}

std::unique_ptr<QWidget> PermissionGeneral() { return Dialog(*Team().ann_permission, false); }

std::unique_ptr<QWidget> PermissionEntries() {
  auto dialog = Dialog(*Team().ann_permission, false);
  // The tab is made current first, then its tree is loaded, expanded and only then searched for
  // the entry.
  dialog->Pages()->setCurrentWidget(dialog->cxTabSheet2);
  dialog->cxTabSheet2->LoadEntriesTree();
  dialog->cxTabSheet2->vtPasswords->expandAll();
  // Found by position: Items(1) is Finance, added second after Servers, and its Items(0) is Bank
  // portal. Reordering the items in Fill() would select something else.
  const TInfo2Item& bank = Team().database->FileData->Passwords.Items(1).SubItems().Items(0);
  dialog->cxTabSheet2->SelectItem(&bank);
  return dialog;
}

// Uses ann's permission because it is the one with a seal status and approvers.
std::unique_ptr<QWidget> PermissionSealed() {
  auto dialog = Dialog(*Team().ann_permission, false);
  dialog->Pages()->setCurrentWidget(dialog->TabSheet4);
  return dialog;
}

std::unique_ptr<QWidget> ChangeSeal() {
  auto dialog = std::make_unique<TfrmChangeSeal>(Team().state, *Team().ann_permission);
  // Picks the fourth choice by position, so the picture depends on the order of the box's items.
  dialog->cbNewSealStatus->setCurrentIndex(3);
  return dialog;
}

}  // namespace

// The page needs the variant with a step after showing, because its folders can be opened only
// then. The number is the language; names ending in _de use 2.
KX_SCENE_SHOWN(permissions_page, 1, PermissionsPage, OpenFolders);
KX_SCENE_SHOWN(permissions_page_de, 2, PermissionsPage, OpenFolders);
KX_SCENE(permission_new, 1, PermissionNew);
KX_SCENE(permission_general, 1, PermissionGeneral);
KX_SCENE(permission_general_de, 2, PermissionGeneral);
KX_SCENE(permission_sealed_de, 2, PermissionSealed);
KX_SCENE(change_seal_de, 2, ChangeSeal);
KX_SCENE(permission_entries, 1, PermissionEntries);
KX_SCENE(permission_sealed, 1, PermissionSealed);
KX_SCENE(change_seal, 1, ChangeSeal);
// Unlike the scenes on Team(), this one and the next carry their own state, so each window starts
// fresh and frees it on closing.
KX_SCENE(entry_rights_tab, 1, [] { return std::unique_ptr<QWidget>(std::make_unique<EntryRightsScene>()); });
KX_SCENE(picker_all, 1, [] { return std::unique_ptr<QWidget>(std::make_unique<PickerScene>()); });
