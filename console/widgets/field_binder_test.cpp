/*
 * Runs FieldBinder against real controls that are never shown, then checks how RefreshEnabled
 * gathers changes. Each binder case prepares Options, builds a Form bound to them by reference,
 * loads, edits, stores and tests the outcome, so the options have to exist before the form and
 * outlive it. The refresh test changes several controls in a row and lets the event loop run only
 * afterwards.
 */
#include "console/widgets/field_binder.h"

#include <QtTest>
#include <functional>

#include "console/widgets/refresh_enabled.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class FieldBinderTest : public QObject {
  Q_OBJECT

  struct Options {
    bool flag = false;
    int timeout_ms = 0;
    // With offset 1, 0 has no line: Load selects index -1, and Store writes -1 + 1 = 0 back, so
    // the value survives.
    int level = 0;
    qint64 port = 0;
    int limit = 0;
  };

  struct Form {
    QCheckBox flag, guard, limit_on;
    QSpinBox minutes, limit;
    QComboBox level;
    QLineEdit port;
    // Its bindings hold the addresses of the controls above and of the caller's options.
    FieldBinder binder;
    explicit Form(Options& options) {
      // The lines must be there before Load, which compares the index with the number of lines at
      // that moment.
      level.addItems({"low", "middle", "high"});
      binder.Check(&flag, options.flag);
      // The range is in minutes and the option in milliseconds: 5 is stored as 300000.
      binder.Spin(&minutes, options.timeout_ms, 1, 1440, 60000);
      binder.ComboIndex(&level, options.level, 1);
      // The fallback is spelled as qint64 because it must deduce the same type as the option. The
      // guard limits Store only; Load fills the text in any case.
      binder.Digits(&port, options.port, qint64{443}).OnlyWhile(&guard);
      // Both calls must name the same option: one converts the number, the other decides whether
      // it is 0.
      binder.Spin(&limit, options.limit, 1, 100).ZeroUnless(&limit_on, options.limit);
    }
  };

private slots:
  // Each case loads options into a form, changes the form, stores, and checks the options.
  void LoadEditStore() {
    struct Case {
      const char* name;
      std::function<void(Options&)> before;
      std::function<void(Form&)> edit;
      std::function<bool(const Options&, const Form&)> expected;
    };
    // The clamped case has no edit at all: 3000 minutes load as 1440, and Store then writes
    // 86400000, so storing an untouched form can change an option.
    const std::vector<Case> cases = {
        {"minutes shown, milliseconds stored",
         [](Options& o) { o.timeout_ms = 5 * 60000; },
         [](Form& f) {
           QCOMPARE(f.minutes.value(), 5);
           f.minutes.setValue(7);
         },
         [](const Options& o, const Form&) { return o.timeout_ms == 7 * 60000; }},
        {"a stored value beyond the range shows clamped",
         [](Options& o) { o.timeout_ms = 3000 * 60000; },
         [](Form&) {},
         [](const Options& o, const Form& f) { return f.minutes.value() == 1440 && o.timeout_ms == 1440 * 60000; }},
        {"combo line 0 is option 1",
         [](Options& o) { o.level = 3; },
         [](Form& f) {
           QCOMPARE(f.level.currentIndex(), 2);
           f.level.setCurrentIndex(0);
         },
         [](const Options& o, const Form&) { return o.level == 1; }},
        {"digits while ticked; an empty text stores the fallback",
         [](Options& o) { o.port = 8080; },
         [](Form& f) {
           f.guard.setChecked(true);
           f.port.clear();
         },
         [](const Options& o, const Form&) { return o.port == 443; }},
        {"digits refuse letters",
         [](Options& o) { o.port = 1; },
         [](Form& f) {
           f.guard.setChecked(true);
           f.port.clear();
           // Typed keys pass the validator, which drops the "a" and lets "80" through.
           QTest::keyClicks(&f.port, "8a0");
         },
         [](const Options& o, const Form& f) { return f.port.text() == "80" && o.port == 80; }},
        {"a number beyond the option's range stores the fallback",
         [](Options& o) { o.port = 1; },
         [](Form& f) {
           f.guard.setChecked(true);
           // setText bypasses the validator. The number exceeds 64 bits, so the conversion fails
           // and 443 is stored.
           f.port.setText("99999999999999999999");
         },
         [](const Options& o, const Form&) { return o.port == 443; }},
        {"not written while the guard is clear",
         [](Options& o) { o.port = 8080; },
         [](Form& f) {
           f.guard.setChecked(false);
           f.port.setText("9");
         },
         [](const Options& o, const Form&) { return o.port == 8080; }},
        {"zero unless ticked",
         [](Options& o) { o.limit = 20; },
         [](Form& f) {
           QVERIFY(f.limit_on.isChecked());
           QCOMPARE(f.limit.value(), 20);
           f.limit_on.setChecked(false);
         },
         [](const Options& o, const Form&) { return o.limit == 0; }},
        {"ticked again stores the spin box",
         [](Options& o) { o.limit = 0; },
         [](Form& f) {
           // A stored 0 clears the box and does not load the spin box, whose range starts at 1.
           QVERIFY(!f.limit_on.isChecked());
           f.limit_on.setChecked(true);
           f.limit.setValue(9);
         },
         [](const Options& o, const Form&) { return o.limit == 9; }},
    };
    for (const Case& c : cases) {
      Options options;
      c.before(options);
      Form form(options);
      form.binder.Load();
      c.edit(form);
      // A failed check inside edit leaves only that lambda, so the case is ended here, before
      // Store.
      if (QTest::currentTestFailed()) QFAIL(c.name);
      form.binder.Store();
      if (!c.expected(options, form)) QFAIL(c.name);
    }
  }

  // Several changes in one event give one refresh, after all of them; no refresh without a change.
  void ChangesRefreshOnceAfterTheEvent() {
    QWidget form;
    auto* box = new QCheckBox(&form);
    auto* spin = new QSpinBox(&form);
    auto* edit = new QLineEdit(&form);
    int refreshes = 0;
    bool saw_all_changes = false;
    auto* refresher = new RefreshEnabled(&form, [&] {
      ++refreshes;
      // Sampled inside the callback, so it records what a refresh sees at the time it runs.
      saw_all_changes = box->isChecked() && spin->value() == 3 && edit->text() == "x";
    });
    refresher->WatchChildren();
    box->setChecked(true);
    spin->setValue(3);
    edit->setText("x");
    // The setters have already emitted their signals, yet nothing has run: the refresh waits for
    // the event loop.
    QCOMPARE(refreshes, 0);
    QCoreApplication::processEvents();
    QCOMPARE(refreshes, 1);
    QVERIFY(saw_all_changes);
    // A second pass would reveal a refresh that had been queued more than once.
    QCoreApplication::processEvents();
    QCOMPARE(refreshes, 1);
  }
};

KX_QTEST(FieldBinderTest);

}  // namespace kx

#include "field_binder_test.moc"
