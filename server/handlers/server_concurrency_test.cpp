// Many sessions at once against the real server: key agreement per session, a client that
// stops reading, and the idle-session check.

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/running_server_fixture.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::RunningServer;

// Waits (bounded) until the server no longer lists the session on the client's port.
bool WaitUntilGone(RunningServer& server, std::uint16_t port) {
  // The 60 seconds are only a ceiling: the loop returns as soon as a snapshot lacks the port, and
  // sleeps 5 ms between tries so that it does not spin.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    bool listed = false;
    // The comparison binds tighter than |=, so one match anywhere in the snapshot leaves listed
    // true.
    for (const auto& s : server.Server().Sessions().Snapshot()) listed |= s->PeerPort == port;
    if (!listed) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(ServerConcurrency, SixtyFourSessionsEachAgreeTheirOwnKey) {
  RunningServer server;
  constexpr int kClients = 64;
  std::vector<std::unique_ptr<ProtocolClient>> clients(kClients);
  std::vector<std::string> failures(kClients);
  // Each thread connects first and then waits here until all 64 have arrived, so the key exchanges
  // overlap instead of running one after another.
  std::latch start(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value because the loop goes on changing its own. Each thread writes
    // only slot i of failures and clients, so the vectors need no lock, and the joins come before
    // the first read.
    threads.emplace_back([&, i] {
      try {
        auto client = server.Connect();
        start.arrive_and_wait();
        client->ExchangeKeys();
        const std::string name = "user" + std::to_string(i);
        const TCSDataPacket login = client->Request(MakePacket(test::kStubLogin, name));
        const TCSDataPacket echo = client->Request(MakePacket(test::kEchoCode, name));
        if (login.dwResult != 0 || echo.GetText() != "echo:" + name) failures[i] = "wrong answer";
        // The client is handed out of the thread so that its connection stays open; the checks
        // after the joins look up its live session.
        clients[i] = std::move(client);
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::vector<Byte>> keys;  // keys have no order of their own
  for (int i = 0; i < kClients; ++i) {
    // This has to come before clients[i] is dereferenced: a thread that threw leaves its slot
    // null.
    ASSERT_EQ(failures[i], "") << "client " << i;
    auto session = server.SessionOf(*clients[i]);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->TransportKey(), clients[i]->Key());
    EXPECT_EQ(session->UserName(), "user" + std::to_string(i));
    keys.insert({clients[i]->Key().begin(), clients[i]->Key().end()});
  }
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kClients));
}

TEST(ServerConcurrency, ClientThatStopsReadingDoesNotHoldTheOthers) {
  ListenerSettings tuning;
  // The limits are kept small so that unread pushes soon overflow the queue; 4u << 20 is 4194304
  // bytes.
  tuning.max_queued_frames = 8;
  tuning.max_queued_bytes = 4u << 20;
  RunningServer server(tuning);
  auto stalled = server.LoggedIn("stalled", "Shared.kvbd");
  const std::uint16_t stalled_port = stalled->LocalPort();
  auto pusher = server.LoggedIn("pusher", "Shared.kvbd");

  // Far more than the socket buffers and the queue hold: the pushes must not wait for the
  // stalled reader, and the stalled session is dropped.
  const TCSDataPacket pushed = pusher->Request(MakePacket(test::kPushToOthers, "400 262144"));
  EXPECT_EQ(pushed.GetText(), "pushed");
  EXPECT_TRUE(WaitUntilGone(server, stalled_port));

  // The stalled client also asks for large answers it never reads.
  auto hog = server.LoggedIn("hog");
  // Send, unlike Request, does not take an answer, so 20 answers are left unread on this
  // connection while the other clients work.
  for (int i = 0; i < 20; ++i) hog->Send(MakePacket(test::kSizedAnswer, "1048576 0"));

  std::vector<std::thread> others;
  std::vector<std::string> failures(8);
  for (int i = 0; i < 8; ++i) {
    others.emplace_back([&, i] {
      try {
        auto client = server.LoggedIn("other" + std::to_string(i));
        for (int r = 0; r < 5; ++r) {
          if (client->Request(MakePacket(test::kEchoCode, "ping")).GetText() != "echo:ping") failures[i] = "echo";
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : others) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(pusher->Request(MakePacket(test::kEchoCode, "still")).GetText(), "echo:still");
}

TEST(ServerConcurrency, IdleClientSessionsAreDroppedAfterTheLimit) {
  // Declared before the server, so it is destroyed after it, and the server runs its whole life
  // under the fake clock.
  test::ScopedFakeClock clock;
  RunningServer server;
  server.Server().Options().Update([](ServerOptions& o) {
    o.AutoDisconnectClients = true;
    o.AutoDisconnectClientsInterval = 1;  // 86.4 seconds
  });
  auto idle = server.LoggedIn("idle");
  auto active = server.LoggedIn("active");
  auto console = server.Connect();
  console->ExchangeKeys();
  server.StubLogin(*console, "console", "", true);
  const std::uint16_t idle_port = idle->LocalPort();

  // 100 seconds is past the 86.4 second limit for every session. The request that follows has to
  // come after this step, since it is what makes the active session recent again.
  clock->Advance(100s);
  EXPECT_EQ(active->Request(MakePacket(test::kEchoCode, "a")).GetText(), "echo:a");
  // Calling the check directly makes it run now, without waiting for real time to pass.
  server.Server().SessionOps().TimerAutoDisconnectTimer();

  EXPECT_TRUE(idle->WaitForClose(60s));
  EXPECT_TRUE(WaitUntilGone(server, idle_port));
  EXPECT_EQ(active->Request(MakePacket(test::kEchoCode, "b")).GetText(), "echo:b");
  // The console has been silent as long as the idle client, yet its session is expected to survive
  // the check.
  EXPECT_EQ(console->Request(MakePacket(test::kEchoCode, "c")).GetText(), "echo:c");
  EXPECT_FALSE(server.Server().Sessions().IsConnected(*server.User("idle")));
}

}  // namespace
}  // namespace kx
