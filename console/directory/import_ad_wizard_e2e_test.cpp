// The wizard as an administrator meets it: the main window logged in to the built kx_server, the
// import command opening the wizard, signing in to a throwaway slapd through the first page,
// checking an OU in the explorer and synchronising; a wrong password keeps the first page; a
// user administrator on a mirror-less server may synchronise, a database administrator only browses.

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/language_switch.h"
#include "console/base/registry_ini.h"
#include "console/base/wait_window.h"
#include "console/directory/directory_data_test.h"
#include "console/directory/import_ad_wizard.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/console/wait_window_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

// Runs the real wizard against live test servers and checks what it shows, sends and stores. One
// directory server and one console server are started for the whole run and shared by the test
// methods, which leave both running. The methods that log in disconnect at their end. Each method
// builds its own console state and client, and its wizard gets a settings file of its own in the
// temporary home, so no method depends on settings another has stored. A typical method fills the
// first page, clicks Next, reads the page reached, and continues from there. These clicks return
// only when the step behind them is finished, so results are compared directly; delayed effects
// such as focus and the tree filter are polled with QTRY_VERIFY.
class ImportADWizardE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // Both servers are created in initTestCase and released in cleanupTestCase. The directory's port
  // and certificates are read from slapd_ whenever a first page is filled, so it must outlive each
  // wizard that signs in.
  std::unique_ptr<test::SlapdServer> slapd_;
  std::unique_ptr<test::ServerProcess> server_;

  // Fills the first page for the throwaway directory.
  void FillLogin(TfrmImportAD& wizard, const QString& password) const {
    // Writes the server and the certificate authority into the wizard's own settings file. This
    // works on a wizard that is already open because the file is read again at each Sign In. It
    // also means that every call puts the right authority back, so a test that wants a wrong one
    // has to write it after this call.
    test::WriteDirectorySettings(wizard.SettingsFile(), *slapd_);
    wizard.chkUseSSLforLDAP->setChecked(true);
    wizard.cbConnection->setEditText(QString::fromStdString(test::kNC));
    wizard.rbUseThisAccount->setChecked(true);
    wizard.edtUsername->setText(QString::fromUtf8(test::kSlapdBindDN));
    wizard.edtPassword->SetText(password);
  }

  // A click on the visible header of a list, as the administrator does it.
  static void ClickHeader(QTreeWidget* tree, int column) {
    // The click goes to the header's viewport, which is the widget that receives mouse input in a
    // Qt scroll area. sectionViewportPosition takes scrolling into account, and the middle of the
    // section keeps clear of the resize handles at its edges, where a press would start a resize
    // instead of a sort.
    QHeaderView* header = tree->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  // Focus and key handling depend on the active window, so callers run this again after a step
  // that showed the wait window. A failed QVERIFY here returns from this helper only: the failure
  // is recorded, but the calling test carries on.
  static void Activate(QWidget& window) {
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
  }

  // Reads the rows in the order the view holds them, which is how the tests observe sorting.
  // Nested items are not visited, so it suits the flat lists and not the directory tree.
  static QStringList ColumnTexts(const QTreeWidget* tree, int column) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(column);
    return texts;
  }

  // Compares neighbours only, and equal texts pass in both directions. A list of one row, or one
  // whose texts are all equal, therefore counts as sorted both ways. That is why some callers also
  // require that the list is not ascending after a second click: it proves the order really
  // changed.
  static bool LocaleSorted(const QStringList& texts, Qt::SortOrder order) {
    for (qsizetype i = 1; i < texts.size(); ++i) {
      const int compared = QString::localeAwareCompare(texts[i - 1], texts[i]);
      if (order == Qt::AscendingOrder ? compared > 0 : compared < 0) return false;
    }
    return true;
  }

  // Looks at direct children only and compares the whole text of the first column. A node's
  // children exist once it has been expanded, so for a deeper entry the parent must be expanded
  // first; otherwise the result is nullptr. The parent itself must not be null.
  static QTreeWidgetItem* ItemNamed(QTreeWidgetItem* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i) {
      if (parent->child(i)->text(0) == name) return parent->child(i);
    }
    return nullptr;
  }

  // A console of a server administrator that is not logged in: the wizard browses and
  // searches; nothing it would send is wanted.
  struct AdminConsole {
    // The order of the three members matters: client is constructed from state and host, and
    // members are initialised in declaration order and destroyed in reverse, so both exist for as
    // long as the client does.
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client{state, host};
    // The role is set by hand because no login takes place that would deliver it.
    AdminConsole() { state.RoleServerAdmin = true; }
  };

  // A user of the console whose directory object is the test directory's tombstone.
  static TKVLUserObject& AddDeletedUser(ConsoleState& state) {
    // The entry counts as deleted through two values together: AdsSync marks it as synchronised,
    // and the GUID is that of the tombstone. The reference is returned so that a caller can add
    // further properties, such as roles. The user is added to the console's state and not to the
    // server.
    TKVLUserObject& gone = state.Users.Add();
    gone.SetName("gone");
    gone.AdsSync = true;
    gone.SetGUID(test::GuidHex('\x04', 1).toStdString());
    return gone;
  }

  // Fills the first page with the test directory's account and signs in.
  void SignIn(TfrmImportAD& wizard) const {
    // Expects the wizard on its first page. The result is not checked here, so callers compare
    // CurrentPage themselves before going on.
    FillLogin(wizard, QString::fromUtf8(test::kSlapdBindPassword));
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
  }

  // Presses the wait window's Cancel as soon as it comes up: before the step it shows did any
  // work.
  class CancelWhenTheWaitWindowShows final : public QObject {
  public:
    // The filter sits on the application object because the wait window may not exist yet when
    // this object is made. An application filter sees the events of all objects in the main
    // thread, so the window is caught whenever it appears.
    CancelWhenTheWaitWindowShows() { QCoreApplication::instance()->installEventFilter(this); }
    ~CancelWhenTheWaitWindowShows() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Serves two purposes: it limits the filter to a single press, and it lets the test verify
    // that the wait window came up at all.
    bool pressed = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      // Asked anew for each event, since the window can come and go. The null check matters
      // because events also arrive while no wait window is there.
      TfrmProgress* window = ProgressWindow();
      if (!pressed && event->type() == QEvent::Show && window != nullptr && watched == window) {
        // Set before the click, because the click causes events that run through this same filter
        // again before it returns.
        pressed = true;
        window->btnCancel->click();
      }
      // The event is passed on in every case, so the window still shows and behaves normally.
      return false;
    }
  };

private slots:
  void initTestCase() {
    // Set before the servers and the first wizard are created, so that the console's data folder
    // lies in the temporary directory, which is removed together with the test object.
    g_AppDataFolder = home_.path();
    slapd_ = std::make_unique<test::SlapdServer>(test::Data());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    // The account is written into the settings file before the server is started. Its only role is
    // database administrator, which DatabaseAdministratorOnlyBrowses needs in order to show a
    // login that may browse and nothing more.
    test::SeedSettingsFile(server_->Home(), [](TKVLServerSettingsStorage& storage) {
      test::AddPasswordUser(storage, "dana", SecureString("dana-secret"), kRoleDBAdmin);
    });
    // The server's own output becomes the failure message, since without a running server the
    // tests that log in cannot succeed.
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    slapd_.reset();
    g_AppDataFolder.clear();
  }

  void ImportCommandSignsInAndSynchronisesACheckedOU() {
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    RegisterImportADDialog(form.Dialogs);
    form.show();
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    form.Session().ProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
    QVERIFY(state.LoggedIn);

    test::UiRecorder ui;
    test::ModalDriver driver;
    QStringList seen;
    // The handler is registered before the command is triggered because the wizard is modal:
    // trigger() returns only after the wizard has closed, so everything done with the open wizard
    // has to happen in here.
    driver.OnNextModal([&](QWidget* widget) {
      auto* wizard = qobject_cast<TfrmImportAD*>(widget);
      // Another kind of modal widget leaves seen empty, and the comparison of seen after the
      // command then fails.
      if (wizard == nullptr) return;
      seen << wizard->NextButton()->text();
      QVERIFY(!wizard->BackButton()->isEnabled());
      // A wrong password: the warning, and the first page stays.
      FillLogin(*wizard, "wrong");
      QTest::mouseClick(wizard->NextButton(), Qt::LeftButton);
      QCOMPARE(wizard->CurrentPage(), int(TfrmImportAD::tsLogin));
      QCOMPARE(ui.task_dialogs, QStringList{"Error accessing Active Directory."});
      // The suffix is the LDAP result code in hexadecimal: invalid credentials is 49, and 49 is 31
      // in base 16, padded to eight digits.
      QVERIFY(ui.task_requests.front().content.endsWith(" 00000031"));

      FillLogin(*wizard, QString::fromUtf8(test::kSlapdBindPassword));
      QTest::mouseClick(wizard->NextButton(), Qt::LeftButton);
      QCOMPARE(wizard->CurrentPage(), int(TfrmImportAD::tsExplorer));
      // The state of the buttons depends on what is checked and on the not-found list, so it is
      // brought up to date here before it is read.
      wizard->RefreshButtons();
      seen << wizard->NextButton()->text();
      QVERIFY(!wizard->NextButton()->isEnabled());  // nothing checked, no deleted objects known
      QTreeWidgetItem* root = wizard->vtDirectory->topLevelItem(0);
      QVERIFY(root != nullptr);
      QTreeWidgetItem* staff = ItemNamed(root, "ou=Staff");
      QVERIFY(staff != nullptr);
      // A node starts without children, and expanding it loads one level. The lookups of ou=Sub
      // and cn=alice below work only after that.
      QCOMPARE(staff->childCount(), 0);
      staff->setExpanded(true);  // one level, loaded now
      QTreeWidgetItem* sub = ItemNamed(staff, "ou=Sub");
      QVERIFY(sub != nullptr);
      QVERIFY(ItemNamed(staff, "cn=pc1") == nullptr);
      // Checking a child is carried up to its parent: with Sub checked and its siblings not, Staff
      // becomes partially checked.
      sub->setCheckState(0, Qt::Checked);
      QCOMPARE(staff->checkState(0), Qt::PartiallyChecked);
      // Making an item current fills the attribute list. The search below looks in column 1, which
      // holds the values, for a text that is exactly the account's name.
      wizard->vtDirectory->setCurrentItem(ItemNamed(staff, "cn=alice"));
      QVERIFY(!wizard->vtAttributes->findItems("alice", Qt::MatchExactly, 1).isEmpty());
      wizard->RefreshButtons();
      QVERIFY(wizard->NextButton()->isEnabled());
      // Created right before the click, so the requests counted below belong to the run and not to
      // the login or the sign-in.
      test::RequestRecorder recorder(form.Session());
      QTest::mouseClick(wizard->NextButton(), Qt::LeftButton);
      QCOMPARE(wizard->CurrentPage(), int(TfrmImportAD::tsProgress));
      // The run's adds reload no list: the main window does it once after OK.
      QCOMPARE(recorder.Of(kRequestAddUser).size(), std::size_t{1});
      QVERIFY(recorder.Of(kRequestGetClients).empty());
      QCOMPARE(form.acRefresh->data().toInt(), 0);
      // One row for the one user that was added; the checked OU leads to that user but gets no row
      // of its own.
      QCOMPARE(wizard->vtImport->topLevelItemCount(), 1);
      QCOMPARE(wizard->vtImport->topLevelItem(0)->text(3), QString("Successfully added."));
      QCOMPARE(wizard->CloseButton()->text(), QString("OK"));
      QTest::mouseClick(wizard->CloseButton(), Qt::LeftButton);
    });
    // Blocks until the handler above has closed the wizard with OK. The checks that follow
    // therefore see the state after the command has finished, including its reload of the lists.
    form.acImportADs->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(seen, QStringList({"Sign In", "Synchronize"}));
    // The command reloaded the lists after OK: carol is in the console's cache.
    QVERIFY(state.Users.FindByName("carol") != nullptr);
    form.Session().ForceDisconnect();
  }

  // A certificate that does not chain to [Directory] CAFile: the message names the setting, in
  // the console's language, like the directory's own messages; once the setting names the right
  // authority, the next Sign In (the wizard still open) reads it.
  void AnUntrustedCertificateNamesTheCAFileSetting_data() {
    // The column names are the keys by which QFETCH finds the values, so they must match the
    // variable names in the test. The certificate column holds only a part of the message and is
    // searched for, while no_password is the whole message and is compared exactly.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("no_password");
    QTest::newRow("English") << 1 << "is not trusted. Set the console's setting [Directory] CAFile"
                             << "Invalid credentials 00000031";
    QTest::newRow("German") << 2 << "wird nicht vertraut. Setzen Sie die Einstellung [Directory] CAFile"
                            << "Ungültige Anmeldedaten 00000031";
  }
  void AnUntrustedCertificateNamesTheCAFileSetting() {
    QFETCH(int, language);
    QFETCH(QString, certificate);
    QFETCH(QString, no_password);
    LanguageSwitch::Instance().Apply(language);
    // The language is shared by the whole process. The guard restores English even when a failed
    // check leaves the method early; otherwise the tests after this one would compare English
    // texts against German ones.
    const auto english = qScopeGuard([] { LanguageSwitch::Instance().Apply(1); });
    AdminConsole console;
    TfrmImportAD wizard(console.client, nullptr, home_.filePath("untrusted.ini"));
    wizard.show();
    // An account with an empty password, while the settings still name the right authority. The
    // connection itself succeeds, so the error is the directory's own answer about the
    // credentials.
    FillLogin(wizard, QString());
    wizard.chkScanDeleted->setChecked(false);
    test::UiRecorder ui;
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(ui.task_requests.size(), std::size_t{1});
    QCOMPARE(ui.task_requests.back().content, no_password);

    // From here the password is right, so the refusal that follows can come only from the
    // certificate. The authority is exchanged after FillLogin, which had written the right one.
    wizard.edtPassword->SetText(QString::fromUtf8(test::kSlapdBindPassword));
    test::WriteDirectorySettings(wizard.SettingsFile(), *slapd_, true, slapd_->Pki().other_ca_certificate);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsLogin));
    QCOMPARE(ui.task_requests.size(), std::size_t{2});
    const QString refused = ui.task_requests.back().content;
    QVERIFY2(refused.contains(certificate), qPrintable(refused));
    // The path on the first page names no server, so the address in the message shows that the one
    // from the settings was used.
    QVERIFY2(refused.contains(QStringLiteral("127.0.0.1:%1").arg(slapd_->LdapsPort())), qPrintable(refused));
    QVERIFY2(!refused.contains("unknown error code"), qPrintable(refused));

    test::WriteDirectorySettings(wizard.SettingsFile(), *slapd_);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    // The count is still two: the successful sign-in reported nothing further.
    QCOMPARE(ui.task_requests.size(), std::size_t{2});
  }

  // Cancel while a search runs: the search stops, what it had read stays listed (the groups,
  // searched first), and nothing is reported.
  void ACancelledSearchKeepsTheRowsItRead() {
    AdminConsole console;
    TfrmImportAD wizard(console.client, nullptr, home_.filePath("cancelled_search.ini"));
    wizard.show();
    FillLogin(wizard, QString::fromUtf8(test::kSlapdBindPassword));
    // This choice decides where Sign In leads: to the search page instead of the explorer.
    wizard.rbSearch->setChecked(true);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsSearch));
    wizard.chkGroups->setChecked(true);
    wizard.chkUsers->setChecked(true);
    test::UiRecorder ui;
    {
      // Created after the sign-in, which shows the wait window too; an earlier filter would have
      // cancelled the sign-in and used up its single press.
      CancelWhenTheWaitWindowShows cancel;
      QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
      QVERIFY(cancel.pressed);
    }
    QStringList names = ColumnTexts(wizard.vtSearch, 0);
    // Sorted here so that the comparison does not depend on the order of the view.
    names.sort();
    // Every group (the test directory keeps its tombstones as plain entries), no user.
    QCOMPARE(names, QStringList({"g1", "g2", "gone group"}));
    QCOMPARE(ui.warnings, QStringList());
    // The wizard takes no input while a directory call runs, so this shows that a cancelled call
    // gives the pages back as well.
    QVERIFY(wizard.isEnabled());
    // Searched again without Cancel, the users come too.
    QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
    QVERIFY(ColumnTexts(wizard.vtSearch, 0).contains("alice"));
  }

  // The wait window names each object as the run reaches it: the checked OU, the user below it
  // and the deleted object.
  void TheWaitWindowNamesEachObjectOfARun() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    client.ProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
    QVERIFY(state.LoggedIn);
    AddDeletedUser(state);  // the console's copy only: Ignore sends nothing
    // Zero preselects Ignore for objects in the not-found list, so the run reaches the deleted
    // user without asking the server to change it.
    state.Options.ADSyncAction = 0;
    TfrmImportAD wizard(client, nullptr, home_.filePath("wait_texts.ini"));
    wizard.show();
    SignIn(wizard);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    QTreeWidgetItem* staff = ItemNamed(wizard.vtDirectory->topLevelItem(0), "ou=Staff");
    staff->setExpanded(true);
    ItemNamed(staff, "ou=Sub")->setCheckState(0, Qt::Checked);
    wizard.RefreshButtons();
    // This first click only opens the page for deleted objects, because the list has an entry. The
    // run starts with the second click, and the recorder is created between the two so that it
    // holds the texts of the run alone.
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsNotFound));
    test::WaitWindowRecorder recorder;
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsProgress));
    QStringList steps;
    for (const QString& text : recorder.Texts()) {
      // Texts that name an object have two lines, the step and the object. Those without a line
      // break are left out, as they name no object.
      if (text.contains('\n')) steps << text;
    }
    QCOMPARE(steps, QStringList({"Importing groups...\nou=Sub", "Importing users...\ncn=carol",
                                 "Processing deleted users...\ngone"}));
    client.ForceDisconnect();
  }

  // A legacy path: the conversion shows its own text with a bar over every user and group, and
  // gives the account its GUID.
  void TheLegacyConversionShowsItsProgress() {
    AdminConsole console;
    ConsoleState& state = console.state;
    TKVLUserObject& legacy = state.Users.Add();
    legacy.WinAuth = true;
    // A path in the WinNT form is what makes the conversion necessary. The account name contains
    // parentheses, which are part of the syntax of LDAP search filters, so the GUID checked below
    // also shows that such a name is found.
    legacy.SetAdsPath("WinNT://corp.test/smith(it)");
    // Neither this user nor the group has a directory path, yet both count for the bar: two users
    // and one group give a maximum of 3, and the positions run 1, 2, 3.
    state.Users.Add().SetName("local");
    state.Groups.Add().SetName("locals");
    TfrmImportAD wizard(console.client, nullptr, home_.filePath("conversion.ini"));
    wizard.show();
    FillLogin(wizard, QString::fromUtf8(test::kSlapdBindPassword));
    wizard.chkScanDeleted->setChecked(false);
    test::WaitWindowRecorder recorder;
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    QCOMPARE(legacy.GUID(), test::GuidHex('\x03', 3).toStdString());
    std::vector<std::pair<int, int>> bar;
    for (const auto& shown : recorder.shown) {
      // The recorder also holds what the wait window showed for the rest of the sign-in, so only
      // entries with the conversion's text are taken.
      if (shown.text == "Converting AD objects into the new format...") bar.emplace_back(shown.position, shown.maximum);
    }
    QCOMPARE(bar, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  }

  // "Check deleted objects" off: a new tree keeps the not-found list an earlier build made.
  // Its "Type" is the object's role text.
  void TheNotFoundListStaysWithoutCheckDeletedObjects() {
    AdminConsole console;
    ConsoleState& state = console.state;
    // The role is what the Type column shows for this user: "Log Reader". The group below has no
    // role and shows "AD Group".
    AddDeletedUser(state).ServerRoles = kRoleLogReader;
    TKVLGroupObject& group = state.Groups.Add();
    group.SetName("gone group");
    group.AdsSync = true;
    group.SetGUID(test::GuidHex('\x04', 2).toStdString());
    TfrmImportAD wizard(console.client, nullptr, home_.filePath("kept_not_found.ini"));
    wizard.show();
    // The settings file is new, so the check for deleted objects is on by default and this first
    // sign-in fills the list.
    SignIn(wizard);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    QCOMPARE(ColumnTexts(wizard.lvUsers, 1), QStringList({"AD Group", "Log Reader"}));
    QTest::mouseClick(wizard.BackButton(), Qt::LeftButton);
    wizard.chkScanDeleted->setChecked(false);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    // The second sign-in built a new tree without looking for deleted objects, and both entries
    // are still there. That is also why the button below reads "Next >" and not "Synchronize": a
    // filled list puts its page before the run.
    QCOMPARE(ColumnTexts(wizard.lvUsers, 0), QStringList({"gone group", "gone"}));
    wizard.RefreshButtons();
    QCOMPARE(wizard.NextButton()->text(), QString("Next >"));
  }

  // The wizard opens with the user name in focus when an account is used.
  void TheUserNameHasTheFocusAtOpening() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    const QString file = home_.filePath("focus.ini");
    // Written before the wizard is constructed, because the stored choice decides whether the user
    // name field can take the focus when the window is shown.
    RegistryIni(file).write("ADs", "rbUseThisAccount", true);
    TfrmImportAD wizard(client, nullptr, file);
    wizard.show();
    Activate(wizard);
    // Focus arrives through the event loop after activation, so the check is repeated until it
    // holds or times out.
    QTRY_VERIFY(wizard.edtUsername->hasFocus());
  }

  void SettingsRoundTripWithoutThePassword() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    const QString file = home_.filePath("settings_round_trip.ini");
    // Commas, spaces, a slash and double quotes are characters that could break a list stored as
    // text; the paths must come back unchanged and in the same order.
    const QStringList paths = {"dc01/OU=Sales, Europe,DC=corp,DC=test", "DC=corp,DC=test", "say \"hi\""};
    {
      // The inner block ends the wizard's life, and by then its settings are in the file. The
      // checks after the block read the file and open new wizards on it.
      TfrmImportAD wizard(client, nullptr, file);
      QVERIFY(wizard.rbCurrentUser->isChecked());  // nothing stored yet
      QVERIFY(wizard.chkScanDeleted->isChecked());
      QVERIFY(!wizard.chkRecursive->isChecked());
      wizard.cbConnection->addItems(paths);
      wizard.cbConnection->setEditText("DC=corp,DC=test");
      wizard.cbCatalog->setCurrentIndex(1);
      wizard.rbUseThisAccount->setChecked(true);
      wizard.edtUsername->setText("svc user");
      wizard.edtPassword->SetText("never-stored");
      wizard.chkScanDeleted->setChecked(false);
      wizard.chkRecursive->setChecked(true);
      wizard.rbSearch->setChecked(true);
    }
    QFile stored(file);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the whole file, so the password would be found under whichever key
    // it had been written.
    QVERIFY(!stored.readAll().contains("never-stored"));
    // A user still on a legacy path: the recursive scan comes up checked, whatever was stored.
    state.Users.Add().SetAdsPath("WinNT://CORP/alice");
    TfrmImportAD again(client, nullptr, file);
    QStringList items;
    for (int i = 0; i < again.cbConnection->count(); ++i) items << again.cbConnection->itemText(i);
    QCOMPARE(items, paths);
    QCOMPARE(again.cbConnection->currentText(), QString("DC=corp,DC=test"));
    QCOMPARE(again.cbCatalog->currentIndex(), 1);
    QVERIFY(again.rbUseThisAccount->isChecked());
    QCOMPARE(again.edtUsername->text(), QString("svc user"));
    QVERIFY(again.edtPassword->Text().isEmpty());
    QVERIFY(!again.chkScanDeleted->isChecked());
    QVERIFY(again.rbSearch->isChecked());
    QVERIFY(again.chkRecursive->isChecked());
    // Removes the user with the legacy path, so the next wizard has no reason to come up with the
    // recursive scan checked, although the file says it was.
    state.Users.Clear();
    TfrmImportAD third(client, nullptr, file);
    QVERIFY(!third.chkRecursive->isChecked());  // stored checked, never read back
  }

  void InvertLeavesMixedNodes() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    state.RoleServerAdmin = true;
    state.Users.Add().SetGUID(test::GuidHex('\x03', 1).toStdString());  // alice: Staff mixed
    TfrmImportAD wizard(client, nullptr, home_.filePath("invert.ini"));
    FillLogin(wizard, QString::fromUtf8(test::kSlapdBindPassword));
    wizard.chkScanDeleted->setChecked(false);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QTreeWidgetItem* root = wizard.vtDirectory->topLevelItem(0);
    QTreeWidgetItem* staff = ItemNamed(root, "ou=Staff");
    // Loads alice and bob as items. Alice is checked because a user of the console has her GUID,
    // bob is not, and Staff above them is therefore mixed.
    staff->setExpanded(true);
    QCOMPARE(staff->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(ItemNamed(staff, "cn=alice")->checkState(0), Qt::Checked);
    QCOMPARE(ItemNamed(staff, "cn=bob")->checkState(0), Qt::Unchecked);
    wizard.InvertChecks();
    // Inverting swaps the two children, alice off and bob on, while the mixed parent is skipped
    // and so keeps its state.
    QCOMPARE(staff->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(ItemNamed(staff, "cn=alice")->checkState(0), Qt::Unchecked);
    QCOMPARE(ItemNamed(staff, "cn=bob")->checkState(0), Qt::Checked);
    wizard.CheckAll(Qt::Unchecked);
    // Unlike inverting, setting all nodes to one state includes the mixed ones, so Staff and the
    // root end up unchecked too.
    QCOMPARE(staff->checkState(0), Qt::Unchecked);
    QCOMPARE(root->checkState(0), Qt::Unchecked);

    // The filter keeps the root, the matches and their ancestors.
    wizard.edtFilter->setText("SMITH");
    // The filter is applied with a delay after typing, so the first check waits for it and the
    // following ones can read the finished result. Typed in capitals, the text still matches
    // "Smith (IT)"; Staff stays as its parent, and Groups is neither a match nor above one.
    QTRY_VERIFY(ItemNamed(staff, "cn=bob")->isHidden());
    QVERIFY(!root->isHidden());
    QVERIFY(!staff->isHidden());
    QVERIFY(!ItemNamed(staff, "cn=Smith (IT)")->isHidden());
    QVERIFY(ItemNamed(root, "cn=Groups")->isHidden());
    wizard.edtFilter->clear();
    QTRY_VERIFY(!ItemNamed(staff, "cn=bob")->isHidden());
  }

  // A server user whose directory object is a tombstone: Next leads to its page first, Back
  // returns to the explorer.
  void DeletedObjectsPageComesFirst() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    state.RoleServerAdmin = true;
    AddDeletedUser(state);
    // The server's option preselects the action for each entry: 2 appears as "Delete" in the last
    // column, checked below.
    state.Options.ADSyncAction = 2;
    TfrmImportAD wizard(client, nullptr, home_.filePath("not_found.ini"));
    wizard.show();
    SignIn(wizard);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    wizard.RefreshButtons();
    QCOMPARE(wizard.NextButton()->text(), QString("Next >"));
    QVERIFY(wizard.NextButton()->isEnabled());  // entries alone allow the step
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsNotFound));
    QCOMPARE(wizard.NextButton()->text(), QString("Synchronize"));
    QCOMPARE(wizard.lvUsers->topLevelItemCount(), 1);
    QCOMPARE(wizard.lvUsers->topLevelItem(0)->text(4), QString("Delete"));
    // The action buttons work on the selected rows, so without a selection the click on Ignore
    // would leave "Delete" in place.
    wizard.lvUsers->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(wizard.btnIgnore, Qt::LeftButton);
    QCOMPARE(wizard.lvUsers->topLevelItem(0)->text(4), QString("Ignore"));
    QTest::mouseClick(wizard.BackButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
  }

  // Groups come before users, then the clicked column's text; a second click reverses. The order
  // holds for the next opening in the same session, and the actions still reach the chosen rows.
  void NotFoundListSortsByKindThenColumnForTheSession() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    state.RoleServerAdmin = true;
    // Both users get the GUID of the same tombstone. Each still has its own row in the list, since
    // the rows stand for the console's objects.
    const auto gone_user = [&](const char* name, const char* description) {
      TKVLUserObject& user = state.Users.Add();
      user.SetName(name);
      user.SetDescription(description);
      user.AdsSync = true;
      user.SetGUID(test::GuidHex('\x04', 1).toStdString());
    };
    gone_user("bob2", "aa");
    gone_user("amy", "zz");
    TKVLGroupObject& group = state.Groups.Add();
    group.SetName("zulu");
    group.SetDescription("mm");
    group.AdsSync = true;
    group.SetGUID(test::GuidHex('\x04', 2).toStdString());
    const QString settings = home_.filePath("sort.ini");
    {
      TfrmImportAD wizard(client, nullptr, settings);
      wizard.show();
      FillLogin(wizard, QString::fromUtf8(test::kSlapdBindPassword));
      QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
      QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));

      // The attributes: by name ascending at first; the same header again descends, another ascends.
      QTreeWidgetItem* staff = ItemNamed(wizard.vtDirectory->topLevelItem(0), "ou=Staff");
      staff->setExpanded(true);
      wizard.vtDirectory->setCurrentItem(ItemNamed(staff, "cn=alice"));
      QVERIFY(wizard.vtAttributes->topLevelItemCount() > 2);
      QVERIFY(LocaleSorted(ColumnTexts(wizard.vtAttributes, 0), Qt::AscendingOrder));
      ClickHeader(wizard.vtAttributes, 0);
      QVERIFY(LocaleSorted(ColumnTexts(wizard.vtAttributes, 0), Qt::DescendingOrder));
      QVERIFY(!LocaleSorted(ColumnTexts(wizard.vtAttributes, 0), Qt::AscendingOrder));
      ClickHeader(wizard.vtAttributes, 1);
      QVERIFY(LocaleSorted(ColumnTexts(wizard.vtAttributes, 1), Qt::AscendingOrder));

      wizard.RefreshButtons();
      QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
      QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsNotFound));
      // The names sort as amy, bob2, zulu, but zulu is a group and so comes first. The second
      // click reverses the whole order, kind included, which puts the group last.
      QCOMPARE(ColumnTexts(wizard.lvUsers, 0), QStringList({"zulu", "amy", "bob2"}));
      ClickHeader(wizard.lvUsers, 0);
      QCOMPARE(ColumnTexts(wizard.lvUsers, 0), QStringList({"bob2", "amy", "zulu"}));
      ClickHeader(wizard.lvUsers, 3);  // the description, ascending
      // The descriptions are aa for bob2, zz for amy and mm for zulu. By text alone zulu would
      // stand between the users; the kind still comes first, so the order is zulu, bob2, amy.
      QCOMPARE(ColumnTexts(wizard.lvUsers, 0), QStringList({"zulu", "bob2", "amy"}));
      ClickHeader(wizard.lvUsers, 3);
      QCOMPARE(ColumnTexts(wizard.lvUsers, 0), QStringList({"amy", "bob2", "zulu"}));

      // Clears whatever is selected, so that Disable reaches the second row alone.
      wizard.lvUsers->clearSelection();
      wizard.lvUsers->topLevelItem(1)->setSelected(true);  // bob2
      QTest::mouseClick(wizard.btnDisable, Qt::LeftButton);
      // After sorting, the second row is bob2, although amy was added after it. The new action
      // must land on the object behind the row, must not move any row, and must leave the same row
      // selected.
      QCOMPARE(ColumnTexts(wizard.lvUsers, 0), QStringList({"amy", "bob2", "zulu"}));
      QCOMPARE(ColumnTexts(wizard.lvUsers, 4), QStringList({"Ignore", "Disable", "Ignore"}));
      QCOMPARE(wizard.lvUsers->selectedItems().size(), 1);
      QCOMPARE(wizard.lvUsers->selectedItems().front()->text(0), QString("bob2"));
    }
    TfrmImportAD again(client, nullptr, settings);
    again.show();
    // The order is already in place when the wizard opens, before any sign-in has filled the list:
    // the fourth column, descending, as the last click left it.
    QCOMPARE(again.lvUsers->header()->sortIndicatorSection(), 3);
    QCOMPARE(again.lvUsers->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    FillLogin(again, QString::fromUtf8(test::kSlapdBindPassword));
    QTest::mouseClick(again.NextButton(), Qt::LeftButton);
    again.RefreshButtons();
    QTest::mouseClick(again.NextButton(), Qt::LeftButton);
    QCOMPARE(again.CurrentPage(), int(TfrmImportAD::tsNotFound));
    QCOMPARE(ColumnTexts(again.lvUsers, 0), QStringList({"amy", "bob2", "zulu"}));
    ClickHeader(again.lvUsers, 0);  // another column: ascending, as a fresh session starts
    QCOMPARE(ColumnTexts(again.lvUsers, 0), QStringList({"zulu", "amy", "bob2"}));
  }

  // Enter in a search field searches and stays on the page; the results sort by the clicked
  // header, a second click reversing.
  void SearchFieldsMakeSearchTheDefaultButton() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    state.RoleServerAdmin = true;
    TfrmImportAD wizard(client, nullptr, home_.filePath("search_default.ini"));
    wizard.show();
    wizard.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    FillLogin(wizard, QString::fromUtf8(test::kSlapdBindPassword));
    wizard.rbSearch->setChecked(true);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsSearch));
    Activate(wizard);  // the wait window of the sign-in took the activation
    QTRY_VERIFY(wizard.edtName->hasFocus());
    QVERIFY(wizard.btnSearch->isDefault());
    QVERIFY(!wizard.NextButton()->isDefault());
    wizard.chkGroups->setChecked(true);
    // Enter presses the dialog's default button. If Next were the default here, this key would
    // leave the search page.
    QTest::keyClick(wizard.edtName, Qt::Key_Return);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsSearch));
    // More than two rows are needed for the checks of the order to mean something.
    QVERIFY(wizard.vtSearch->topLevelItemCount() > 2);
    QVERIFY(LocaleSorted(ColumnTexts(wizard.vtSearch, 0), Qt::AscendingOrder));
    ClickHeader(wizard.vtSearch, 0);
    QVERIFY(LocaleSorted(ColumnTexts(wizard.vtSearch, 0), Qt::DescendingOrder));
    QVERIFY(!LocaleSorted(ColumnTexts(wizard.vtSearch, 0), Qt::AscendingOrder));
    ClickHeader(wizard.vtSearch, 2);
    QVERIFY(LocaleSorted(ColumnTexts(wizard.vtSearch, 2), Qt::AscendingOrder));
    ClickHeader(wizard.vtSearch, 2);
    QVERIFY(LocaleSorted(ColumnTexts(wizard.vtSearch, 2), Qt::DescendingOrder));

    Activate(wizard);  // the wait window of the last step took the activation
    wizard.edtDescription->setFocus();
    QTRY_VERIFY(wizard.edtDescription->hasFocus());
    QVERIFY(wizard.btnSearch->isDefault());
    wizard.edtDescription->setText("Head of (IT)");
    // Key_Enter is the key of the number pad and Key_Return the main one, used above; both must
    // start the search. The description contains parentheses, as a literal text that has to match.
    QTest::keyClick(wizard.edtDescription, Qt::Key_Enter);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsSearch));
    QCOMPARE(ColumnTexts(wizard.vtSearch, 0), QStringList{"Smith (IT)"});

    // Leaving the fields gives Next back its place.
    Activate(wizard);
    wizard.vtSearch->setFocus();
    QTRY_VERIFY(wizard.vtSearch->hasFocus());
    QVERIFY(!wizard.btnSearch->isDefault());
    QVERIFY(wizard.NextButton()->isDefault());
  }

  // In the explorer's filter, Enter never starts the synchronisation.
  void FilterFieldTakesTheDefaultFromNext() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    state.RoleServerAdmin = true;
    TfrmImportAD wizard(client, nullptr, home_.filePath("filter_default.ini"));
    wizard.show();
    wizard.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    FillLogin(wizard, QString::fromUtf8(test::kSlapdBindPassword));
    wizard.chkScanDeleted->setChecked(false);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    // With the root checked Next is enabled, so a default Next would react to Enter. Without this
    // the test would pass even if the filter field did not take the default away.
    wizard.vtDirectory->topLevelItem(0)->setCheckState(0, Qt::Checked);
    wizard.RefreshButtons();
    QVERIFY(wizard.NextButton()->isEnabled());
    Activate(wizard);  // the wait window of the last step took the activation
    wizard.edtFilter->setFocus();
    QTRY_VERIFY(wizard.edtFilter->hasFocus());
    QVERIFY(!wizard.NextButton()->isDefault());
    QTest::keyClick(wizard.edtFilter, Qt::Key_Return);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    Activate(wizard);
    wizard.vtDirectory->setFocus();
    QTRY_VERIFY(wizard.vtDirectory->hasFocus());
    QVERIFY(wizard.NextButton()->isDefault());
  }

  // While a step works, neither Close, the close box nor Escape ends the wizard.
  void CloseIsRefusedWhileBusy() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    TfrmImportAD wizard(client, nullptr, home_.filePath("busy.ini"));
    wizard.show();
    wizard.SetBusy(true);
    QVERIFY(!wizard.CloseButton()->isEnabled());
    QTest::mouseClick(wizard.CloseButton(), Qt::LeftButton);
    // close() returns false when the window refuses the close event. Escape and reject() are tried
    // as well, because a dialog can be ended by these ways without a click on its button.
    QVERIFY(!wizard.close());
    QTest::keyClick(&wizard, Qt::Key_Escape);
    wizard.reject();
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    // Ends the busy state, after which the same button closes the wizard; the refusal must not
    // outlast the step.
    wizard.SetBusy(false);
    QVERIFY(wizard.CloseButton()->isEnabled());
    QTest::mouseClick(wizard.CloseButton(), Qt::LeftButton);
    QVERIFY(!wizard.isVisible());
  }

  void SynchronizeNeedsAWritableServerAndAnAdministrator_data() {
    QTest::addColumn<bool>("server_admin");
    QTest::addColumn<bool>("user_admin");
    QTest::addColumn<bool>("ad_operator");
    QTest::addColumn<int>("mirror_role");
    QTest::addColumn<bool>("allowed");
    // The four rows cover both conditions: either administrator role is enough on its own, the
    // directory operator role is not, and a mirror role of 2 refuses even both administrator roles
    // together, while 0 and 1 allow the step.
    QTest::newRow("server administrator") << true << false << false << 0 << true;
    QTest::newRow("user administrator") << false << true << false << 1 << true;
    QTest::newRow("directory operator alone") << false << false << true << 0 << false;
    QTest::newRow("administrator on a mirror") << true << true << false << 2 << false;
  }
  void SynchronizeNeedsAWritableServerAndAnAdministrator() {
    QFETCH(bool, server_admin);
    QFETCH(bool, user_admin);
    QFETCH(bool, ad_operator);
    QFETCH(int, mirror_role);
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    // The roles are set before the wizard is constructed, so that both the label and the
    // permission reflect them.
    state.RoleServerAdmin = server_admin;
    state.RoleUserAdmin = user_admin;
    state.RoleADOperator = ad_operator;
    state.MirrorRole = mirror_role;
    TfrmImportAD wizard(client, nullptr, home_.filePath("roles.ini"));
    QTEST(wizard.CanSynchronize(), "allowed");
    // The label is hidden exactly when synchronising is allowed. isHidden is used because the
    // wizard is not shown in this test, where isVisible would be false in every row.
    QTEST(wizard.lblReadOnly->isHidden(), "allowed");
  }

  void DatabaseAdministratorOnlyBrowses() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    QString password = "dana-secret";
    // A real login, so the role comes from the server's account and is not set by hand as in the
    // table test above.
    client.ProcessLogin("127.0.0.1", QString::number(server_->Port()), "dana", password);
    QVERIFY(state.LoggedIn);
    TfrmImportAD wizard(client, nullptr, home_.filePath("dana.ini"));
    wizard.show();
    QVERIFY(!wizard.CanSynchronize());
    QVERIFY(!wizard.lblReadOnly->isHidden());
    test::UiRecorder ui;
    FillLogin(wizard, QString::fromUtf8(test::kSlapdBindPassword));
    wizard.rbSearch->setChecked(true);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsSearch));
    wizard.edtName->setText("Smith (IT)");
    QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
    QCOMPARE(wizard.vtSearch->topLevelItemCount(), 1);
    // A checked result would normally enable the next step, as in the explorer. Here it stays
    // disabled, which shows that the missing role is the reason and not an empty selection.
    wizard.vtSearch->topLevelItem(0)->setCheckState(0, Qt::Checked);
    wizard.RefreshButtons();
    QVERIFY(!wizard.NextButton()->isEnabled());
    client.ForceDisconnect();
  }
};

KX_QTEST(ImportADWizardE2ETest);

}  // namespace kx

#include "import_ad_wizard_e2e_test.moc"
