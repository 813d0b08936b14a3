// The synchronisation against a real LDAP directory (slapd started by the test), over ldaps and
// StartTLS, with the server's connection settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "server/core/sync/ad_connection.h"
#include "server/core/sync/ad_sync.h"
#include "tests/support/ad_sync_fixture.h"
#include "tests/support/slapd_server.h"

namespace kx {
namespace {

using test::HexGuid;
using test::SlapdServer;

const std::string kNC = test::kSlapdSuffix;
const std::string kStaff = std::string(16, '\x01');
// Fifteen equal bytes and one that tells the entries apart make the 16 bytes of a GUID.
const std::string kSales = std::string(15, '\x02') + '\x01';
const std::string kAlice = std::string(15, '\x03') + '\x01';
const std::string kBob = std::string(15, '\x03') + '\x02';
const std::string kPc = std::string(15, '\x03') + '\x03';
const std::string kGone = std::string(15, '\x04') + '\x01';
// GUIDs whose bytes are the specials of the filter grammar.
const std::string kParen = std::string("\x28\x29", 2) + std::string(14, '\x05');
const std::string kStar = std::string("\x2a", 1) + std::string(15, '\x05');
// The length 2 is given because the constructor would otherwise stop at the zero byte.
const std::string kSlashNul = std::string("\x5c\x00", 2) + std::string(14, '\x05');

std::string Dn(const std::string& cn) { return "cn=" + cn + "," + kNC; }

std::string Entry(const std::string& cn, const std::string& guid, const std::string& more) {
  // The double colon marks a base64 value in LDIF, which lets the GUID hold any byte. The last
  // newline leaves a blank line, which ends the record.
  return "dn: " + Dn(cn) + "\ncn: " + cn + "\nobjectGUID:: " + test::LdifGuid(guid) + "\n" + more + "\n";
}

// staff has one member that may join, alice; bob is disabled and pc1 is a computer. The entry gone
// lies under the container's plain name, where the second attempt of LoadDeletedObjectsAD looks.
std::string Data() {
  return Entry("staff", kStaff,
               "objectClass: group\nsAMAccountName: staff\nmember: " + Dn("alice") + "\nmember: " + Dn("bob") +
                   "\nmember: " + Dn("pc1") + "\n") +
         Entry("sales", kSales, "objectClass: group\nsAMAccountName: sales\n") +
         Entry("alice", kAlice,
               "objectClass: user\nsAMAccountName: alice\nuserPrincipalName: alice@corp.test\nmail: alice@corp.test\n"
               "department: Research\nuserAccountControl: 512\nmemberOf: " +
                   Dn("staff") + "\n") +
         Entry("bob", kBob,
               "objectClass: user\nsAMAccountName: bob\nuserAccountControl: 514\nmemberOf: " + Dn("staff") + "\n") +
         Entry("pc1", kPc,
               "objectClass: user\nobjectClass: computer\nsAMAccountName: pc1$\nuserAccountControl: 4096\n") +
         Entry("paren", kParen, "objectClass: user\nsAMAccountName: paren\n") +
         Entry("star", kStar, "objectClass: user\nsAMAccountName: star\n") +
         Entry("slash", kSlashNul, "objectClass: user\nsAMAccountName: slash\n") + "dn: cn=gone,cn=Deleted Objects," +
         kNC + "\nobjectClass: user\ncn: gone\nobjectGUID:: " + test::LdifGuid(kGone) + "\n\n";
}

class ADSyncDirectoryTest : public test::ADSyncFixture, public ::testing::WithParamInterface<bool> {
protected:
  // One slapd serves all the tests of this suite, which is possible because none of them changes
  // the directory.
  static void SetUpTestSuite() { server_ = std::make_unique<SlapdServer>(Data()); }
  static void TearDownTestSuite() { server_.reset(); }

  ADSyncDirectoryTest() { UseServer(*server_, GetParam()); }

  void UseServer(SlapdServer& server, bool use_ssl) {
    const auto password_file = home_ / "directory.pass";
    // This file ends in a newline and the one in the membership test does not; the bind has to
    // work with both.
    WritePassword(test::kSlapdBindPassword + std::string("\n"), 0600);
    options_.Update([&](ServerOptions& o) {
      o.UseSSLforLDAP = use_ssl;
      o.Directory.Server = "127.0.0.1:" + std::to_string(use_ssl ? server.LdapsPort() : server.LdapPort());
      o.Directory.BindUser = test::kSlapdBindDN;
      o.Directory.BindPasswordFile = password_file.string();
      o.Directory.CAFile = server.Pki().ca_certificate.string();
    });
    // The options are read at each connection, so a change made after this call still counts for
    // the next run.
    connect_ = [this] { return ConnectToDirectory(*options_.Current(), ""); };
  }
  void WritePassword(const std::string& text, mode_t mode) {
    const auto file = home_ / "directory.pass";
    test::WriteFileBytes(file, text);
    ::chmod(file.c_str(), mode);
  }

  static std::unique_ptr<SlapdServer> server_;
};

std::unique_ptr<SlapdServer> ADSyncDirectoryTest::server_;

TEST_P(ADSyncDirectoryTest, AFullRunKeepsBoundObjectsInStep) {
  auto staff = AddGroup("staff", HexGuid(kStaff), "LDAP://" + Dn("staff"));
  auto gone = AddBoundUser("gone", HexGuid(kGone), Dn("gone"));
  // The stored names p, s and b differ from the directory's, so the new name shows which entry the
  // search found.
  auto paren = AddBoundUser("p", HexGuid(kParen), Dn("paren"));
  auto star = AddBoundUser("s", HexGuid(kStar), Dn("star"));
  auto slash = AddBoundUser("b", HexGuid(kSlashNul), Dn("slash"));
  // A GUID that would match every entry if it reached a filter.
  auto wild = AddBoundUser("wild", "*", Dn("wild"));
  // With this value the test expects the deleted user to be removed and not just disabled.
  Storage().ADSyncAction = 2;
  const std::size_t users_before = Storage().Users.Count();

  sync_->SynchronizeAD();

  EXPECT_EQ(Logged(Text("IDS_156")), 1u) << (events_.Entries().empty() ? "" : events_.Entries().back().message);
  EXPECT_EQ(sync_->FDeletedObjectsList(), std::vector<std::string>{HexGuid(kGone)});
  // alice joined from the group; bob is disabled and pc1 a computer; gone is gone.
  const auto* alice = Storage().Users.FindByGUID(HexGuid(kAlice));
  ASSERT_NE(alice, nullptr);
  EXPECT_EQ(alice->Name(), "alice");
  EXPECT_EQ(alice->UPN, "alice@corp.test");
  EXPECT_EQ(alice->Department(), "Research");
  EXPECT_EQ(alice->AdsPath(), "LDAP://" + Dn("alice"));
  EXPECT_TRUE(alice->MemberOfGroups.Contains(staff->ID()));
  EXPECT_EQ(Storage().Users.FindByGUID(HexGuid(kBob)), nullptr);
  EXPECT_EQ(Storage().Users.FindByGUID(HexGuid(kPc)), nullptr);
  EXPECT_EQ(Storage().Users.IndexOf(gone.get()), -1);
  EXPECT_EQ(deleted_dbs_, std::vector<std::string>{"gone"});
  EXPECT_EQ(closed_sessions_, std::vector<std::string>{"gone"});
  // The equal count hides two changes, which is why alice and gone are also checked one by one
  // above.
  EXPECT_EQ(Storage().Users.Count(), users_before);  // one added, one deleted
  // Each GUID of special bytes found exactly its own object; "*" asked nothing and kept its state.
  EXPECT_EQ(paren->Name(), "paren");
  EXPECT_EQ(star->Name(), "star");
  EXPECT_EQ(slash->Name(), "slash");
  EXPECT_EQ(wild->Name(), "wild");
  EXPECT_FALSE(wild->Disabled());
  // The single line belongs to wild: its error was logged and the run still went on to its end.
  ASSERT_EQ(debug_lines_.size(), 1u);
  EXPECT_NE(debug_lines_[0].find("not 32 hexadecimal digits"), std::string::npos) << debug_lines_[0];
  EXPECT_EQ(Events(kEventADObjectAdded), 1u);
  EXPECT_EQ(Events(kEventADObjectDeleted), 1u);

  // The next run finds alice by her GUID.
  sync_->SynchronizeAD();
  EXPECT_EQ(Events(kEventADObjectAdded), 1u);
  EXPECT_EQ(Storage().Users.Count(), users_before);
}

TEST_P(ADSyncDirectoryTest, RefusedConnectionsEndTheRunWithIDS211AndChangeNothing) {
  // This user is the probe: with the action set below, a run that got as far as the user pass
  // would delete it.
  auto gone = AddBoundUser("gone", HexGuid(kGone), Dn("gone"));
  Storage().ADSyncAction = 2;
  const struct {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"wrong password", [&] { WritePassword("not the password\n", 0600); }},
      {"empty password", [&] { WritePassword("\n", 0600); }},
      {"password file others may read", [&] { WritePassword(test::kSlapdBindPassword, 0644); }},
      {"unknown CA",
       [&] {
         options_.Update([&](ServerOptions& o) { o.Directory.CAFile = server_->Pki().other_ca_certificate.string(); });
       }},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores working settings first, so that each case fails for its own reason and not for the
    // one before.
    UseServer(*server_, GetParam());
    c.spoil();
    sync_->SynchronizeAD();
    // The log is not emptied between the cases, so the expected count grows from 1 to 4.
    EXPECT_EQ(Logged(Text("IDS_211")), ++n);
    EXPECT_GE(Storage().Users.IndexOf(gone.get()), 0);
    EXPECT_TRUE(object_events_.empty());
  }
  EXPECT_EQ(Logged(Text("IDS_156")), 0u);
}

// The parameter is use_ssl: true connects to the ldaps port, false to the plain port with
// StartTLS.
INSTANTIATE_TEST_SUITE_P(Tls, ADSyncDirectoryTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ldaps" : "StartTLS"; });

class ADSyncMembershipTest : public test::ADSyncFixture {};

TEST_F(ADSyncMembershipTest, ChangedDirectoryGroupsMoveTheUserWithinTheDomain) {
  // A server of its own, because this test modifies the directory.
  SlapdServer server(Data());
  test::WriteFileBytes(home_ / "directory.pass", test::kSlapdBindPassword);
  ::chmod((home_ / "directory.pass").c_str(), 0600);
  options_.Update([&](ServerOptions& o) {
    o.UseSSLforLDAP = true;
    o.Directory.Server = "127.0.0.1:" + std::to_string(server.LdapsPort());
    o.Directory.BindUser = test::kSlapdBindDN;
    o.Directory.BindPasswordFile = (home_ / "directory.pass").string();
    o.Directory.CAFile = server.Pki().ca_certificate.string();
  });
  connect_ = [this] { return ConnectToDirectory(*options_.Current(), ""); };
  auto staff = AddGroup("staff", HexGuid(kStaff), "LDAP://" + Dn("staff"));
  auto sales = AddGroup("sales", HexGuid(kSales), "LDAP://" + Dn("sales"));
  // Without a GUID this group is not bound, and the directory has no say over who belongs to it.
  auto local = AddGroup("local", "", "");
  auto alice = AddBoundUser("alice", HexGuid(kAlice), Dn("alice"));
  alice->MemberOfGroups.Add(local->ID());

  sync_->SynchronizeAD();
  EXPECT_TRUE(alice->MemberOfGroups.Contains(staff->ID()));
  EXPECT_FALSE(alice->MemberOfGroups.Contains(sales->ID()));

  // Moves alice from staff to sales and disables her account. memberOf and member are written
  // separately, since the step for a user reads the first and the step for a group the second. The
  // line with a single dash divides the two changes to her entry.
  server.Modify("dn: " + Dn("alice") + "\nchangetype: modify\nreplace: memberOf\nmemberOf: " + Dn("sales") +
                "\n-\nreplace: userAccountControl\nuserAccountControl: 514\n\n" + "dn: " + Dn("staff") +
                "\nchangetype: modify\ndelete: member\nmember: " + Dn("alice") + "\n\n" + "dn: " + Dn("sales") +
                "\nchangetype: modify\nadd: member\nmember: " + Dn("alice") + "\n");
  sync_->SynchronizeAD();
  EXPECT_FALSE(alice->MemberOfGroups.Contains(staff->ID()));
  EXPECT_TRUE(alice->MemberOfGroups.Contains(sales->ID()));
  // staff was removed as a group of her domain that the directory no longer names; local is not of
  // that domain and stays.
  EXPECT_TRUE(alice->MemberOfGroups.Contains(local->ID()));
  // alice was already stored, so the account state reaches her through the user step; as a new
  // member she would not have been added at all.
  EXPECT_TRUE(alice->Disabled());
  EXPECT_EQ(Logged(Text("IDS_156")), 2u);
}

}  // namespace
}  // namespace kx
