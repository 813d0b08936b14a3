// Concurrent fetches of the client local policy, each under its own token: every answer carries
// the token of its own request, and the administrator's token is back afterwards.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/stream.h"
#include "core/model/local_policy.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/server_options_handlers.h"
#include "tests/support/database_test_server.h"
#include "tests/support/login_users.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

// Calls HandleGetLocalPolicy directly from 8 threads, each with a session of its own and 20
// rounds, so 160 fetches compete for the one default policy.
TEST(LocalPolicyConcurrency, EachFetchGetsItsOwnToken) {
  test::DatabaseTestServer t;
  TdmServer& server = t.Server();
  std::shared_ptr<TKVLUserObject> user;
  {
    // The braces release the settings monitor before the first thread starts. SharedOf gives the
    // test shared ownership of the user, which the sessions are then given.
    MonitorGuard guard(t.Settings().Monitor());
    user = t.Settings().Users.SharedOf(&test::AddPasswordUser(t.Settings(), "client", SecureString("pw")));
  }
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  // One slot per thread, so the threads write without a lock; the slots are read after the joins.
  std::vector<std::string> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it; the references hold since every
    // thread is joined before the locals end.
    threads.emplace_back([&, i] {
      auto context =
          std::make_shared<TKXContext>(i + 1, "10.0.0.1", 4000, std::make_shared<test::RecordingConnection>());
      server.Sessions().Add(context);
      server.Sessions().SetClient(*context, user);
      const std::string token = "token-" + std::to_string(i);
      for (int round = 0; round < kRounds; ++round) {
        // Taken anew in each round and held shared, so fetches of different threads can overlap.
        StoresReadLock stores(server.Stores());
        TCSDataPacket packet;
        packet.dwRequestType = kRequestGetLocalPolicy;
        packet.SetText(token);
        if (!HandleGetLocalPolicy(server, *context, packet)) {
          wrong[i] = packet.GetText();
          break;
        }
        TPolicyContainer read;
        // The handler answers in the request's own packet: Data now holds the serialised policy.
        MemoryStream in(packet.GetData());
        read.LoadFromStream(in);
        if (read.Token != token) {
          wrong[i] = read.Token;
          break;
        }
      }
      server.Sessions().Remove(*context);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(wrong[i], "") << "thread " << i;
  StoresReadLock stores(server.Stores());
  MonitorGuard guard(t.Settings().Monitor());
  EXPECT_EQ(server.Stores().DefaultLocalPolicy().Token, t.Settings().AdminHash);
}

}  // namespace
}  // namespace kx
