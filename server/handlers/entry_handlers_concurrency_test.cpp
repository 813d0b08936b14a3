// One entry updated, deleted and added back, and its database fetched, from three sessions at
// once, with each session also hearing the others' pushes, against the real server.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/base/deployment.h"
#include "core/model/timed_monitor.h"
#include "core/storage/protocol/packet.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/database_read_handlers.h"
#include "server/handlers/entry_handlers.h"
#include "tests/support/client_entry_document.h"
#include "tests/support/database_test_server.h"
#include "tests/support/handler_answer.h"
#include "tests/support/login_users.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

using test::DatabaseTestServer;

// Starts one thread per session and lets all three work on the same entry at full speed, without
// fixing their order. Refusals of the update, delete or add are allowed, because an update may
// arrive between the delete and the add. Only requests that ran out of time waiting for a lock and
// failed fetches are counted, and both counts must end at zero. The closing check can be exact
// because one thread does both the delete and the add, so its last step decides whether the entry
// exists.
TEST(EntryConcurrency, UpdateDeleteAndFetchOfOneEntryFromThreeSessions) {
  constexpr int kSessions = 3;
  constexpr int kRounds = 25;
  DatabaseTestServer t;
  TdmServer& server = t.Server();
  auto document = DatabaseTestServer::Document(5);
  const std::string finger_print = document->Passwords.Items(0).FingerPrint;
  const auto file = t.AddDatabase("Team.kvbe", document.get());
  std::vector<std::shared_ptr<TKXContext>> sessions;
  for (int i = 0; i < kSessions; ++i) {
    // Held to the end of the loop body, because the user and the access rights added here are
    // settings data.
    MonitorGuard guard(t.Settings().Monitor());
    TKVLUserObject& user = test::AddPasswordUser(t.Settings(), "user" + std::to_string(i), SecureString("pw"));
    TKVLAccessRights& rights = file->AccessUsers.Add();
    rights.UserID = user.ID();
    rights.Attr = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;
    auto context = std::make_shared<TKXContext>(i + 1, "127.0.0." + std::to_string(i + 1), 4000,
                                                std::make_shared<test::RecordingConnection>());
    server.Sessions().Add(context);
    context->SetTransportKey(TKey256{}, true);
    context->FClientType = kRequestClientLogin;
    server.Sessions().SetClient(*context, t.Settings().Users.SharedOf(&user));
    context->SetOpenDatabase(file, "Team.kvbe", Now());
    sessions.push_back(context);
  }

  // A refused request carries its reason as the answer's text, so comparing with this text tells a
  // lock time-out from the ordinary refusals expected here.
  const std::string timeout_text = EMonitorTimeout().what();
  std::atomic<int> timeouts{0};
  std::atomic<int> failed_fetches{0};
  auto run = [&](auto handler, TKXContext& context, std::uint32_t code, const std::string& data,
                 const std::string& data2) {
    StoresReadLock stores(server.Stores());
    // The handler writes its answer into the packet it was given, so each request needs a fresh
    // one.
    TCSDataPacket packet = test::RequestPacket(code, "Team.kvbe", data, data2);
    const bool ok = handler(server, context, packet);
    if (!ok && packet.GetText() == timeout_text) ++timeouts;
    return ok;
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    const std::string update = test::ClientEntryDocument(finger_print, "updated");
    // The result is dropped on purpose: in a round where the entry has just been deleted the
    // update is refused.
    for (int round = 0; round < kRounds; ++round) run(HandleUpdateEntry, *sessions[0], 0x16101, update, finger_print);
  });
  threads.emplace_back([&] {
    const std::string added = test::ClientEntryDocument(finger_print, "added back");
    for (int round = 0; round < kRounds; ++round) {
      // Delete comes before add, so a completed round leaves the entry present under the same
      // fingerprint.
      run(HandleDeleteEntry, *sessions[1], 0x16105, "", finger_print);
      run(HandleAddEntry, *sessions[1], 0x16102, added, "");
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      StoresReadLock stores(server.Stores());
      TCSDataPacket fetch;
      fetch.SetText("Team.kvbe");
      if (!HandleGetDatabase(server, *sessions[2], fetch)) ++failed_fetches;
    }
  });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(timeouts.load(), 0);
  EXPECT_EQ(failed_fetches.load(), 0);
  {
    MonitorGuard guard(file->Monitor());
    TInfo2Item* entry = file->FileData->FindItem(finger_print);
    ASSERT_NE(entry, nullptr) << "the last step of the deleting session adds it back";
    // The document began with five entries; six would mean an add had left a duplicate, four that
    // the deleted entry had not come back.
    EXPECT_EQ(file->FileData->Passwords.Count(), 5u);
  }
  for (const auto& context : sessions) {
    server.Sessions().SetClient(*context, nullptr);
    server.Sessions().Remove(*context);
  }
}

}  // namespace
}  // namespace kx
