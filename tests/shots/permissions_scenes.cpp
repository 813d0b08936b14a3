// Scenes of console/permissions: the entries tab of a permission whose folder denies Read (and
// another folder denies access), and
// the user and group picker filtered to one department.

#include <QCoreApplication>
#include <QTreeView>

#include "console/permissions/entry_rights_tab.h"
#include "console/permissions/select_users.h"
#include "console/session/console_state.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/filter_edit.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "tests/shots/scene.h"

namespace {

using namespace kx;

// The console state a scene's window reads, living as long as the window.
struct StateHolder {
  ConsoleState state;
};

TInfo2Item& AddItem(TInfo2Items& items, const char* name, bool folder, const char* login = "", const char* url = "") {
  TInfo2Item& item = items.Add();
  item.ID = name;
  item.IsGroup = folder;
  if (!folder) item.SetInfoClass(icPassword);
  item.Login = login;  // the outline keeps these plain
  item.URL = url;
  return item;
}

class EntryRightsScene : private StateHolder, public EntryRightsHost {
public:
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
    permission_->Attr = 0x2000 | 0x1 | 0x2 | 0x4;
    permission_->AttrDeny = 0;
    permission_->ItemDenyRights.Lines = {servers.FingerPrint + "=1", archive.FingerPrint + "=8192"};
    permission_->ItemAllowRights.Lines = {bank.FingerPrint + "=" + std::to_string(0x2000 | 0x1 | 0x20000)};
    setWindowTitle(QStringLiteral("Permission of ann on Projects.kvbe"));
    Tab()->SetPermission(database, &permissions_, permission_, state.Users.Shared(0));
    Tab()->LoadEntriesTree();
    Tab()->vtPasswords->expandAll();
    Tab()->SelectItem(&servers);
  }

private:
  TKVLAccessUsers permissions_;
  TKVLAccessRights* permission_;
};

class PickerScene : private StateHolder, public TfrmSelectUsers {
public:
  PickerScene() : TfrmSelectUsers(Filled(state), smAll) {
    edtSearch->setText(QStringLiteral("sales"));
    edtSearch->Flush();
    vtUsers->selectionModel()->select(vtUsers->model()->index(1, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

private:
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

}  // namespace

KX_SCENE(entry_rights_tab, 1, [] { return std::unique_ptr<QWidget>(std::make_unique<EntryRightsScene>()); });
KX_SCENE(picker_all, 1, [] { return std::unique_ptr<QWidget>(std::make_unique<PickerScene>()); });
