// Scenes of the console's database requests: the password prompt that the metadata of a database
// with a password of its own opens, the wait window behind it, and the warning of a rename to
// another database's name. Each runs the request itself (no server is needed: the prompt is
// cancelled and the rename refused before anything is sent) and shows what it put on screen.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

#include "console/base/wait_window.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/file_object.h"
#include "tests/shots/scene.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"

namespace {

// A console without a connection, caching two databases; Own has a password of its own.
struct OfflineConsole {
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  kx::SessionClient client{state, host};
  OfflineConsole() {
    for (const auto& [id, name, key_type] : {std::tuple{"{A1}", "Own.kvbe", kx::kDatabaseKeyOwn},
                                             std::tuple{"{A2}", "Budget.kvbe", kx::kDatabaseKeyServer}}) {
      kx::TKVLFileObject& database = state.Databases.Add();
      database.SetID(id);
      database.SetName(name);
      database.KeyType = key_type;
    }
  }
};

// A picture of a window as it stood on screen, under a bar with its title (the screen the scenes
// render on has no window manager to draw one).
std::unique_ptr<QWidget> Picture(const QPixmap& pixmap, const QString& title) {
  auto frame = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(frame.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QLabel(title, frame.get());
  bar->setObjectName("lblWindowTitle");
  bar->setStyleSheet("QLabel { background: #3c4a5c; color: white; padding: 5px 8px; font-weight: bold; }");
  layout->addWidget(bar);
  auto* picture = new QLabel(frame.get());
  picture->setPixmap(pixmap);
  picture->setFixedSize(pixmap.size());
  layout->addWidget(picture);
  return frame;
}

// The metadata request of Own: the prompt (a password being typed) and the wait window behind it,
// caught while the prompt is open; then the prompt is cancelled.
std::unique_ptr<QWidget> MetadataRequest(bool want_prompt) {
  OfflineConsole console;
  kx::test::ModalDriver driver;
  QPixmap prompt, wait;
  QString prompt_title, wait_title;
  driver.OnNextModal([&](QWidget* dialog) {
    QTest::keyClicks(dialog->findChild<kx::PasswordEditXP*>("edtPassword"), "s3cret");
    prompt = dialog->grab();
    prompt_title = dialog->windowTitle();
    if (kx::TfrmProgress* window = kx::ProgressWindow()) {
      wait = window->grab();
      wait_title = window->windowTitle();
    }
    dialog->findChild<QPushButton*>("btCancel")->click();
  });
  kx::GetDatabaseMetadata(console.client, console.state.FindDatabaseByID("{A1}"));
  return want_prompt ? Picture(prompt, prompt_title) : Picture(wait, wait_title);
}

// The warning box of a rename of Own to Budget's name in other letters.
std::unique_ptr<QWidget> NameTaken() {
  OfflineConsole console;
  QString warning;
  {
    kx::test::UiRecorder ui;
    kx::RenameDatabase(console.client, *console.state.FindDatabaseByID("{A1}"), "  budget.txt");
    if (!ui.warnings.isEmpty()) warning = ui.warnings.first();
  }
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QApplication::applicationDisplayName(), warning,
                                           QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

KX_SCENE(database_password_en, 1, [] { return MetadataRequest(true); });
KX_SCENE(database_password_de, 2, [] { return MetadataRequest(true); });
KX_SCENE(database_metadata_wait_en, 1, [] { return MetadataRequest(false); });
KX_SCENE(database_metadata_wait_de, 2, [] { return MetadataRequest(false); });
KX_SCENE(rename_name_taken_en, 1, NameTaken);
KX_SCENE(rename_name_taken_de, 2, NameTaken);
