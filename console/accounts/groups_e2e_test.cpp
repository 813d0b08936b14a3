// The Groups page and the group properties dialog against the built kx_server: the console is the
// built-in administrator's window with the real page and dialogs, reached through the main
// window's navigation and commands; wendy's session (a second server administrator) shows what
// the server holds (its users and groups lists, the groups' members rebuilt from the users).

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>
#include <functional>
#include <memory>

#include "console/accounts/group_properties.h"
#include "console/accounts/groups_page.h"
#include "console/accounts/user_properties.h"
#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/permissions/select_users.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/filter_edit.h"
#include "core/base/deployment.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

QString AdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

// ann and bob in Sales, cid in Support, dora without a department; Staff holds ann; Ops follows
// a directory group; Old is disabled; Cloud is an Azure AD group.
void SeedHome(const test::ServerProcess& server) {
  test::SeedSettingsFile(server.Home(), [](TKVLServerSettingsStorage& storage) {
    test::AddOneUserPerRole(storage);
    TKVLGroupObject& staff = storage.Groups.Add();
    staff.SetName("Staff");
    staff.SetAuthMode(kAuthModeOwn);
    TKVLGroupObject& ops = storage.Groups.Add();
    ops.SetName("Ops");
    ops.SetAuthMode(kAuthModeWindowsAccount);
    ops.AdsSync = true;
    ops.SetAdsPath("LDAP://dc1.corp.local/CN=Ops,DC=corp,DC=local");
    TKVLGroupObject& old = storage.Groups.Add();
    old.SetName("Old");
    old.SetAuthMode(kAuthModeOwn);
    old.SetDisabled(true);
    TKVLGroupObject& cloud = storage.Groups.Add();
    cloud.SetName("Cloud");
    cloud.SetAuthMode(kAuthModeAzure);
    test::AddPasswordUser(storage, "ann", SecureString("ann-secret")).SetDepartment("Sales");
    storage.Users.FindByName("ann")->MemberOfGroups.Add(staff.ID());
    test::AddPasswordUser(storage, "bob", SecureString("bob-secret")).SetDepartment("sales");
    test::AddPasswordUser(storage, "cid", SecureString("cid-secret")).SetDepartment("Support");
    test::AddPasswordUser(storage, "dora", SecureString("dora-secret"), kRoleDBAdmin);
  });
}

// wendy's session: what the server holds.
struct Viewer {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  explicit Viewer(std::uint16_t port) {
    QString password = QStringLiteral("wendy-secret");
    client.ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
  }
  ~Viewer() {
    if (state.LoggedIn) client.ForceDisconnect();
  }
  // The names of the group's members as the server's lists give them, sorted.
  QStringList Members(const std::string& group_name) {
    client.SendRefresh(2);
    QStringList names;
    const TKVLGroupObject* group = state.Groups.FindByName(group_name);
    if (group == nullptr) return {QStringLiteral("<no group>")};
    for (const std::string& id : group->Members) {
      if (const TKVLUserObject* user = state.FindUserByID(QString::fromStdString(id))) {
        names << QString::fromStdString(user->Name());
      }
    }
    names.sort();
    return names;
  }
  QStringList GroupNames() {
    client.SendRefresh(2);
    QStringList names;
    for (const TKVLGroupObject& group : state.Groups) names << QString::fromStdString(group.Name());
    names.sort();
    return names;
  }
};

// The main window logged in as admin with the real group and user dialogs, the Groups node chosen.
struct Console {
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<test::RequestRecorder> recorder;

  Console(const QString& settings, std::uint16_t port, const QString& name = "admin",
          QString password = AdminPassword()) {
    form = std::make_unique<MainForm>(state, settings);
    form->show();
    RegisterGroupDialogs(form->Dialogs);
    RegisterUserDialogs(form->Dialogs);
    form->Session().ProcessLogin("127.0.0.1", QString::number(port), name, password);
    form->Session().SendRefresh(2);
    recorder = std::make_unique<test::RequestRecorder>(form->Session());
    if (QTreeWidgetItem* node = form->FindSection(MainForm::secGroups)) form->vtNavigation->setCurrentItem(node);
  }
  ~Console() {
    recorder.reset();
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }
  TfrmGroups* Page() const { return qobject_cast<TfrmGroups*>(form->ActivePage()); }
  std::shared_ptr<TKVLGroupObject> Group(const std::string& name) {
    return state.Groups.SharedOf(state.Groups.FindByName(name));
  }
  QString UserID(const std::string& name) const { return QString::fromStdString(state.Users.FindByName(name)->ID()); }
  std::size_t Sent(std::uint32_t code) const {
    std::size_t count = 0;
    for (const auto& request : recorder->requests) count += (request.code & kRequestCodeMask) == code ? 1 : 0;
    return count;
  }
  // Runs command; the group dialog it opens is handed to act; a dialog still open afterwards is
  // cancelled. False when no dialog opened.
  bool Through(const std::function<void()>& command, const std::function<void(TfrmGroupProps&)>& act) {
    return test::ThroughDialog<TfrmGroupProps>(command, act);
  }
  bool Edit(const std::string& group, const std::function<void(TfrmGroupProps&)>& act) {
    return Through([&] { form->Commands().acGroupEditExecute(Group(group)); }, act);
  }
};

// Opens a modal of type Dialog from inside another modal dialog and hands it to act (the modal
// driver would take the dialog already open).
template <typename Dialog>
void WithNextModal(const std::function<void()>& open, const std::function<void(Dialog&)>& act) {
  auto done = std::make_shared<bool>(false);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [&act, done, poll] {
    QTimer::singleShot(0, qApp, [&act, done, poll] {
      if (*done) return;
      if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
        *done = true;
        act(*dialog);
        if (dialog->isVisible()) dialog->reject();
        return;
      }
      (*poll)();
    });
  };
  (*poll)();
  open();
  const bool opened = *done;
  *done = true;
  *poll = nullptr;
  QVERIFY(opened);
}

}  // namespace

class GroupsE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<Viewer> viewer_;

  QString Settings() const { return home_.filePath("user.ini"); }
  std::uint16_t Port() const { return server_->Port(); }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    RegisterGroupsPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    SeedHome(*server_);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    viewer_ = std::make_unique<Viewer>(Port());
    QVERIFY(viewer_->state.LoggedIn);
  }
  void cleanupTestCase() {
    viewer_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  // "Add users" through the picker puts two users in; deleting every member leaves none (the
  // list sent as a single tab); "Add users by Department" moves a whole department in.
  void MembersRoundTrip() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    QVERIFY(console.state.LoggedIn);
    QVERIFY(console.Edit("Old", [&](TfrmGroupProps& dialog) {
      WithNextModal<TfrmSelectUsers>([&] { dialog.AddUsersFromPicker(); },
                                     [](TfrmSelectUsers& picker) {
                                       picker.edtSearch->setText("cid");
                                       picker.edtSearch->Flush();
                                       picker.Fill();
                                       picker.vtUsers->selectAll();
                                       QCOMPARE(picker.Selected().size(), std::size_t{1});
                                       // The OK button follows the selection at idle time.
                                       picker.accept();
                                     });
      dialog.AddUsers({console.UserID("dora")});
      dialog.OkButton()->click();
    }));
    QCOMPARE(viewer_->Members("Old"), (QStringList{"cid", "dora"}));

    QVERIFY(console.Edit("Old", [](TfrmGroupProps& dialog) {
      dialog.lvUsers->selectAll();
      dialog.btnDeleteUser->click();
      dialog.OkButton()->click();
    }));
    const auto sent = console.recorder->Of(kRequestModifyGroup);
    QVERIFY(!sent.empty());
    QCOMPARE(sent.back().data2, std::string("\t"));
    QCOMPARE(viewer_->Members("Old"), QStringList());

    QVERIFY(console.Edit("Old", [](TfrmGroupProps& dialog) {
      WithNextModal<TfrmAddByDepartment>([&] { dialog.AddUsersByDepartment(); },
                                         [](TfrmAddByDepartment& by) {
                                           QCOMPARE(by.cbDepartment->currentText(), QString("Sales"));
                                           by.lvDepartment->selectAll();
                                           by.btnAdd->click();
                                           by.btnOk->click();
                                         });
      dialog.OkButton()->click();
    }));
    QCOMPARE(viewer_->Members("Old"), (QStringList{"ann", "bob"}));
    QVERIFY(ui.warnings.isEmpty());
  }

  // Taking ann out of Staff in the user dialog, then adding bob in the group dialog, leaves ann
  // out: the group's list is rebuilt from the users after the user's save.
  void AMembershipTakenAwayStaysAway() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    QCOMPARE(viewer_->Members("Staff"), QStringList{"ann"});
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmUserProps*>(modal);
      if (dialog != nullptr) {
        dialog->lvGroups->selectAll();
        dialog->DeleteSelectedGroups();
        dialog->OkButton()->click();
      }
      if (modal->isVisible()) modal->close();
    });
    console.form->Commands().acUserEditExecute({console.state.Users.SharedOf(console.state.Users.FindByName("ann"))});
    QVERIFY(driver.Done());
    QCOMPARE(viewer_->Members("Staff"), QStringList());

    QVERIFY(console.Edit("Staff", [&](TfrmGroupProps& dialog) {
      dialog.AddUsers({console.UserID("bob")});
      dialog.OkButton()->click();
    }));
    QCOMPARE(viewer_->Members("Staff"), QStringList{"bob"});
    QVERIFY(ui.warnings.isEmpty());
  }

  void NamesAreChecked_data() {
    QTest::addColumn<bool>("adding_new");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("new, another's name in other case") << true << "CLOUD"
                                                       << "A group with the same name already exists.";
    QTest::newRow("rename onto another's name") << false << "cloud"
                                                << "A group with the same name already exists.";
    QTest::newRow("empty") << false << "  "
                           << "No empty name allowed.";
  }
  // A refused name keeps the dialog open and sends nothing.
  void NamesAreChecked() {
    QFETCH(bool, adding_new);
    QFETCH(QString, name);
    QFETCH(QString, message);
    test::UiRecorder ui;
    Console console(Settings(), Port());
    const auto act = [&](TfrmGroupProps& dialog) {
      dialog.edtName->setText(name);
      dialog.accept();
      QVERIFY(dialog.isVisible());
    };
    if (adding_new) {
      QVERIFY(console.Through([&] { console.form->Commands().acGroupAddExecute(); }, act));
    } else {
      QVERIFY(console.Edit("Ops", act));
    }
    QCOMPARE(ui.warnings, QStringList{message});
    QCOMPARE(console.Sent(kRequestAddGroup) + console.Sent(kRequestModifyGroup), std::size_t{0});
    QCOMPARE(viewer_->GroupNames(), (QStringList{"Cloud", "Old", "Ops", "Staff"}));
  }

  // A rename that only changes the letter case of the group's own name is taken.
  void ARenameInOtherCaseIsTaken() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    QVERIFY(console.Edit("Cloud", [](TfrmGroupProps& dialog) {
      dialog.edtName->setText("CLOUD");
      dialog.OkButton()->click();
    }));
    QVERIFY(ui.warnings.isEmpty());
    QCOMPARE(viewer_->GroupNames(), (QStringList{"CLOUD", "Old", "Ops", "Staff"}));
    QVERIFY(console.Edit("CLOUD", [](TfrmGroupProps& dialog) {
      dialog.edtName->setText("Cloud");
      dialog.OkButton()->click();
    }));
  }

  // 1,800 members do not fit the server's 64 KiB: refused in the dialog, nothing sent.
  void ATooLongMemberListIsRefused() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    std::vector<QString> ids;
    for (int i = 0; i < 1800; ++i) {
      TKVLUserObject& user = console.state.Users.Add();
      user.SetName("bulk" + std::to_string(i));
      ids.push_back(QString::fromStdString(user.ID()));
    }
    QVERIFY(console.Edit("Staff", [&](TfrmGroupProps& dialog) {
      dialog.AddUsers(ids);
      dialog.OkButton()->click();
      QVERIFY(dialog.isVisible());
    }));
    QCOMPARE(ui.warnings, QStringList{"The member list is too long to be saved."});
    QCOMPARE(console.Sent(kRequestModifyGroup), std::size_t{0});
  }

  // The page lists every group, sorts Type by directory synchronisation and draws disabled
  // groups gray; the page's Properties reaches the real dialog.
  void ThePageShowsTheGroups() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    TfrmGroups* page = console.Page();
    QVERIFY(page != nullptr);
    const QAbstractItemModel& model = *page->vtGroups->model();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(page->lblStatus->toolTip(), QString("All groups | 4 total"));
    page->vtGroups->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(model.index(0, 0).data().toString(), QString("Ops"));
    QCOMPARE(model.index(0, 1).data().toString(), QString("AD DS"));
    page->vtGroups->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(model.index(3, 0).data().toString(), QString("Ops"));
    for (int row = 0; row < model.rowCount(); ++row) {
      const bool gray = model.index(row, 2).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::gray);
      QCOMPARE(gray, model.index(row, 0).data().toString() == "Old");
    }
    // The domain alone does not list a group.
    page->edtSearch->setText("corp");
    page->edtSearch->Flush();
    QCOMPARE(model.rowCount(), 0);
    page->edtSearch->setText("");
    page->edtSearch->Flush();

    page->vtGroups->sortByColumn(0, Qt::AscendingOrder);
    page->vtGroups->selectionModel()->select(model.index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    page->ArrangeButtons();
    QVERIFY(page->acGroupEdit->isEnabled());
    test::ModalDriver driver;
    QString caption;
    driver.OnNextModal([&caption](QWidget* modal) {
      if (auto* dialog = qobject_cast<TfrmGroupProps*>(modal)) caption = dialog->Caption();
      modal->close();
    });
    page->acGroupEdit->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(caption, QString("Cloud properties"));
  }

  // Synchronizing a group that follows no directory fails: the server's text with the group's
  // name, and users and groups are fetched again.
  void AFailingSynchronizeShowsTheTextAndRefreshes() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    TfrmGroups* page = console.Page();
    QVERIFY(page != nullptr);
    const QAbstractItemModel& model = *page->vtGroups->model();
    page->vtGroups->sortByColumn(0, Qt::AscendingOrder);
    page->vtGroups->selectionModel()->select(model.index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    page->ArrangeButtons();
    QVERIFY(page->acGroupSynchronize->isEnabled());
    console.recorder->Clear();
    page->acGroupSynchronize->trigger();
    QCOMPARE(console.Sent(kRequestSyncGroup), std::size_t{1});
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY2(ui.warnings.front().contains("Cloud"), qPrintable(ui.warnings.front()));
    QVERIFY(console.Sent(kRequestGetGroups) >= 1);
  }

  // On a mirror the dialog is read-only: OK sends nothing; Properties stays, changes go.
  void AMirrorTakesNoGroupChanges() {
    test::ServerProcess mirror(test::ServerProgram());
    SeedHome(mirror);
    {
      std::ofstream ini(mirror.Home() / "kxserver.ini", std::ios::app);
      ini << "[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=" << test::FreeLoopbackPort()
          << "\r\n";
    }
    QVERIFY2(mirror.Start(), mirror.Output().c_str());
    test::UiRecorder ui;
    Console console(Settings(), mirror.Port());
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.state.MirrorRole, 2);
    bool read_only = false;
    QStringList member_changes;  // what the Members tab still offers
    QVERIFY(console.Edit("Staff", [&](TfrmGroupProps& dialog) {
      read_only = dialog.ReadOnly();
      dialog.Pages()->setCurrentWidget(dialog.tsMembers);
      for (QObject* offer : std::initializer_list<QObject*>{dialog.btnAddUser, dialog.acAddUsers,
                                                           dialog.acAddByDepartment, dialog.btnDeleteUser}) {
        if (offer->property("enabled").toBool()) member_changes << offer->objectName();
      }
      dialog.OkButton()->click();
    }));
    QVERIFY(read_only);
    QCOMPARE(member_changes, QStringList());
    QCOMPARE(console.Sent(kRequestModifyGroup), std::size_t{0});
    TfrmGroups* page = console.Page();
    QVERIFY(page != nullptr);
    page->vtGroups->selectionModel()->select(page->vtGroups->model()->index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    page->ArrangeButtons();
    QStringList enabled;
    for (QAction* action : page->actions()) {
      if (action->isEnabled()) enabled << action->objectName();
    }
    enabled.sort();
    QCOMPARE(enabled, (QStringList{"acGroupEdit", "acGroupSelectAll"}));
  }
};

KX_QTEST(GroupsE2ETest);

}  // namespace kx

#include "groups_e2e_test.moc"
