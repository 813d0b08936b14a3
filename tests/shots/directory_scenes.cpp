// Scenes of the Active Directory synchronisation wizard: the sign-in page (English and German),
// the explorer on a throwaway slapd with checked, mixed and disabled nodes and the attribute
// pane, the server's objects whose directory objects were deleted, and a run's results.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "console/directory/directory_data_test.h"
#include "console/directory/import_ad_wizard.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/slapd_server.h"

namespace {

// What the wizard works with; owned by the wizard once it exists.
struct Directory : QObject {
  // Stays null in the scenes that need no directory server; otherwise the server lives exactly as
  // long as this object, and so as long as the wizard.
  std::unique_ptr<kx::test::SlapdServer> slapd;
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  kx::SessionClient client{state, host};
  // The wizard's own settings file: no scene sees what an earlier scene's wizard stored.
  QTemporaryDir settings;

  // Puts two users and one group into the caches, all marked AdsSync. Their GUIDs come from
  // different GuidHex arguments (3 and 1, 4 and 1, 4 and 2), so each can be matched on its own;
  // "gone" and "gone group" share the first argument 4.
  explicit Directory(bool with_slapd) {
    state.LoggedIn = true;
    state.SetRoles(true, false, false, false, false);
    if (with_slapd) slapd = std::make_unique<kx::test::SlapdServer>(kx::test::Data());
    kx::TKVLUserObject& alice = state.Users.Add();
    alice.SetName("alice");
    alice.AdsSync = true;
    alice.SetGUID(kx::test::GuidHex('\x03', 1).toStdString());
    kx::TKVLUserObject& gone = state.Users.Add();
    gone.SetName("gone");
    gone.SetDepartment("Research");
    gone.SetDescription("Left in November");
    gone.AdsSync = true;
    gone.SetGUID(kx::test::GuidHex('\x04', 1).toStdString());
    kx::TKVLGroupObject& group = state.Groups.Add();
    group.SetName("gone group");
    group.SetDescription("Project Atlas");
    group.AdsSync = true;
    group.SetGUID(kx::test::GuidHex('\x04', 2).toStdString());
    state.Options.ADSyncAction = 1;
  }
};

// The wizard needs a client when it is constructed, so the Directory is created first and handed
// over to the wizard afterwards. The callers get one pointer that owns everything.
std::unique_ptr<kx::TfrmImportAD> Wizard(bool with_slapd) {
  auto* directory = new Directory(with_slapd);
  auto wizard = std::make_unique<kx::TfrmImportAD>(directory->client, nullptr,
                                                   directory->settings.filePath("user.ini"));
  // QObject deletes its children in its own destructor, which runs after that of the derived
  // wizard class. The client, the state and the settings folder therefore still exist while the
  // wizard is being torn down.
  directory->setParent(wizard.get());
  wizard->cbConnection->addItems(
      {"DC=corp,DC=example,DC=org", "dc01.corp.example.org/OU=Staff,DC=corp,DC=example,DC=org"});
  wizard->cbConnection->setCurrentIndex(0);
  wizard->rbUseThisAccount->setChecked(true);
  wizard->edtUsername->setText("CORP\\kx-sync");
  wizard->edtPassword->SetText("secret-text");
  wizard->chkUseSSLforLDAP->setChecked(true);
  // These values replace the sample ones set above, so the block has to come last: the user name
  // "CORP\kx-sync", for example, gives way to the bind DN of the running slapd. The settings are
  // written to the file the wizard itself names, so the wizard must exist by then.
  if (with_slapd) {
    kx::test::WriteDirectorySettings(wizard->SettingsFile(), *directory->slapd);
    // Changes only the text in the edit field; the two items added above stay in the list.
    wizard->cbConnection->setEditText(QString::fromStdString(kx::test::kNC));
    wizard->edtUsername->setText(QString::fromUtf8(kx::test::kSlapdBindDN));
    wizard->edtPassword->SetText(QString::fromUtf8(kx::test::kSlapdBindPassword));
  }
  return wizard;
}

// Searches the direct children only and compares the first column exactly, case included. The
// first match wins and null means none: "cn=alice" is found under "ou=Staff" but not from the
// root. The parent itself must not be null.
QTreeWidgetItem* Named(QTreeWidgetItem* parent, const QString& name) {
  for (int i = 0; i < parent->childCount(); ++i) {
    if (parent->child(i)->text(0) == name) return parent->child(i);
  }
  return nullptr;
}

std::unique_ptr<QWidget> Login() { return Wizard(false); }

// Signs in to the slapd through the wizard's own Next button, then opens two branches: Staff for
// the current item, Groups for the checked one.
std::unique_ptr<QWidget> Explorer() {
  auto wizard = Wizard(true);
  wizard->chkScanDeleted->setChecked(false);
  // click() runs directly connected slots before it returns, so the tree can be read on the next
  // line without waiting for events.
  wizard->NextButton()->click();
  QTreeWidgetItem* root = wizard->vtDirectory->topLevelItem(0);
  // Every lookup is guarded: if a node is missing, the scene is still drawn, only without that
  // node opened, selected or checked.
  if (root != nullptr) {
    if (QTreeWidgetItem* staff = Named(root, "ou=Staff")) {
      // Expanding precedes the lookup, so children that are added on expansion can be found too.
      staff->setExpanded(true);
      if (QTreeWidgetItem* alice = Named(staff, "cn=alice")) wizard->vtDirectory->setCurrentItem(alice);
    }
    if (QTreeWidgetItem* groups = Named(root, "cn=Groups")) {
      groups->setExpanded(true);
      if (QTreeWidgetItem* g1 = Named(groups, "cn=g1")) g1->setCheckState(0, Qt::Checked);
    }
  }
  return wizard;
}

// Passes through the sign-in page first, so that the wizard is connected, and then jumps straight
// to the page wanted. Unlike Explorer, it leaves chkScanDeleted as the wizard set it.
std::unique_ptr<QWidget> NotFound() {
  auto wizard = Wizard(true);
  wizard->NextButton()->click();
  wizard->GoTo(kx::TfrmImportAD::tsNotFound);
  // An empty list has no item 0, so nothing is selected then.
  if (wizard->lvUsers->topLevelItemCount() > 0) wizard->lvUsers->topLevelItem(0)->setSelected(true);
  return wizard;
}

// No synchronisation runs here: the rows are handed to the progress page as finished texts, which
// keeps the picture the same on every run. FinishOk comes after them, as it would at the end of a
// run.
std::unique_ptr<QWidget> Results() {
  auto wizard = Wizard(false);
  wizard->GoTo(kx::TfrmImportAD::tsProgress);
  wizard->ShowRows({{"CN=Sales", "group", "Sales team", "Successfully added.", "", 103},
                    {"CN=Alice Miller", "user", "Research", "Successfully updated.", "", 61},
                    {"CN=Bob Stone", "user", "", "Skipped disabled account.", "", 61},
                    {"CN=Carol Diaz", "user", "Accounting", "Successfully added.", "", 61},
                    {"gone", "User", "Left in November", "User disabled.", "", 61},
                    {"gone group", "Group", "Project Atlas", "Group deleted.", "", 103}});
  wizard->FinishOk();
  return wizard;
}

}  // namespace

KX_SCENE(ad_login, 1, Login);
// The same factory serves both languages, but each scene needs a name of its own: scenes are kept
// in a map by name, and a second one under a name already taken would be dropped.
KX_SCENE(ad_login_de, 2, Login);
KX_SCENE(ad_explorer, 1, Explorer);
KX_SCENE(ad_not_found, 1, NotFound);
KX_SCENE(ad_results, 1, Results);
