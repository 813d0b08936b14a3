// The REST entry commands of the built kx_server, driven by a Python web client (requests):
// the web client lists, searches, reads, adds, changes, moves and deletes entries; a desktop
// client with the same database open over the binary protocol hears of each change; after the
// stop the stored document holds the result.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both users get this same mask, so no step of the web client should fail for want of a right.
constexpr std::uint32_t kAll = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;

// Opens a new socket for each try, because one whose connect failed cannot be relied on for
// another. A closed loopback port refuses at once, so the sleep sets the pace. The time limit is
// checked between tries, not during one.
bool WaitForListener(std::uint16_t port, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Keeps the order of the answer, so comparing the result with a vector checks the order as well.
// An entry without a name makes at() throw and fails the test.
std::vector<std::string> Names(const nlohmann::json& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.at("name"));
  return names;
}

// Walks the tree depth first, adding a group before its contents. The set drops order and repeats,
// so two entries with the same full path would count as one.
void Describe(const TInfo2Items& items, std::set<std::string>& out) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    out.insert(items.Items(i).FullPath());
    Describe(items.Items(i).SubItems(), out);
  }
}

TEST(RestEntriesE2E, AWebClientChangesEntriesAndADesktopClientHearsOfIt) {
  test::ServerProcess server(test::ServerProgram());
  test::TempDir work;
  const std::uint16_t rest_port = test::FreeLoopbackPort();
  // The ini file is replaced whole, so the binary port has to be written again beside the REST
  // port; Bob connects to it below.
  std::ofstream(server.Home() / "kxserver.ini", std::ios::trunc)
      << "[Settings]\r\nPortNumber=" << server.Port() << "\r\nIPv=1\r\nPortREST=" << rest_port << "\r\n";
  // Filled while the settings are seeded, because the fingerprints and the database ID exist once
  // their objects do. They serve later as arguments of the web client and as expected values.
  std::string web_fp, old_fp, db_id;
  TKey256 admin_key{};
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    s.SupportWebClient = true;
    TKVLUserObject& ann = test::AddPasswordUser(s, "ann", "ann-secret");
    TKVLUserObject& bob = test::AddPasswordUser(s, "bob", "bob-secret");
    // Copied out because the stored document is opened with this key after the server has stopped.
    admin_key = s.AdminKey;
    TPassFile document;
    document.EncType = TEncryptionType::etAES_CBC;
    TInfo2Item& web = document.Passwords.Add();
    web.IsGroup = true;
    web.ID = "Web";
    web_fp = web.FingerPrint;
    TInfo2Item& old = document.Passwords.Add();
    old.ID = "old mail";
    old_fp = old.FingerPrint;
    TKVLFileObject& file = test::AddStoredDatabase(s, test::DefaultStorageDir(server.Home()), "Team.kvbe", document);
    db_id = file.ID();
    for (const TKVLUserObject* user : {&ann, &bob}) {
      TKVLAccessRights& rights = file.AccessUsers.Add();
      rights.UserID = user->ID();
      rights.Attr = kAll;
    }
  });
  ASSERT_TRUE(server.Start()) << server.Output();
  ASSERT_TRUE(WaitForListener(rest_port, 60s)) << server.Output();

  // Bob's desktop client has the database open.
  ProtocolClient bob(30s);
  // Bob connects, logs in and opens the database before the web client runs, so that its changes
  // are pushed to him. Nothing reads this connection while the script runs; the pushes wait for
  // the loop further down.
  bob.Connect("127.0.0.1", server.Port(), "127.0.0.3");
  bob.ExchangeKeys();
  ASSERT_EQ(bob.Request(MakePacket(kRequestClientLogin, "{}", "bob", "bob-secret")).dwResult, kStatusOK);
  ASSERT_EQ(bob.Request(MakePacket(0x16003, "Team.kvbe")).dwResult, kStatusOK);

  const fs::path report_file = work.Path() / "report.json";
  test::ChildOptions client;
  // The script takes its arguments by position: base address, user, password, database ID, folder
  // fingerprint, fingerprint of the old entry, report path. A change of order here needs the same
  // change in the script.
  client.argv = {"/usr/bin/python3", (fs::path(test::E2eDir()) / "rest_entries_client.py").string(),
                 "http://127.0.0.1:" + std::to_string(rest_port), "ann", "ann-secret", db_id, web_fp, old_fp,
                 report_file.string()};
  client.output = work.Path() / "client.txt";
  const int exit_code = test::RunChild(client);
  std::ifstream client_output(client.output);
  // Checked before the report is parsed, since a script that broke off may have left no report;
  // its own output explains the failure.
  ASSERT_EQ(exit_code, 0) << std::string(std::istreambuf_iterator<char>(client_output), {}) << server.Output();
  std::ifstream report_stream(report_file);
  const nlohmann::json report = nlohmann::json::parse(report_stream);
  // The report holds one object per step, with its status, error and body. The step "bad body" is
  // absent from this list because it must answer 400, which is checked on its own below.
  for (const char* step : {"login", "databases", "folder", "add", "search", "read", "modify", "read again", "move",
                           "delete", "top"}) {
    EXPECT_EQ(report.at(step).at("status"), 200) << step << ": " << report.at(step).at("error");
  }

  const auto& databases = report.at("databases").at("body").at("databases");
  // Has to stop the test on a mismatch, since indexing a constant JSON array past its end is
  // undefined.
  ASSERT_EQ(databases.size(), 1u);
  EXPECT_EQ(databases[0].at("name"), "Team.kvbe");
  EXPECT_EQ(databases[0].at("fingerprint"), db_id);
  EXPECT_EQ(report.at("folder").at("body").at("name"), "Web");
  EXPECT_TRUE(report.at("folder").at("body").at("entries").empty());
  // The server chooses this fingerprint, so the answer to the add is where the test learns it; two
  // of the expected pushes name it.
  const std::string new_fp = report.at("add").at("body").at("fingerprint");
  EXPECT_EQ(report.at("add").at("body").at("icon"), "ico0.png");
  EXPECT_EQ(Names(report.at("search").at("body").at("entries")), std::vector<std::string>{"web mail"});
  const auto& read = report.at("read").at("body");
  EXPECT_EQ(read.at("pass"), "first");
  EXPECT_EQ(read.at("login"), "ann@mail.example");
  EXPECT_EQ(read.at("urls"), nlohmann::json::array({"https://webmail.example"}));
  EXPECT_EQ(read.at("tans")[0].at("amount"), "12.50");
  EXPECT_TRUE(read.at("date").get<std::string>().ends_with("Z"));
  EXPECT_EQ(report.at("read again").at("body").at("pass"), "second");
  EXPECT_EQ(report.at("read again").at("body").at("name"), "web mail (work)");
  EXPECT_EQ(report.at("bad body").at("status"), 400);
  // The listing shows three changes together: the new entry carries its changed name and stands at
  // the top level, and "old mail" is gone.
  EXPECT_EQ(Names(report.at("top").at("body").at("entries")), (std::vector<std::string>{"Web", "web mail (work)"}));

  // Bob heard of each change as a binary client's change would have told him.
  struct Heard {
    std::uint32_t code;
    std::string data2;
  };
  // One push for each change, in the order add, modify, move, delete. The first names the folder
  // that received the entry, the others the entry itself. The order is strict: a missing or extra
  // push shifts the rest and fails the comparison.
  const Heard expected[] = {
      {0x16102, web_fp}, {0x16101, new_fp}, {0x16109, new_fp}, {0x16105, old_fp}};
  for (const Heard& h : expected) {
    TCSDataPacket push;
    ASSERT_EQ(bob.Read(push, 10s), ProtocolClient::ReadResult::Packet) << std::hex << h.code;
    EXPECT_EQ(push.dwRequestType, h.code);
    EXPECT_EQ(push.GetText(), "Team.kvbe");
    EXPECT_EQ(push.GetData2(), h.data2);
    if (h.code == 0x16101) {
      // The changed entry travels as a small document of its own, which opens with the initial
      // transport key and not with the key of the stored database.
      MemoryStream stream(push.GetData());
      EXPECT_EQ(LoadPassFileFromStream(stream, Deployment().initial_transport_key)->Passwords.Items(0).ID,
                "web mail (work)");
    }
    if (h.code == 0x16105) EXPECT_EQ(push.GetData(), "replaced");
  }

  // The server is stopped first, so the document read next is what it left on disk.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  std::set<std::string> stored;
  Describe(LoadPassFileFromFile(DatabaseDocument(DatabaseFolder(test::DefaultStorageDir(server.Home()), "Team.kvbe")),
                                admin_key)
               ->Passwords,
           stored);
  EXPECT_EQ(stored, (std::set<std::string>{"Web", "web mail (work)"}));
  std::size_t events = 0;
  for (const auto& line : server.LogLines()) {
    // The spaces around each number keep 303 from matching inside a longer one such as 1303. A
    // line adds one for each number it holds, so the sum counts matches rather than lines.
    for (const char* id : {" 303 ", " 304 ", " 305 ", " 306 ", " 307 "}) events += line.find(id) != std::string::npos;
  }
  EXPECT_GE(events, 6u);
}

}  // namespace
}  // namespace kx
