// Changing entries over the wire against the built kx_server: two clients with the same
// database open add, update, move and delete entries; each change reaches the other client at
// once, and after the stop the stored document holds the result.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "core/base/deployment.h"
#include "core/base/fingerprint.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/client_entry_document.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// Each client logs in and fetches the database as it is constructed; a table of five steps then
// alternates the sender, so that a change is answered on one connection and pushed on the other.
// The steps build on each other: an entry is added, changed and moved into the group seeded before
// the start, then a second one is added there and deleted. At the end the stored document is
// opened with the admin key kept from the seeding and reduced to a set of paths.
constexpr std::uint32_t kEntryRights = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;

// Walks depth first and adds groups as well as entries, so a group with one entry gives two paths.
// Items with equal paths count once, and an empty list adds nothing.
void Describe(const TInfo2Items& items, std::set<std::string>& out) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    out.insert(items.Items(i).FullPath());
    Describe(items.Items(i).SubItems(), out);
  }
}

// Once constructed, the session is logged in and has the database open. Failures there are only
// recorded by EXPECT, since GoogleTest's ASSERT macros cannot be used in a constructor.
class EntryClient {
public:
  EntryClient(std::uint16_t port, const std::string& address, const std::string& user, const std::string& password)
      : client_(30s) {
    // The third argument is the local address the connection comes from, which gives each client
    // an address of its own.
    client_.Connect("127.0.0.1", port, address);
    client_.ExchangeKeys();
    const TCSDataPacket login = client_.Request(MakePacket(kRequestClientLogin, "{}", user, password));
    EXPECT_EQ(login.dwResult, kStatusOK) << login.GetText();
    const TCSDataPacket fetched = client_.Request(MakePacket(0x16003, "Team.kvbe"));
    EXPECT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  }

  TCSDataPacket Change(std::uint32_t code, std::string_view data, std::string_view data2) {
    return client_.Request(MakePacket(code, "Team.kvbe", data, data2));
  }
  // The next push; a packet with code 0 when none came in time.
  TCSDataPacket Push() {
    TCSDataPacket packet;
    // Zero is none of the step codes, so a push that did not come fails the comparison in the
    // test.
    if (client_.Read(packet, 10s) != ProtocolClient::ReadResult::Packet) packet.dwRequestType = 0;
    return packet;
  }

private:
  ProtocolClient client_;
};

TEST(EntryChangesE2E, TwoClientsSeeEachOthersChangesAndTheStopSavesThem) {
  test::ServerProcess server(test::ServerProgram());
  std::string web_fp;
  TKey256 admin_key{};
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    TKVLUserObject& ann = test::AddPasswordUser(s, "ann", "ann-secret");
    TKVLUserObject& bob = test::AddPasswordUser(s, "bob", "bob-secret");
    // Copied out because the stored document is opened with this key after the server has stopped.
    admin_key = s.AdminKey;
    TPassFile document;
    TInfo2Item& web = document.Passwords.Add();
    web.IsGroup = true;
    web.ID = "Web";
    web_fp = web.FingerPrint;
    TKVLFileObject& file = test::AddStoredDatabase(s, test::DefaultStorageDir(server.Home()), "Team.kvbe", document);
    for (const TKVLUserObject* user : {&ann, &bob}) {
      TKVLAccessRights& rights = file.AccessUsers.Add();
      rights.UserID = user->ID();
      rights.Attr = kEntryRights;
    }
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  EntryClient ann(server.Port(), "127.0.0.2", "ann", "ann-secret");
  EntryClient bob(server.Port(), "127.0.0.3", "bob", "bob-secret");
  // The client chooses an entry's fingerprint itself, so later steps can name the entry without
  // reading it from an answer.
  const std::string first = CreateFingerPrint();
  const std::string second = CreateFingerPrint();

  struct Step {
    EntryClient* sender;
    EntryClient* listener;
    std::uint32_t code;
    std::string data, data2;
  };
  // The meaning of the two fields depends on the code. An add takes the entry and its group, empty
  // for the top level; an update the new entry and the fingerprint to change; a move the target
  // group and the entry; a delete a text and the entry.
  const Step steps[] = {
      {&ann, &bob, 0x16102, test::ClientEntryDocument(first, "mail"), ""},
      {&bob, &ann, 0x16101, test::ClientEntryDocument(first, "mail account"), first},
      {&ann, &bob, 0x16109, web_fp, first},
      {&bob, &ann, 0x16102, test::ClientEntryDocument(second, "scratch"), web_fp},
      {&ann, &bob, 0x16105, "no longer needed", second},
  };
  for (const Step& step : steps) {
    // The trace prints the code in decimal: 0x16102 shows as 90370.
    SCOPED_TRACE(step.code);
    const TCSDataPacket answer = step.sender->Change(step.code, step.data, step.data2);
    // A refused step ends the test, as later steps need the entry it should have left.
    ASSERT_EQ(answer.dwResult, kStatusOK) << answer.GetText();
    // Read in the same turn, because the listener sends the next step and an unread push would
    // still be waiting on its connection.
    const TCSDataPacket push = step.listener->Push();
    EXPECT_EQ(push.dwRequestType, step.code);
    EXPECT_EQ(push.GetText(), "Team.kvbe");
    EXPECT_EQ(push.GetData2(), step.data2);
  }

  EXPECT_EQ(server.Stop(), 0) << server.Output();
  std::set<std::string> stored;
  Describe(LoadPassFileFromFile(DatabaseDocument(DatabaseFolder(test::DefaultStorageDir(server.Home()), "Team.kvbe")),
                                admin_key)
               ->Passwords,
           stored);
  // The moved entry is listed only below Web, under its changed name, and the deleted one leaves
  // no path.
  EXPECT_EQ(stored, (std::set<std::string>{"Web", "Web\\mail account"}));
}

}  // namespace
}  // namespace kx
