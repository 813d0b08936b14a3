// Administering databases over the wire against the built kx_server: the console creates a
// database with permissions, two clients open it, one changes its comments and the other hears
// of it, the console gives it a key of its own, renames it, creates and deletes another; after
// the stop the settings file's Key and KeyType open the stored files.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The part is matched as plain text, so the brackets and quotes of a log line need no escaping. An
// empty log gives false.
bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Builds the document that Ann sends as her change of the comments. The entry in it is bait: the
// test expects both the pushed and the stored document to hold no entries, which shows that the
// server takes the comments from such a request and leaves the rest.
std::string ValuesDocument(const std::string& comments) {
  TPassFile document;
  document.Comments = comments;
  document.Passwords.Add().ID = "not for the others";
  MemoryStream stream;
  document.SaveToStream(stream, false, TKey256{});
  return stream.ToString();
}

// A client session that is ready for requests once constructed. Connecting, exchanging keys and
// logging in have to come in that order, since the login travels over the connection the first two
// steps set up.
class Client {
public:
  // The address is the one the connection comes from, and it shows up as the ip in the server's
  // log lines. The login is checked with EXPECT because the ASSERT macros return from the
  // function, which a constructor does not allow; after a failed login the test goes on and its
  // next request reports the trouble.
  Client(std::uint16_t port, const std::string& address, const std::string& user, const std::string& password)
      : client_(30s) {
    client_.Connect("127.0.0.1", port, address);
    client_.ExchangeKeys();
    const TCSDataPacket login = client_.Request(MakePacket(kRequestClientLogin, "{}", user, password));
    EXPECT_EQ(login.dwResult, kStatusOK) << login.GetText();
  }
  TCSDataPacket Request(const TCSDataPacket& packet) { return client_.Request(packet); }
  // Waits for a packet the server sends unasked. A timeout or a closed connection comes back as
  // request type 0 instead of an error, so the caller must check dwRequestType before it trusts
  // the content.
  TCSDataPacket Push() {
    TCSDataPacket packet;
    if (client_.Read(packet, 10s) != ProtocolClient::ReadResult::Packet) packet.dwRequestType = 0;
    return packet;
  }

private:
  ProtocolClient client_;
};

TEST(DatabaseAdminE2E, TheConsoleCreatesReKeysRenamesAndDeletesAndClientsFollow) {
  test::ServerProcess server(test::ServerProgram());
  std::string ann_id, bob_id;
  // The users are written before the server starts, so that it finds them in its settings. Their
  // IDs are kept because permissions name users by ID and not by login name.
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    ann_id = test::AddPasswordUser(s, "ann", "ann-secret").ID();
    bob_id = test::AddPasswordUser(s, "bob", "bob-secret").ID();
  });
  ASSERT_TRUE(server.Start()) << server.Output();
  const fs::path storage = test::DefaultStorageDir(server.Home());

  ProtocolClient console(30s);
  console.Connect("127.0.0.1", server.Port());
  console.ExchangeKeys();
  const TCSDataPacket admin = console.Request(
      MakePacket(kRequestServerManagerLogin, "{}", "admin", Deployment().initial_admin_password));
  ASSERT_EQ(admin.dwResult, kStatusOK) << admin.GetText();

  // The Attr attribute carries the right bits combined into one number and written in decimal.
  const std::string rights = std::to_string(kRightAccess | kRightRead | kRightModify);
  const std::string permissions = "<KXServerInfo><AccessRights><Client UserID=\"" + ann_id + "\" Attr=\"" + rights +
                                  "\"/><Client UserID=\"" + bob_id + "\" Attr=\"" + rights +
                                  "\"/></AccessRights></KXServerInfo>";
  const TCSDataPacket created = console.Request(MakePacket(0x16403, "Finance", "Money matters", permissions));
  ASSERT_EQ(created.dwResult, kStatusOK) << created.GetText();
  // One database has two names: clients use the one ending in .kvbe, which the answer gives, while
  // on disk it is a folder ending in .dbp with the document inside.
  EXPECT_EQ(created.GetText(), "Finance.kvbe");
  EXPECT_TRUE(fs::is_regular_file(storage / "Finance.dbp" / "_database.kvbd"));
  // A name that climbs out of the databases folder must be refused. Joined to the storage path,
  // "../escape" would land beside that folder, so that is where the test looks for escape.dbp.
  const TCSDataPacket refused = console.Request(MakePacket(0x16403, "../escape"));
  EXPECT_EQ(refused.dwResult, kStatusFailed);
  EXPECT_FALSE(fs::exists(storage.parent_path() / "escape.dbp"));

  // Both clients open it; Ann's change of its comments reaches Bob as applied.
  Client ann(server.Port(), "127.0.0.2", "ann", "ann-secret");
  // Each client comes from a loopback address of its own, so the log lines can be told apart by
  // ip.
  Client bob(server.Port(), "127.0.0.3", "bob", "bob-secret");
  // Both fetch before Ann's change, so Bob already has the database open when the server has
  // something to push.
  for (Client* c : {&ann, &bob}) {
    const TCSDataPacket fetched = c->Request(MakePacket(0x16003, "Finance.kvbe"));
    ASSERT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  }
  const TCSDataPacket changed = ann.Request(MakePacket(0x16130, "Finance.kvbe", ValuesDocument("Quarterly")));
  ASSERT_EQ(changed.dwResult, kStatusOK) << changed.GetText();
  const TCSDataPacket push = bob.Push();
  ASSERT_EQ(push.dwRequestType, 0x16130u);
  EXPECT_EQ(push.GetText(), "Finance.kvbe");
  // The pushed data is a whole document in the form ValuesDocument writes, so it is loaded the
  // same way. The count of 0 shows that Ann's extra entry was not passed on.
  MemoryStream pushed(push.GetData());
  const auto values = LoadPassFileFromStream(pushed, TKey256{});
  EXPECT_EQ(values->Comments, "Quarterly");
  EXPECT_EQ(values->Passwords.Count(), 0u);

  // The console's view of it gives its identifier.
  const TCSDataPacket list = console.Request(MakePacket(0x16033));
  ASSERT_EQ(list.dwResult, kStatusOK) << list.GetText();
  const std::string& xml = list.GetData();
  const auto at = xml.find("Name=\"Finance.kvbe\"");
  ASSERT_NE(at, std::string::npos) << xml;
  // Takes the first ID attribute after the name, so the server must write ID later than Name in
  // the element. Adding 4 skips the characters ID=" and the value then runs to the next quote: for
  // ID="abc" the result is abc.
  const auto id_at = xml.find("ID=\"", at) + 4;
  const std::string id = xml.substr(id_at, xml.find('"', id_at) - id_at);

  // The new password is used again at the end of the test, where the key stored in the settings
  // must equal the one derived from it.
  const std::string key_change = nlohmann::json{{"oldpass", ""}, {"newpass", "fin-pass"}, {"keytype", 1}}.dump();
  const TCSDataPacket rekeyed = console.Request(MakePacket(0x16120, id, key_change));
  ASSERT_EQ(rekeyed.dwResult, kStatusOK) << rekeyed.GetText();
  EXPECT_EQ(rekeyed.GetText(), "Admin password for the database \"Finance.kvbe\" has been changed.");

  // The rename addresses the database by the identifier read before the key change, so the
  // identifier has to survive that change. The folder on disk must move along with the name.
  const TCSDataPacket renamed = console.Request(
      MakePacket(0x16013, id, "<FileObject Name=\"Budget\" Description=\"Money matters\"/>"));
  ASSERT_EQ(renamed.dwResult, kStatusOK) << renamed.GetText();
  EXPECT_TRUE(fs::is_directory(storage / "Budget.dbp"));
  EXPECT_FALSE(fs::exists(storage / "Finance.dbp"));

  // A second database is made just to be deleted, so that Budget is still there for the checks of
  // the stored files.
  const TCSDataPacket scratch = console.Request(MakePacket(0x16403, "Scratch"));
  ASSERT_EQ(scratch.dwResult, kStatusOK) << scratch.GetText();
  const TCSDataPacket list2 = console.Request(MakePacket(0x16033));
  const auto s_at = list2.GetData().find("Name=\"Scratch.kvbe\"");
  ASSERT_NE(s_at, std::string::npos);
  const auto s_id_at = list2.GetData().find("ID=\"", s_at) + 4;
  const std::string scratch_id = list2.GetData().substr(s_id_at, list2.GetData().find('"', s_id_at) - s_id_at);
  const TCSDataPacket deleted = console.Request(MakePacket(0x16015, scratch_id));
  ASSERT_EQ(deleted.dwResult, kStatusOK) << deleted.GetText();
  EXPECT_FALSE(fs::exists(storage / "Scratch.dbp"));

  // The server must have ended before its settings file is read below; until then it may still
  // hold changes that it has not written.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  const auto lines = server.LogLines();
  // The space before the number keeps it from matching the tail of a longer one, such as 1603.
  // Each part ties an event number to the user who caused it.
  EXPECT_TRUE(HasLine(lines, " 603 [kx@2020 user=\"admin\"")) << server.Output();
  EXPECT_TRUE(HasLine(lines, " 206 [kx@2020 user=\"ann\" ip=\"127.0.0.2\""));
  EXPECT_TRUE(HasLine(lines, " 605 [kx@2020 user=\"admin\""));
  EXPECT_TRUE(HasLine(lines, " 609 [kx@2020 user=\"admin\""));

  // What is stored: the settings file's key opens the renamed database's files, which hold the
  // comments Ann set; the deleted one is gone.
  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  const TKVLFileObject* file = settings.FileObjects.FindByName("Budget.kvbe");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(settings.FileObjects.FindByName("Scratch.kvbe"), nullptr);
  EXPECT_EQ(settings.FileObjects.FindByName("Finance.kvbe"), nullptr);
  EXPECT_EQ(file->KeyType, kDatabaseKeyOwn);
  // The key is derived here from the password alone, with the parameters the server must use as
  // well. If the server's parameters change, this comparison fails, and databases stored under the
  // old key no longer open with the derived one.
  EXPECT_TRUE(file->Key() == DeriveFileKey(SecureString("fin-pass"), nullptr, kdfLMD, {}, 4096));
  // Ann's and Bob's permissions, given at the creation, are still there after the key change and
  // the rename.
  EXPECT_EQ(file->AccessUsers.Count(), 2u);
  const auto stored = LoadPassFileFromFile(storage / "Budget.dbp" / "_database.kvbd", file->Key());
  EXPECT_EQ(stored->Comments, "Quarterly");
  EXPECT_EQ(stored->Passwords.Count(), 0u);
}

// The built-in administrator's console installs a database and uploads the content of its
// document entry, without a permission of its own on it; a client with read rights fetches it.
// Other sessions still need read and modify on the entry.
TEST(DatabaseAdminE2E, TheAdministratorsConsoleInstallsADatabaseAndUploadsItsDocument) {
  test::ServerProcess server(test::ServerProgram());
  std::string ann_id;
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    ann_id = test::AddPasswordUser(s, "ann", "ann-secret").ID();
    test::AddPasswordUser(s, "dora", "dora-secret", kRoleDBAdmin);
  });
  ASSERT_TRUE(server.Start()) << server.Output();
  // The lambda returns nothing so that ASSERT may be used in it. A failed ASSERT leaves only the
  // lambda, and the test itself continues.
  const auto console_of = [&](ProtocolClient& console, const std::string& name, const SecureString& password) {
    console.Connect("127.0.0.1", server.Port());
    console.ExchangeKeys();
    const TCSDataPacket login = console.Request(MakePacket(kRequestServerManagerLogin, "{}", name, password));
    ASSERT_EQ(login.dwResult, kStatusOK) << login.GetText();
  };
  ProtocolClient admin(30s);
  console_of(admin, "admin", Deployment().initial_admin_password);

  TPassFile document;
  TInfo2Item& entry = document.Passwords.Add();
  entry.ID = "handbook.pdf";
  entry.SetInfoClass(icDocument);
  // The fingerprint identifies the entry in the upload and download requests below, so it is
  // copied from the same document that gets installed.
  const std::string fingerprint = entry.FingerPrint;
  MemoryStream transfer;
  document.SaveToStream(transfer, false, TKey256{});
  const std::string read_only = std::to_string(kRightAccess | kRightRead);
  // Unlike 0x16403, which takes a description in this place, 0x16402 takes the document itself.
  // The permission names its user with ID where the first test writes UserID; Ann's fetch below
  // shows that this form is understood too. Only Ann is listed, so the administrator uploads
  // without a permission.
  const TCSDataPacket installed = admin.Request(
      MakePacket(0x16402, "Docs", transfer.ToString(),
                 "<KXServerInfo><AccessRights><Client ID=\"" + ann_id + "\" Attr=\"" + read_only +
                     "\"/></AccessRights></KXServerInfo>"));
  ASSERT_EQ(installed.dwResult, kStatusOK) << installed.GetText();
  // The later requests use the name from the answer, as the server decides its final form.
  const std::string name = installed.GetText();

  const std::string content = "the handbook, page one";
  const TCSDataPacket uploaded = admin.Request(MakePacket(0x16400, name, content, fingerprint));
  ASSERT_EQ(uploaded.dwResult, kStatusOK) << uploaded.GetText();

  Client ann(server.Port(), "127.0.0.2", "ann", "ann-secret");
  ASSERT_EQ(ann.Request(MakePacket(0x16003, name)).dwResult, kStatusOK);
  const TCSDataPacket fetched = ann.Request(MakePacket(0x16401, name, "", fingerprint));
  ASSERT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  EXPECT_EQ(fetched.GetData(), content);

  // Ann may read, not modify; Dora administers databases but holds no permission on this one.
  ProtocolClient dora(30s);
  console_of(dora, "dora", "dora-secret");
  // Both requests are sent while the list is built, Ann's first, and the loop then checks the two
  // answers.
  for (const auto& answer : {ann.Request(MakePacket(0x16400, name, "replaced", fingerprint)),
                             dora.Request(MakePacket(0x16400, name, "replaced", fingerprint))}) {
    EXPECT_EQ(answer.dwResult, kStatusFailed);
    EXPECT_EQ(answer.GetText(), "Access denied.");
  }
  // A refusal must also leave the content alone: after both attempts the download still gives the
  // administrator's text and not "replaced".
  EXPECT_EQ(ann.Request(MakePacket(0x16401, name, "", fingerprint)).GetData(), content);
}

}  // namespace
}  // namespace kx
