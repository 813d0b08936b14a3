// The import wizard's directory side against a throwaway slapd: signing in by path, the
// explorer's levels, classes, known objects and circular groups, the attribute pane, the search
// with the filter's special characters, paging and Cancel, and the deleted objects.

#include <QtTest>
#include <memory>
#include <string>

#include "console/directory/directory_connection.h"
#include "console/directory/directory_data_test.h"
#include "console/directory/directory_objects.h"
#include "console/directory/directory_tree.h"
#include "console/session/console_state.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/slapd_server.h"

namespace kx {

namespace {

using test::Data;
using test::Guid;
using test::GuidHex;
using test::kGroups;
using test::kNC;
using test::kStaff;

// Keeps the order of the results, so a caller can check the order as well as the content.
QStringList Names(const std::vector<DirectoryObject>& objects) {
  QStringList names;
  for (const auto& object : objects) names << object.Name;
  return names;
}

// Looks at direct children only and returns null when there is no match, so callers check the
// pointer before they use it. The node still belongs to the tree.
const DirectoryTreeNode* Child(const DirectoryTreeNode& node, const QString& name) {
  for (const auto& child : node.children) {
    if (child->object.Name.compare(name, Qt::CaseInsensitive) == 0) return child.get();
  }
  return nullptr;
}

}  // namespace

// Runs all tests against one slapd, started once with the test data. Each test that needs the
// directory makes its own connection through SignIn, so they share only the server's content,
// which they read and do not change.
class DirectoryQueriesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::SlapdServer> slapd_;

  // Gives a complete, valid sign-in for the bind account. Tests of failures start from it and
  // spoil one field, so the result can only come from that field.
  DirectorySignIn SignIn(bool use_ssl, const QString& dn = QString::fromStdString(kNC)) const {
    DirectorySignIn sign_in;
    const auto port = use_ssl ? slapd_->LdapsPort() : slapd_->LdapPort();
    // The port goes with the server, before the slash. It has to match use_ssl, because slapd
    // listens for LDAPS on a port of its own.
    sign_in.path_text = QStringLiteral("127.0.0.1:%1/%2").arg(port).arg(dn);
    sign_in.use_ssl = use_ssl;
    sign_in.user_name = QString::fromUtf8(test::kSlapdBindDN);
    sign_in.password = SecureString(test::kSlapdBindPassword);
    // The throwaway server's certificate comes from the test's own authority, so the client needs
    // that CA file to verify it.
    sign_in.ca_file = QString::fromStdString(slapd_->Pki().ca_certificate.string());
    sign_in.timeout = std::chrono::seconds(10);
    return sign_in;
  }

private slots:
  void initTestCase() { slapd_ = std::make_unique<test::SlapdServer>(Data()); }
  void cleanupTestCase() { slapd_.reset(); }

  void PathsReadAgainstTheProvider_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("root_string");
    QTest::addColumn<QString>("root_server");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("dn");
    QTest::newRow("empty explorer") << 0 << "" << false << "LDAP://rootDSE"
                                    << "LDAP://"
                                    << ""
                                    << "";
    // Two spaces count as an empty path, so the text has to be trimmed before it is judged.
    QTest::newRow("empty search") << 0 << "  " << true << "LDAP:"
                                  << "LDAP://"
                                  << ""
                                  << "";
    QTest::newRow("empty gc search") << 1 << "" << true << "GC:"
                                     << "GC://"
                                     << ""
                                     << "";
    // Text without a server is taken as a DN, also when it has spaces around it. The server prefix
    // is then the scheme alone.
    QTest::newRow("dn only") << 0 << " DC=corp,DC=test " << false << "LDAP://DC=corp,DC=test"
                             << "LDAP://"
                             << ""
                             << "DC=corp,DC=test";
    QTest::newRow("server and dn") << 0 << "dc01/DC=corp,DC=test" << false << "LDAP://dc01/DC=corp,DC=test"
                                   << "LDAP://dc01/"
                                   << "dc01"
                                   << "DC=corp,DC=test";
    // With a server but no DN, root_string has no slash at the end while root_server has one,
    // because a DN is appended directly to root_server.
    QTest::newRow("server only") << 1 << "dc01.corp.test" << false << "GC://dc01.corp.test"
                                 << "GC://dc01.corp.test/"
                                 << "dc01.corp.test"
                                 << "";
    QTest::newRow("typed scheme yields") << 1 << "LDAP://dc01/DC=corp" << false << "GC://dc01/DC=corp"
                                         << "GC://dc01/"
                                         << "dc01"
                                         << "DC=corp";
    // The port stays part of the server text; only the slash separates the server from the DN.
    QTest::newRow("server with port") << 0 << "127.0.0.1:1389/dc=x" << false << "LDAP://127.0.0.1:1389/dc=x"
                                      << "LDAP://127.0.0.1:1389/"
                                      << "127.0.0.1:1389"
                                      << "dc=x";
  }
  void PathsReadAgainstTheProvider() {
    QFETCH(int, provider);
    QFETCH(QString, text);
    QFETCH(bool, search);
    const auto path = ParseDirectoryPath(ProviderOfIndex(provider), text, search);
    QTEST(path.root_string, "root_string");
    QTEST(path.root_server, "root_server");
    QTEST(path.server, "server");
    QTEST(path.base_dn, "dn");
    // Holds for every row: a path without a DN means the root DSE, with or without a server name.
    QCOMPARE(path.root_dse, path.base_dn.isEmpty());
  }

  void ServerFollowsPathSettingThenDomain() {
    const auto ldap = DirectoryProvider::Ldap;
    const auto gc = DirectoryProvider::GlobalCatalog;
    // A server named in the path wins over the configured "cfg". It has no port, so the plain LDAP
    // port 389 is added.
    QCOMPARE(ResolveDirectoryServer(ParseDirectoryPath(ldap, "dc01/dc=a", false), "cfg", "m.test", ldap, false),
             QString("dc01:389"));
    // The path names no server, so the configured one is used. Its own port 1 stays, although SSL
    // would otherwise give 636.
    QCOMPARE(ResolveDirectoryServer(ParseDirectoryPath(ldap, "dc=corp,dc=test", false), "cfg:1", "m.test", ldap, true),
             QString("cfg:1"));
    // With no server in the path or the settings, the DC parts of the DN make the name: OU=x is
    // skipped, DC=corp,DC=test becomes corp.test, and this goes before the fallback m.test.
    QCOMPARE(ResolveDirectoryServer(ParseDirectoryPath(ldap, "OU=x,DC=corp,DC=test", false), "", "m.test", ldap, true),
             QString("corp.test:636"));
    // Without a DN there is nothing to derive a name from, so the fallback domain is used. The
    // global catalog has its own ports, 3268 plain and 3269 with SSL.
    QCOMPARE(ResolveDirectoryServer(ParseDirectoryPath(gc, "", false), "", "m.test", gc, false),
             QString("m.test:3268"));
    QCOMPARE(ResolveDirectoryServer(ParseDirectoryPath(gc, "", false), "", "m.test", gc, true), QString("m.test:3269"));
    // An IPv6 address gets brackets before the port is added; otherwise its last colon could not
    // be told from the one before the port.
    QCOMPARE(ResolveDirectoryServer(ParseDirectoryPath(ldap, "::1/dc=a", false), "", "", ldap, true),
             QString("[::1]:636"));
    // With no source for a name the result is empty, not a lone ":636".
    QVERIFY(ResolveDirectoryServer(ParseDirectoryPath(ldap, "", false), "", "", ldap, true).isEmpty());
  }

  void RecentPathsKeepTenReusedOnTop() {
    QStringList recent;
    // Twelve paths go in, d0 to d11, each on top. The limit of ten drops the two oldest, so d2 is
    // last.
    for (int i = 0; i < 12; ++i) recent = AddRecentDirectoryPath(recent, QStringLiteral("dc=d%1").arg(i));
    QCOMPARE(recent.size(), 10);
    QCOMPARE(recent.front(), QString("dc=d11"));
    QCOMPARE(recent.back(), QString("dc=d2"));
    // DC=D5 matches the stored dc=d5 without regard to case. The old entry goes, the new spelling
    // moves to the top and the list still holds ten.
    recent = AddRecentDirectoryPath(recent, "DC=D5");
    QCOMPARE(recent.size(), 10);
    QCOMPARE(recent.front(), QString("DC=D5"));
    QCOMPARE(recent.filter("d5", Qt::CaseInsensitive).size(), 1);
  }

  void ErrorTextEndsInTheResultCode() {
    // The code is written as eight hexadecimal digits: 49 is 0x31, so 00000031. The negative code
    // below appears as its 32-bit two's complement, so -1 gives FFFFFFFF.
    QCOMPARE(DirectoryErrorText(EDirectoryError(49, "Invalid credentials")), QString("Invalid credentials 00000031"));
    QCOMPARE(DirectoryErrorText(EDirectoryError(-1, "Can't contact LDAP server")),
             QString("Can't contact LDAP server FFFFFFFF"));
  }

  void SignInOverBothProtectedTransports() {
    for (const bool use_ssl : {true, false}) {
      auto connection = ConnectToDirectory(SignIn(use_ssl));
      QCOMPARE(connection.root_dn, QString::fromStdString(kNC));
      QCOMPARE(connection.naming_context, QString::fromStdString(kNC));
      QCOMPARE(connection.path.root_server,
               QStringLiteral("LDAP://127.0.0.1:%1/").arg(use_ssl ? slapd_->LdapsPort() : slapd_->LdapPort()));
    }
    // No DN in the path: the root DSE's naming context.
    auto sign_in = SignIn(true);
    sign_in.path_text = QStringLiteral("127.0.0.1:%1").arg(slapd_->LdapsPort());
    QCOMPARE(ConnectToDirectory(sign_in).root_dn, QString::fromStdString(kNC));
  }

  void SignInFailuresCarryTheirCode_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("dn");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("code");
    QTest::newRow("wrong password") << "wrong" << QString::fromStdString(kNC) << false << kLdapInvalidCredentials;
    // Refused before connecting: the server named cannot be reached, and still the answer is
    // about the credentials.
    QTest::newRow("empty password") << "" << QString::fromStdString(kNC) << true << kLdapInvalidCredentials;
    // The credentials are right here, so the bind succeeds and the error must come from looking up
    // a root that the directory does not hold.
    QTest::newRow("missing root") << test::kSlapdBindPassword << "ou=none,dc=corp,dc=test" << false
                                  << kLdapNoSuchObject;
  }
  void SignInFailuresCarryTheirCode() {
    QFETCH(QString, password);
    QFETCH(QString, dn);
    QFETCH(bool, unreachable);
    QFETCH(int, code);
    auto sign_in = SignIn(true, dn);
    sign_in.password = SecureString(password.toStdString());
    // Port 1 stands for a server that does not answer. If the code tried to connect first, the
    // result would be a connection error and not the expected credentials code.
    if (unreachable) sign_in.path_text = "127.0.0.1:1/" + dn;
    try {
      ConnectToDirectory(sign_in);
      // Without this line a sign-in that wrongly succeeds would pass the test, since the
      // comparison is made only in the catch block.
      QFAIL("connected");
    } catch (const EDirectoryError& error) {
      QCOMPARE(error.ResultCode(), code);
    }
  }

  void ExplorerLoadsOneLevelAndMarksKnownObjects() {
    auto connection = ConnectToDirectory(SignIn(true));
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    ConsoleState state;
    state.Users.Add().SetGUID(GuidHex('\x03', 1).toUpper().toStdString());  // alice, compared ignoring case
    state.Groups.Add().SetGUID(GuidHex('\x03', 2).toStdString());           // bob's GUID, but as a group
    // The tree keeps a reference to queries, so queries is declared first and outlives it.
    DirectoryTree tree(queries, KnownObjectsOf(state));
    const auto root_object = queries.ReadObject(connection.root_dn);
    QVERIFY(root_object.has_value());
    auto& root = tree.Build(*root_object, false);

    QCOMPARE(root.check, DirectoryCheck::Unchecked);
    // Child returns a const pointer, but Expand and SetChecked change the node. The cast is valid
    // because the tree's nodes are not const objects.
    auto* staff = const_cast<DirectoryTreeNode*>(Child(root, "ou=Staff"));
    QVERIFY(staff != nullptr);
    QCOMPARE(staff->object.ObjClass, QString("organizationalUnit"));
    QVERIFY(staff->expandable);
    QVERIFY(!staff->loaded);  // one level only
    QVERIFY(staff->children.empty());
    QVERIFY(Child(root, "cn=Groups") != nullptr);

    tree.Expand(*staff, false);
    QStringList names;
    for (const auto& child : staff->children) names << child->object.Name;
    // The server promises no order for the children, so the names are sorted before they are
    // compared.
    names.sort(Qt::CaseInsensitive);
    // The explorer shows the RDN as it stands in the DN, with the attribute type and with the
    // backslash escaped as \5C. The search below shows the same user as x\y.
    QCOMPARE(names, QStringList({"cn=a*b", "cn=alice", "cn=axb", "cn=bob", "cn=Smith (IT)", "cn=x\\5Cy", "ou=Sub"}));
    const auto* alice = Child(*staff, "cn=alice");
    QCOMPARE(alice->check, DirectoryCheck::Checked);
    QCOMPARE(alice->object.GUID, GuidHex('\x03', 1));
    // The path is the server prefix followed directly by the DN, which works because the prefix
    // ends in a slash.
    QCOMPARE(alice->object.ADsPath, connection.path.root_server + "cn=alice," + QString::fromStdString(kStaff));
    QVERIFY(!alice->expandable);
    // Loading alice as a known user turns her unchecked parent to Mixed. The climb ends before the
    // root, so the root is still Unchecked on the next line.
    QCOMPARE(staff->check, DirectoryCheck::Mixed);
    QCOMPARE(root.check, DirectoryCheck::Unchecked);
    const auto* bob = Child(*staff, "cn=bob");
    QCOMPARE(bob->check, DirectoryCheck::Unchecked);  // a user is looked up among users only
    QVERIFY(bob->object.Disabled);
    QVERIFY(!alice->object.Disabled);

    // A click on the OU checks what is loaded below it and fills the parents' state.
    DirectoryTree::SetChecked(*staff, true);
    QCOMPARE(Child(*staff, "cn=bob")->check, DirectoryCheck::Checked);
    // A click recomputes every ancestor, the root included: Staff is Checked and Groups is not, so
    // the root becomes Mixed.
    QCOMPARE(root.check, DirectoryCheck::Mixed);
    DirectoryTree::SetChecked(*staff, false);
    // Being known sets only the first state when a node is loaded; a later click can clear it.
    QCOMPARE(Child(*staff, "cn=alice")->check, DirectoryCheck::Unchecked);
    QCOMPARE(root.check, DirectoryCheck::Unchecked);
  }

  void CircularGroupsEndAndGroupsListMembers() {
    auto connection = ConnectToDirectory(SignIn(false));
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    // The empty check function means that no object is known. The tree tests for this before it
    // calls the function.
    DirectoryTree tree(queries, {});
    const auto groups = queries.ReadObject(QString::fromStdString(kGroups));
    QVERIFY(groups.has_value());
    auto& root = tree.Build(*groups, true);  // the whole subtree: must end
    const auto* g1 = Child(root, "cn=g1");
    QVERIFY(g1 != nullptr);
    QCOMPARE(g1->object.Description, QString());  // the explorer shows no description
    const auto* g2 = Child(*g1, "cn=g2");
    QVERIFY(g2 != nullptr);
    QVERIFY(Child(*g1, "cn=alice") != nullptr);
    // The chain is Groups, g1, g2, then g1 again. The second g1 is shown but finds its own DN
    // among its ancestors, and this ends the recursion.
    const auto* g1_again = Child(*g2, "cn=g1");
    QVERIFY(g1_again != nullptr);
    QVERIFY(g1_again->circular);
    QVERIFY(!g1_again->expandable);
    QVERIFY(g1_again->children.empty());
    QVERIFY(Child(*g2, "cn=pc1") == nullptr);  // a computer member is not shown
  }

  void AttributePaneShowsTypedValuesJoined() {
    auto connection = ConnectToDirectory(SignIn(true));
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    const auto rows = queries.ReadAttributes(QString::fromStdString("cn=alice," + kStaff));
    // The names are stored in lower case, so the lookups do not depend on how the server's schema
    // spells them.
    QMap<QString, QString> values;
    for (const auto& row : rows) values.insert(row.name.toLower(), row.value);
    QCOMPARE(values.value("cn"), QString("alice"));
    QCOMPARE(values.value("useraccountcontrol"), QString("512"));
    QCOMPARE(values.value("objectguid"), GuidHex('\x03', 1));
    QCOMPARE(values.value("memberof"),
             QString::fromStdString("cn=g1," + kGroups + ",cn=g2," + kGroups));  // joined by "," alone
    // The password attribute must not appear in the pane at all, not even with an empty value.
    QVERIFY(!values.contains("userpassword"));
  }

  void ValuesFormatBySyntax() {
    QCOMPARE(FormatAttributeValue(AttributeSyntax::Boolean, "TRUE"), std::optional<QString>("True"));
    QCOMPARE(FormatAttributeValue(AttributeSyntax::Boolean, "FALSE"), std::optional<QString>("False"));
    QCOMPARE(FormatAttributeValue(AttributeSyntax::Integer, "-42"), std::optional<QString>("-42"));
    // The length is passed because the value begins with a zero byte, which would otherwise end
    // the string at once. Each byte gives two digits, so 0x00 stays as "00".
    QCOMPARE(FormatAttributeValue(AttributeSyntax::Octets, std::string("\x00\xab", 2)), std::optional<QString>("00ab"));
    // No value means that the attribute cannot be shown, which differs from an empty text.
    // Unreadable input for a supported syntax, as in the next line, gives the same result.
    QVERIFY(!FormatAttributeValue(AttributeSyntax::Unsupported, "x").has_value());
    QVERIFY(!FormatAttributeValue(AttributeSyntax::Time, "garbage").has_value());
    const auto time = FormatAttributeValue(AttributeSyntax::Time, "20240301120000.0Z");
    QVERIFY(time.has_value());
    // The expected text is built from 12:00 UTC with the machine's own time zone and locale, so
    // the test passes wherever it runs.
    QCOMPARE(*time, QLocale().toString(QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC).toLocalTime(),
                                       QLocale::ShortFormat));

    // These definitions cover the harder forms: a length bound after the OID, several names in
    // parentheses, parentheses inside a quoted description, and a type that takes its syntax from
    // its SUP parent.
    const auto syntaxes = ParseAttributeSyntaxes(
        {"( 2.5.4.41 NAME 'name' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32768} )",
         "( 2.5.4.3 NAME ( 'cn' 'commonName' ) DESC 'RFC4519: common name(s)' SUP name )",
         "( 1.2.840.113556.1.4.94 NAME 'ntSecurityDescriptor' SYNTAX 1.2.840.113556.1.4.907 )",
         "( 1.2.3 NAME 'flag' SYNTAX 1.3.6.1.4.1.1466.115.121.1.7 SINGLE-VALUE )"});
    // cn has no SYNTAX of its own. It follows SUP to name, whose syntax is Text, and the second
    // name commonName has to lead to the same entry.
    QCOMPARE(syntaxes.at("commonName"), AttributeSyntax::Text);
    // The lookup ignores case: the definition says 'cn'.
    QCOMPARE(syntaxes.at("CN"), AttributeSyntax::Text);
    QCOMPARE(syntaxes.at("ntSecurityDescriptor"), AttributeSyntax::Unsupported);
    QCOMPARE(syntaxes.at("flag"), AttributeSyntax::Boolean);
  }

  void SearchFindsExactlyWhatWasTyped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("groups");
    QTest::addColumn<bool>("users");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("parentheses") << "Smith (IT)"
                                 << "" << true << true << QStringList{"Smith (IT)"};
    // The star is a plain character here. As a wildcard it would find axb as well. The spaces
    // around the text are trimmed.
    QTest::newRow("star") << " a*b "
                          << "" << true << true << QStringList{"a*b"};
    QTest::newRow("backslash") << "x\\y"
                               << "" << true << true << QStringList{"x\\y"};
    // The description is filtered on its own with the name left empty, and its parentheses must be
    // escaped in the same way.
    QTest::newRow("description") << ""
                                 << "(IT)" << true << true << QStringList{"Smith (IT)"};
    // With both texts empty the search returns every user. Computers such as pc1 must stay out of
    // the list.
    QTest::newRow("users without computers")
        << ""
        << "" << false << true
        << QStringList{"a*b", "alice", "axb", "bob", "carol", "dave", "dup", "gone", "Smith (IT)", "svc", "x\\y"};
    // This row checks the order too: three groups come first, and the user "gone" follows although
    // the name sorts before "gone group".
    QTest::newRow("groups first") << "g"
                                  << "" << true << true << QStringList{"g1", "g2", "gone group", "gone"};
  }
  void SearchFindsExactlyWhatWasTyped() {
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, groups);
    QFETCH(bool, users);
    QFETCH(QStringList, found);
    auto connection = ConnectToDirectory(SignIn(true));
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    DirectoryObjectSearch request;
    request.name = name;
    request.description = description;
    request.groups = groups;
    request.users = users;
    std::vector<DirectoryObject> results;
    queries.Search(connection.root_dn, request, results);
    QStringList names = Names(results);
    // Only this row is sorted, so the others also fix the order of the results. The QByteArray
    // makes this a comparison of the text and not of two pointers.
    if (QTest::currentDataTag() == QByteArray("users without computers")) names.sort(Qt::CaseInsensitive);
    QCOMPARE(names, found);
    for (const auto& object : results) {
      // Only svc may come without a GUID; for any other object a missing GUID is an error.
      QVERIFY(!object.GUID.isEmpty() || object.Name == "svc");
      QCOMPARE(object.ObjClass, object.Class == DirectoryClass::Group ? QString("group") : QString("user"));
    }
  }

  void SearchReadsEveryPageAndStopsOnCancel() {
    auto connection = ConnectToDirectory(SignIn(true));
    DirectoryObjectSearch request;
    request.groups = false;
    // Seven users in pages of two need four pages, so a search that stopped after the first page
    // would return only two names.
    request.page_size = 2;
    {
      DirectoryQueries queries(*connection.directory, connection.path.root_server);
      std::vector<DirectoryObject> all;
      queries.Search(QString::fromStdString(kStaff), request, all);
      QStringList names = Names(all);
      names.sort(Qt::CaseInsensitive);
      // carol is found here but is not a direct child of Staff in the explorer test, so the search
      // covers the levels below as well.
      QCOMPARE(names, QStringList({"a*b", "alice", "axb", "bob", "carol", "Smith (IT)", "x\\y"}));
      // The comparison above has already failed the test if bob is missing, so find_if does not
      // return the end here.
      QCOMPARE(std::find_if(all.begin(), all.end(), [](const auto& o) { return o.Name == "bob"; })->Disabled, true);
    }
    int checks = 0;
    // The callback asks for the stop from its first call on and counts how often it is asked.
    DirectoryQueries cancelling(*connection.directory, connection.path.root_server, [&] { return ++checks > 0; });
    std::vector<DirectoryObject> read;
    QVERIFY_THROWS_EXCEPTION(EAbort, cancelling.Search(QString::fromStdString(kStaff), request, read));
    QCOMPARE(checks, 2);  // after its first page (stop), after it
    // The results go into the caller's vector page by page, so the two objects of the first page
    // are still there after the exception.
    QCOMPARE(read.size(), std::size_t(2));  // the first page stays
  }

  void DeletedObjectsFromTheFallbackContainer() {
    auto connection = ConnectToDirectory(SignIn(true));
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    const auto deleted = queries.ReadDeletedObjects(connection.naming_context);
    // The order of the GUIDs is checked as well as their content.
    QCOMPARE(deleted.guids, QStringList({GuidHex('\x04', 1), GuidHex('\x04', 2)}));
    QVERIFY(deleted.warning.isEmpty());

    // The server does not hold this naming context. The failure comes back as a warning with an
    // empty list and not as an exception, so the caller can carry on.
    const auto unreadable = queries.ReadDeletedObjects("dc=elsewhere");
    QVERIFY(unreadable.guids.isEmpty());
    QVERIFY2(unreadable.warning.startsWith("Deleted objects could not be read: "), qPrintable(unreadable.warning));
  }
};

KX_QTEST(DirectoryQueriesTest);

}  // namespace kx

#include "directory_queries_test.moc"
