/*
 * Checks the shortcut names from the outside: QKeySequence::toString with NativeText asks the
 * installed translators, so each test needs only a living ShortcutNames and a language applied
 * through LanguageSwitch. Both are shared by the whole process, so the tests return to language 1
 * and let the translator go.
 */
#include "console/base/shortcut_names.h"

#include <QKeySequence>
#include <QScopeGuard>
#include <QtTest>

#include "console/base/language_switch.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class ShortcutNamesTest : public QObject {
  Q_OBJECT

private slots:
  void MenusNameKeysInTheActiveLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<QString>("shown");
    QTest::newRow("English Delete") << 1 << QKeySequence(Qt::Key_Delete) << "Del";
    QTest::newRow("English Ctrl+PgDown") << 1 << QKeySequence(Qt::CTRL | Qt::Key_PageDown) << "Ctrl+PgDn";
    QTest::newRow("German Delete") << 2 << QKeySequence(Qt::Key_Delete) << "Entf";
    // Each part is looked up by itself, Ctrl as "Strg", Shift as "Umschalt" and Home as "Pos1"; Qt
    // joins them with "+".
    QTest::newRow("German Ctrl+Shift+Home")
        << 2 << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Home) << "Strg+Umschalt+Pos1";
    QTest::newRow("German Backspace") << 2 << QKeySequence(Qt::Key_Backspace) << "Rück";
    // F5 is not in the table, so translate returns a null string and Qt's own name stands.
    QTest::newRow("German F5 (not ours)") << 2 << QKeySequence(Qt::Key_F5) << "F5";
    // The pages' Properties: the main keyboard's Enter key, which Qt calls Return.
    QTest::newRow("English Alt+Return") << 1 << QKeySequence(Qt::ALT | Qt::Key_Return) << "Alt+Enter";
    QTest::newRow("German Alt+Return") << 2 << QKeySequence(Qt::ALT | Qt::Key_Return) << "Alt+Eingabe";
  }
  void MenusNameKeysInTheActiveLanguage() {
    QFETCH(int, language);
    QFETCH(QKeySequence, shortcut);
    QFETCH(QString, shown);
    ShortcutNames names;
    LanguageSwitch::Instance().Apply(language);
    // Runs even when QCOMPARE returns early on a failure, and before names is destroyed.
    const auto restore = qScopeGuard([] { LanguageSwitch::Instance().Apply(1); });
    QCOMPARE(shortcut.toString(QKeySequence::NativeText), shown);
  }

  void TheNamesFollowALaterSwitchAndLeaveWithTheTranslator() {
    {
      ShortcutNames names;
      LanguageSwitch::Instance().Apply(2);
      QCOMPARE(QKeySequence(Qt::Key_Insert).toString(QKeySequence::NativeText), QString("Einfg"));
      // The same translator object answers differently now, because it reads the active language
      // at every lookup.
      LanguageSwitch::Instance().Apply(1);
      QCOMPARE(QKeySequence(Qt::Key_Insert).toString(QKeySequence::NativeText), QString("Ins"));
    }
    // Without ours, Qt's own name again.
    QCOMPARE(QKeySequence(Qt::Key_PageDown).toString(QKeySequence::NativeText), QString("PgDown"));
  }
};

KX_QTEST(ShortcutNamesTest);

}  // namespace kx

#include "shortcut_names_test.moc"
