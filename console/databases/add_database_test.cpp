// The add-database dialog: when OK may close it, what it returns, the injected file dialog and
// the password's visibility.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <fstream>
#include <memory>

#include "console/databases/add_database.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/file_object.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/temp_dir.h"

namespace kx {

// The tests share one temporary folder and one list of databases, both filled once in initTestCase
// and only read afterwards. Some build TfrmAddFile directly and work its public widgets without
// showing it; those for ShowAddFile need a ModalDriver, because exec blocks until the dialog is
// closed from inside.
class AddDatabaseTest : public QObject {
  Q_OBJECT

  QString Existing() const { return QString::fromStdString((dir_->Path() / "Team.kvbe").string()); }

private slots:
  void initTestCase() {
    dir_ = std::make_unique<test::TempDir>();
    // One byte of content is enough, since the dialog looks only at whether the path is a file and
    // never opens it.
    std::ofstream(dir_->Path() / "Team.kvbe") << "x";
    // The listed name that the two "Budget" rows must collide with.
    databases_.Add().SetName("Budget.kvbe");
  }

  void OkFollowsTheActivePage_data() {
    QTest::addColumn<bool>("on_new");
    QTest::addColumn<QString>("file");  // "<existing>" stands for a file that exists
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("new_name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("existing file and password") << false << "<existing>" << "pw" << "" << true;
    QTest::newRow("existing file, no password") << false << "<existing>" << "" << "" << false;
    QTest::newRow("missing file with password") << false << "/nonexistent/Team.kvbe" << "pw" << "" << false;
    QTest::newRow("a folder is no file") << false << "<folder>" << "pw" << "" << false;
    QTest::newRow("nothing typed") << false << "" << "" << "" << false;
    QTest::newRow("new name") << true << "" << "" << "Finance" << true;
    QTest::newRow("new name padded") << true << "" << "" << "  Finance  " << true;
    QTest::newRow("blanks only") << true << "" << "" << "   " << false;
    QTest::newRow("only the extension") << true << "" << "" << ".kvbe" << false;
    QTest::newRow("a path, not a name") << true << "" << "" << "a/b" << false;
    QTest::newRow("a listed database") << true << "" << "" << "Budget" << false;
    // The typed extension differs from the listed one, which shows that the comparison uses the
    // stored name.
    QTest::newRow("a listed database with extension") << true << "" << "" << "Budget.txt" << false;
    QTest::newRow("ends with a dot") << true << "" << "" << "Finance." << false;
    // The first page's entries count for nothing on the second.
    QTest::newRow("first page ready, second empty") << true << "<existing>" << "pw" << "" << false;
  }
  void OkFollowsTheActivePage() {
    QFETCH(bool, on_new);
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QString, new_name);
    QFETCH(bool, ok);
    // The markers are replaced here by real paths, which depend on where the temporary folder
    // lies.
    if (file == "<existing>") file = Existing();
    if (file == "<folder>") file = QString::fromStdString(dir_->Path().string());
    TfrmAddFile dialog(databases_, {}, nullptr);
    QCOMPARE(dialog.pcPages->currentWidget(), dialog.tsExisting);
    QVERIFY(!dialog.btOK->isEnabled());
    // The first page is filled before any switch. In the row "first page ready, second empty" OK
    // is therefore enabled at first, and the page change alone has to disable it, because typing
    // an empty new name sends no key.
    QTest::keyClicks(dialog.edFileName, file);
    QTest::keyClicks(dialog.edtPassword, password);
    if (on_new) dialog.pcPages->setCurrentWidget(dialog.tsNew);
    QTest::keyClicks(dialog.edtFileNameNew, new_name);
    QCOMPARE(dialog.btOK->isEnabled(), ok);
  }

  void SwitchingBackRecomputesOk() {
    TfrmAddFile dialog(databases_, {}, nullptr);
    dialog.pcPages->setCurrentWidget(dialog.tsNew);
    QTest::keyClicks(dialog.edtFileNameNew, "Finance");
    QVERIFY(dialog.btOK->isEnabled());
    // The first page was never filled, so coming back to it must take away the OK that "Finance"
    // had earned.
    dialog.pcPages->setCurrentWidget(dialog.tsExisting);
    QVERIFY(!dialog.btOK->isEnabled());
  }

  void OkReturnsTheActivePagesEntries_data() {
    QTest::addColumn<bool>("on_new");
    QTest::addColumn<QString>("file_name");
    QTest::newRow("existing: the path as typed") << false << "";
    QTest::newRow("new: the name trimmed") << true << "Finance";
  }
  void OkReturnsTheActivePagesEntries() {
    QFETCH(bool, on_new);
    QFETCH(QString, file_name);
    // An empty column stands for the path of the existing file.
    if (file_name.isEmpty()) file_name = Existing();
    AddFileChoice choice;
    test::ModalDriver driver;
    // Registered before ShowAddFile, which does not return until the dialog closes; the handler
    // acts on the dialog while it is open.
    driver.OnNextModal([&](QWidget* widget) {
      auto* dialog = qobject_cast<TfrmAddFile*>(widget);
      QVERIFY(dialog != nullptr);
      // Path, password and comments are typed in both rows, which is why the password and "line
      // one" are expected back whichever page is active. Only the file name depends on the page.
      QTest::keyClicks(dialog->edFileName, Existing());
      QTest::keyClicks(dialog->edtPassword, "Master pw");
      QTest::keyClicks(dialog->memComments, "line one");
      if (on_new) {
        dialog->pcPages->setCurrentWidget(dialog->tsNew);
        QTest::keyClicks(dialog->edtFileNameNew, " Finance ");
      }
      dialog->btOK->click();
    });
    QVERIFY(ShowAddFile(nullptr, databases_, choice));
    QVERIFY(driver.Done());
    QCOMPARE(choice.create_new, on_new);
    QCOMPARE(choice.file_name, file_name);
    QCOMPARE(std::string(choice.password.view()), std::string("Master pw"));
    QCOMPARE(choice.comments, QString("line one"));
  }

  void CancelLeavesTheChoiceAlone() {
    AddFileChoice choice;
    // A preset value tells "left untouched" apart from "overwritten with an empty one".
    choice.file_name = "kept";
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* widget) {
      auto* dialog = qobject_cast<TfrmAddFile*>(widget);
      QVERIFY(dialog != nullptr);
      QTest::keyClicks(dialog->edtPassword, "pw");
      dialog->btCancel->click();
    });
    QVERIFY(!ShowAddFile(nullptr, databases_, choice));
    QCOMPARE(choice.file_name, QString("kept"));
    QVERIFY(choice.password.empty());
  }

  void BrowseFillsThePathAndRecomputesOk() {
    QString asked_filter;
    QString picked = Existing();
    TfrmAddFile dialog(databases_,
                       [&](QWidget*, const QString&, const QString& filter) {
                         // Both variables are captured by reference: the filter can be inspected
                         // after the click, and clearing picked makes the next click act like a
                         // cancelled file dialog.
                         asked_filter = filter;
                         return picked;
                       },
                       nullptr);
    QTest::keyClicks(dialog.edtPassword, "pw");
    // A password without a file is not enough, so the enabling checked below has to come from
    // Browse.
    QVERIFY(!dialog.btOK->isEnabled());
    dialog.btBrowse->click();
    QCOMPARE(dialog.edFileName->text(), Existing());
    QVERIFY(dialog.btOK->isEnabled());
    QCOMPARE(asked_filter, QString("Kelvane Database (*.kvbe *.kvbd *.kvb8 *.kvb7 *.kvb6 *.kvb)"));
    // Nothing picked: the path stays.
    picked.clear();
    dialog.btBrowse->click();
    QCOMPARE(dialog.edFileName->text(), Existing());
  }

  void TheEyeShowsAndMasksThePassword() {
    TfrmAddFile dialog(databases_, {}, nullptr);
    QCOMPARE(dialog.edtPassword->echoMode(), QLineEdit::Password);
    // Each EyeIcon call builds a new pixmap, so a different key proves that the icon was replaced,
    // not what it shows.
    const qint64 masked_icon = dialog.acShowPassword->icon().cacheKey();
    // On a checkable action trigger flips the state and emits the new one, so the first call shows
    // the password and the second masks it.
    dialog.acShowPassword->trigger();
    QCOMPARE(dialog.edtPassword->echoMode(), QLineEdit::Normal);
    QVERIFY(dialog.acShowPassword->icon().cacheKey() != masked_icon);
    dialog.acShowPassword->trigger();
    QCOMPARE(dialog.edtPassword->echoMode(), QLineEdit::Password);
  }

private:
  std::unique_ptr<test::TempDir> dir_;
  // The dialogs keep a reference to this list, so it is a member that outlives those made in the
  // tests.
  TKVLFileObjects databases_;
};

KX_QTEST(AddDatabaseTest);

}  // namespace kx

#include "add_database_test.moc"
