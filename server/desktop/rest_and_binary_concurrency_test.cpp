// A web client and a desktop client change the same entry at once: REST "modify" and "read" in
// loops beside binary updates of the same database, with a third session listening. Clean under
// ThreadSanitizer; afterwards the saved document reloads with both entries intact.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/base/deployment.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/databases/database_files.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/entry_handlers.h"
#include "server/rest/rest_entry_commands.h"
#include "server/rest/rest_errors.h"
#include "tests/support/client_entry_document.h"
#include "tests/support/database_test_server.h"
#include "tests/support/login_users.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

const TKey256 kSessionKey{{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5}};
constexpr std::uint32_t kAll = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;
// Rounds per thread: 40 REST modifies and 40 binary updates make the 80 changes that the frame
// count at the end is based on.
constexpr int kRounds = 40;

TEST(RestAndBinaryConcurrency, ModifyBesideBinaryUpdatesOfTheSameEntry) {
  test::DatabaseTestServer t;
  auto document = test::DatabaseTestServer::Document(2);
  // Both fingerprints are copied before a thread starts. The threads address the entry by
  // fingerprint, since its name changes all the time.
  const std::string shared_fp = document->Passwords.Items(0).FingerPrint;
  const std::string other_fp = document->Passwords.Items(1).FingerPrint;
  auto file = t.AddDatabase("Team.kvbe", document.get());
  std::shared_ptr<TKVLUserObject> ann, bob, rita;
  {
    MonitorGuard guard(t.Settings().Monitor());
    ann = t.Settings().Users.SharedOf(&test::AddPasswordUser(t.Settings(), "ann", SecureString("pw"), 0));
    bob = t.Settings().Users.SharedOf(&test::AddPasswordUser(t.Settings(), "bob", SecureString("pw"), 0));
    rita = t.Settings().Users.SharedOf(&test::AddPasswordUser(t.Settings(), "rita", SecureString("pw"), 0));
    // All three users get the same rights, so that a failure counted below does not come from a
    // missing permission.
    for (const auto& user : {ann, bob, rita}) {
      TKVLAccessRights& rights = file->AccessUsers.Add();
      rights.UserID = user->ID();
      rights.Attr = kAll;
    }
  }
  // Puts a session directly into the state the handlers need (key, client type, user and open
  // database) without running a login or an open request.
  auto session = [&](const std::shared_ptr<TKVLUserObject>& user, std::uint64_t id,
                     const std::shared_ptr<test::RecordingConnection>& connection) {
    auto context = std::make_shared<TKXContext>(id, "10.0.0.1", 4000, connection);
    t.Server().Sessions().Add(context);
    context->SetTransportKey(kSessionKey, true);
    context->FClientType = kRequestClientLogin;
    t.Server().Sessions().SetClient(*context, user);
    context->SetOpenDatabase(file, "Team.kvbe", Now());
    return context;
  };
  // Kept in a variable because its frames are counted at the end; no thread acts for rita, she
  // only listens.
  const auto rita_connection = std::make_shared<test::RecordingConnection>();
  const auto bob_session = session(bob, 1, std::make_shared<test::RecordingConnection>());
  const auto rita_session = session(rita, 2, rita_connection);
  RestEntryCommands commands(t.Server());
  // Atomic because the web and the lists thread both add to rest_failures while they run.
  std::atomic<int> rest_failures{0}, binary_failures{0};

  // Each call takes the stores' read lock for itself and lets it go at the end, so the loops can
  // interleave between calls. The context is new each time, while the commands object is shared by
  // two threads.
  auto rest = [&](const std::string& command, const std::string& query, const std::string& body) {
    StoresReadLock stores(t.Server().Stores());
    RestRequest request;
    request.method = "POST";
    request.target = "/v1.0/" + command + "?db=" + file->ID() + query;
    request.body = body;
    request.remote_address = "10.9.9.9";
    auto kx_context = std::make_shared<TKXContext>(0, "10.9.9.9", 0, std::make_shared<test::RecordingConnection>());
    TRestContext context{*kx_context, ann, "ann"};
    RestResponse response;
    // Only a REST error is counted. Any other exception would leave the thread's function and end
    // the whole test program.
    try {
      commands.Run(command, context, request, response);
    } catch (const EKXRestError&) {
      ++rest_failures;
    }
  };
  // Names run from "web 0" to "web 39". The read after each modify may already meet a name from
  // the desktop thread, so its content is not checked.
  std::thread web([&] {
    for (int i = 0; i < kRounds; ++i) {
      rest("modify", "&entry=" + shared_fp, R"({"name":"web )" + std::to_string(i) + R"(","pass":"p"})");
      rest("read", "&entry=" + shared_fp, "");
    }
  });
  // Walks the entries while the other two threads change one of them. Whether "web" is found
  // depends on the moment, so the test only asks that neither command fails.
  std::thread lists([&] {
    for (int i = 0; i < kRounds; ++i) {
      rest("list", "", "");
      rest("search", "&query=web", "");
    }
  });
  // The handler is called directly, so the loop takes the stores' read lock itself. Packet and
  // document are built anew in each round, and bob's session is used by this thread alone.
  std::thread desktop([&] {
    for (int i = 0; i < kRounds; ++i) {
      StoresReadLock stores(t.Server().Stores());
      TCSDataPacket packet;
      packet.dwRequestType = 0x16101;
      packet.SetText("Team.kvbe");
      packet.SetData(test::ClientEntryDocument(shared_fp, "desk " + std::to_string(i)));
      packet.SetData2(shared_fp);
      if (!HandleUpdateEntry(t.Server(), *bob_session, packet)) ++binary_failures;
    }
  });
  // All three threads must have ended before the counters and frames are read and the file is
  // saved; otherwise the checks would see a state still in motion.
  web.join();
  lists.join();
  desktop.join();
  EXPECT_EQ(rest_failures.load(), 0);
  EXPECT_EQ(binary_failures.load(), 0);
  // Rita heard of every change of both clients; bob of the web client's.
  EXPECT_GE(rita_connection->Frames().size(),
            static_cast<std::size_t>(2 * kRounds));

  {
    StoresReadLock stores(t.Server().Stores());
    t.Server().SaveFileObject(*file);
  }
  const auto reloaded = LoadPassFileFromFile(DatabaseDocument(DatabaseFolder(t.StorageDir(), "Team.kvbe")), t.AdminKey());
  // An update that added an entry instead of replacing the shared one would show here as a count
  // above 2.
  ASSERT_EQ(reloaded->Passwords.Count(), 2u);
  const TInfo2Item* shared = reloaded->FindItem(shared_fp);
  ASSERT_NE(shared, nullptr);
  // Either client may have written last, so both prefixes pass; the entry's name is read from its
  // ID field.
  EXPECT_TRUE(shared->ID.starts_with("web ") || shared->ID.starts_with("desk ")) << shared->ID;
  EXPECT_NE(reloaded->FindItem(other_fp), nullptr);
}

}  // namespace
}  // namespace kx
