// Scenes of the main window's page commands: the box that a deletion of users shows for the
// built-in administrator, which is never sent. The command itself runs (answered Yes, without a
// connection) and the box shows the text it gave.

#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/session/console_state.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "tests/shots/scene.h"
#include "tests/support/console/ui_recorder.h"

namespace {

std::unique_ptr<QWidget> BuiltInAdministratorBox() {
  QString warning;
  {
    kx::ConsoleState state;
    state.SetRoles(true, true, true, true, true);
    auto admin = std::make_shared<kx::TKVLUserObject>();
    admin->SetID(std::string(kx::kAdminUserID));
    admin->SetName("admin");
    state.Users.Add(admin);
    kx::MainForm form(state);
    kx::test::UiRecorder ui;
    ui.confirm_answers = {true};
    form.Commands().acUserDeleteExecute({admin});
    if (!ui.warnings.isEmpty()) warning = ui.warnings.first();
  }
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QApplication::applicationDisplayName(), warning,
                                           QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

KX_SCENE(built_in_user_not_deleted_en, 1, BuiltInAdministratorBox);
KX_SCENE(built_in_user_not_deleted_de, 2, BuiltInAdministratorBox);
