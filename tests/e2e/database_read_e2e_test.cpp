// Reading databases over the wire against the built kx_server: a client logs in with its
// password, lists its rights, fetches a database filtered for it and closes it; the console
// lists the databases and reads one's record and outline. The server's log holds the lines of
// each request, and the stored files are as they were.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/policy.h"
#include "core/model/settings_storage.h"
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

// Looks for the part as literal text anywhere in a line.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Adds the ID of each item and of everything below it, folders included, so a folder that slipped
// through the filter shows up even when it is empty. The set is added to and not cleared; it drops
// order and duplicates, so the comparisons test only which IDs occur.
void Collect(const TInfo2Items& items, std::set<std::string>& ids) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    ids.insert(items.Items(i).ID);
    Collect(items.Items(i).SubItems(), ids);
  }
}

TEST(DatabaseReadE2E, AClientFetchesItsDatabaseAndTheConsoleReadsItsRecord) {
  test::ServerProcess server(test::ServerProgram());
  std::string database_id;
  // These values are copied out of the seeding callback because the checks after the server's
  // start need them. The key opens the stored document again at the end.
  std::string hidden_fp;
  TKey256 admin_key{};
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    TKVLUserObject& ann = test::AddPasswordUser(s, "ann", "ann-secret");
    admin_key = s.AdminKey;
    // A document with a folder Ann may not read.
    TPassFile document;
    // The reference is still used after the next Add, so references to items must stay valid while
    // the list grows.
    TInfo2Item& hidden = document.Passwords.Add();
    hidden.IsGroup = true;
    hidden.ID = "Hidden";
    hidden.SubItems().Add().ID = "hidden entry";
    document.Passwords.Add().ID = "shared entry";
    hidden_fp = hidden.FingerPrint;
    TKVLFileObject& file = test::AddStoredDatabase(s, test::DefaultStorageDir(server.Home()), "Team.kvbe", document);
    TKVLAccessRights& rights = file.AccessUsers.Add();
    rights.UserID = ann.ID();
    rights.Attr = kRightAccess | kRightRead;
    // A line has the form fingerprint=number, the number being the denied bits in decimal. Only
    // the folder gets a line; the entry inside has none, so its absence from Ann's copy shows that
    // the denial covers what the folder holds.
    rights.ItemDenyRights.Lines = {hidden_fp + "=8193"};
    database_id = file.ID();
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  ProtocolClient client(30s);
  client.Connect("127.0.0.1", server.Port(), "127.0.0.2");
  client.ExchangeKeys();
  const TCSDataPacket login = client.Request(MakePacket(kRequestClientLogin, "{}", "ann", "ann-secret"));
  ASSERT_EQ(login.dwResult, kStatusOK) << login.GetText();

  const TCSDataPacket rights = client.Request(MakePacket(0x16002));
  EXPECT_EQ(rights.dwResult, kStatusOK) << rights.GetText();
  // One line; the default policy of a fresh installation adds its bits to the permission's.
  EXPECT_EQ(rights.GetData().rfind("Team.kvbe=R", 0), 0u) << rights.GetData();
  // The first line break must also be the last two characters, which proves there is exactly one
  // line. For "Team.kvbe=R" and its line break, 13 characters in all, it would be found at 11.
  EXPECT_EQ(rights.GetData().find("\r\n"), rights.GetData().size() - 2) << rights.GetData();

  // The name is asked for in lower case although it is stored as Team.kvbe: the lookup ignores
  // case, and the answer repeats the name as the client wrote it.
  const TCSDataPacket fetched = client.Request(MakePacket(0x16003, "team.kvbe"));
  ASSERT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  EXPECT_EQ(fetched.GetText(), "team.kvbe");
  EXPECT_EQ(fetched.GetData2(), R"({"addon_port":"25109","mirror_role":"0"})");
  MemoryStream received(fetched.GetData());
  std::set<std::string> ids;
  // The loaded document is a temporary that lives until the end of this statement, so its items
  // have to be collected within it.
  Collect(LoadPassFileFromStream(received, TKey256{})->Passwords, ids);
  EXPECT_EQ(ids, std::set<std::string>{"shared entry"});

  // An overlong name must be refused without ending the session: the close request after it uses
  // the same connection and has to succeed.
  const TCSDataPacket refused = client.Request(MakePacket(0x16003, std::string(256, 'x')));
  EXPECT_EQ(refused.dwResult, kStatusFailed);
  const TCSDataPacket closed = client.Request(MakePacket(0x16034, "team.kvbe"));
  EXPECT_EQ(closed.dwResult, kStatusOK) << closed.GetText();

  ProtocolClient console(30s);
  console.Connect("127.0.0.1", server.Port());
  console.ExchangeKeys();
  const TCSDataPacket admin =
      console.Request(MakePacket(kRequestServerManagerLogin, "{}", "admin", Deployment().initial_admin_password));
  ASSERT_EQ(admin.dwResult, kStatusOK) << admin.GetText();
  const TCSDataPacket list = console.Request(MakePacket(0x16033));
  ASSERT_EQ(list.dwResult, kStatusOK) << list.GetText();
  EXPECT_NE(list.GetData().find("<PasswordFiles IsFolder=\"true\"><FileObject"), std::string::npos) << list.GetData();
  EXPECT_NE(list.GetData().find("Name=\"Team.kvbe\""), std::string::npos);
  // The record is asked for by identifier, not by name. Its outline shows the Hidden folder, as
  // Ann's denial limits her own copy and not the administrator's view.
  const TCSDataPacket record = console.Request(MakePacket(0x16035, database_id));
  ASSERT_EQ(record.dwResult, kStatusOK) << record.GetText();
  EXPECT_NE(record.GetData().find("<group name=\"Hidden\" fingerprint=\"" + hidden_fp + "\">"), std::string::npos)
      << record.GetData();
  EXPECT_NE(record.GetData().find("<description>shared entry</description>"), std::string::npos);
  EXPECT_EQ(record.GetData2().rfind("<KXServerInfo", 0), 0u) << record.GetData2();

  EXPECT_EQ(server.Stop(), 0) << server.Output();
  const auto lines = server.LogLines();
  // The numbers belong to the client's requests, and the ip is the address it connected from,
  // which sets its lines apart from the console's.
  EXPECT_TRUE(AnyLineHas(lines, " 103 [kx@2020 user=\"ann\" ip=\"127.0.0.2\"")) << server.Output();
  EXPECT_TRUE(AnyLineHas(lines, " 201 [kx@2020 user=\"ann\" ip=\"127.0.0.2\""));
  EXPECT_TRUE(AnyLineHas(lines, " 202 [kx@2020 user=\"ann\" ip=\"127.0.0.2\""));

  // Reading changed nothing stored: the database and its document are as seeded, and nobody is
  // left holding it open.
  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  const TKVLFileObject* file = settings.FileObjects.FindByName("Team.kvbe");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->AccessUsers.Count(), 1u);
  // Ann opened the database and closed it again, so no user may remain in this list after the
  // stop.
  EXPECT_EQ(file->RWUsers.Count(), 0u);
  std::set<std::string> stored;
  // The document must still open with the key it was seeded with, so this also shows that the
  // server did not store it under another one.
  Collect(LoadPassFileFromFile(DatabaseDocument(DatabaseFolder(test::DefaultStorageDir(server.Home()), "Team.kvbe")),
                               admin_key)
              ->Passwords,
          stored);
  // The extra parentheses are needed: without them the preprocessor would split the macro's
  // argument at the commas between the braces.
  EXPECT_EQ(stored, (std::set<std::string>{"Hidden", "hidden entry", "shared entry"}));
}

}  // namespace
}  // namespace kx
