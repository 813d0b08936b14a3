// Scenes of console/databases: the database picker with two rows selected, the entry picker
// with a search set and a folder checked, and the Databases page of a server administrator.

#include <QComboBox>
#include <QTreeView>

#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/databases/database_pickers.h"
#include "console/databases/databases_page.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/filter_edit.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/model_utils.h"
#include "core/storage/document/pass_file.h"
#include "tests/shots/scene.h"
#include "tests/support/console/recording_session_host.h"

namespace {

// The state the pickers read, for the program's lifetime.
struct PickerState {
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  // Members are built in the order they are declared, so state and host have to stand above the
  // client that is constructed from them.
  kx::SessionClient client{state, host};

  // Fills the database list row by row, then gives one of the rows parsed content, so the list and
  // the entry tree are both fed from here.
  PickerState() {
    struct Row {
      const char* id;
      const char* name;
      qint64 size;
      int day;
    };
    // The sizes are in bytes and lie far apart: 1'536 is 1.5 KiB, 918'528 is 897 KiB and
    // 3'221'225'472 is exactly 3 GiB. The last one exceeds a signed 32-bit integer, which is why
    // the field is a qint64.
    for (const Row& row : {Row{"{P}", "Projects.kvbe", 2'411'520, 3}, Row{"{F}", "Finance.kvbe", 918'528, 11},
                           Row{"{H}", "HR.kvbe", 1'536, 14}, Row{"{I}", "Infrastructure.kvbe", 3'221'225'472, 15}}) {
      kx::TKVLFileObject& database = state.Databases.Add();
      database.SetID(row.id);
      database.SetName(row.name);
      database.Size = row.size;
      database.SetLastModified(kx::EncodeDateTime({2026, 12, row.day, 9, 30, 0, 0}));
    }
    // The result of FindByID is used directly, so the loop above must have added {I} first. Only
    // this database gets FileData, and SelectEntries chooses it by the same id; changing the id in
    // one place means changing it in all of them.
    state.Databases.FindByID("{I}")->FileData = kx::XMLToPassFile(R"(<database><data><passwords>
      <folder name="Mail servers" fingerprint="11111111-2222-3333-4444-555555555555">
        <entry><description>smtp01 mail relay</description><type>0</type><username>postmaster</username>
          <url>smtp://smtp01.example.com</url><fingerprint>AAAAAAAA-2222-3333-4444-555555555555</fingerprint></entry>
        <entry><description>imap01 mailbox store</description><type>0</type><username>cyrus</username>
          <url>imaps://imap01.example.com</url><fingerprint>BBBBBBBB-2222-3333-4444-555555555555</fingerprint></entry>
      </folder>
      <folder name="Databases" fingerprint="22222222-2222-3333-4444-555555555555">
        <entry><description>db01</description><type>0</type><username>root</username>
          <url>ssh://db01.example.com</url><fingerprint>CCCCCCCC-2222-3333-4444-555555555555</fingerprint></entry>
      </folder>
      <entry><description>Webmail admin</description><type>0</type><username>admin</username>
        <url>https://mail.example.com/admin</url><fingerprint>DDDDDDDD-2222-3333-4444-555555555555</fingerprint></entry>
    </passwords></data></database>)");
  }
};

// The static is built on the first call and then shared by both pickers, so whatever one scene
// changes in the state is still there for the next.
PickerState& Pickers() {
  static PickerState state;
  return state;
}

// The form reads the shared state on construction; the selection is then made through the view's
// selection model, as no user clicks here.
std::unique_ptr<QWidget> SelectDatabase() {
  auto form = std::make_unique<kx::TfrmSelectDatabase>(Pickers().state, nullptr);
  auto* selection = form->vtDatabases->selectionModel();
  // Rows widens each single index to its whole line, and Select without Clear adds to what is
  // selected, so the second call keeps the first row marked.
  const auto rows = QItemSelectionModel::Select | QItemSelectionModel::Rows;
  selection->select(form->vtDatabases->model()->index(0, 0), rows);
  selection->select(form->vtDatabases->model()->index(2, 0), rows);
  // Column widths are measured from the model's contents, so this has to follow the filling of the
  // list.
  for (int column = 0; column < 3; ++column) form->vtDatabases->resizeColumnToContents(column);
  return form;
}

// Works through the dialog in the order a user would: choose a database, search in it, check a
// folder. Each step works on the tree the one before has left.
std::unique_ptr<QWidget> SelectEntries() {
  auto form = std::make_unique<kx::TfrmSelectEntries>(Pickers().client, nullptr);
  // Looks the line up by the id stored as item data, not by position, so the order of the combo
  // box does not matter. A missing id would give -1, which clears the combo box's choice.
  const int line = form->cbDatabase->findData(QStringLiteral("{I}"));
  form->cbDatabase->setCurrentIndex(line);
  // Setting the index from code does not emit activated, which Qt keeps for choices made by the
  // user, so the database is chosen by an explicit call.
  form->ChooseDatabase(line);
  form->edtSearch->setText("mail");
  form->edtSearch->Flush();
  kx::EntryTreeModel& model = *form->Entries();
  // Taking the first root needs at least one to be left after the search. The sample data has
  // "mail" in the folder "Mail servers" and in the entry "Webmail admin", so a change to those
  // names or to the search text affects this line.
  model.Click(model.Roots()[0].get(), Qt::Checked);
  // Expanding comes before the resizing because a tree view measures only rows that are laid out;
  // the children of a collapsed folder would not count towards the width.
  form->vtPasswords->expandAll();
  for (int column = 0; column < 4; ++column) form->vtPasswords->resizeColumnToContents(column);
  return form;
}

}  // namespace

// The number is the scene's language: the program switches to the German locale for 2 and keeps
// the one it was started with for others. Scenes run in the order of their names, not of these
// lines.
KX_SCENE(select_database, 1, SelectDatabase);
KX_SCENE(select_entries, 1, SelectEntries);

namespace {

// Four databases, the second open by two users, in a window whose session the scene pretends.
std::unique_ptr<QWidget> DatabasesPage() {
  // Static because the window works on this state by reference and is handed to the caller, so the
  // state must outlive this function.
  static kx::ConsoleState state;
  auto form = kx::MakeConsoleWindow(state);
  // Reports a working connection every time, as there is no server behind this window.
  form->OnCheckConnection = [] { return true; };
  form->setWindowState(Qt::WindowNoState);
  form->resize(1000, 640);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.SetMyName("Administrator");
  state.FServerVersion = "16.0.7";
  state.SetRoles(true, false, false, false, false);
  struct Row {
    const char* id;
    const char* name;
    qint64 size;
    int day;
    int entries;
  };
  for (const Row& row : {Row{"{P}", "Projects.kvbe", 2'411'520, 3, 214}, Row{"{F}", "Finance.kvbe", 918'528, 11, 87},
                         Row{"{H}", "HR.kvbe", 1'536, 14, 3},
                         Row{"{I}", "Infrastructure.kvbe", 3'221'225'472, 15, 1'902}}) {
    kx::TKVLFileObject& database = state.Databases.Add();
    database.SetID(row.id);
    database.SetName(row.name);
    database.Size = row.size;
    database.EntriesCount = row.entries;
    database.SetLastModified(kx::EncodeDateTime({2026, 12, row.day, 9, 30, 0, 0}));
  }
  // The row must exist before it is looked up, so this follows the loop. Each RWUsers line pairs a
  // user id with a time as "id=time"; two lines make two users.
  kx::TKVLFileObject& finance = *state.Databases.FindByID("{F}");
  finance.RWUsers.Add("{U1}=2026-12-17 08:02:11");
  finance.RWUsers.Add("{U2}=2026-12-17 08:15:40");
  // The session, roles and databases are complete by now. The navigation is built from them first,
  // then a section is opened in it, and listeners are notified last, when nothing is half filled.
  form->BuildNavigation();
  form->OpenSection(kx::MainForm::secDatabases);
  state.NotifyChanged();
  return form;
}

}  // namespace

KX_SCENE(databases_page, 1, DatabasesPage);
