// Sharing, notification rules and tenants against the built kx_server: the console adds a rule
// for new permissions and a tenant, a client shares an entry with a second user, who fetches the
// database and sees that entry, the rule's mail reaches the mail server, a withdrawn share is
// gone, and after the stop the settings file holds the permission, the rule and the tenant.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/policy.h"
#include "core/model/settings_storage.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/stored_databases.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// These are Ann's rights on the whole database. kRightShare is among them because she later grants
// and withdraws entry permissions as an ordinary client user.
constexpr std::uint32_t kShare = kRightAccess | kRightRead | kRightModify | kRightDelete | kRightShare;

// Loads the packet's data as a pass file and returns the IDs of the entries in it. A set makes the
// comparisons independent of the order of entries, but an entry sent twice would count once.
std::set<std::string> EntriesOf(const TCSDataPacket& fetched) {
  MemoryStream received(fetched.GetData());
  const auto document = LoadPassFileFromStream(received, TKey256{});
  std::set<std::string> ids;
  for (std::size_t i = 0; i < document->Passwords.Count(); ++i) ids.insert(document->Passwords.Items(i).ID);
  return ids;
}

// Takes a fresh client through connection, key exchange and log-in, in that order. The code
// chooses the kind of log-in: the same steps serve the console and the users. It returns void
// because ASSERT_EQ leaves a function with a plain return.
void LogIn(ProtocolClient& client, test::ServerProcess& server, std::uint32_t code, const std::string& name,
           const std::string& password) {
  client.Connect("127.0.0.1", server.Port());
  client.ExchangeKeys();
  const TCSDataPacket login = client.Request(MakePacket(code, "{}", name, password));
  ASSERT_EQ(login.dwResult, kStatusOK) << name << ": " << login.GetText();
}

// One server lives through the whole scenario, and the steps build on each other: the rule must
// exist before Ann shares so that both shares are mailed, and Bob fetches once before and once
// after the withdrawal. The settings file is read back only at the end.
TEST(PermissionsAlertsE2E, AShareReachesTheOtherUserAndTheRuleMailsIt) {
  // The mail peer comes first because its port is written into the seeded settings, which have to
  // be complete before the server starts.
  test::SmtpPeer peer;
  peer.Start();
  test::ServerProcess server(test::ServerProgram());
  // Filled by the seeding callback through its reference capture and used in the requests and
  // checks after it.
  std::string database_id, bob_id;
  std::vector<std::string> entries;
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    s.SMTPSettings.SMTPServer = "127.0.0.1";
    s.SMTPSettings.SMTPPort = peer.Port();
    s.SMTPSettings.SenderEMail = "server@kx.test";
    // The permissions alone decide what each user may do.
    TKVLPolicyObject& policy = s.DefaultPolicy();
    for (std::size_t f = 0; f < kPolicyFieldCount; ++f) policy.SetField(static_cast<TPolicyField>(f), Variant::Null());
    TKVLUserObject& ann = test::AddPasswordUser(s, "ann", "ann-secret");
    bob_id = test::AddPasswordUser(s, "bob", "bob-secret").ID();
    TPassFile document;
    // The readable ID tells the entries apart in a fetched document, while the fingerprint names
    // them in the share requests. The order matters below: entries[0] is mail, entries[1] is bank,
    // and entries[2] is wiki, which is not shared.
    for (const char* id : {"mail", "bank", "wiki"}) {
      TInfo2Item& entry = document.Passwords.Add();
      entry.ID = id;
      entries.push_back(entry.FingerPrint);
    }
    TKVLFileObject& file = test::AddStoredDatabase(s, test::DefaultStorageDir(server.Home()), "Team.kvbe", document);
    // Only Ann gets a permission here. Bob starts with none on this file, so what he sees later
    // comes from her shares.
    TKVLAccessRights& rights = file.AccessUsers.Add();
    rights.UserID = ann.ID();
    rights.Attr = kShare;
    database_id = file.ID();
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  // The console: a rule for new permissions and a tenant with a secret.
  ProtocolClient console(30s);
  LogIn(console, server, kRequestServerManagerLogin, "admin", std::string(Deployment().initial_admin_password));
  // The name in the request is a decoy: the checks below expect the rule to be listed and stored
  // as "1". The answer's text is the new rule's ID, which is compared with the stored one at the
  // end.
  const TCSDataPacket rule = console.Request(MakePacket(
      0x16051, "", R"(<Client Name="ignored" AlertType="31"><Recipients><Recipient Email="audit@x.test"/></Recipients></Client>)"));
  ASSERT_EQ(rule.dwResult, kStatusOK) << rule.GetText();
  const TCSDataPacket tenant = console.Request(MakePacket(
      0x16121, "T-1", R"(<Tenant TenantId="T-1" ClientId="C-1" ClientSecret="tenant-secret" DisplayName="Contoso"/>)"));
  ASSERT_EQ(tenant.dwResult, kStatusOK) << tenant.GetText();
  EXPECT_EQ(tenant.GetText(), "Contoso");
  const TCSDataPacket alerts = console.Request(MakePacket(0x16049));
  ASSERT_EQ(alerts.dwResult, kStatusOK) << alerts.GetText();
  EXPECT_NE(alerts.GetData().find("<Alerts><Client Name=\"1\""), std::string::npos) << alerts.GetData();

  // Ann shares two entries with Bob, one permission each.
  ProtocolClient ann(30s);
  LogIn(ann, server, kRequestClientLogin, "ann", "ann-secret");
  // Sends one permission for Bob limited to a single entry, written as fingerprint=rights. The
  // rights travel as decimal text. The answer's text is the fingerprint of the new permission,
  // needed later to find it in the settings file.
  auto share = [&](const std::string& finger_print) {
    const nlohmann::json json = {{"UserID", bob_id}, {"Attr", std::to_string(kRightAccess)},
                                 {"ItemAllowRights", {finger_print + "=8193"}}};
    return ann.Request(MakePacket(0x16036, database_id, "", json.dump()));
  };
  const TCSDataPacket first = share(entries[0]);
  ASSERT_EQ(first.dwResult, kStatusOK) << first.GetText();
  const TCSDataPacket second = share(entries[1]);
  ASSERT_EQ(second.dwResult, kStatusOK) << second.GetText();

  ProtocolClient bob(30s);
  LogIn(bob, server, kRequestClientLogin, "bob", "bob-secret");
  const TCSDataPacket fetched = bob.Request(MakePacket(0x16003, "Team.kvbe"));
  ASSERT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  // The missing wiki is the point of this check: a server that sent the whole database would fail
  // here.
  EXPECT_EQ(EntriesOf(fetched), (std::set<std::string>{"mail", "bank"}));

  // Ann withdraws the second share; Bob's next fetch holds the first entry only.
  const TCSDataPacket withdrawn = ann.Request(MakePacket(0x16039, database_id, entries[1] + "\r\n"));
  ASSERT_EQ(withdrawn.dwResult, kStatusOK) << withdrawn.GetText();
  // Bob uses the same connection as before, so the withdrawal has to take effect in a session that
  // is already logged in.
  const TCSDataPacket again = bob.Request(MakePacket(0x16003, "Team.kvbe"));
  ASSERT_EQ(again.dwResult, kStatusOK) << again.GetText();
  EXPECT_EQ(EntriesOf(again), std::set<std::string>{"mail"});

  // The rule mailed each new permission.
  ASSERT_TRUE(peer.WaitForMessages(2)) << server.Output();
  const auto messages = peer.Messages();
  // Two shares give two mails. The withdrawal was answered before this point and must not have
  // added a third.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"audit@x.test"});
  EXPECT_EQ(messages[0].subject, "Kelvane Enterprise Server Notification - A new permission has been added");
  EXPECT_NE(messages[0].body.find("New permission on \"Team.kvbe\" has been added."), std::string::npos)
      << messages[0].body;

  // The server is stopped before its settings file is loaded, so the checks below see what it left
  // on disk after a clean exit.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  const TKVLFileObject* file = settings.FileObjects.FindByName("Team.kvbe");
  ASSERT_NE(file, nullptr);
  const TKVLAccessRights* kept = file->AccessUsers.FindByFingerPrint(first.GetText());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->UserID, bob_id);
  EXPECT_EQ(kept->ItemAllowRights.Lines, std::vector<std::string>{entries[0] + "=8193"});
  // The withdrawn permission must be gone from the file as a whole, while the first one keeps its
  // single entry line.
  EXPECT_EQ(file->AccessUsers.FindByFingerPrint(second.GetText()), nullptr);
  ASSERT_EQ(settings.Alerts.Count(), 1u);
  EXPECT_EQ(settings.Alerts.Items(0).Name(), "1");
  EXPECT_EQ(settings.Alerts.Items(0).ID(), rule.GetText());
  EXPECT_EQ(settings.AlertCount, 1);
  const TAzureTenant* stored = settings.AzureTenants.FindByTenantId("T-1");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->ClientSecret, "tenant-secret");
  EXPECT_EQ(stored->DisplayName, "Contoso");
  const auto lines = server.LogLines();
  // The leading space and the bracket in each searched part pin the whole event number, so " 622
  // [" does not match a line with 1622.
  auto logged = [&](const std::string& part) {
    for (const auto& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(logged(" 623 [kx@2020 user=\"ann\"")) << server.Output();
  EXPECT_TRUE(logged(" 622 [kx@2020 user=\"ann\""));
  EXPECT_TRUE(logged(" 607 [kx@2020 user=\"admin\""));
  EXPECT_TRUE(logged(" 640 [kx@2020 user=\"admin\""));
}

}  // namespace
}  // namespace kx
