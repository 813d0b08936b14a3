// The copies a Duplicate sends and a group's member text: the directory path keeps everything
// but the copy's own name, the copy carries nothing that ties an account to one person, and the
// member text tells "none" apart from "unchanged".

#include "console/app/object_copies.h"

#include <QtTest>
#include <string>

#include "core/model/group.h"
#include "core/model/item_collection.h"
#include "core/model/user.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class ObjectCopiesTest : public QObject {
  Q_OBJECT

private slots:
  void LeadingCommonNameIsReplacedAndEscaped() {
    struct Case {
      const char* path;
      const char* name;
      const char* expected;
    };
    const Case cases[] = {
        // The server name and the rest of the path stay; the old name elsewhere is not touched.
        {"LDAP://dc1.corp.local/CN=Nora,OU=Nora Staff,DC=corp,DC=local", "Nora3",
         "LDAP://dc1.corp.local/CN=Nora3,OU=Nora Staff,DC=corp,DC=local"},
        {"LDAP://cn=Nora,DC=corp", "Nora2", "LDAP://cn=Nora2,DC=corp"},
        // An escaped comma belongs to the old value.
        {"GC://CN=Smith\\, Nora,OU=Staff,DC=corp", "Smith, Nora2", "GC://CN=Smith\\, Nora2,OU=Staff,DC=corp"},
        // A multi-valued first part: only the CN value changes.
        {"LDAP://CN=Nora+UID=7,DC=corp", "Nora2", "LDAP://CN=Nora2+UID=7,DC=corp"},
        // Characters a distinguished name or an ADSI path would read otherwise.
        {"LDAP://CN=x,DC=corp", "#a+b;c<d>\"e\"=f/g\\ ",
         "LDAP://CN=\\#a\\+b\\;c\\<d\\>\\\"e\\\"\\=f\\/g\\\\\\ ,DC=corp"},
        {"LDAP://CN=x,DC=corp", " lead", "LDAP://CN=\\ lead,DC=corp"},
        // No leading CN: unchanged.
        {"WinNT://CORP/Nora", "Nora2", "WinNT://CORP/Nora"},
        {"LDAP://OU=Nora,DC=corp", "Nora2", "LDAP://OU=Nora,DC=corp"},
        {"", "Nora2", ""},
    };
    for (const Case& c : cases) {
      QCOMPARE(QString::fromStdString(ReplaceLeadingCN(c.path, c.name)), QString::fromUtf8(c.expected));
    }
    QCOMPARE(EscapeADsPathDNValue(std::string("a\0b", 3)), std::string("a\\00b"));
  }

  void DuplicateUserKeepsTheAccountButNoPersonalTies() {
    TKVLItemCollection<TKVLUserObject> users;
    TKVLUserObject& nora = users.Add();
    nora.SetName("Nora");
    users.Add().SetName("nora2");
    nora.SetAdsPath("LDAP://dc1/CN=Nora,OU=Staff,DC=corp");
    nora.SetGUID("{5E1F0000-0000-0000-0000-000000000001}");
    nora.SetAzureId("azure-1");
    nora.SetDescription("Accounts");
    nora.FullName = "Nora Jones";
    nora.UPN = "nora@corp.local";
    nora.AzureUPN = "nora@corp.onmicrosoft.com";
    nora.PrivateDB = "{DB}";
    nora.SetPassword(SecureString("nora-secret"));
    nora.PassHash = "ab12";
    nora.TwoFactorSecret = "JBSWY3DP";
    nora.TwoFactorSecretActivated = true;
    nora.TwoFactorTokens.AddToken("device", "phone");
    nora.MemberOfGroups.Add("{G1}");
    nora.ServerRoles = kRoleUserAdmin;
    TKey256 key;
    key[0] = 7;
    nora.SetKey(key);

    TKVLUserObject copy;
    MakeDuplicateUser(nora, users, copy);
    QCOMPARE(copy.Name(), std::string("Nora3"));
    QVERIFY(copy.ID() != nora.ID());
    QCOMPARE(copy.ID().size(), std::size_t{36});
    QCOMPARE(copy.AdsPath(), std::string("LDAP://dc1/CN=Nora3,OU=Staff,DC=corp"));
    QCOMPARE(copy.FullName, nora.FullName);
    QCOMPARE(copy.Description(), nora.Description());
    QVERIFY(copy.MemberOfGroups.Contains("{G1}"));
    QCOMPARE(copy.ServerRoles, kRoleUserAdmin);
    const std::vector<const std::string*> cleared{&copy.GUID(),   &copy.AzureId(),      &copy.UPN,
                                                  &copy.AzureUPN, &copy.PrivateDB,      &copy.ProtectedPassword,
                                                  &copy.PassHash, &copy.TwoFactorSecret};
    for (const std::string* text : cleared) QVERIFY(text->empty());
    QVERIFY(copy.Password().empty());
    QVERIFY(!copy.TwoFactorSecretActivated);
    QCOMPARE(copy.TwoFactorTokens.Count(), std::size_t{0});
    QVERIFY(copy.Key() == TKey256{});
    // The source is untouched.
    QCOMPARE(nora.UPN, std::string("nora@corp.local"));
    QVERIFY(!nora.Password().empty());
  }

  void DuplicateGroupKeepsItsMembers() {
    TKVLGroupObjects groups;
    TKVLGroupObject& team = groups.Add();
    team.SetName("Team");
    team.SetAdsPath("LDAP://CN=Team,DC=corp");
    team.SetGUID("{G}");
    team.Members.Add("{U1}");
    TKVLGroupObject copy;
    MakeDuplicateGroup(team, groups, copy);
    QCOMPARE(copy.Name(), std::string("Team2"));
    QVERIFY(copy.ID() != team.ID());
    QCOMPARE(copy.AdsPath(), std::string("LDAP://CN=Team2,DC=corp"));
    QVERIFY(copy.GUID().empty());
    QVERIFY(copy.Members.Contains("{U1}"));
  }

  void MemberTextIsOneIdALineAndATabForNone() {
    TSortedTextList members;
    QCOMPARE(MembersText(members), std::string("\t"));
    members.Add("{B}");
    members.Add("{A}");
    QCOMPARE(MembersText(members), std::string("{A}\n{B}"));
  }
};

KX_QTEST(ObjectCopiesTest);

}  // namespace kx

#include "object_copies_test.moc"
