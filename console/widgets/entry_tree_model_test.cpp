/*
 * Parses a small XML outline and checks what EntryTreeModel makes of it: which rows a search
 * keeps, what their cells hold, and what checking a folder does to the rows below. Each test keeps
 * its parsed outline in a local variable while it uses the model, because the rows point into that
 * outline.
 */
#include "console/widgets/entry_tree_model.h"

#include <QtTest>

#include "core/model/model_utils.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// Servers (db01 root ssh://db01, Mail folder (smtp01 postmaster)), Webmail (entry, url mail.example)
const char* kOutline = R"(<database><data><passwords>
  <folder name="Servers" fingerprint="11111111-2222-3333-4444-555555555555">
    <entry><description>db01</description><type>0</type><username>root</username>
      <url>ssh://db01</url><fingerprint>AAAAAAAA-2222-3333-4444-555555555555</fingerprint></entry>
    <folder name="Mail" fingerprint="22222222-2222-3333-4444-555555555555">
      <entry><description>smtp01</description><type>0</type><username>postmaster</username>
        <fingerprint>BBBBBBBB-2222-3333-4444-555555555555</fingerprint></entry>
    </folder>
  </folder>
  <entry><description>Webmail</description><type>0</type><url>https://mail.example</url>
    <fingerprint>CCCCCCCC-2222-3333-4444-555555555555</fingerprint></entry>
</passwords></data></database>)";

// Lists the names flat, in the order ForEach visits the nodes, so the comparison covers order but
// not nesting.
QStringList Names(const EntryTreeModel& model) {
  QStringList names;
  model.ForEach([&names](CheckTreeModel::Node& node) { names << node.cells[0].toString(); });
  return names;
}

}  // namespace

class EntryTreeModelTest : public QObject {
  Q_OBJECT

private slots:
  void TheSearchKeepsMatchingItemsAndLeavesOutFoldersThatDoNot() {
    const auto outline = XMLToPassFile(kOutline);
    QVERIFY(outline != nullptr);
    // The extra column is not live, so its value is computed during Build and can be read from the
    // node as cells[4], after the four own columns.
    EntryTreeModel model({{"Fingerprint", [](const TInfo2Item& item) { return QString::fromStdString(item.FingerPrint); }}});
    struct Case {
      const char* search;
      QStringList shown;
    };
    const std::vector<Case> cases = {
        {"", {"Servers", "db01", "Mail", "smtp01", "Webmail"}},
        {"  MAIL ", {"Webmail"}},     // name and URL; Servers does not match, so its Mail is not reached
        {"postmaster", {}},           // only inside folders that do not match
        {"serv", {"Servers"}},        // a matching folder's items pass the same test
        {"ssh://", {}},               // db01's URL, but inside Servers
        {"mail.example", {"Webmail"}},
    };
    for (const Case& c : cases) {
      // The same model is rebuilt for each case, so rows left over from the previous search would
      // show up in the list.
      model.Build(&outline->Passwords, c.search);
      QCOMPARE(Names(model), c.shown);
    }
    model.Build(&outline->Passwords, "");
    const CheckTreeModel::Node& servers = *model.Roots()[0];
    QCOMPARE(servers.cells[1].toString(), QString("Folder"));
    QVERIFY(servers.folder);
    // The first child is db01: cell 2 is its user, cell 3 its URL.
    QCOMPARE(servers.children[0]->cells[2].toString(), QString("root"));
    QCOMPARE(servers.children[0]->cells[3].toString(), QString("ssh://db01"));
    QCOMPARE(servers.children[0]->cells[4].toString(), QString("AAAAAAAA-2222-3333-4444-555555555555"));
    // The row leads back to the outline's own item, not just to the texts copied into its cells.
    QCOMPARE(EntryTreeModel::ItemOf(servers)->FingerPrint, std::string("11111111-2222-3333-4444-555555555555"));
  }

  void CheckingAFolderAfterItsEntriesLeavesTheFolder() {
    const auto outline = XMLToPassFile(kOutline);
    EntryTreeModel model;
    model.Build(&outline->Passwords, "");
    // The model owns the nodes; these plain pointers hold only as long as the tree is not rebuilt.
    CheckTreeModel::Node* servers = model.Roots()[0].get();
    CheckTreeModel::Node* db01 = servers->children[0].get();
    // Servers holds db01 and then Mail, so this is the entry two levels below Servers.
    CheckTreeModel::Node* smtp01 = servers->children[1]->children[0].get();
    QVERIFY(model.Click(db01, Qt::Checked));
    QVERIFY(model.Click(smtp01, Qt::Checked));
    // Checking the folder clears both entries clicked before, which leaves one node in Checked.
    QVERIFY(model.Click(servers, Qt::Checked));
    const auto checked = model.Checked();
    QCOMPARE(checked.size(), size_t(1));
    QCOMPARE(checked[0], servers);
    // The block reaches through Mail, which is itself unchecked, and not only to direct children.
    QVERIFY(!model.Click(smtp01, Qt::Checked));
  }
};

KX_QTEST(EntryTreeModelTest);

}  // namespace kx

#include "entry_tree_model_test.moc"
