/*
 * Drives a real MainForm over a ConsoleState that is never logged in through a server, and reads
 * the outcome off its actions, buttons, menus and stored settings. The enabling tests share one
 * path: doubles go into form.Dialogs, the state's fields are set directly, and NotifyChanged then
 * makes the window recompute what is enabled. The menu test draws a popup through a recording
 * style and reads back the shortcut texts. All tests use one settings file, and the language and
 * g_SplitOpen are process-wide, so a test that changes these sets them again at its end.
 */
#include "console/app/main_form.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <map>

#include "console/base/language_switch.h"
#include "console/base/registry_ini.h"
#include "console/base/shortcut_names.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// Records each menu entry's text as the menu draws it: the caption, a tab, the shortcut's text.
class MenuTextRecorder : public QProxyStyle {
public:
  // Const as the base declares it, which is why drawn is mutable. The entry is passed on to the
  // base style afterwards, so recording leaves the drawing as it was.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    // The cast gives null for an option that describes no menu item, so it is checked before the
    // text is read. An entry without a tab has no shortcut text and is left out.
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        element == CE_MenuItem && item != nullptr && item->text.contains('\t')) {
      drawn.append(item->text);
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  // The shortcut texts drawn since the last call.
  QStringList TakeShortcuts() {
    QStringList shortcuts;
    // Everything after the first tab: "Delete\tDel" gives "Del".
    for (const QString& text : drawn) shortcuts << text.section('\t', 1);
    drawn.clear();
    return shortcuts;
  }
  mutable QStringList drawn;
};

// Doubles in every dialog's place, as the program puts the real ones there.
void RegisterEveryDialog(ConsoleDialogs& dialogs) {
  // The enabling tests run none of these; what counts there is that each one is set, because an
  // empty one keeps its command disabled.
  dialogs.ShowServerOptions = [](QWidget*, SessionClient&, bool&) { return false; };
  dialogs.ShowCertificateTools = [](QWidget*, SessionClient&, bool&) { return false; };
  dialogs.ShowPolicy = [](QWidget*, SessionClient&, TKVLPolicyObject&) { return false; };
  dialogs.ShowLocalPolicy = [](QWidget*, SessionClient&, TPolicyContainer&) { return false; };
  dialogs.ShowMirrorSettings = [](QWidget*, SessionClient&) { return false; };
  dialogs.ShowImportAD = [](QWidget*, SessionClient&) { return false; };
  dialogs.ShowImportAzure = [](QWidget*, SessionClient&) { return false; };
  dialogs.ShowReport = [](QWidget*, SessionClient&, ReportSource) {};
}

}  // namespace

// Each test that builds a window declares the state before the form, so the form is destroyed
// first and never outlives the state it was given.
class MainFormTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  QString Settings() const { return home_.filePath("user.ini"); }

private slots:
  // Qt Test runs this before every test function and every data row. Without it a window size
  // stored by one test would be loaded by the next form.
  void init() { QFile::remove(Settings()); }

  void ClampKeepsTheWindowOnTheDesktop_data() {
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("expected");
    // Work area 1920 x 1040 on a desktop 0,0 1920 x 1080.
    QTest::newRow("inside") << QRect(100, 80, 1000, 700) << QRect(100, 80, 1000, 700);
    // Only the width is cut, from 2500 to 1920; the position and the height already fit.
    QTest::newRow("wider than the work area") << QRect(0, 0, 2500, 700) << QRect(0, 0, 1920, 700);
    // The right edge would be 1500 + 1000 = 2500, so the window moves left to 1920 - 1000 = 920
    // and keeps its size.
    QTest::newRow("beyond the right edge") << QRect(1500, 80, 1000, 700) << QRect(920, 80, 1000, 700);
    QTest::newRow("left of the desktop") << QRect(-300, 80, 1000, 700) << QRect(0, 80, 1000, 700);
    // The height is first cut to the work area's 1040, then the top moves to 1080 - 1040 = 40. The
    // size follows the work area but the position follows the whole desktop; against the work area
    // the top would be 0.
    QTest::newRow("taller, below the bottom") << QRect(10, 900, 800, 1500) << QRect(10, 40, 800, 1040);
    QTest::newRow("above the desktop") << QRect(10, -50, 800, 600) << QRect(10, 0, 800, 600);
  }
  void ClampKeepsTheWindowOnTheDesktop() {
    QFETCH(QRect, stored);
    QFETCH(QRect, expected);
    QCOMPARE(ClampWindowRect(stored, QRect(0, 0, 1920, 1040), QRect(0, 0, 1920, 1080)), expected);
  }

  void EnablingFollowsSessionRolesAndPage_data() {
    QTest::addColumn<bool>("logged_in");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("ad_operator");
    QTest::addColumn<bool>("dashboard");
    // Holds action names and, for the login button, "btnLogin"; the order does not matter, as the
    // test sorts both sides.
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("login");
    const QStringList admin_running = {"acConnect",       "acDisconnect",    "btnLogin",         "acRefresh",
                                       "acUserReport",    "acFileReport",    "acLocalPolicy",    "acMirrorSettings",
                                       "acServerRestart", "acServerOptions", "acServerPolicies", "acCertificateTools",
                                       "acServerStop",    "acImportADs",     "acImportAzure"};
    QStringList admin_paused = admin_running;
    // Pausing trades one command for the other: Stop goes off and Continue comes on, the rest
    // stays.
    admin_paused.replace(admin_paused.indexOf("acServerStop"), "acServerContinue");
    QTest::newRow("logged out") << false << false << false << false << false << QStringList{"acConnect", "btnLogin"}
                                << "  Log In  ";
    // Logged out, the dashboard takes away the login button as well as acConnect, so nothing
    // governed is left.
    QTest::newRow("logged out on the dashboard")
        << false << false << false << false << true << QStringList{} << "  Log In  ";
    // The role flags count only together with LoggedIn, so flags surviving a session enable
    // nothing.
    QTest::newRow("logged out, roles left over")
        << false << true << false << true << false << QStringList{"acConnect", "btnLogin"} << "  Log In  ";
    QTest::newRow("user without admin roles")
        << true << false << false << false << false << QStringList{"acConnect", "acDisconnect", "btnLogin", "acRefresh"}
        << "  Log Out  ";
    // Paused is set here on purpose: Stop and Continue need the administrator role, so neither
    // appears for this user.
    QTest::newRow("AD operator") << true << false << true << true << false
                                 << QStringList{"acConnect", "acDisconnect", "btnLogin",
                                                "acRefresh", "acImportADs",  "acImportAzure"}
                                 << "  Log Out  ";
    QTest::newRow("server administrator") << true << true << false << false << false << admin_running << "  Log Out  ";
    QTest::newRow("server administrator, paused")
        << true << true << true << false << false << admin_paused << "  Log Out  ";
    QStringList on_dashboard = admin_running;
    // Only acConnect goes. The login button stays enabled, since with a session it logs out.
    on_dashboard.removeAll("acConnect");
    QTest::newRow("server administrator on the dashboard")
        << true << true << false << false << true << on_dashboard << "  Log Out  ";
  }
  void EnablingFollowsSessionRolesAndPage() {
    QFETCH(bool, logged_in);
    QFETCH(bool, admin);
    QFETCH(bool, paused);
    QFETCH(bool, ad_operator);
    QFETCH(bool, dashboard);
    QFETCH(QStringList, enabled);
    QFETCH(QString, login);
    ConsoleState state;
    MainForm form(state, Settings());
    RegisterEveryDialog(form.Dialogs);
    state.LoggedIn = logged_in;
    state.SetRoles(admin, false, false, ad_operator, false);
    state.FPaused = paused;
    form.SetDashboardActive(dashboard);
    // Comes after the doubles, the roles and the page are all in place, because the enabled states
    // read below are those of this last update.
    state.NotifyChanged();
    // These are looked up as QAction by object name, so each must match a name the form gives. The
    // login button is a QToolButton and is therefore checked separately.
    const QStringList governed = {"acConnect",       "acDisconnect",     "acRefresh",          "acUserReport",
                                  "acFileReport",    "acLocalPolicy",    "acMirrorSettings",   "acServerRestart",
                                  "acServerOptions", "acServerPolicies", "acCertificateTools", "acServerContinue",
                                  "acServerStop",    "acImportADs",      "acImportAzure"};
    QStringList got;
    for (const QString& name : governed) {
      if (form.findChild<QAction*>(name)->isEnabled()) got << name;
    }
    auto* button = form.findChild<QToolButton*>("btnLogin");
    if (button->isEnabled()) got << "btnLogin";
    got.sort();
    enabled.sort();
    QCOMPARE(got, enabled);
    QCOMPARE(button->text(), login);
    // The actions left to their commands stay enabled in every case.
    for (const char* name : {"acProgramOptions", "acAbout", "acExit", "acSystemLog", "acSearch"}) {
      QVERIFY2(form.findChild<QAction*>(name)->isEnabled(), name);
    }
  }

  // The server administrator's commands whose dialog no library put in place stay off.
  void ACommandWithoutItsDialogStaysDisabled_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("disabled");
    QTest::newRow("server settings") << "ShowServerOptions" << QStringList{"acServerOptions"};
    QTest::newRow("certificate wizard") << "ShowCertificateTools" << QStringList{"acCertificateTools"};
    QTest::newRow("server policy") << "ShowPolicy" << QStringList{"acServerPolicies"};
    QTest::newRow("client policy") << "ShowLocalPolicy" << QStringList{"acLocalPolicy"};
    QTest::newRow("mirroring") << "ShowMirrorSettings" << QStringList{"acMirrorSettings"};
    QTest::newRow("AD import") << "ShowImportAD" << QStringList{"acImportADs"};
    QTest::newRow("Azure import") << "ShowImportAzure" << QStringList{"acImportAzure"};
    // One dialog serves two commands. The order here must be that of dialog_actions below, because
    // the lists are compared unsorted.
    QTest::newRow("reports") << "ShowReport" << QStringList{"acFileReport", "acUserReport"};
  }
  // Puts every double in place and takes one away again, with an administrator logged in. Session
  // and role then allow all the commands, and only the missing dialog can explain a disabled one.
  void ACommandWithoutItsDialogStaysDisabled() {
    QFETCH(QString, dialog);
    QFETCH(QStringList, disabled);
    ConsoleState state;
    MainForm form(state, Settings());
    RegisterEveryDialog(form.Dialogs);
    ConsoleDialogs& d = form.Dialogs;
    // The dialog members take different arguments and cannot share one container, so each name
    // maps to a function that empties its member.
    const std::map<QString, std::function<void()>> unregister = {
        {"ShowServerOptions", [&d] { d.ShowServerOptions = nullptr; }},
        {"ShowCertificateTools", [&d] { d.ShowCertificateTools = nullptr; }},
        {"ShowPolicy", [&d] { d.ShowPolicy = nullptr; }},
        {"ShowLocalPolicy", [&d] { d.ShowLocalPolicy = nullptr; }},
        {"ShowMirrorSettings", [&d] { d.ShowMirrorSettings = nullptr; }},
        {"ShowImportAD", [&d] { d.ShowImportAD = nullptr; }},
        {"ShowImportAzure", [&d] { d.ShowImportAzure = nullptr; }},
        {"ShowReport", [&d] { d.ShowReport = nullptr; }},
    };
    // at() throws on a name the map lacks, so a mistyped data row cannot pass unnoticed.
    unregister.at(dialog)();
    state.LoggedIn = true;
    state.SetRoles(true, false, false, false, false);
    state.NotifyChanged();
    const QStringList dialog_actions = {"acServerOptions", "acCertificateTools", "acServerPolicies",
                                        "acLocalPolicy",   "acMirrorSettings",   "acImportADs",
                                        "acImportAzure",   "acFileReport",       "acUserReport"};
    QStringList off;
    for (const QString& name : dialog_actions) {
      if (!form.findChild<QAction*>(name)->isEnabled()) off << name;
    }
    QCOMPARE(off, disabled);
  }

  void TheLoginButtonRunsConnectOrDisconnect() {
    ConsoleState state;
    MainForm form(state, Settings());
    QStringList ran;
    form.OnConnect = [&ran] { ran << "connect"; };
    form.OnDisconnect = [&ran] { ran << "disconnect"; };
    auto* button = form.findChild<QToolButton*>("btnLogin");
    QTest::mouseClick(button, Qt::LeftButton);
    // The connect double logs nobody in, so the test sets the session itself before the second
    // click.
    state.LoggedIn = true;
    state.NotifyChanged();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(ran, (QStringList{"connect", "disconnect"}));
  }

  // A page's Delete entry in a menu of the main window: Qt's own German texts would say
  // "Rücktaste" for Backspace; ours are the console's names.
  void MenuShortcutsFollowTheLanguageSwitch() {
    // Declared before the form so that it outlives the menu drawing through it: setStyle does not
    // take ownership.
    MenuTextRecorder recorder;
    const ShortcutNames names;
    // A failing QCOMPARE returns from the function at once; the guard still brings language 1 back
    // for the tests that follow.
    const auto restore = qScopeGuard([] { LanguageSwitch::Instance().Apply(1); });
    ConsoleState state;
    MainForm form(state, Settings());
    form.show();
    form.pmManage->setStyle(&recorder);
    auto* remove = new QAction("Delete", &form);
    remove->setShortcut(Qt::Key_Delete);
    auto* erase = new QAction("Erase backwards", &form);
    erase->setShortcut(Qt::CTRL | Qt::Key_Backspace);
    // The pages' Properties: the Enter key of the main keyboard.
    auto* properties = new QAction("Properties", &form);
    properties->setShortcut(Qt::ALT | Qt::Key_Return);
    form.pmManage->addActions({remove, erase, properties});
    // grab() paints the menu at once into a pixmap, so the texts are recorded before hide().
    // Taking them empties the recorder, and each call returns one drawing's shortcuts only.
    const auto shown = [&form, &recorder] {
      form.pmManage->popup(form.btnManage->mapToGlobal(QPoint(0, form.btnManage->height())));
      form.pmManage->grab();
      form.pmManage->hide();
      return recorder.TakeShortcuts();
    };
    QCOMPARE(shown(), (QStringList{"Del", "Ctrl+BkSp", "Alt+Enter"}));
    // As the program options' language switch does it.
    LanguageSwitch::Instance().Apply(2);
    QCOMPARE(shown(), (QStringList{"Entf", "Strg+Rück", "Alt+Eingabe"}));
    LanguageSwitch::Instance().Apply(1);
    // Switching back shows that the texts are made anew for each language and do not stick after
    // the first change.
    QCOMPARE(shown(), (QStringList{"Del", "Ctrl+BkSp", "Alt+Enter"}));
    form.pmManage->setStyle(nullptr);
  }

  // The title bar's Refresh picture at the large size of the screen's resolution (96 pixels per
  // inch here).
  void TheRefreshPictureHasTheLargeSize() {
    ConsoleState state;
    MainForm form(state, Settings());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The 36 pixels below hold for this resolution only; on another screen the test stops here and
    // shows why.
    QCOMPARE(qRound(form.screen()->logicalDotsPerInch()), 96);
    QCOMPARE(form.btnRefresh->iconSize(), QSize(36, 36));
  }

  // A title bar menu closed by a click beside it, the pointer gone from the button meanwhile and
  // the button not told (as some window managers leave it): the button is drawn as the pointer
  // now finds it, not lit as when the menu opened.
  void AMenuButtonIsNotLeftLitWhenItsMenuCloses() {
    ConsoleState state;
    MainForm form(state, Settings());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QToolButton* button : {form.btnManage, form.btnTools, form.btnHelp}) {
      const QPoint centre = button->rect().center();
      QCursor::setPos(button->mapToGlobal(centre));
      // The pointer's move reaches the button through the event loop, hence the waiting check.
      QTRY_VERIFY(button->underMouse());
      QMenu* menu = button->menu();
      bool opened = false;
      // Must be queued before the click, because the click does not return while the menu is open.
      // The timer fires inside the menu's own event loop and closes it from there.
      QTimer::singleShot(0, menu, [&] {
        opened = menu->isVisible();
        QCursor::setPos(form.mapToGlobal(QPoint(form.width() / 2, form.height() - 10)));
        menu->hide();
        // underMouse() reads this attribute, so setting it by hand leaves the button believing the
        // pointer is still on it.
        button->setAttribute(Qt::WA_UnderMouse, true);  // the leave that never came
      });
      QTest::mouseClick(button, Qt::LeftButton, {}, centre);  // returns once the menu closed
      // Shows that the timer found the menu open; otherwise the checks below could pass without
      // any menu.
      QVERIFY(opened);
      QTRY_VERIFY(!button->underMouse());
      QVERIFY(!button->isDown());
    }
  }

  void ALanguageSwitchRefillsThePagesSharedWords() {
    ConsoleState state;
    MainForm form(state, Settings());
    // Declared after the form, so it runs while the form still exists to receive the events. The
    // shared words are globals and would otherwise stay German for later tests.
    const auto english = qScopeGuard([] {
      LanguageSwitch::Instance().Apply(1);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    });
    QCOMPARE(strSReady, QString("Ready"));
    LanguageSwitch::Instance().Apply(2);
    // The words are compared only after the posted language events are delivered; Apply alone is
    // not relied on to refill them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(strSReady, QString("Bereit"));
    QCOMPARE(strsCreditCard, QString("Kreditkarte"));
  }

  void SettingsKeepTheNormalSizeAndTheFoldState() {
    ConsoleState state;
    {
      // The form stores its settings when it is destroyed, so the end of each block stands for the
      // end of a session.
      MainForm form(state, Settings());
      form.setGeometry(40, 30, 620, 410);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    {
      // The next session closes maximised: the normal size stays the one stored before.
      MainForm form(state, Settings());
      QCOMPARE(form.size(), QSize(620, 410));
      form.show();
      form.showMaximized();
      // Changed while the form is alive, so that its closing stores the folded state.
      g_SplitOpen = false;
    }
    {
      const RegistryIni registry(Settings());
      // A window closed maximised stores 2 here; the 1 written below makes the next one open
      // normal.
      QCOMPARE(registry.readInt("Server Manager", "ShowCmd", -1), 2);
      // PosRight and PosBottom hold the width and height, not edges: with the left at 40 an edge
      // would be 660, not 620.
      QCOMPARE(registry.readInt("Server Manager", "PosRight", -1), 620);
      QCOMPARE(registry.readInt("Server Manager", "PosBottom", -1), 410);
      registry.write("Server Manager", "ShowCmd", 1);
      registry.UpdateFile();
    }
    // Set to the opposite of the stored value, so the false checked below can only come from the
    // file.
    g_SplitOpen = true;
    MainForm next(state, Settings());
    QVERIFY(!next.isMinimized() && !next.isMaximized());
    QCOMPARE(next.size(), QSize(620, 410));
    QVERIFY(!g_SplitOpen);
    g_SplitOpen = true;
  }
};

KX_QTEST(MainFormTest);

}  // namespace kx

#include "main_form_test.moc"
