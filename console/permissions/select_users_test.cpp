// The user and group picker on a filled cache: what each mode lists for a filter, the order of
// the result, and what Cancel and a stray double click leave.

#include "console/permissions/select_users.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "console/session/console_state.h"
#include "console/widgets/filter_edit.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// alice (department Finance), bob (full name mentions finance), carl; the groups Accounts
// (department Finance & Tax) and Staff.
void Fill(ConsoleState& state) {
  const auto user = [&state](const char* name, const char* full_name, const char* department, const char* text) {
    TKVLUserObject& u = state.Users.Add();
    u.SetName(name);
    u.FullName = full_name;
    u.SetDepartment(department);
    u.SetDescription(text);
  };
  user("carl", "Carl Berg", "IT", "Helpdesk");
  user("alice", "Alice Hall", "Finance", "");
  user("bob", "Bob Finch (finance)", "Sales", "");
  const auto group = [&state](const char* name, const char* department, const char* text) {
    TKVLGroupObject& g = state.Groups.Add();
    g.SetName(name);
    g.SetDepartment(department);
    g.SetDescription(text);
  };
  group("Staff", "", "Everybody");
  group("Accounts", "Finance & Tax", "Ledgers");
}

QStringList Column(const QTreeView& view, int column) {
  QStringList texts;
  for (int row = 0; row < view.model()->rowCount(); ++row) texts << view.model()->index(row, column).data().toString();
  return texts;
}

QStringList Names(const TUsersArray& items) {
  QStringList names;
  for (const auto& item : items) names << QString::fromStdString(item->Name());
  return names;
}

void SelectRows(QTreeView* view, std::initializer_list<int> rows) {
  for (int row : rows) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// As a mouse does it: a click, then the second press that the system reports as a double click.
void DoubleClick(QTreeView* view, QPoint at) {
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class SelectUsersTest : public QObject {
  Q_OBJECT

private slots:
  // A department matches like the other fields, letter case ignored; the third column is the
  // full name for users and empty for groups.
  void TheFilterMatchesDepartmentsInEachMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("third");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("third_texts");
    QTest::newRow("all") << int(smAll) << "Users and Groups"
                         << "Full Name or Description" << QStringList{"Accounts", "alice", "bob"}
                         << QStringList{"", "Alice Hall", "Bob Finch (finance)"};
    QTest::newRow("users") << int(smUsers) << "Users"
                           << "Full Name" << QStringList{"alice", "bob"}
                           << QStringList{"Alice Hall", "Bob Finch (finance)"};
    QTest::newRow("groups") << int(smGroups) << "Groups"
                            << "Description" << QStringList{"Accounts"} << QStringList{""};
  }
  void TheFilterMatchesDepartmentsInEachMode() {
    QFETCH(int, mode);
    QFETCH(QString, caption);
    QFETCH(QString, third);
    QFETCH(QStringList, names);
    QFETCH(QStringList, third_texts);
    ConsoleState state;
    Fill(state);
    TfrmSelectUsers form(state, TSelectMode(mode));
    QCOMPARE(form.windowTitle(), caption);
    QCOMPARE(form.vtUsers->model()->headerData(2, Qt::Horizontal).toString(), third);
    QCOMPARE(form.vtUsers->model()->rowCount(), mode == smAll ? 5 : mode == smUsers ? 3 : 2);
    QTest::keyClicks(form.edtSearch, QStringLiteral("  finance "));
    // Nothing changes before the pause ends; then the list follows.
    QVERIFY(form.edtSearch->Timer1->isActive());
    form.edtSearch->Flush();
    QCOMPARE(Column(*form.vtUsers, 0), names);
    QCOMPARE(Column(*form.vtUsers, 2), third_texts);
    // The clear button applies at once.
    form.edtSearch->btnRight->trigger();
    QVERIFY(!form.edtSearch->Timer1->isActive());
    QCOMPARE(form.vtUsers->model()->rowCount(), mode == smAll ? 5 : mode == smUsers ? 3 : 2);
  }

  // The rows come back in the order shown after a header click, not in the order they were
  // picked; the objects are the cache's own.
  void TheResultFollowsTheDisplayedOrder() {
    ConsoleState state;
    Fill(state);
    TUsersArray selection;
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* form = qobject_cast<TfrmSelectUsers*>(modal);
      QVERIFY(form != nullptr);
      QVERIFY(!form->btnOk->isEnabled());
      // Department, descending.
      QHeaderView* header = form->vtUsers->header();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
      if (header->sortIndicatorOrder() == Qt::AscendingOrder) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
      }
      QCOMPARE(Column(*form->vtUsers, 3), (QStringList{"Sales", "IT", "Finance & Tax", "Finance", ""}));
      SelectRows(form->vtUsers, {4, 0, 2});
      QCoreApplication::processEvents();
      QVERIFY(form->btnOk->isEnabled());
      form->btnOk->click();
    });
    QVERIFY(ShowSelectUsers(state, selection, smAll));
    QVERIFY(driver.Done());
    QCOMPARE(Names(selection), (QStringList{"bob", "Accounts", "Staff"}));
    QCOMPARE(selection[0].get(), static_cast<TKVLItem*>(state.Users.FindByName("bob")));
  }

  void CancelLeavesTheCallersSelection() {
    ConsoleState state;
    Fill(state);
    TUsersArray selection = {state.Users.Shared(0)};
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* form = qobject_cast<TfrmSelectUsers*>(modal);
      SelectRows(form->vtUsers, {0, 1});
      QCoreApplication::processEvents();
      QVERIFY(form->btnOk->isEnabled());
      form->btnCancel->click();
    });
    QVERIFY(!ShowSelectUsers(state, selection, smUsers));
    QVERIFY(driver.Done());
    QCOMPARE(Names(selection), QStringList{"carl"});
  }

  // A double click below the rows neither confirms nor changes anything, with or without a
  // selection; one on a row confirms with the rows selected then.
  void ADoubleClickConfirmsOnlyOnARow() {
    ConsoleState state;
    Fill(state);
    TUsersArray selection;
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* form = qobject_cast<TfrmSelectUsers*>(modal);
      QTreeView* view = form->vtUsers;
      const QPoint empty(10, view->viewport()->height() - 5);
      QVERIFY(!view->indexAt(empty).isValid());
      DoubleClick(view, empty);
      QVERIFY(form->isVisible());
      QCOMPARE(form->result(), 0);
      SelectRows(view, {1});
      DoubleClick(view, empty);
      QVERIFY(form->isVisible());
      const QModelIndex bob = view->model()->index(1, 0);
      QCOMPARE(bob.data().toString(), QStringLiteral("bob"));
      DoubleClick(view, view->visualRect(bob).center());
      if (form->isVisible()) form->reject();  // a failure ends the dialog instead of hanging
    });
    QVERIFY(ShowSelectUsers(state, selection, smUsers));
    QCOMPARE(Names(selection), QStringList{"bob"});
  }
};

KX_QTEST(SelectUsersTest);

}  // namespace kx

#include "select_users_test.moc"
