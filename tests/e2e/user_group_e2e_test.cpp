// Users and groups managed by the console over the wire against the built kx_server: a user the
// console adds logs in and reaches the database its group is granted; a deleted user's sessions
// are told and closed; the built-in administrator's new password re-keys the databases. What
// the server stored is read back from its files after the stop.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/base/deployment.h"
#include "core/base/stream.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/group.h"
#include "core/model/local_policy.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "platform/os_error_text.h"
#include "server/core/databases/database_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A console session of the built-in administrator.
void ConsoleLogin(ProtocolClient& console, std::uint16_t port, const SecureString& password) {
  console.Connect("127.0.0.1", port);
  console.ExchangeKeys();
  const TCSDataPacket login = console.Request(MakePacket(kRequestServerManagerLogin, "{}", "admin", password));
  // ASSERT_EQ needs a function returning void and leaves only this helper when it fails. The
  // calling test runs on with a console that is not logged in, so a failure here is usually
  // followed by others in the test.
  ASSERT_EQ(login.dwResult, kStatusOK) << login.GetText();
}

// Hands the server's answer back unjudged, so that each caller can assert on it in the test body,
// where a failure ends the test. The address in from goes to Connect, which lets several clients
// on one machine come from different loopback addresses.
TCSDataPacket ClientLogin(ProtocolClient& client, std::uint16_t port, const std::string& from, const std::string& name,
                          const std::string& password) {
  client.Connect("127.0.0.1", port, from);
  client.ExchangeKeys();
  return client.Request(MakePacket(kRequestClientLogin, "{}", name, password));
}

// Appends, so the settings already in the file stay and the new line falls into whichever section
// comes last. The test calls it before Start, together with the rest of the seeding.
void AllowDuplicateSessions(const fs::path& home) {
  std::ofstream ini(home / "kxserver.ini", std::ios::app | std::ios::binary);
  ini << "DisconnectMode=2\r\n";
}

// Staff is seeded with a right on the database but gets no member, so Carol's access can change
// only through the console's group request. The same server then goes on to the deletion and
// disconnect checks, and the stored settings are compared at the end.
TEST(UserGroupE2E, AUserTheConsoleAddsReachesTheDatabaseItsGroupIsGranted) {
  test::ServerProcess server(test::ServerProgram());
  AllowDuplicateSessions(server.Home());
  std::string staff_id;
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    TKVLGroupObject& staff = s.Groups.Add();
    staff.SetName("Staff");
    staff_id = staff.ID();
    test::AddPasswordUser(s, "dave", "dave-secret");
    TPassFile document;
    document.Passwords.Add().ID = "shared entry";
    TKVLFileObject& file = test::AddStoredDatabase(s, test::DefaultStorageDir(server.Home()), "Team.kvbe", document);
    TKVLAccessRights& rights = file.AccessUsers.Add();
    // The right names the group's ID where a user's ID could stand. Nobody is granted the database
    // directly, so a successful fetch has to come through membership.
    rights.UserID = staff_id;
    rights.Attr = kRightAccess | kRightRead;
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  ProtocolClient console(30s);
  ConsoleLogin(console, server.Port(), Deployment().initial_admin_password);

  // The console adds Carol with a password; the answer is her ID.
  const TCSDataPacket added = console.Request(MakePacket(0x16014, "carol", test::NewUserXml("carol-secret")));
  ASSERT_EQ(added.dwResult, kStatusOK) << added.GetText();
  // The ID is needed below as the group's member entry, as the target of the disconnect and for
  // the comparison with the stored user.
  const std::string carol_id = added.GetText();
  ASSERT_FALSE(carol_id.empty());
  // "CAROL" differs from the name just added only in case, so the refusal shows that user names
  // are compared without regard to case.
  EXPECT_EQ(console.Request(MakePacket(0x16014, "CAROL", test::NewUserXml("x"))).dwResult, kStatusFailed);

  // Not yet a member of Staff: the fetch is refused with the message of code 5.
  ProtocolClient carol(30s);
  // This session stays open across the group change. The refused fetch and the later successful
  // one both run on it, so the new membership must count without another log-in.
  const TCSDataPacket carol_login = ClientLogin(carol, server.Port(), "127.0.0.2", "carol", "carol-secret");
  ASSERT_EQ(carol_login.dwResult, kStatusOK) << carol_login.GetText();
  const TCSDataPacket refused = carol.Request(MakePacket(0x16003, "Team.kvbe"));
  EXPECT_EQ(refused.dwResult, kStatusFailed);
  EXPECT_EQ(refused.GetText(), "Access denied.");

  // The console makes her the one member of Staff.
  const TCSDataPacket group = console.Request(
      MakePacket(0x16032, staff_id, "<Group Description=\"everyone\"/>", carol_id + "\r\n"));
  ASSERT_EQ(group.dwResult, kStatusOK) << group.GetText();
  EXPECT_EQ(group.GetText(), staff_id);
  const TCSDataPacket fetched = carol.Request(MakePacket(0x16003, "Team.kvbe"));
  ASSERT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  MemoryStream received(fetched.GetData());
  const auto document = LoadPassFileFromStream(received, TKey256{});
  // The count is asserted before the first item is read, so an empty document ends the test here
  // instead of being indexed.
  ASSERT_EQ(document->Passwords.Count(), 1u);
  EXPECT_EQ(document->Passwords.Items(0).ID, "shared entry");

  // The lists: no password material; Carol connected; Staff with its description.
  const TCSDataPacket clients = console.Request(MakePacket(0x16010));
  ASSERT_EQ(clients.dwResult, kStatusOK) << clients.GetText();
  // The two searches cover the whole answer, so either word fails the test wherever it turns up,
  // as an attribute, an element or part of a value.
  EXPECT_EQ(clients.GetData().find("PassHash"), std::string::npos);
  EXPECT_EQ(clients.GetData().find("Password"), std::string::npos);
  EXPECT_NE(clients.GetData().find("Name=\"carol\""), std::string::npos) << clients.GetData();
  const TCSDataPacket groups = console.Request(MakePacket(0x16029));
  ASSERT_EQ(groups.dwResult, kStatusOK) << groups.GetText();
  EXPECT_NE(groups.GetData().find("Description=\"everyone\""), std::string::npos) << groups.GetData();

  // Dave, logged in twice, is deleted: each session gets the close notice, then closes.
  ProtocolClient dave1(30s), dave2(30s);
  // Both sessions have to be open at the same time for the deletion to reach more than one. That
  // is what the DisconnectMode line added before the start is for.
  ASSERT_EQ(ClientLogin(dave1, server.Port(), "127.0.0.3", "dave", "dave-secret").dwResult, kStatusOK);
  ASSERT_EQ(ClientLogin(dave2, server.Port(), "127.0.0.4", "dave", "dave-secret").dwResult, kStatusOK);
  std::string dave_id;
  {
    XmlDocument list;
    // The list is fetched again because the earlier one was taken before Dave logged in, and his
    // Connected attribute is to read "true" now.
    list.LoadFromString(console.Request(MakePacket(0x16010)).GetData());
    for (const XmlNode& client : list.DocumentElement().ChildNode("Clients").ChildNodes()) {
      // Name and ID are read without a fallback, so every listed client is expected to carry them.
      // A missing Connected becomes an empty text and fails the comparison instead.
      if (*client.Attribute("Name") == "dave") {
        dave_id = *client.Attribute("ID");
        EXPECT_EQ(client.Attribute("Connected").value_or(""), "true");
      }
    }
  }
  // Guards the deletion: if the loop found no Dave, the request below would go out without a
  // user's ID.
  ASSERT_FALSE(dave_id.empty());
  const TCSDataPacket deleted = console.Request(MakePacket(0x16008, dave_id, "<Client/>"));
  ASSERT_EQ(deleted.dwResult, kStatusOK) << deleted.GetText();
  for (ProtocolClient* dave : {&dave1, &dave2}) {
    // Nothing was requested on these sessions since their log-in, so the next packet to arrive
    // must be the notice. The mask leaves only the request code of dwRequestType, and the text
    // names the deleted user.
    const TCSDataPacket notice = dave->ReadPacket();
    EXPECT_EQ(notice.dwRequestType & kRequestCodeMask, 0x16055u);
    EXPECT_EQ(notice.GetText(), dave_id);
    EXPECT_TRUE(dave->WaitForClose(10s));
  }

  // A disconnect with Data is refused; one naming the caller closes its session unanswered.
  EXPECT_EQ(console.Request(MakePacket(0x16055, carol_id, "x")).dwResult, kStatusFailed);
  ProtocolClient second(30s);
  ConsoleLogin(second, server.Port(), Deployment().initial_admin_password);
  // Send is used instead of Request because this call gets no answer of its own. What arrives next
  // is read separately, first the notice and then the close.
  second.Send(MakePacket(0x16055, std::string(kAdminUserID)));
  // The close notice, then the close: no answer follows the notice.
  TCSDataPacket notice;
  ASSERT_EQ(second.Read(notice, 10s), ProtocolClient::ReadResult::Packet);
  EXPECT_EQ(notice.dwRequestType & kRequestCodeMask, 0x16055u);
  EXPECT_TRUE(second.WaitForClose(10s));

  EXPECT_EQ(server.Stop(), 0) << server.Output();
  const auto lines = server.LogLines();
  bool saved_line = false, deleted_line = false;
  for (const auto& line : lines) {
    // The space before the number keeps a longer one from matching: "1608 [" does not contain "
    // 608 [". Each line is tried against both patterns and a hit is kept, so the order of the log
    // lines does not matter.
    saved_line |= line.find(" 608 [kx@2020 user=\"admin\"") != std::string::npos;
    deleted_line |= line.find(" 610 [kx@2020 user=\"admin\"") != std::string::npos;
  }
  EXPECT_TRUE(saved_line) << server.Output();
  EXPECT_TRUE(deleted_line);

  // Stored: Carol with her hash and group, no Dave, the group.
  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  const TKVLUserObject* stored = settings.Users.FindByName("carol");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->ID(), carol_id);
  EXPECT_EQ(stored->PassHash, PasswordHash("carol-secret"));
  // Nothing in this test sets a full name, so this value comes from the XML that NewUserXml built
  // for the add request.
  EXPECT_EQ(stored->FullName, "Carol Jones");
  // The console sent the membership with the group, yet it is found here on the user's record.
  EXPECT_TRUE(stored->MemberOfGroups.Contains(staff_id));
  EXPECT_EQ(settings.Users.FindByName("dave"), nullptr);
  const TKVLGroupObject* staff = settings.Groups.FindByID(staff_id);
  ASSERT_NE(staff, nullptr);
  EXPECT_EQ(staff->Description(), "everyone");
}

// Saves the same administrator record three times: as listed, with a new hash alone, and with the
// hash and its password. Only the third may change the password. The user record, both databases
// and the policy file must then all agree with it, and a restart shows that the server can work
// from what it stored.
TEST(UserGroupE2E, TheAdministratorsNewPasswordReKeysTheDatabases) {
  test::ServerProcess server(test::ServerProgram());
  TKey256 old_key{};
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    old_key = s.AdminKey;
    for (const char* name : {"One.kvbe", "Two.kvbe"}) {
      TPassFile document;
      // The entry carries its database's name, so the check after the re-keying would also notice
      // contents that ended up in the wrong file.
      document.Passwords.Add().ID = std::string("entry of ") + name;
      test::AddStoredDatabase(s, test::DefaultStorageDir(server.Home()), name, document);
    }
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  ProtocolClient console(30s);
  ConsoleLogin(console, server.Port(), Deployment().initial_admin_password);
  const std::string admin_id(kAdminUserID);
  XmlDocument list;
  list.LoadFromString(console.Request(MakePacket(0x16010)).GetData());
  XmlNode admin;
  for (const XmlNode& client : list.DocumentElement().ChildNode("Clients").ChildNodes()) {
    if (*client.Attribute("ID") == admin_id) admin = client;
  }
  // A null node means that the loop met no client with the administrator's ID. The requests below
  // send this node's XML back, changed one attribute at a time.
  ASSERT_FALSE(admin.IsNull());
  // Saved as listed: no hash, nothing re-keyed. A new hash without its password: 1323.
  ASSERT_EQ(console.Request(MakePacket(0x16012, admin_id, admin.Xml())).dwResult, kStatusOK);
  const std::string new_password = "An0ther-admin-pass";
  admin.SetAttribute("PassHash", PasswordHash(SecureString(new_password)));
  const TCSDataPacket refused = console.Request(MakePacket(0x16012, admin_id, admin.Xml()));
  EXPECT_EQ(refused.dwResult, kStatusFailed);
  EXPECT_EQ(refused.GetText(), "Unable to update the password. The value provided as the current password is incorrect.");
  // PassHash is still on the node from the refused attempt, so this request carries the new hash
  // and the matching password together.
  admin.SetAttribute("Password", ProtectString(new_password));
  const TCSDataPacket changed = console.Request(MakePacket(0x16012, admin_id, admin.Xml()));
  ASSERT_EQ(changed.dwResult, kStatusOK) << changed.GetText();
  EXPECT_EQ(server.Stop(), 0) << server.Output();

  // The test derives the key from the new password by itself instead of taking it from the server.
  // The other arguments must equal the server's own, or the key comparison and the loading of both
  // databases fail.
  const TKey256 new_key = DeriveFileKey(SecureString(new_password), nullptr, kdfLMD, {}, 4096);
  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  const TKVLUserObject* stored_admin = settings.Users.FindByID(kAdminUserID);
  ASSERT_NE(stored_admin, nullptr);
  EXPECT_EQ(stored_admin->PassHash, PasswordHash(SecureString(new_password)));
  EXPECT_EQ(stored_admin->Key(), new_key);
  for (const char* name : {"One.kvbe", "Two.kvbe"}) {
    const fs::path path = DatabaseDocument(DatabaseFolder(test::DefaultStorageDir(server.Home()), name));
    // The document is opened with the new key, so a database left under the former one would fail
    // here. Both are checked, as re-keying only the first would leave the second unreadable.
    const auto document = LoadPassFileFromFile(path, new_key);
    ASSERT_EQ(document->Passwords.Count(), 1u) << name;
    EXPECT_EQ(document->Passwords.Items(0).ID, std::string("entry of ") + name);
  }
  TPolicyContainer policy;
  FileStream in(server.Home() / "Data" / "default.localpolicy", FileStream::Mode::OpenRead);
  policy.LoadFromStream(in);
  // The policy file is checked against the hash in the settings, so the two files must have been
  // brought to the same password.
  EXPECT_TRUE(policy.CheckToken(stored_admin->PassHash));

  // After a restart the administrator logs in with the new password and the databases open.
  ASSERT_TRUE(server.Start()) << server.Output();
  ProtocolClient again(30s);
  ConsoleLogin(again, server.Port(), SecureString(new_password));
  const TKVLFileObject* one = settings.FileObjects.FindByName("One.kvbe");
  ASSERT_NE(one, nullptr);
  // The settings were read before the restart, but the database's ID is stored with them and still
  // names it. Finding the entry's text in the answer shows that the restarted server itself can
  // open the re-keyed document.
  const TCSDataPacket record = again.Request(MakePacket(0x16035, one->ID()));
  EXPECT_EQ(record.dwResult, kStatusOK) << record.GetText();
  EXPECT_NE(record.GetData().find("entry of One.kvbe"), std::string::npos) << record.GetData();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// Names the console saves: no rename onto another's name, no own-credentials user whose name the
// log-in would split at "\", and the built-in administrator keeps its own credentials. What a
// refusal left is what the stop stores.
TEST(UserGroupE2E, NamesAndTheAdministratorsCredentialsAsStored) {
  test::ServerProcess server(test::ServerProgram());
  std::string bob_id, team_id, ops_id;
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    test::AddPasswordUser(s, "ann", "ann-secret");
    // The IDs are kept because the update requests address users and groups by ID, while the names
    // are what the cases try to change.
    bob_id = test::AddPasswordUser(s, "bob", "bob-secret").ID();
    TKVLGroupObject& team = s.Groups.Add();
    team.SetName("team");
    team_id = team.ID();
    TKVLGroupObject& ops = s.Groups.Add();
    ops.SetName("ops");
    ops_id = ops.ID();
  });
  ASSERT_TRUE(server.Start()) << server.Output();
  ProtocolClient console(30s);
  ConsoleLogin(console, server.Port(), Deployment().initial_admin_password);

  // The code, text and xml go to MakePacket in this order. The text is the record's ID for an
  // update (0x16012, 0x16032) and the new name for an add (0x16014).
  struct Case {
    std::uint32_t code;
    std::string text, xml;
    std::string answer;  // empty: accepted
  };
  // The cases run in order against one server. "ANN" and "TEAM" clash with ann and team despite
  // the case, whereas "BOB" is accepted for Bob because the only name it matches is his own. A
  // backslash is refused for carl and for Bob with AuthMode 1, but accepted for dan, whose
  // AuthMode 2 is stored as a Windows account.
  const Case cases[] = {
      {0x16012, bob_id, "<Client Name=\"ANN\" AuthMode=\"1\"/>", SysErrorMessage(ERROR_USER_EXISTS)},
      {0x16032, ops_id, "<Group Name=\"TEAM\"/>", SysErrorMessage(ERROR_GROUP_EXISTS)},
      {0x16014, "dom\\carl", test::NewUserXml("carl-secret"), SysErrorMessage(ERROR_INVALID_NAME)},
      {0x16012, bob_id, "<Client Name=\"dom\\bob\" AuthMode=\"1\"/>", SysErrorMessage(ERROR_INVALID_NAME)},
      {0x16014, "dom\\dan", "<Client AuthMode=\"2\"/>", ""},
      {0x16012, bob_id, "<Client Name=\"BOB\" AuthMode=\"1\"/>", ""},
  };
  for (const Case& c : cases) {
    const TCSDataPacket answer = console.Request(MakePacket(c.code, c.text, c.xml));
    // An empty expected text selects the accepted branch, so a refusal has to be listed with the
    // message it answers.
    if (c.answer.empty()) {
      EXPECT_EQ(answer.dwResult, kStatusOK) << c.xml << ": " << answer.GetText();
    } else {
      EXPECT_EQ(answer.dwResult, kStatusFailed) << c.xml;
      EXPECT_EQ(answer.GetText(), c.answer) << c.xml;
    }
  }

  // The administrator saved as an Azure AD account stays one of own credentials and logs in.
  const std::string admin_id(kAdminUserID);
  XmlDocument list;
  list.LoadFromString(console.Request(MakePacket(0x16010)).GetData());
  XmlNode admin;
  for (const XmlNode& client : list.DocumentElement().ChildNode("Clients").ChildNodes()) {
    if (*client.Attribute("ID") == admin_id) admin = client;
  }
  ASSERT_FALSE(admin.IsNull());
  admin.SetAttribute("AuthMode", "8");
  const TCSDataPacket saved = console.Request(MakePacket(0x16012, admin_id, admin.Xml()));
  // The save is answered with OK although the mode is not taken over, so this result alone proves
  // little. The log-in below checks the running server, and the stored AuthMode checks the file.
  ASSERT_EQ(saved.dwResult, kStatusOK) << saved.GetText();
  ProtocolClient again(30s);
  ConsoleLogin(again, server.Port(), Deployment().initial_admin_password);
  EXPECT_EQ(server.Stop(), 0) << server.Output();

  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  EXPECT_EQ(settings.Users.FindByID(kAdminUserID)->AuthMode(), kAuthModeOwn);
  // The rename that changed only the case was stored in its new spelling under the same ID.
  EXPECT_EQ(settings.Users.FindByID(bob_id)->Name(), "BOB");
  EXPECT_EQ(settings.Users.FindByName("dom\\carl"), nullptr);
  ASSERT_NE(settings.Users.FindByName("dom\\dan"), nullptr);
  EXPECT_EQ(settings.Users.FindByName("dom\\dan")->AuthMode(), kAuthModeWindowsAccount);
  // The refused rename to "TEAM" must have left nothing behind, so both groups still have their
  // seeded names.
  EXPECT_EQ(settings.Groups.FindByID(ops_id)->Name(), "ops");
  EXPECT_EQ(settings.Groups.FindByID(team_id)->Name(), "team");
}

}  // namespace
}  // namespace kx
