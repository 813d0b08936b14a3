// Scenes of the database dialogs of console/databases: the encryption settings with a password
// of its own chosen, and both pages of the add-database dialog filled in.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "console/databases/add_database.h"
#include "console/databases/change_password.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/file_object.h"
#include "tests/shots/scene.h"

namespace {

const kx::TKVLFileObjects& Databases() {
  static kx::TKVLFileObjects databases;
  if (databases.Count() == 0) databases.Add().SetName("Projects.kvbe");
  return databases;
}

std::unique_ptr<QWidget> DatabaseEncryption() {
  auto form = std::make_unique<kx::TfrmChangePassword>(0, QStringLiteral("Projects.kvbe"), nullptr);
  form->cbKeyType->setCurrentIndex(1);
  form->edtNewPassword->setText(QStringLiteral("correct horse"));
  form->edtConfirmPassword->setText(QStringLiteral("correct horse"));
  return form;
}

std::unique_ptr<QWidget> AddDatabaseExisting() {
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

}  // namespace

KX_SCENE(database_encryption, 1, DatabaseEncryption);
KX_SCENE(add_database_existing, 1, AddDatabaseExisting);
KX_SCENE(add_database_new, 1, AddDatabaseNew);
