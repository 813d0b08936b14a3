/*
 * Drives a CheckTreeModel over one small fixed tree and compares the states of its rows, written
 * as one character each, with an expected string. Single clicks go through setData with the
 * check-state role, so the CheckRule given to the constructor applies to them, while the bulk
 * commands are called on the model itself. Each case and each test builds its own Tree, so no
 * state carries over between them.
 */
#include "console/widgets/check_tree_model.h"

#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

using Node = CheckTreeModel::Node;

// Folder A (a1, a2, folder B (b1)), c at the top.
struct Tree {
  explicit Tree(CheckRule rule) : model({"Name"}, rule) {
    model.BeginBuild();
    // Folders come before their children because Add takes the parent's node; the returned
    // pointers are what the tests click on later.
    a = model.Add(nullptr, {"A"}, true);
    a1 = model.Add(a, {"a1"});
    a2 = model.Add(a, {"a2"});
    b = model.Add(a, {"B"}, true);
    b1 = model.Add(b, {"b1"});
    c = model.Add(nullptr, {"c"});
    model.EndBuild();
  }
  QString States() const {
    QString text;
    model.ForEach([&text](Node& node) {
      text += node.state == Qt::Checked ? 'X' : node.state == Qt::PartiallyChecked ? '~' : '.';
    });
    return text;  // in the order A a1 a2 B b1 c
  }
  // Returns what setData returns: false when the model refuses the change.
  bool Click(Node* node, Qt::CheckState state) {
    return model.setData(model.IndexOf(node), static_cast<int>(state), Qt::CheckStateRole);
  }
  CheckTreeModel model;
  Node *a, *a1, *a2, *b, *b1, *c;
};

}  // namespace

// Q_OBJECT in a source file needs the .moc include at the end of the file.
class CheckTreeModelTest : public QObject {
  Q_OBJECT

private slots:
  void ClicksFollowTheRule() {
    struct Case {
      const char* name;
      CheckRule rule;
      std::function<void(Tree&)> clicks;
      QString expected;  // A a1 a2 B b1 c
    };
    const std::vector<Case> cases = {
        {"plain", CheckRule::Plain, [](Tree& t) { t.Click(t.b, Qt::Checked); }, "...X.."},
        {"propagate down and recompute up", CheckRule::Propagate,
         [](Tree& t) {
           t.Click(t.a, Qt::Checked);
           // Clears b1 and with it B, whose only child it is. A still has a1 and a2 checked and
           // turns mixed, which gives ~XX... for the six rows.
           t.Click(t.b1, Qt::Unchecked);
         },
         "~XX...."},
        {"all children checked check the parent", CheckRule::Propagate,
         [](Tree& t) {
           t.Click(t.a1, Qt::Checked);
           t.Click(t.a2, Qt::Checked);
           // B follows its only child b1, so this click completes A's three children and A becomes
           // checked without a click of its own.
           t.Click(t.b1, Qt::Checked);
         },
         "XXXXX."},
        {"a checked object makes its ancestors below the root mixed", CheckRule::AncestorsMixed,
         [](Tree& t) { t.Click(t.b1, Qt::Checked); }, "...~X."},
        {"unchecking clears the mixed ancestors", CheckRule::AncestorsMixed,
         [](Tree& t) {
           // Gives ...~X. first: B turns mixed, but the top row A stays clear.
           t.Click(t.b1, Qt::Checked);
           t.Click(t.b1, Qt::Unchecked);
         },
         "......"},
        {"a checked folder unchecks everything below it", CheckRule::FolderBlocks,
         [](Tree& t) {
           t.Click(t.a1, Qt::Checked);
           t.Click(t.b1, Qt::Checked);
           t.Click(t.a, Qt::Checked);
         },
         "X....."},
        {"rows below a checked folder cannot be checked", CheckRule::FolderBlocks,
         [](Tree& t) {
           t.Click(t.a, Qt::Checked);
           // The refusal must show both in setData's result and in the flags a view reads.
           QVERIFY(!t.Click(t.b1, Qt::Checked));
           QVERIFY(!(t.model.flags(t.model.IndexOf(t.b1)) & Qt::ItemIsUserCheckable));
         },
         "X....."},
    };
    for (const Case& c : cases) {
      Tree tree(c.rule);
      c.clicks(tree);
      // A failing QVERIFY inside the lambda returns from the lambda only, so the loop has to stop
      // here itself and name the case.
      if (QTest::currentTestFailed()) QFAIL(c.name);
      // Six characters cover the tree's six rows; whatever follows them in an expected text is not
      // compared.
      if (tree.States().left(6) != c.expected.left(6)) {
        QFAIL(qPrintable(QString("%1: %2 instead of %3").arg(c.name, tree.States(), c.expected)));
      }
    }
  }

  // The bulk commands set states directly: mixed rows stay mixed, disabled rows stay as they are.
  void BulkCommandsLeaveMixedAndDisabledRows() {
    Tree tree(CheckRule::AncestorsMixed);
    tree.Click(tree.b1, Qt::Checked);
    tree.model.SetEnabled(tree.c, false);
    // From ...~X. the clear rows A, a1 and a2 become checked and b1 becomes clear; B is mixed and
    // c disabled, so both stay.
    tree.model.InvertSelection();
    QCOMPARE(tree.States(), QString("XXX~.."));
    // B stays mixed although b1 below it is clear: the bulk commands do not recompute ancestors.
    tree.model.UncheckAll();
    QCOMPARE(tree.States(), QString("...~.."));
    tree.model.CheckAll();
    QCOMPARE(tree.States(), QString("XXX~X."));
  }

  void CheckedRowsAreBoldDisabledRowsGrey() {
    Tree tree(CheckRule::Plain);
    tree.Click(tree.a1, Qt::Checked);
    tree.model.SetEnabled(tree.c, false);
    QVERIFY(tree.model.data(tree.model.IndexOf(tree.a1), Qt::FontRole).value<QFont>().bold());
    QVERIFY(!tree.model.data(tree.model.IndexOf(tree.a2), Qt::FontRole).value<QFont>().bold());
    QCOMPARE(tree.model.data(tree.model.IndexOf(tree.c), Qt::ForegroundRole).value<QColor>(),
             QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    // An enabled row gives no colour at all, which leaves the choice to the view.
    QVERIFY(!tree.model.data(tree.model.IndexOf(tree.a2), Qt::ForegroundRole).isValid());
    QVERIFY(!(tree.model.flags(tree.model.IndexOf(tree.c)) & Qt::ItemIsUserCheckable));
  }
};

KX_QTEST(CheckTreeModelTest);

}  // namespace kx

#include "check_tree_model_test.moc"
