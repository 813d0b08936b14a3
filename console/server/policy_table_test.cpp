/*
 * Checks the policy table against a TPolicyContainer: setters and getters must reach the same
 * property, stored numbers must turn into the expected list texts, and the list's sorting must
 * follow rows and header clicks. The tests of texts and of row order are data driven: a slot
 * ending in _data fills a table, and Qt Test runs the slot of the same name once per row, which
 * fetches the columns by name. Containers and sort states are local to a test run, so rows do not
 * influence one another and the console's shared sort state is not touched.
 */
#include "console/server/policy_table.h"

#include <QtTest>
#include <set>

#include "console/session/display_texts.h"
#include "core/model/local_policy.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

// Qt Test finds the private slots through the meta-object, so a new test needs only a slot here,
// and its _data companion must keep the matching name.
class PolicyTableTest : public QObject {
  Q_OBJECT

private slots:
  // initTestCase is a name Qt Test knows: it runs once ahead of the tests, so the strings are
  // loaded before a text is compared.
  void initTestCase() { LoadTranslatedStrings(); }

  // Every property of the container is reached by exactly one identifier, and each setter writes
  // the property its getter reads (a wrong pair would edit one policy and show another).
  void EveryPolicyReadsWhatItWrites() {
    std::set<std::uint32_t> ids;
    for (const PolicyDef& policy : PolicyDefs()) {
      // insert returns false in second for an identifier already seen; the failure message gives
      // it in hexadecimal, as the table writes it.
      QVERIFY2(ids.insert(policy.id).second, qPrintable(QString::number(policy.id, 16)));
      TPolicyContainer container;
      // The new value must differ from the default, or a setter that does nothing would pass.
      // Flags are inverted instead of incremented: a true flag plus 1 would be 2, which a bool
      // stores as true and reads back as 1.
      const std::int64_t value = policy.kind == PolicyKind::Boolean || policy.kind == PolicyKind::Complexity
                                     ? !policy.get(container)
                                     : policy.get(container) + 1;  // differs from the default
      policy.set(container, value);
      QCOMPARE(policy.get(container), value);
      // Nothing else moved.
      for (const PolicyDef& other : PolicyDefs()) {
        // The reference is a fresh container, so this catches a setter that touches a second
        // property, and also two identifiers that share one property: setting the first would move
        // the second.
        if (other.id != policy.id) QCOMPARE(other.get(container), other.get(TPolicyContainer()));
      }
    }
  }

  void ValueTexts_data() {
    // The column types must match the QFETCH types exactly, hence the u suffixes and the qint64
    // braces in the rows. The plain literals are stored as QString by Qt Test.
    QTest::addColumn<uint>("id");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("history") << 0x30004u << qint64{24} << "24 passwords remembered";
    QTest::newRow("maximum age") << 0x30002u << qint64{42} << "42 days";
    // The format only puts the number in place of %1, so 1 gives "1 days" with no singular form.
    QTest::newRow("minimum age") << 0x30003u << qint64{1} << "1 days";
    QTest::newRow("minimum length") << 0x30005u << qint64{8} << "8 characters";
    QTest::newRow("location allowed") << 0x40001u << qint64{1} << "Enabled";
    QTest::newRow("action refused") << 0x20002u << qint64{0} << "Disabled";
    QTest::newRow("three-state undefined") << 0x50001u << qint64{0} << "Undefined";
    QTest::newRow("three-state enabled") << 0x50019u << qint64{1} << "Enabled";
    QTest::newRow("three-state disabled") << 0x50003u << qint64{2} << "Disabled";
    // Only 1 and 2 have a text of their own; 3 must fall back to the same text as 0.
    QTest::newRow("three-state out of range") << 0x50022u << qint64{3} << "Undefined";
    // For times, 0 and negative numbers mean different things: 0 is off, -1 is undefined.
    QTest::newRow("idle off") << 0x50004u << qint64{0} << "Disabled";
    QTest::newRow("idle undefined") << 0x50004u << qint64{-1} << "Undefined";
    QTest::newRow("idle time") << 0x50004u << qint64{300} << "300 seconds";
    QTest::newRow("clipboard time") << 0x50009u << qint64{60} << "60 seconds";
    // A number without a list format shows as it is, but 0 counts as not set.
    QTest::newRow("backups none") << 0x50013u << qint64{0} << "Undefined";
    QTest::newRow("backups") << 0x50013u << qint64{5} << "5";
    QTest::newRow("update interval") << 0x50018u << qint64{1} << "1";
    // The choice is an index into the names, so both ends are probed: -1 lies before the list, 0
    // is its first name, 8 its last and 9 one past it.
    QTest::newRow("expiration undefined") << 0x50016u << qint64{-1} << "Undefined";
    QTest::newRow("expiration never") << 0x50016u << qint64{0} << "<Never>";
    QTest::newRow("expiration year") << 0x50016u << qint64{8} << "1 Year";
    QTest::newRow("expiration beyond") << 0x50016u << qint64{9} << "Undefined";
    QTest::newRow("update mode first") << 0x50017u << qint64{0} << "Download new updates and prompt to install";
    QTest::newRow("update mode default") << 0x50017u << qint64{2} << "Do not check for updates automatically";
    QTest::newRow("update mode beyond") << 0x50017u << qint64{3} << "Undefined";
    QTest::newRow("authentication") << 0x50020u << qint64{1} << "Sign in with user name and password";
    QTest::newRow("authentication azure") << 0x50020u << qint64{2} << "Azure AD Authentication";
    QTest::newRow("authentication undefined") << 0x50020u << qint64{-1} << "Undefined";
    QTest::newRow("protocol") << 0x50021u << qint64{2} << "IPv6";
    QTest::newRow("protocol beyond") << 0x50021u << qint64{-2} << "Undefined";
  }
  void ValueTexts() {
    QFETCH(uint, id);
    QFETCH(qint64, value);
    QFETCH(QString, expected);
    const PolicyDef* policy = FindPolicy(id);
    // QVERIFY leaves the test on failure, so the lines below never dereference a null policy.
    QVERIFY(policy != nullptr);
    TPolicyContainer container;
    policy->set(container, value);
    QCOMPARE(PolicyValueText(container, *policy), expected);
  }

  // Required: MinGroups with "At least", else every chosen group; chosen: the four bits only.
  void ComplexityText_data() {
    QTest::addColumn<bool>("meet");
    QTest::addColumn<bool>("at_least");
    QTest::addColumn<uint>("groups");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("expected");
    // 15 is 1 + 2 + 4 + 8, four groups chosen, and "at least" takes the 3 from the minimum.
    QTest::newRow("new container") << true << true << 15u << 3 << "Password must include 3 of 4 character types";
    // 7 is 1 + 2 + 4, three groups. Without "at least" the minimum of 1 is ignored and all three
    // are required.
    QTest::newRow("all chosen") << true << false << 7u << 1 << "Password must include 3 of 3 character types";
    // 16 is not one of the four group bits, so only 2 counts and one group is chosen.
    QTest::newRow("foreign bits") << true << true << (16u | 2u) << 1 << "Password must include 1 of 1 character types";
    QTest::newRow("off") << false << true << 15u << 3 << "Disabled";
  }
  void ComplexityText() {
    QFETCH(bool, meet);
    QFETCH(bool, at_least);
    QFETCH(uint, groups);
    QFETCH(int, minimum);
    QFETCH(QString, expected);
    TPolicyContainer container;
    // The fields are set directly because the policy's own setter reaches only MeetCompexity,
    // while the text depends on the others too.
    container.MasterPassword.MeetCompexity = meet;
    container.MasterPassword.IncludeAtLeast = at_least;
    container.MasterPassword.IncludeAll = !at_least;
    container.MasterPassword.SelectedGroups = groups;
    container.MasterPassword.MinGroups = minimum;
    QCOMPARE(PolicyValueText(container, *FindPolicy(kPolicyComplexity)), expected);
  }

  // A group row against a policy row by image, whatever the texts; else the column's texts
  // without regard to case; the direction turns both round.
  void RowsCompare_data() {
    QTest::addColumn<int>("image_a");
    QTest::addColumn<QStringList>("texts_a");
    QTest::addColumn<int>("image_b");
    QTest::addColumn<QStringList>("texts_b");
    QTest::addColumn<int>("column");
    // The result expected for direction 1; the test negates it for direction -1.
    QTest::addColumn<int>("ascending");
    // The texts alone would put "Zeta" after "alpha"; 25 below 70 decides first.
    QTest::newRow("group before policy") << 25 << QStringList{"Zeta", "z"} << 70 << QStringList{"alpha", "a"} << 0
                                         << -1;
    QTest::newRow("captions ignore case") << 70 << QStringList{"print", "x"} << 70 << QStringList{"Export", "y"} << 0
                                          << 1;
    // Column 0 would give 1 here, as "b" follows "a", so -1 proves that the requested column is
    // compared.
    QTest::newRow("setting column") << 70 << QStringList{"b", "Disabled"} << 70 << QStringList{"a", "enabled"} << 1
                                    << -1;
    QTest::newRow("equal") << 70 << QStringList{"Box", "ENABLED"} << 70 << QStringList{"box", "enabled"} << 1 << 0;
  }
  void RowsCompare() {
    QFETCH(int, image_a);
    QFETCH(QStringList, texts_a);
    QFETCH(int, image_b);
    QFETCH(QStringList, texts_b);
    QFETCH(int, column);
    QFETCH(int, ascending);
    const PolicyListRow a{image_a, texts_a};
    const PolicyListRow b{image_b, texts_b};
    // The comparison is with exact numbers, so ComparePolicyRows has to return -1, 0 or 1 here and
    // not just a value of the right sign.
    QCOMPARE(ComparePolicyRows(a, b, column, 1), ascending);
    QCOMPARE(ComparePolicyRows(a, b, column, -1), -ascending);
  }

  void HeaderClicksReverseTheColumnOrSortANewOneAscending() {
    PolicySortState sort;
    // A new state already sorts column 0 ascending, so the very first click on that column
    // reverses it.
    sort.Click(0);
    QCOMPARE(sort.direction, -1);
    // The direction is -1 at this point; moving to another column must reset it to 1 and not carry
    // it over.
    sort.Click(1);
    QCOMPARE(sort.column, 1);
    QCOMPARE(sort.direction, 1);
    sort.Click(1);
    QCOMPARE(sort.direction, -1);
    sort.Click(1);
    QCOMPARE(sort.direction, 1);
  }
};

KX_QTEST(PolicyTableTest);

}  // namespace kx

#include "policy_table_test.moc"
