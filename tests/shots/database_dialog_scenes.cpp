// Scenes of the database dialogs of console/databases: the encryption settings with a password
// of its own chosen, both pages of the add-database dialog filled in, and both pages of the
// database assignment dialog.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "console/databases/add_database.h"
#include "console/databases/assign_database_dialog.h"
#include "console/databases/change_password.h"
#include "console/session/console_state.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"
#include "tests/support/console/ui_recorder.h"

namespace {

// Fills the database dialogs with sample input and returns them for a picture, without carrying
// out any of the actions they offer. The add-database scenes share the list from Databases, and
// the assignment scenes share the console state from AssignState; both are static and filled on
// first use. AssignDialog prepares the assignment dialog for two users and a group, and the two
// scenes built on it differ in the page and the choices they set.
const kx::TKVLFileObjects& Databases() {
  static kx::TKVLFileObjects databases;
  // The list outlives the call and serves several scenes, so the name is added only while it is
  // empty; otherwise each call would add another Projects.kvbe.
  if (databases.Count() == 0) databases.Add().SetName("Projects.kvbe");
  return databases;
}

std::unique_ptr<QWidget> DatabaseEncryption() {
  auto form = std::make_unique<kx::TfrmChangePassword>(0, QStringLiteral("Projects.kvbe"), nullptr);
  // The second key type is the password of the database's own, which the two password fields below
  // belong to.
  form->cbKeyType->setCurrentIndex(1);
  form->edtNewPassword->setText(QStringLiteral("correct horse"));
  form->edtConfirmPassword->setText(QStringLiteral("correct horse"));
  return form;
}

std::unique_ptr<QWidget> AddDatabaseExisting() {
  // The function for choosing a file is left empty, as the scene writes the path into the field
  // itself.
  auto form = std::make_unique<kx::TfrmAddFile>(Databases(), kx::OpenFileFunction{}, nullptr);
  form->edFileName->setText(QStringLiteral("/home/admin/Documents/Infrastructure.kvbe"));
  form->edtPassword->setText(QStringLiteral("master secret"));
  return form;
}

std::unique_ptr<QWidget> AddDatabaseNew() {
  auto form = std::make_unique<kx::TfrmAddFile>(Databases(), kx::OpenFileFunction{}, nullptr);
  form->pcPages->setCurrentWidget(form->tsNew);
  form->edtFileNameNew->setText(QStringLiteral("Finance"));
  form->memComments->setPlainText(QStringLiteral("Accounts of the finance team\nBanking and payroll"));
  return form;
}

// A server administrator's console with two databases under the server's key.
kx::ConsoleState& AssignState() {
  static kx::ConsoleState state;
  // Four scenes come through here, two per language; the check keeps the list at two databases.
  if (state.Databases.Count() == 0) {
    state.SetRoles(true, false, false, false, false);
    state.Databases.Add().SetName("Projects.kvbe");
    state.Databases.Add().SetName("Finance.kvbe");
  }
  return state;
}

// The dialog takes users and groups in one list through their common base type. InitAssignment is
// called here, so both scenes start from a prepared dialog.
std::unique_ptr<kx::TfrmAssignFile> AssignDialog() {
  auto alice = std::make_shared<kx::TKVLUserObject>();
  alice->SetName("alice");
  auto bob = std::make_shared<kx::TKVLUserObject>();
  bob->SetName("bob");
  auto sales = std::make_shared<kx::TKVLGroupObject>();
  sales->SetName("Sales");
  auto form = std::make_unique<kx::TfrmAssignFile>(
      AssignState(), std::vector<std::shared_ptr<kx::TKVLItem>>{alice, bob, sales}, nullptr);
  form->InitAssignment();
  return form;
}

std::unique_ptr<QWidget> AssignDatabase() {
  auto form = AssignDialog();
  // Unticks the second row, so the picture shows both states. The list needs at least two rows,
  // because topLevelItem returns null past the end.
  form->lvItems->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  form->rbAutoFile->setChecked(true);
  return form;
}

std::unique_ptr<QWidget> AssignDatabasePermissions() {
  auto form = AssignDialog();
  form->pcPages->setCurrentWidget(form->tsPermissions);
  // The admin right granted: every row follows; the notice goes to a recorder, not on screen.
  kx::test::UiRecorder quiet;
  // The recorder above must exist before this click, since the click itself raises the notice.
  form->cmRights->Model().ClickAllow(12);
  return form;
}

}  // namespace

KX_SCENE(database_encryption, 1, DatabaseEncryption);
KX_SCENE(add_database_existing, 1, AddDatabaseExisting);
KX_SCENE(add_database_new, 1, AddDatabaseNew);
KX_SCENE(assign_database, 1, AssignDatabase);
KX_SCENE(assign_database_permissions, 1, AssignDatabasePermissions);
KX_SCENE(assign_database_de, 2, AssignDatabase);
KX_SCENE(assign_database_permissions_de, 2, AssignDatabasePermissions);
