/*
 * Runs the dashboard page inside a real main window and checks what a user would see and what
 * reaches the window's callbacks. A test usually writes a settings file, builds a window over a
 * ConsoleState, changes that state or sends key and mouse events, and reads the widgets back by
 * object name. No server takes part: a session is a set of values put into the state, and a log-in
 * is a lambda in OnProcessLogin. The settings path, the SSL flag, the deployment, the language and
 * the time zone outlast a single test, so they are reset before each test or put back by a scope
 * guard.
 */
#include "console/app/dashboard_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeView>
#include <QtTest>
#include <ctime>

#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/language_switch.h"
#include "console/base/program_options.h"
#include "console/base/registry_ini.h"
#include "console/session/console_state.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

// Tests declare the state before the window, so the window, which was built on a reference to that
// state, is destroyed first.
class DashboardPageTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // The file need not exist: init() removes it, and its absence is what makes the next Start() a
  // first run.
  QString Settings() const { return home_.filePath("user.ini"); }

  // A new start of the console: the program options from the settings file, then the window.
  std::unique_ptr<MainForm> Start(ConsoleState& state) {
    // The options load before the window is built because the page takes its start values, such as
    // the SSL box and the first-run note, from them.
    LoadProgramOptions(RegistryIni(Settings()), RegistryIni(home_.filePath("machine.ini")));
    auto form = std::make_unique<MainForm>(state, Settings());
    form->show();
    // QVERIFY returns without a value when it fails, which would not compile in a function
    // returning a pointer, so it sits in a void lambda. A failure is recorded, but Start() still
    // goes on and returns the window.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(form.get())); }();
    return form;
  }

  // Both the type and the object name must match. A base class will do, which is how edPassword
  // can be fetched as a QLineEdit.
  template <typename T>
  static T* Find(const QWidget& form, const char* name) {
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    // A renamed widget ends the whole run here with its name, so callers may use the result
    // without a null check.
    if (found == nullptr) qFatal("no widget %s", name);
    return found;
  }

  // Works only before Start(), since the boxes are filled from the file when the window comes up.
  // An empty string is stored as an empty value, which leaves that box empty.
  static void StoreLogin(const QString& file, const QString& server, const QString& port, const QString& login) {
    const RegistryIni registry(file);
    registry.write("Login", "server", server);
    registry.write("Login", "portnumber", port);
    registry.write("Login", "login", login);
  }

  // Puts a complete session into the state without any connection. The second role is the opposite
  // of the first, so a false argument gives a database administrator, not a user without roles.
  static void LogIn(ConsoleState& state, bool server_admin) {
    state.LoggedIn = true;
    state.FServerAddress = "vault.example.org";
    state.FServerPort = 25016;
    state.SetMyName("anna");
    state.FServerVersion = "16.0.7";
    state.FTotalUsers = 12;
    state.FActiveUsers = 3;
    state.FFilesCount = 4;
    state.MirrorStatus = "Not configured";
    state.FStartedAt = EncodeDateTime({2026, 12, 16, 9, 30, 5, 0});
    // Each warning is one "name=text" string; the tree shows the two halves in its two columns.
    state.FWarningsList = {"Default password=The administrator still has the initial password",
                           "Backup=No backup for 7 days"};
    state.SetRoles(server_admin, !server_admin, false, false, false);
    // Comes last, so the page redraws once from the finished state and not from a half-filled one.
    state.NotifyChanged();
  }

  // The tree as "key|value" lines, children indented; warning rows marked "!".
  static QStringList Rows(const QTreeView& tree) {
    QStringList rows;
    const QAbstractItemModel* model = tree.model();
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex root = model->index(r, 0);
      rows << root.data().toString() + "|" + model->index(r, 1).data().toString();
      for (int c = 0; c < model->rowCount(root); ++c) {
        const QModelIndex key = model->index(c, 0, root);
        // A row without a foreground brush yields a default QBrush, whose color is black, so
        // ordinary rows never count as red.
        const bool red = key.data(Qt::ForegroundRole).value<QBrush>().color() == QColor(Qt::red);
        rows << QString(red ? "! " : "  ") + key.data().toString() + "|" + model->index(c, 1, root).data().toString();
      }
    }
    return rows;
  }

private slots:
  // The factory has to be in place before the first MainForm is built, or the root section would
  // come up without this page.
  void initTestCase() { RegisterDashboardPage(); }
  void cleanupTestCase() { RegisterPageFactory(MainForm::secRoot, {}); }
  // Qt Test calls this before every test and every data row, so no row sees the log-in stored by
  // the row before it.
  void init() {
    QFile::remove(Settings());
    g_UseSSL = false;
  }

  void AFirstStartShowsTheRedNoteUntilThePageWasHiddenOnce() {
    {
      // The inner block ends the first window and its state before the second start, as leaving
      // and reopening the console would.
      ConsoleState state;
      const auto form = Start(state);
      QVERIFY(g_FirstRun);
      auto* status = Find<QLabel>(*form, "lblStatus");
      QCOMPARE(Find<QLabel>(*form, "lblHeader")->text(), QString("LOG IN"));
      QCOMPARE(status->text(), TfrmDashboard::FirstRunNote());
      QVERIFY(status->text().contains("\"admin\""));
      QCOMPARE(status->palette().color(QPalette::WindowText), QColor(Qt::red));
      QCOMPARE(Find<QStackedWidget>(*form, "CardPanel1")->currentWidget()->objectName(), QString("CardLogin"));
      // No log-in is made here, so the value read from the file below can only have been stored
      // when the window closed.
      Find<QLineEdit>(*form, "edServer")->setText("vault.example.org");
      form->close();
    }
    QCOMPARE(RegistryIni(Settings()).readString("Login", "server", ""), QString("vault.example.org"));
    ConsoleState state;
    const auto form = Start(state);
    QVERIFY(!g_FirstRun);
    auto* status = Find<QLabel>(*form, "lblStatus");
    QCOMPARE(status->text(), QString("No active server connection."));
    QVERIFY(status->palette().color(QPalette::WindowText) != QColor(Qt::red));
    QCOMPARE(Find<QLineEdit>(*form, "edServer")->text(), QString("vault.example.org"));
  }

  void TheNoteNamesTheBuiltInInitialPasswordButNotADeploymentsOwn_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<bool>("named");
    // The expected text is read from default settings and not spelled out, so the row holds when
    // the built-in value changes.
    QTest::newRow("built in") << QString::fromUtf8(DeploymentSettings().initial_admin_password.view()) << true;
    QTest::newRow("set by the deployment") << "Kx-7f3a-rollout" << false;
  }
  void TheNoteNamesTheBuiltInInitialPasswordButNotADeploymentsOwn() {
    QFETCH(QString, initial);
    QFETCH(bool, named);
    DeploymentSettings deployment;
    deployment.initial_admin_password = SecureString(initial.toStdString());
    SetDeployment(deployment);
    // The deployment is shared by the whole process, and QCOMPARE leaves the function on failure;
    // the guard restores the defaults on either way out.
    const auto restore = qScopeGuard([] { SetDeployment(DeploymentSettings()); });
    const QString note = TfrmDashboard::FirstRunNote();
    QCOMPARE(note.contains(initial), named);
    // Both rows must name the setting, so an administrator who is not shown the password still
    // learns where it comes from.
    QVERIFY(note.contains("InitialAdminPassword"));
  }

  void TheFirstEmptyBoxTakesTheFocus_data() {
    QTest::addColumn<QStringList>("stored");  // server, port, login; none stored when empty
    QTest::addColumn<QString>("focused");
    QTest::newRow("nothing stored") << QStringList{} << "edServer";
    // The password is never stored, so with the other three boxes filled it is the one left empty.
    QTest::newRow("every box filled") << QStringList{"vault", "25016", "anna"} << "edPassword";
    QTest::newRow("no user name") << QStringList{"vault", "25016", ""} << "edLogin";
    // An empty stored port stays empty in the box and draws the focus; the fallback to 25015
    // applies only to the value handed on at log-in.
    QTest::newRow("no port") << QStringList{"vault", "", "anna"} << "edPort";
  }
  void TheFirstEmptyBoxTakesTheFocus() {
    QFETCH(QStringList, stored);
    QFETCH(QString, focused);
    if (!stored.isEmpty()) StoreLogin(Settings(), stored[0], stored[1], stored[2]);
    ConsoleState state;
    const auto form = Start(state);
    // focusWidget() is null when nothing in the window has had the focus; this check keeps the
    // next line from following that null pointer.
    QVERIFY(form->focusWidget() != nullptr);
    QCOMPARE(form->focusWidget()->objectName(), focused);
  }

  void EnterMovesOnOrLogsIn_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("focused");  // afterwards
    QTest::addColumn<int>("logins");
    // Enter in the user name box depends on the password: with none typed the focus moves on and
    // no log-in is made, with "pw" typed the log-in starts and the focus stays.
    QTest::newRow("user name, no password") << "edLogin" << "" << "edPassword" << 0;
    QTest::newRow("user name, password typed") << "edLogin" << "pw" << "edLogin" << 1;
    QTest::newRow("password typed") << "edPassword" << "pw" << "edPassword" << 1;
    QTest::newRow("empty password") << "edPassword" << "" << "edPassword" << 0;
    // The server box starts the log-in even with an empty password, unlike the user name and
    // password boxes.
    QTest::newRow("server") << "edServer" << "" << "edServer" << 1;
  }
  void EnterMovesOnOrLogsIn() {
    QFETCH(QString, box);
    QFETCH(QString, password);
    QFETCH(QString, focused);
    QFETCH(int, logins);
    StoreLogin(Settings(), "vault", "25016", "anna");
    ConsoleState state;
    const auto form = Start(state);
    int made = 0;
    // Only counts the calls. It returns at once, so the log-in is already over when keyClick
    // returns.
    form->OnProcessLogin = [&made](const QString&, const QString&, const QString&, QString&) { ++made; };
    Find<QLineEdit>(*form, "edPassword")->setText(password);
    auto* edit = Find<QLineEdit>(*form, box.toLatin1().constData());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(made, logins);
    QCOMPARE(form->focusWidget()->objectName(), focused);
  }

  void TheCardsValuesAreHandedOnAndALetteredPortGives25015() {
    StoreLogin(Settings(), "vault.example.org", "abc", "anna");
    // The stored file holds no SSL value, so the flag set here is still the one the check box
    // shows after the options load.
    g_UseSSL = true;
    ConsoleState state;
    const auto form = Start(state);
    QCOMPARE(Find<QLineEdit>(*form, "edPort")->text(), QString("abc"));
    auto* ssl = Find<QCheckBox>(*form, "chkUseSSL");
    QVERIFY(ssl->isChecked());
    // Clearing the box must reach g_UseSSL through the log-in, which is checked after the click.
    ssl->setChecked(false);
    QStringList handed;
    // The password comes by non-const reference, so its text is copied into the list during the
    // call, before anything can empty it.
    form->OnProcessLogin = [&handed](const QString& server, const QString& port, const QString& user,
                                     QString& password) { handed << server << port << user << password; };
    Find<QLineEdit>(*form, "edPassword")->setText("secret");
    QTest::mouseClick(Find<QPushButton>(*form, "btnLogin"), Qt::LeftButton);
    // The box still shows "abc", but the port handed on and kept in the state is 25015.
    QCOMPARE(handed, (QStringList{"vault.example.org", "25015", "anna", "secret"}));
    QCOMPARE(state.LoginPort, 25015);
    QCOMPARE(state.LoginServer, QString("vault.example.org"));
    QVERIFY(!g_UseSSL);
    QVERIFY(Find<QLineEdit>(*form, "edPassword")->text().isEmpty());
  }

  void WhileTheLogInRunsTheButtonAndEscapeCancelIt() {
    StoreLogin(Settings(), "vault", "25016", "anna");
    ConsoleState state;
    const auto form = Start(state);
    form->activateWindow();
    // Qt delivers shortcuts only in the active window, so Escape would go nowhere without this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* button = Find<QPushButton>(*form, "btnLogin");
    int logins = 0;
    int disconnects = 0;
    form->OnForceDisconnect = [&disconnects] { ++disconnects; };
    QStringList seen;
    // Everything inside this lambda happens while the log-in runs, because the page calls it from
    // within the button's click. The nested click enters the button's handler a second time and
    // must take the cancel path; starting another log-in there would call this lambda again and
    // raise the count above 1.
    form->OnProcessLogin = [&](const QString&, const QString&, const QString&, QString&) {
      ++logins;
      seen << button->text() << button->property("kxPassInput").toString();
      QTest::mouseClick(button, Qt::LeftButton);
      QTest::keyClick(form->focusWidget(), Qt::Key_Escape);
    };
    Find<QLineEdit>(*form, "edPassword")->setText("secret");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(logins, 1);
    // One disconnect comes from the nested click and one from Escape.
    QCOMPARE(disconnects, 2);
    // These were recorded during the call; the lines after this one check that the caption and the
    // property went back once it returned.
    QCOMPARE(seen, (QStringList{"Cancel", "true"}));
    QCOMPARE(button->text(), QString("LOG IN"));
    QVERIFY(!button->property("kxPassInput").toBool());
    QVERIFY(Find<QLineEdit>(*form, "edPassword")->text().isEmpty());
    // Escape without a log-in running does nothing.
    QTest::keyClick(form->focusWidget(), Qt::Key_Escape);
    QCOMPARE(disconnects, 2);
  }

  void TheStatusTreeShowsWarningsToServerAdministratorsOnly_data() {
    QTest::addColumn<bool>("server_admin");
    QTest::addColumn<QStringList>("rows");
    // Both rows share this list, so the two roles may differ only in the Warnings part. The value
    // for updates is empty because LogIn() sets nothing for it.
    const QStringList information = {"Information|",
                                     "  Status:|Server is running",
                                     "  Server address:|vault.example.org",
                                     "  Server port:|25016",
                                     "  Running since:|" +
                                         QLocale().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5)),
                                                            QLocale::ShortFormat),
                                     "  Server version:|16.0.7",
                                     "  Updates available:|",
                                     "  Registered users:|12",
                                     "  Connected users:|3",
                                     "  Installed databases:|4",
                                     "  Mirroring:|Not configured"};
    QTest::newRow("server administrator")
        << true
        << QStringList{"Warnings|", "! Default password|The administrator still has the initial password",
                       "! Backup|No backup for 7 days"} +
               information;
    // The state holds the same two warnings for this role as well; they must be held back by role,
    // not by an empty list.
    QTest::newRow("database administrator") << false << information;
  }
  void TheStatusTreeShowsWarningsToServerAdministratorsOnly() {
    QFETCH(bool, server_admin);
    QFETCH(QStringList, rows);
    ConsoleState state;
    const auto form = Start(state);
    // The window exists before the session does, so the page has to pick the session up from
    // NotifyChanged().
    LogIn(state, server_admin);
    QCOMPARE(Find<QStackedWidget>(*form, "CardPanel1")->currentWidget()->objectName(), QString("CardDashboard"));
    QCOMPARE(Find<QLabel>(*form, "lblHeader")->text(), QString("VAULT.EXAMPLE.ORG | KELVANE ENTERPRISE SERVER"));
    QCOMPARE(Find<QLabel>(*form, "lblStatus")->text(), QString("Signed in as anna"));
    auto* tree = Find<QTreeView>(*form, "vtStatus");
    QCOMPARE(Rows(*tree), rows);
    for (int r = 0; r < tree->model()->rowCount(); ++r) {
      const QModelIndex root = tree->model()->index(r, 0);
      QVERIFY(tree->isExpanded(root));
      QVERIFY(root.data(Qt::FontRole).value<QFont>().bold());
    }
  }

  // Markup in what the server sends (a warning, the user's name) shows as the text it is when
  // pointed at, never as a picture, a link or bold type.
  void TextsFromTheServerShowAsTheyAreWhenPointedAt() {
    const QString warning_name = "<b>Disk</b>";
    const QString warning_text = "<img src=\"http://203.0.113.9/x.png\"> <a href=\"http://example.org\">renew</a>";
    const QString user = "<i>anna</i>";
    // Makes sure Qt would really take these strings for rich text; with plain strings the test
    // would pass whatever the page did.
    QVERIFY(Qt::mightBeRichText(warning_text) && Qt::mightBeRichText(warning_name) && Qt::mightBeRichText(user));
    ConsoleState state;
    const auto form = Start(state);
    LogIn(state, true);
    // The text itself contains "=" in its attributes, so the entry must be split at the first "="
    // only for both columns to come out right.
    state.FWarningsList = {warning_name + "=" + warning_text};
    state.SetMyName(user);
    state.NotifyChanged();
    // Renders the tool tip as Qt would and returns the visible characters. Escaped markup comes
    // back as the original string, while unescaped markup would lose its tags.
    const auto shown = [](const QString& tool_tip) {
      QTextDocument document;
      document.setHtml(tool_tip);
      return document.toPlainText();
    };
    const QAbstractItemModel* model = Find<QTreeView>(*form, "vtStatus")->model();
    const QModelIndex warnings = model->index(0, 0);
    QCOMPARE(warnings.data().toString(), QString("Warnings"));
    QCOMPARE(shown(model->index(0, 0, warnings).data(Qt::ToolTipRole).toString()), warning_name);
    QCOMPARE(shown(model->index(0, 1, warnings).data(Qt::ToolTipRole).toString()), warning_text);
    QCOMPARE(shown(Find<QLabel>(*form, "lblStatus")->toolTip()), "Signed in as " + user);
  }

  void APausedServerShowsAsPausedAtTheNextRefresh() {
    ConsoleState state;
    const auto form = Start(state);
    LogIn(state, true);
    // Nothing is announced for this change; RefreshStatus() must read the state afresh.
    state.FPaused = true;
    form->RefreshStatus();
    QVERIFY(Rows(*Find<QTreeView>(*form, "vtStatus")).contains("  Status:|Server is paused"));
  }

  void ARefreshWithTheSameStatusLeavesTheTreeAlone() {
    ConsoleState state;
    const auto form = Start(state);
    LogIn(state, true);
    auto* tree = Find<QTreeView>(*form, "vtStatus");
    const QStringList shown = Rows(*tree);
    // The spies are attached after the first fill, so they count only what the refreshes below do
    // to the model.
    QSignalSpy removed(tree->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(tree->model(), &QAbstractItemModel::dataChanged);
    // Every answer of the session refreshes the status; most of them change nothing.
    form->UpdateDashboardStatus();
    form->RefreshStatus();
    // A rebuild with equal values would look the same but would show up here as removed rows.
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(Rows(*tree), shown);
    // A value that changed shows at the next refresh, the tree expanded as before.
    state.FActiveUsers = 4;
    form->RefreshStatus();
    QVERIFY(Rows(*tree).contains("  Connected users:|4"));
    // Row 1 is Information, because a server administrator's tree has Warnings at row 0.
    QVERIFY(tree->isExpanded(tree->model()->index(1, 0)));
    // The end of the session and a new one with the same status: the tree shows it whole.
    state.LoggedIn = false;
    form->RefreshStatus();
    state.LoggedIn = true;
    form->RefreshStatus();
    QVERIFY(Rows(*tree).contains("  Connected users:|4"));
  }

  void TheServersStartIsShownAsSentEvenInADaylightSavingGap() {
    // A null array means the variable was unset and an empty one that it was set to nothing; the
    // guard keeps the two apart.
    const QByteArray zone = qgetenv("TZ");
    // Declared before the state and the window, so it runs after both are gone and they keep one
    // zone for their whole life.
    const auto restore = qScopeGuard([zone] {
      if (zone.isNull()) {
        qunsetenv("TZ");
      } else {
        qputenv("TZ", zone);
      }
      tzset();
    });
    // Berlin's clocks went from 02:00 to 03:00 that night: 02:30 is no local time there.
    qputenv("TZ", "Europe/Berlin");
    // The C library keeps its zone data until told to read TZ again.
    tzset();
    ConsoleState state;
    const auto form = Start(state);
    LogIn(state, true);
    state.FStartedAt = EncodeDateTime({2026, 3, 29, 2, 30, 0, 0});
    form->RefreshStatus();
    // Built in UTC, where 02:30 exists on that day; a local QDateTime could be moved out of the
    // gap.
    const QString expected =
        QLocale().toString(QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC), QLocale::ShortFormat);
    // Checks the expected text itself, so that two equally shifted times cannot match. "2:30" is
    // found in both "02:30" and "2:30 AM".
    QVERIFY2(expected.contains("2:30"), qPrintable(expected));
    QVERIFY(Rows(*Find<QTreeView>(*form, "vtStatus")).contains("  Running since:|" + expected));
  }

  void TheStatusTreeRefusesToCollapse() {
    ConsoleState state;
    const auto form = Start(state);
    LogIn(state, true);
    auto* tree = Find<QTreeView>(*form, "vtStatus");
    const QModelIndex information = tree->model()->index(1, 0);
    tree->setFocus();
    // The keys act on the current row, so Information has to be current before they are sent.
    tree->setCurrentIndex(information);
    QTest::keyClick(tree, Qt::Key_Left);
    QTest::keyClick(tree, Qt::Key_Minus);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(information).center());
    // The keys and the double click are user input, which a view setting can block; collapse()
    // called from code is a separate way in and must leave the row open too.
    tree->collapse(information);
    QVERIFY(tree->isExpanded(information));
    QVERIFY(tree->isExpanded(tree->model()->index(0, 0)));
  }

  void ALanguageSwitchRetranslatesTheCardAndTheTree() {
    StoreLogin(Settings(), "vault", "25016", "anna");
    ConsoleState state;
    const auto form = Start(state);
    // The language is shared by the process. The guard runs before the window is destroyed and
    // switches back to the English the other tests compare with.
    const auto english = qScopeGuard([] {
      LanguageSwitch::Instance().Apply(1);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    });
    LanguageSwitch::Instance().Apply(2);
    // The change reaches the widgets as posted events; they are delivered here at once, for all
    // receivers, as no event loop runs in between.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(Find<QLabel>(*form, "Label2")->text(), QString("AM SERVER ANMELDEN"));
    QCOMPARE(Find<QPushButton>(*form, "btnLogin")->text(), QString("ANMELDEN"));
    QCOMPARE(Find<QLabel>(*form, "lblStatus")->text(), QString("Keine aktive Serververbindung."));
    // The session starts after the switch, so this checks that a newly filled tree uses the
    // current language.
    LogIn(state, false);
    QVERIFY(Rows(*Find<QTreeView>(*form, "vtStatus")).contains("  Status:|Server läuft"));
  }

  void TheEndOfASessionEmptiesThePasswordAndShowsTheCard() {
    StoreLogin(Settings(), "vault", "25016", "anna");
    ConsoleState state;
    const auto form = Start(state);
    LogIn(state, true);
    auto* page = Find<TfrmDashboard>(*form, "frmDashboard");
    page->edPassword->setText("typed");
    page->ClearList();
    // Checked before the session is cleared, so ClearList() alone must have emptied the box.
    QVERIFY(page->edPassword->text().isEmpty());
    state.ClearSession();
    state.NotifyChanged();
    QCOMPARE(page->CardPanel1->currentWidget(), page->CardLogin);
    QCOMPARE(page->lblStatus->text(), QString("No active server connection."));
  }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included at the
// end, after the class is complete.
KX_QTEST(DashboardPageTest);

}  // namespace kx

#include "dashboard_page_test.moc"
