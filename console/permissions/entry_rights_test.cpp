// The entries tab's rules: what storing the matrix does to a permission's lines on a small
// tree, and what the matrix shows for an item below a folder the permission denies something on;
// then the tab itself, clicked as a user does.

#include "console/permissions/entry_rights.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>

#include "console/permissions/entry_rights_tab.h"
#include "console/session/console_state.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/effective_rights_dialog.h"
#include "console/widgets/entry_tree_model.h"
#include "core/model/file_object.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

const std::string kRightsF1 = "F1000000-0000-0000-0000-000000000000";
const std::string kRightsF1a = "F1A00000-0000-0000-0000-000000000000";
const std::string kRightsE1 = "E1000000-0000-0000-0000-000000000000";
const std::string kRightsE2 = "E2000000-0000-0000-0000-000000000000";
// Every right of the entry matrix.
constexpr std::uint32_t kAllEntry = 0x2000 | 0xF | 0x20000 | 0x40000 | 0x80000;

TInfo2Item& AddItem(TInfo2Items& items, const char* name, const std::string& fingerprint, bool folder) {
  TInfo2Item& item = items.Add();
  item.ID = name;
  item.IsGroup = folder;
  item.FingerPrint = fingerprint;
  return item;
}

// root / F1 / F1a / e1, and F1 / e2.
std::shared_ptr<TPassFile> SmallTree() {
  // Item() finds the nodes by position, so the order of adding is part of the fixture: F1a goes
  // into F1 before e2, which makes them Items(0) and Items(1) there. A node put in front of either
  // would make the fingerprint lookups return the wrong item.
  auto document = std::make_shared<TPassFile>();
  TInfo2Item& f1 = AddItem(document->Passwords, "F1", kRightsF1, true);
  TInfo2Item& f1a = AddItem(f1.SubItems(), "F1a", kRightsF1a, true);
  AddItem(f1a.SubItems(), "e1", kRightsE1, false);
  AddItem(f1.SubItems(), "e2", kRightsE2, false);
  return document;
}

// A fingerprint that matches none of the first three falls through to e2, so a mistyped constant
// gives a wrong item here, not an error.
const TInfo2Item& Item(const TPassFile& document, const std::string& fingerprint) {
  const TInfo2Item& f1 = document.Passwords.Items(0);
  const TInfo2Item& f1a = f1.SubItems().Items(0);
  if (fingerprint == kRightsF1) return f1;
  if (fingerprint == kRightsF1a) return f1a;
  if (fingerprint == kRightsE1) return f1a.SubItems().Items(0);
  return f1.SubItems().Items(1);
}

// The mask is written in decimal, as the permission stores it: L(kRightsE1, 0x2001) ends in
// "=8193".
std::string L(const std::string& fingerprint, std::uint32_t bits) { return fingerprint + "=" + std::to_string(bits); }

// Takes a copy, so the lists under test keep their order. Both sides of a comparison go through
// it, which means the table checks which lines exist, not where in the list they stand.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::ranges::sort(lines);
  return lines;
}

QString Text(const std::vector<std::string>& lines) {
  QStringList texts;
  for (const auto& line : lines) texts << QString::fromStdString(line);
  return texts.join(QStringLiteral(" | "));
}

// The cast to unsigned char on the way in matters: std::tolower is undefined for negative char
// values other than EOF.
std::string Lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

class EntryRightsTest : public QObject {
  Q_OBJECT

private slots:
  void StoreEntryRightsTable() {
    // Each case starts from a new permission, so none sees the lines of the one before. Worked
    // through for Read denied on F1: F1a allows 0x2003, less 0x1 is 0x2002; e1 allowed only 0x1
    // and is left with 0, so its line goes. On the deny side e1 has 0x2 | 0x1 = 0x3, more than the
    // folder's 0x1, and stays, while e2 has exactly 0x1 and is dropped as a repeat of the folder's
    // line.
    const auto tree = SmallTree();
    const struct Case {
      const char* name;
      std::vector<std::string> allow_before, deny_before;
      std::string item;
      std::uint32_t allow, deny;
      std::vector<std::string> allow_after, deny_after;
    } cases[] = {
        {"a new line per list, none for a zero mask", {}, {}, kRightsE1, 0x2001, 0, {L(kRightsE1, 0x2001)}, {}},
        {"the item's line is replaced, found ignoring case",
         {Lower(L(kRightsE1, 0x1)), L(kRightsE2, 0x2000)},
         {Lower(L(kRightsE1, 0x8))},
         kRightsE1,
         0x2003,
         0x4,
         {L(kRightsE2, 0x2000), L(kRightsE1, 0x2003)},
         {L(kRightsE1, 0x4)}},
        {"unticking everything removes both lines", {L(kRightsE1, 0x2001)}, {L(kRightsE1, 0x2)}, kRightsE1, 0, 0, {}, {}},
        {"a folder's Read deny leaves the allow lines below, an empty one goes; its deny joins theirs",
         {L(kRightsF1a, 0x2003), L(kRightsE1, 0x1), L(kRightsE2, 0x2001)},
         {L(kRightsE1, 0x2), L(kRightsE2, 0x1)},
         kRightsF1,
         0,
         0x1,
         {L(kRightsF1a, 0x2002), L(kRightsE2, 0x2000)},
         {L(kRightsE1, 0x3), L(kRightsF1, 0x1)}},
        {"a line below lacking one of the folder's bits becomes the folder's and goes",
         {},
         {L(kRightsE1, 0x2), L(kRightsE2, 0x8)},
         kRightsF1,
         0,
         0x3,
         {},
         {L(kRightsE2, 0xB), L(kRightsF1, 0x3)}},
        {"Access denied on a folder removes every line below it",
         {L(kRightsF1, 0x2001), L(kRightsF1a, 0x2001), L(kRightsE1, 0x4), L(kRightsE2, 0x2)},
         {L(kRightsE1, 0x8)},
         kRightsF1,
         0,
         kAllEntry,
         {},
         {L(kRightsF1, kAllEntry)}},
        {"a folder deny reaches only its own items",
         {L(kRightsE1, 0x2003), L(kRightsE2, 0x2003)},
         {},
         kRightsF1a,
         0,
         0x2,
         {L(kRightsE1, 0x2001), L(kRightsE2, 0x2003)},
         {L(kRightsF1a, 0x2)}},
        {"an entry's deny touches no other line",
         {L(kRightsE1, 0x2003)},
         {L(kRightsF1a, 0x4)},
         kRightsE2,
         0,
         0x1,
         {L(kRightsE1, 0x2003)},
         {L(kRightsF1a, 0x4), L(kRightsE2, 0x1)}},
    };
    for (const Case& c : cases) {
      TKVLAccessRights permission;
      permission.ItemAllowRights.Lines = c.allow_before;
      permission.ItemDenyRights.Lines = c.deny_before;
      StoreEntryRights(permission, Item(*tree, c.item), c.allow, c.deny);
      QVERIFY2(Sorted(permission.ItemAllowRights.Lines) == Sorted(c.allow_after),
               qPrintable(QString("%1: allow %2").arg(c.name, Text(permission.ItemAllowRights.Lines))));
      QVERIFY2(Sorted(permission.ItemDenyRights.Lines) == Sorted(c.deny_after),
               qPrintable(QString("%1: deny %2").arg(c.name, Text(permission.ItemDenyRights.Lines))));
      // One line per item whatever happened.
      for (const TStrings* lines : {&permission.ItemAllowRights, &permission.ItemDenyRights}) {
        // Decimal text of a non-zero mask never starts with 0, so "=0" can only come from a line
        // stored for an empty mask. The same holds for both lists: an item without bits has no
        // line.
        for (const std::string& line : lines->Lines) QVERIFY2(line.find("=0") == std::string::npos, c.name);
      }
    }
  }
};

// The tab on the small tree, for a user whose permission is the only one.
class EntryRightsTabTest : public QObject {
  Q_OBJECT

  struct Fixture {
    // The order of the members matters: tab keeps a reference to state, so state is built first,
    // and tab comes last so that it is destroyed before the permissions and the database it points
    // into.
    ConsoleState state;
    std::shared_ptr<TKVLFileObject> database = std::make_shared<TKVLFileObject>();
    TKVLAccessUsers permissions;
    TKVLAccessRights* permission;
    std::shared_ptr<TKVLUserObject> user;
    EntryRightsTab tab{state};

    explicit Fixture(std::uint32_t database_allow = 0x2001) {
      // The policy stands at index 0 with each of its fields set to an empty Variant, so the
      // results do not rest on the values a new policy starts with.
      state.Policies.Add();
      for (const auto& info : PolicyFieldTable()) state.Policies.Items(0).SetField(info.field, Variant());
      // Add returns a reference into the list, while the tab wants shared ownership, so the same
      // object is fetched again through its index.
      user = state.Users.Shared(state.Users.IndexOf(&state.Users.Add()));
      user->SetName("ann");
      database->SetName("Team.kvbe");
      database->FileData = SmallTree();
      permission = &permissions.Add();
      permission->UserID = user->ID();
      // These are the rights at database level, which items without lines of their own take over.
      // With the default 0x2001, Access and Read, such an item shows "XR------".
      permission->Attr = database_allow;
      permission->AttrDeny = 0;
      tab.SetPermission(database, &permissions, permission, user);
      // The fixture never shows the tab, so the tree would not fill by itself. It needs the
      // database from SetPermission first.
      tab.LoadEntriesTree();
      tab.vtPasswords->expandAll();
    }
    const TInfo2Item& At(const std::string& fingerprint) const { return Item(*database->FileData, fingerprint); }
    const CheckMatrixModel& Matrix() { return tab.cmRightsPasswords->Model(); }
    QString Letters(const std::string& fingerprint) { return RightsCell(fingerprint, Qt::DisplayRole).toString(); }
    QVariant RightsCell(const std::string& fingerprint, int role) {
      QVariant value;
      tab.Entries()->ForEach([&](CheckTreeModel::Node& node) {
        // Nodes are matched by address, which works because the tree shows the document's own
        // items and not copies. Column 4 holds the rights letters. If no node matches, the value
        // stays invalid and Letters returns an empty string.
        if (EntryTreeModel::ItemOf(node) == &At(fingerprint)) {
          value = tab.Entries()->data(tab.Entries()->IndexOf(&node, 4), role);
        }
      });
      return value;
    }
  };

  // A row counts as usable only when both of its boxes are enabled; one with a single disabled box
  // comes out as false.
  static std::vector<bool> Usable(const CheckMatrixModel& matrix) {
    std::vector<bool> usable;
    for (int r = 0; r < matrix.Count(); ++r)
      usable.push_back(matrix.Row(r).allow_enabled && matrix.Row(r).deny_enabled);
    return usable;
  }

private slots:
  void NothingSelectedLeavesTheMatrixUnusable() {
    Fixture f;
    QVERIFY(f.tab.TreeLoaded());
    QCOMPARE(f.tab.SelectedItem(), nullptr);
    // The eight rows are there without a selection too, one for each bit of kAllEntry; they are
    // merely disabled and unticked.
    QCOMPARE(Usable(f.Matrix()), std::vector<bool>(8, false));
    for (const auto& row : f.Matrix().Rows()) QVERIFY(!row.allow && !row.deny);
  }

  // Below a folder that denies Access nothing can be changed, and the item's own lines still
  // show; a folder that denies some rights blocks just those rows.
  void SelectionBelowAFolderDeny_data() {
    QTest::addColumn<std::uint32_t>("folder_deny");
    QTest::addColumn<std::vector<bool>>("usable");
    QTest::newRow("access") << std::uint32_t(0x2000) << std::vector<bool>(8, false);
    // The rows stand in the order Access, Read, Modify, 0x4, 0x8, 0x20000, 0x40000, 0x80000, so a
    // deny of 0x1 | 0x40000 on the folder blocks rows 1 and 6 and leaves the other six free.
    QTest::newRow("read and seal") << std::uint32_t(0x1 | 0x40000)
                                   << std::vector<bool>{true, false, true, true, true, true, false, true};
  }
  void SelectionBelowAFolderDeny() {
    QFETCH(std::uint32_t, folder_deny);
    QFETCH(std::vector<bool>, usable);
    Fixture f;
    // The lines are in place before the item is selected, because selecting is what brings them
    // into the matrix. For e1, allow 0x2004 ticks rows 0 and 3, and deny 0x8 ticks row 4, whatever
    // the folder above it denies.
    f.permission->ItemDenyRights.Lines = {L(kRightsF1, folder_deny), L(kRightsE1, 0x8)};
    f.permission->ItemAllowRights.Lines = {L(kRightsE1, 0x2004)};
    f.tab.SelectItem(&f.At(kRightsE1));
    QCOMPARE(f.tab.SelectedItem(), &f.At(kRightsE1));
    QCOMPARE(Usable(f.Matrix()), usable);
    std::vector<bool> allowed, denied;
    for (const auto& row : f.Matrix().Rows()) {
      allowed.push_back(row.allow);
      denied.push_back(row.deny);
    }
    QCOMPARE(allowed, (std::vector<bool>{true, false, false, true, false, false, false, false}));
    QCOMPARE(denied, (std::vector<bool>{false, false, false, false, true, false, false, false}));
    // The folder itself is free.
    f.tab.SelectItem(&f.At(kRightsF1));
    // F1 carries the deny line itself, even the one on Access, yet all its rows are usable: only
    // folders above the selected item block rows, otherwise a deny could not be taken back.
    QCOMPARE(Usable(f.Matrix()), std::vector<bool>(8, true));
  }

  // Deny on Read of a folder, clicked: stored at once, the items below lose Read in their
  // letters, the folder's row turns bold; Access denied turns the rows red.
  void ClicksAreStoredAndShownAtOnce() {
    Fixture f;
    f.permission->ItemAllowRights.Lines = {L(kRightsE1, 0x2003)};
    // e2 has no line and shows the database's 0x2001, while e1 shows its own 0x2003, which adds
    // the M.
    QCOMPARE(f.Letters(kRightsE2), QStringLiteral("XR------"));
    QCOMPARE(f.Letters(kRightsE1), QStringLiteral("XRM-----"));
    f.tab.SelectItem(&f.At(kRightsF1));
    QVERIFY(!f.RightsCell(kRightsF1, Qt::FontRole).value<QFont>().bold());
    QVERIFY(f.tab.cmRightsPasswords->DenyBox(1) != nullptr);
    // A real mouse event on the box tests the whole way from the widget through the model to the
    // stored line. Denying Read on F1 stores 0x1 there and cuts e1's allow line from 0x2003 to
    // 0x2002.
    QTest::mouseClick(f.tab.cmRightsPasswords->DenyBox(1), Qt::LeftButton);
    QCOMPARE(f.permission->ItemDenyRights.Lines, std::vector<std::string>{L(kRightsF1, 0x1)});
    QCOMPARE(f.permission->ItemAllowRights.Lines, std::vector<std::string>{L(kRightsE1, 0x2002)});
    QCOMPARE(f.Letters(kRightsF1), QStringLiteral("X-------"));
    QCOMPARE(f.Letters(kRightsE1), QStringLiteral("X-M-----"));
    QVERIFY(f.RightsCell(kRightsF1, Qt::FontRole).value<QFont>().bold());
    QCOMPARE(f.RightsCell(kRightsE2, Qt::ForegroundRole).value<QBrush>().color(), QColor(0x00, 0x80, 0x00));
    // Denying Access takes every other deny with it, so F1's line grows from 0x1 to kAllEntry. A
    // folder that denies everything leaves no lines below it, which is why e1's remaining 0x2002
    // disappears as well.
    f.tab.cmRightsPasswords->Model().ClickDeny(0);
    QCOMPARE(f.permission->ItemDenyRights.Lines, std::vector<std::string>{L(kRightsF1, kAllEntry)});
    QVERIFY(f.permission->ItemAllowRights.Lines.empty());
    QCOMPARE(f.Letters(kRightsE1), QStringLiteral("--------"));
    QCOMPARE(f.RightsCell(kRightsE2, Qt::ForegroundRole).value<QBrush>().color(), QColor(0xC0, 0x00, 0x00));
  }

  // "View effective rights" stores the matrix first and shows the entry variant for the selected
  // item: its name, the principal's, and the rights the tree shows.
  void ViewEffectiveRightsShowsTheSelectedItem() {
    Fixture f;
    f.tab.SelectItem(&f.At(kRightsE1));
    QString heading;
    std::vector<bool> granted;
    test::ModalDriver driver;
    // The handler has to be set before the button is clicked, since click() returns only after the
    // modal dialog has closed. The dialog is closed whatever its type, so that an unexpected one
    // fails the comparisons below and does not hang the test.
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<EffectiveRightsDialog*>(modal);
      if (dialog != nullptr) {
        heading = dialog->Heading()->text();
        for (int row = 0; row < dialog->List()->topLevelItemCount(); ++row) {
          granted.push_back(dialog->List()->topLevelItem(row)->data(1, Qt::UserRole).toBool());
        }
      }
      modal->close();
    });
    // Read and Modify allowed on e1 in the matrix.
    f.tab.cmRightsPasswords->Model().ClickAllow(1);
    // Only Read and Modify are clicked, but the line stored in the end is 0x2003: ticking a right
    // brings Access, 0x2000, along with it.
    f.tab.cmRightsPasswords->Model().ClickAllow(2);
    f.tab.btnViewEffectiveRights->click();
    QVERIFY(driver.Done());
    QCOMPARE(heading, QStringLiteral("\"ann\" has been granted the following rights on the object \"e1\":"));
    QCOMPARE(granted.size(), std::size_t(16));
    // Access, Read, Modify; nothing else of the first five rows.
    QCOMPARE(std::vector<bool>(granted.begin(), granted.begin() + 5),
             (std::vector<bool>{true, true, true, false, false}));
    QCOMPARE(f.permission->ItemAllowRights.Lines, std::vector<std::string>{L(kRightsE1, 0x2003)});
  }

  // The tree fills once the tab is on screen, not when it is built.
  void TheTreeFillsOnceShown() {
    ConsoleState state;
    auto database = std::make_shared<TKVLFileObject>();
    database->FileData = SmallTree();
    TKVLAccessUsers permissions;
    TKVLAccessRights& permission = permissions.Add();
    EntryRightsHost host(state);
    host.Tab()->SetPermission(database, &permissions, &permission, nullptr);
    QCOMPARE(host.Tab()->Entries()->rowCount(), 0);
    host.show();
    // Showing the host only queues the filling, so the tree is still empty here and fills when
    // events are processed. This is what lets the window appear before a large outline is read.
    QVERIFY(!host.Tab()->TreeLoaded());
    QCoreApplication::processEvents();
    QVERIFY(host.Tab()->TreeLoaded());
    // rowCount without a parent counts top-level rows only, so it is 1 however many items lie
    // below.
    QCOMPARE(host.Tab()->Entries()->rowCount(), 1);
    QCOMPARE(host.Tab()->SelectedItem(), nullptr);
    // Without a principal every item shows no rights and the view stays off.
    QVERIFY(!host.Tab()->btnViewEffectiveRights->isEnabled());
    QCOMPARE(host.Tab()->ComputeEntryRights(&Item(*database->FileData, kRightsE1)), 0u);
  }

  // The database rights change (as the dialog's matrix or dates do): the letters follow.
  void DatabaseChangesRepaint() {
    Fixture f(0x2000);
    // Access without any other right shows no letters at all, not even the X. With Read and 0x4
    // added, the mask 0x2005 gives "XR-I----".
    QCOMPARE(f.Letters(kRightsE2), QStringLiteral("--------"));
    f.permission->Attr = 0x2001 | 0x4;
    // The tab keeps the rights it has computed, so a change made directly on the permission stays
    // unseen until RightsChanged is called; the same goes for the date below.
    f.tab.RightsChanged();
    QCOMPARE(f.Letters(kRightsE2), QStringLiteral("XR-I----"));
    f.permission->ExpiryDate = 2;  // long past
    f.tab.RightsChanged();
    QCOMPARE(f.Letters(kRightsE2), QStringLiteral("--------"));
  }
};

// Both classes carry Q_OBJECT inside a .cpp file, so the moc output has to be included at the end
// of it; without that their meta-objects are missing and the program does not link.
KX_QTEST(EntryRightsTest);
KX_QTEST(EntryRightsTabTest);

}  // namespace kx

#include "entry_rights_test.moc"
