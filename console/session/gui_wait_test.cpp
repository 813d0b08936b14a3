/*
 * Tests GuiWait by sending Qt input to a small window while a wait runs and again after it. The
 * steps meant for the wait sit in zero-delay timers, which fire once Run() has started its nested
 * loop and so meet the input gate in force; the code after Run() then checks what they left
 * behind. Further tests cover a dialog opened during the wait, errors handed over by Fail and a
 * Run() inside another.
 */
#include "console/session/gui_wait.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>
#include <functional>
#include <stdexcept>

#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// A main window with one of each kind of input target; every target counts what reached it.
struct Window {
  // Declared first because the initialisers below pass &main as parent. The other objects hang
  // below it and are deleted with it, so the raw pointers need no delete.
  QWidget main;
  QPushButton* gated = new QPushButton("Gated", &main);
  QPushButton* passing = new QPushButton("Log Out", &main);
  QWidget* passing_panel = new QWidget(&main);
  QPushButton* in_panel = new QPushButton("Cancel", passing_panel);
  QLineEdit* edit = new QLineEdit(&main);
  QSpinBox* spin = new QSpinBox(&main);
  QShortcut* shortcut = new QShortcut(QKeySequence("Ctrl+R"), &main);
  QShortcut* passing_shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &main);
  QAction* action = new QAction("Refresh", &main);
  QAction* passing_action = new QAction("Disconnect", &main);
  QMenu* menu = new QMenu(&main);
  QAction* menu_item = menu->addAction("Properties");
  int gated_clicks = 0, passing_clicks = 0, panel_clicks = 0;
  int shortcuts = 0, passing_shortcuts = 0, actions = 0, passing_actions = 0, menu_items = 0;

  // Sets the pass property on one button, one panel, one shortcut and one action. The button
  // inside the panel gets none, so its clicks pass only because the gate also asks the parents.
  Window() {
    passing->setProperty(kPassInputProperty, true);
    passing_panel->setProperty(kPassInputProperty, true);
    passing_shortcut->setProperty(kPassInputProperty, true);
    passing_action->setProperty(kPassInputProperty, true);
    action->setShortcut(QKeySequence("Ctrl+L"));
    passing_action->setShortcut(QKeySequence("Ctrl+D"));
    // An action's shortcut works only once the action is added to a widget; being a child of the
    // window is not enough.
    main.addActions({action, passing_action});
    auto* panel_layout = new QVBoxLayout(passing_panel);
    panel_layout->addWidget(in_panel);
    auto* layout = new QVBoxLayout(&main);
    for (QWidget* w : std::initializer_list<QWidget*>{gated, passing, passing_panel, edit, spin}) layout->addWidget(w);
    QObject::connect(gated, &QPushButton::clicked, [this] { ++gated_clicks; });
    QObject::connect(passing, &QPushButton::clicked, [this] { ++passing_clicks; });
    QObject::connect(in_panel, &QPushButton::clicked, [this] { ++panel_clicks; });
    QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcuts; });
    QObject::connect(passing_shortcut, &QShortcut::activated, [this] { ++passing_shortcuts; });
    QObject::connect(action, &QAction::triggered, [this] { ++actions; });
    QObject::connect(passing_action, &QAction::triggered, [this] { ++passing_actions; });
    QObject::connect(menu_item, &QAction::triggered, [this] { ++menu_items; });
    main.show();
    main.activateWindow();
  }
};

// Sends one notch upwards: the angle counts in eighths of a degree, so 120 is 15 degrees.
// sendEvent() goes through the application's event filters, so the gate sees it like a real turn.
void Wheel(QWidget* target) {
  const QPointF centre = QPointF(target->rect().center());
  QWheelEvent event(centre, target->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

// Runs step inside a wait on window's main window, then ends the wait.
void DuringWait(Window& window, const std::function<void()>& step) {
  GuiWait wait(&window.main);
  // Fires inside wait.Run() below, after the gate is installed. Capturing by reference holds
  // because Run() does not return before Finish() is called here.
  QTimer::singleShot(0, [&] {
    step();
    wait.Finish();
  });
  wait.Run();
}

}  // namespace

class GuiWaitTest : public QObject {
  Q_OBJECT

private slots:
  // Each input once during the wait and once after it: a gated input reaches nothing until the
  // wait is over, a passing one works throughout.
  void TheGateDropsInputToTheWindowExceptWhatMayPass() {
    struct Case {
      const char* name;
      std::function<void(Window&)> input;
      std::function<int(Window&)> effect;
      bool passes;
    };
    const std::vector<Case> cases = {
        {"a click on a button", [](Window& w) { QTest::mouseClick(w.gated, Qt::LeftButton); },
         [](Window& w) { return w.gated_clicks; }, false},
        {"a click on a button that may pass", [](Window& w) { QTest::mouseClick(w.passing, Qt::LeftButton); },
         [](Window& w) { return w.passing_clicks; }, true},
        {"a click inside a panel that may pass", [](Window& w) { QTest::mouseClick(w.in_panel, Qt::LeftButton); },
         [](Window& w) { return w.panel_clicks; }, true},
        {"the space bar on a focused button that may pass",
         [](Window& w) {
           w.passing->setFocus();
           QTest::keyClick(w.passing, Qt::Key_Space);
         },
         [](Window& w) { return w.passing_clicks; }, true},
        {"typing into an edit",
         [](Window& w) {
           w.edit->setFocus();
           QTest::keyClick(w.edit, Qt::Key_X);
         },
         [](Window& w) { return static_cast<int>(w.edit->text().size()); }, false},
        {"a wheel turn on a spin box", [](Window& w) { Wheel(w.spin); }, [](Window& w) { return w.spin->value(); },
         false},
        {"a shortcut of the window",
         [](Window& w) { QTest::keyClick(w.edit, Qt::Key_R, Qt::ControlModifier); },
         [](Window& w) { return w.shortcuts; }, false},
        {"a shortcut that may pass", [](Window& w) { QTest::keyClick(w.edit, Qt::Key_Escape); },
         [](Window& w) { return w.passing_shortcuts; }, true},
        {"an action's shortcut", [](Window& w) { QTest::keyClick(w.edit, Qt::Key_L, Qt::ControlModifier); },
         [](Window& w) { return w.actions; }, false},
        {"an item of a menu the window opened",
         [](Window& w) {
           // A popup counts as part of the window that opened it, so the gate follows the menu's
           // parent to the main window and drops the click.
           w.menu->popup(w.main.mapToGlobal(QPoint(0, 0)));
           QTest::mouseClick(w.menu, Qt::LeftButton, {}, w.menu->actionGeometry(w.menu_item).center());
           // A dropped click leaves the menu open, so it is closed here before the input is sent a
           // second time.
           w.menu->hide();
         },
         [](Window& w) { return w.menu_items; }, false},
        {"an action that may pass", [](Window& w) { QTest::keyClick(w.edit, Qt::Key_D, Qt::ControlModifier); },
         [](Window& w) { return w.passing_actions; }, true},
    };
    for (const Case& c : cases) {
      Window window;
      // Shortcuts need an active window, so a case begins only after activation; otherwise a
      // dropped key press and an undelivered one would look alike.
      QVERIFY2(QTest::qWaitForWindowActive(&window.main), c.name);
      DuringWait(window, [&] { c.input(window); });
      const int during = c.effect(window);
      QVERIFY2(c.passes ? during > 0 : during == 0, c.name);
      c.input(window);
      // The same input must now add to the total, for instance 0 to 1 for the gated button. This
      // shows that the gate is gone and that the zero before came from the gate, not from an input
      // that has no effect anyway.
      QVERIFY2(c.effect(window) > during, c.name);
    }
  }

  void ADialogOpenedDuringTheWaitTakesInput() {
    Window window;
    QString typed;
    bool accepted = false;
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* edit = modal->findChild<QLineEdit*>();
      edit->setFocus();
      QTest::keyClicks(edit, "123456");
      QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    DuringWait(window, [&] {
      // The gated window is the dialog's parent, yet the gate ends its walk at the dialog, which
      // is a window of its own and not a popup.
      QDialog dialog(&window.main);
      auto* edit = new QLineEdit(&dialog);
      auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
      QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
      auto* layout = new QVBoxLayout(&dialog);
      layout->addWidget(edit);
      layout->addWidget(buttons);
      // exec() runs a further loop inside the wait's loop, so Finish() comes only after the dialog
      // has closed.
      accepted = dialog.exec() == QDialog::Accepted;
      typed = edit->text();
    });
    QVERIFY(driver.Done());
    QVERIFY(accepted);
    QCOMPARE(typed, QString("123456"));
  }

  void AnErrorStoredByFailSurfacesAfterTheLoop() {
    struct Case {
      const char* name;
      std::function<void(GuiWait&)> before_run;  // on the stack before Run()
      std::function<void(GuiWait&)> in_loop;     // from the event loop
      QString expected_error;                    // empty: Run() returns normally
    };
    const auto fail = [](const char* text) {
      return [text](GuiWait& wait) { wait.Fail(std::make_exception_ptr(std::runtime_error(text))); };
    };
    const auto finish = [](GuiWait& wait) { wait.Finish(); };
    const auto nothing = [](GuiWait&) {};
    const std::vector<Case> cases = {
        {"Fail while it waits", nothing, fail("connection lost"), "connection lost"},
        {"Fail before Run", fail("refused"), nothing, "refused"},
        {"Finish before Run", finish, nothing, ""},
        {"the first of two errors is kept",
         [](GuiWait& wait) {
           // Both calls come before Run(). Fail keeps an error already stored, so only the first
           // one is raised.
           wait.Fail(std::make_exception_ptr(std::runtime_error("first")));
           wait.Fail(std::make_exception_ptr(std::runtime_error("second")));
         },
         nothing, "first"},
    };
    for (const Case& c : cases) {
      Window window;
      GuiWait wait(&window.main);
      QObject scope;  // the timers below die with it, so none fires after the case
      bool was_running = false;
      c.before_run(wait);
      // When before_run has already ended the wait, the first Run() returns without a loop and
      // this timer fires in the second one. The Finish() at its end is what stops the loop when
      // in_loop does nothing.
      QTimer::singleShot(0, &scope, [&] {
        was_running = wait.Running();
        c.in_loop(wait);
        wait.Finish();
      });
      QString error;
      try {
        wait.Run();
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
      QVERIFY2(error == c.expected_error, c.name);
      QVERIFY2(!wait.Running(), c.name);
      // The error was raised once; the object waits again, until its next Finish().
      QTimer::singleShot(0, &scope, [&] { wait.Finish(); });
      QString second_error;
      try {
        wait.Run();
      } catch (const std::runtime_error& e) {
        second_error = e.what();
      }
      QVERIFY2(second_error.isEmpty(), c.name);
      // Checked only here, because in the cases decided before Run() the flag is set during the
      // second wait.
      QVERIFY2(was_running, c.name);
    }
  }

  void ARunInsideARunIsRefused() {
    Window window;
    GuiWait wait(&window.main);
    bool refused = false;
    QTimer::singleShot(0, [&] {
      // Run() makes its check before it changes anything, so the refused call leaves the outer
      // wait as it was and Finish() can still end it. The exception is caught here since it must
      // not pass through Qt's event loop.
      try {
        wait.Run();
      } catch (const std::logic_error&) {
        refused = true;
      }
      wait.Finish();
    });
    wait.Run();
    QVERIFY(refused);
  }
};

KX_QTEST(GuiWaitTest);

}  // namespace kx

#include "gui_wait_test.moc"
