/*
 * Drives a small page built on TfrmBaseForm through its filter, action buttons, side menu, status
 * line and list handling. The page's actions are enabled by a plain string list that their
 * predicates read, so a test edits the list and then makes the page look again, through
 * ArrangeButtons or a change of selection. PopulateList just counts its calls and notes the term.
 * Whether the side menu is open lives in g_SplitOpen, which the pages share, so cleanup opens it
 * again after each test and data row.
 */
#include "console/app/base_form.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "console/app/icon_list.h"
#include "console/app/main_form.h"
#include "console/widgets/filter_edit.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// A page as the list pages build theirs: a list, the filter, three actions.
class SamplePage : public TfrmBaseForm {
public:
  // mid(2) cuts the "ac", so "acAdd" gets the text and hint "Add" while its object name stays
  // whole; the tests find its button as "btnacAdd". The predicate may keep the bare pointer beyond
  // the loop because it points to a string literal, and it reads enabled afresh at each call.
  SamplePage() {
    list.setModel(&model);
    ClientLayout()->addWidget(&list);
    for (const char* name : {"acAdd", "acEdit", "acDelete"}) {
      auto* action = new QAction(QString::fromLatin1(name).mid(2), this);
      action->setObjectName(name);
      action->setToolTip(action->text());
      AddPageAction(action, [this, name] { return enabled.contains(name); });
    }
  }
  void PopulateList() override {
    ++populated;
    shown_term = FSearchTerm;
  }

  // A member that also becomes a child of the page through the layout. Members are destroyed
  // before the QObject base deletes its children, so the list has left the page by then and is not
  // deleted twice.
  QListView list;
  QStandardItemModel model;
  QStringList enabled;
  int populated = 0;
  QString shown_term;
};

}  // namespace

class BaseFormTest : public QObject {
  Q_OBJECT

private slots:
  void cleanup() { g_SplitOpen = true; }

  void TheFilterRunsOncePerChangedTerm() {
    SamplePage page;
    QTest::keyClicks(page.edtSearch, "ann");
    // Typing has just started the timer; Flush below runs the pending search without waiting for
    // it.
    QCOMPARE(page.populated, 0);
    QVERIFY(page.edtSearch->Timer1->isActive());
    page.edtSearch->Flush();
    // The edit now holds "ann ", yet the count stays 1 and the term "ann": a trailing blank does
    // not make a new term.
    QTest::keyClick(page.edtSearch, Qt::Key_Space);
    page.edtSearch->Flush();
    QCOMPARE(page.populated, 1);
    QCOMPARE(page.FSearchTerm, QString("ann"));
  }

  void ButtonsAndPopupShowOnlyEnabledActionsInTheirOrder() {
    SamplePage page;
    // isVisible is false for any child of a hidden window, so the page has to be shown before the
    // buttons are asked.
    page.show();
    // Named in the reverse of the order in which the page added its actions; the menu below must
    // still list Add before Delete.
    page.enabled = {"acDelete", "acAdd"};
    page.ArrangeButtons();
    QStringList visible;
    // The buttons are looked up by name, so this part checks visibility; the order is checked on
    // the menu's own action list.
    for (const char* name : {"btnacAdd", "btnacEdit", "btnacDelete"}) {
      if (page.findChild<QToolButton*>(name)->isVisible()) visible << name;
    }
    QCOMPARE(visible, (QStringList{"btnacAdd", "btnacDelete"}));
    QMenu menu;
    page.FillPopupMenu(menu);
    QStringList items;
    for (QAction* action : menu.actions()) items << action->objectName();
    QCOMPARE(items, (QStringList{"acAdd", "acDelete"}));
  }

  void TheSplitterTakesOnlyWidthsBetweenTwiceCompactAndHalfTheCentre_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("taken");
    QTest::newRow("below twice compact") << true << 90 << false;
    // The lower bound itself is refused: the compact width is 48, and 2 * 48 = 96 is not above it.
    QTest::newRow("exactly twice compact") << true << 96 << false;
    QTest::newRow("between") << true << 200 << true;
    QTest::newRow("more than half the centre") << true << 300 << false;
    // The same 200 is taken in the row above, so here the refusal comes from the folded state
    // alone.
    QTest::newRow("folded") << false << 200 << false;
  }
  void TheSplitterTakesOnlyWidthsBetweenTwiceCompactAndHalfTheCentre() {
    QFETCH(bool, open);
    QFETCH(int, width);
    QFETCH(bool, taken);
    // Set before the page is built, so that it starts in this state without a click on the menu
    // button.
    g_SplitOpen = open;
    SamplePage page;
    page.resize(800, 600);
    page.show();
    QCOMPARE(page.CompactWidth(), 48);
    QCOMPARE(page.Splitter1CanResize(width), taken);
    // An accepted width becomes the new open width, here 200. A refused one leaves the 160 the
    // page starts with, so the call records a width as well as judging it.
    QCOMPARE(page.OpenWidth(), taken ? width : 160);
  }

  void FoldingHoldsForEveryPageShownAfterwards() {
    SamplePage first;
    first.show();
    QTest::mouseClick(first.btnMenu, Qt::LeftButton);
    QVERIFY(!g_SplitOpen);
    // Built after the click on the first page, so it can learn of the fold only through the shared
    // g_SplitOpen.
    SamplePage second;
    second.show();
    auto* button = second.findChild<QToolButton*>("btnacAdd");
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(button->toolTip(), QString("Add"));
    QCOMPARE(second.SplitView1->width(), second.CompactWidth());
  }

  void TheMenuButtonSlidesTheSideMenuAndTheButtonsChangeWhenItStops() {
    SamplePage page;
    page.resize(800, 600);
    page.show();
    auto* button = page.findChild<QToolButton*>("btnacAdd");
    QTest::mouseClick(page.btnMenu, Qt::LeftButton);
    QVERIFY(!g_SplitOpen);
    // Still open while it slides: captions, no hints.
    QVERIFY(page.FoldAnimating());
    QCOMPARE(page.SplitView1->width(), page.OpenWidth());
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Jumps to the end of the slide, so that the checks below do not depend on timing.
    page.FinishFoldAnimation();
    QVERIFY(!page.FoldAnimating());
    QCOMPARE(page.SplitView1->width(), page.CompactWidth());
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(button->toolTip(), QString("Add"));
    // A QSplitter's handle(0) is never shown; handle(1) is the one between the first two widgets.
    // While folded it must not be draggable.
    QVERIFY(!page.Splitter1->handle(1)->isEnabled());

    QTest::mouseClick(page.btnMenu, Qt::LeftButton);
    QVERIFY(g_SplitOpen);
    QVERIFY(page.FoldAnimating());
    // Opening also keeps the old button style until the slide ends; the captions return, and the
    // hints go, with the final width.
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    page.FinishFoldAnimation();
    QCOMPARE(page.SplitView1->width(), page.OpenWidth());
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(button->toolTip().isEmpty());
    QVERIFY(page.Splitter1->handle(1)->isEnabled());
  }

  void AHiddenPageFoldsAtOnce() {
    SamplePage page;
    // Called directly because this page is never shown. The folded state must be complete when the
    // call returns, with no slide left to finish.
    page.btnMenuClick();
    QVERIFY(!g_SplitOpen);
    QVERIFY(!page.FoldAnimating());
    QCOMPARE(page.findChild<QToolButton*>("btnacAdd")->toolButtonStyle(), Qt::ToolButtonIconOnly);
  }

  // Where the icon of a side-menu button is drawn: open, 12 pixels from the left edge with the
  // caption after it; folded, centred.
  void OpenButtonsPlaceTheirIconAtTheMargin_data() {
    QTest::addColumn<bool>("open");
    QTest::newRow("open") << true;
    QTest::newRow("folded") << false;
  }
  void OpenButtonsPlaceTheirIconAtTheMargin() {
    QFETCH(bool, open);
    g_SplitOpen = open;
    SamplePage page;
    QPixmap square(24, 24);
    // A flat, strong colour lets the scan below find the icon's left edge by comparing pixels
    // along the middle row.
    square.fill(Qt::magenta);
    page.findChild<QAction*>("acAdd")->setIcon(QIcon(square));
    page.enabled = {"acAdd"};
    page.resize(800, 600);
    page.show();
    page.ArrangeButtons();
    auto* button = page.findChild<QToolButton*>("btnacAdd");
    const QImage image = button->grab().toImage();
    // Stays -1 when no magenta pixel is met, and the check then fails too: for the open case |-1 -
    // 12| = 13, more than the 1 allowed.
    int left = -1;
    for (int x = 0; x < image.width() && left < 0; ++x) {
      if (image.pixelColor(x, image.height() / 2) == QColor(Qt::magenta)) left = x;
    }
    // Centred means half of what the 24-pixel icon leaves free: a button 60 wide would give (60 -
    // 24) / 2 = 18. The tolerance of 1 absorbs rounding.
    const int expected = open ? 12 : (button->width() - 24) / 2;
    QVERIFY2(std::abs(left - expected) <= 1,
             qPrintable(QString("icon at %1, width %2").arg(left).arg(button->width())));
  }

  void TheMenuButtonShowsTheMenuIcon() {
    SamplePage page;
    QVERIFY(page.btnMenu->text().isEmpty());
    const QSize size = page.btnMenu->iconSize();
    // QIcon has no equality operator, so both icons are rendered at the same size and their pixels
    // compared.
    QCOMPARE(page.btnMenu->icon().pixmap(size).toImage(), SvgIcon(icoMenu, size.width()).pixmap(size).toImage());
  }

  void StatusTexts_data() {
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("line");
    QTest::newRow("all") << 12 << 12 << false << "12 users";
    QTest::newRow("filtered") << 3 << 12 << true << "3 of 12 users";
    QTest::newRow("empty") << 0 << 0 << false << "No users";
    // Nothing listed wins over the filter: 0 of 12 reads "No users", not "0 of 12 users".
    QTest::newRow("filtered to nothing") << 0 << 12 << true << "No users";
  }
  void StatusTexts() {
    QFETCH(int, listed);
    QFETCH(int, total);
    QFETCH(bool, filtered);
    QFETCH(QString, line);
    const TfrmBaseForm::StatusTexts texts{"%1 users", "%1 of %2 users", "No users"};
    QCOMPARE(TfrmBaseForm::StatusLine(texts, listed, total, filtered), line);
  }

  void ADoubleClickRunsTheMainActionOnlyWhenEnabledAndSelectionRearranges() {
    SamplePage page;
    auto* edit = page.findChild<QAction*>("acEdit");
    page.ConnectList(&page.list, edit);
    int edits = 0;
    connect(edit, &QAction::triggered, [&edits] { ++edits; });
    page.model.appendRow(new QStandardItem("anna"));
    page.model.appendRow(new QStandardItem("bert"));
    page.resize(600, 400);
    page.show();
    // The click position comes from visualRect, which needs the list laid out in its final size.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QPoint at = page.list.visualRect(page.model.index(0, 0)).center();
    QTest::mouseClick(page.list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(page.list.viewport(), Qt::LeftButton, {}, at);
    // The row was hit, but enabled is still empty, so the double click must not trigger the
    // action.
    QCOMPARE(edits, 0);
    page.enabled = {"acEdit"};
    QTest::mouseClick(page.list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(page.list.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(edits, 1);
    page.list.setCurrentIndex(page.model.index(1, 0));
    QVERIFY(page.findChild<QToolButton*>("btnacEdit")->isVisible());
    // Clearing the string list tells the page nothing; the button can go only because the
    // selection change on the next line makes the page ask its predicates again.
    page.enabled.clear();
    page.list.setCurrentIndex(page.model.index(0, 0));
    QVERIFY(!page.findChild<QToolButton*>("btnacEdit")->isVisible());
  }

  void ARefillSelectsTheLastObjectElseTheFirstRow() {
    SamplePage page;
    constexpr int kIdRole = Qt::UserRole + 1;
    // Clearing the model drops the current index, as a refill from the server would. That is why
    // the selection has to be found again by the id stored under kIdRole.
    const auto fill = [&page](const QStringList& ids) {
      page.model.clear();
      for (const QString& id : ids) {
        auto* item = new QStandardItem("user " + id);
        item->setData(id, kIdRole);
        page.model.appendRow(item);
      }
    };
    fill({"a", "b", "c"});
    TfrmBaseForm::SelectLastID(page.list, "b", kIdRole);
    QCOMPARE(page.list.currentIndex().row(), 1);
    fill({"c", "a"});
    // "b" is gone, so row 0 is chosen, although it now holds "c", which was last before.
    TfrmBaseForm::SelectLastID(page.list, "b", kIdRole);
    QCOMPARE(page.list.currentIndex().row(), 0);
  }
};

KX_QTEST(BaseFormTest);

}  // namespace kx

#include "base_form_test.moc"
