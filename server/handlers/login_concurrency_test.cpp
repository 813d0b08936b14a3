// One user logging in and out on many sessions at once against the real server, while pushes
// and the idle-session check walk the sessions and another thread disables and enables the user.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "platform/os_error_text.h"
#include "tests/support/running_server_fixture.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::RunningServer;

constexpr int kSessions = 32;
constexpr int kRounds = 4;

// Reads until the answer to code arrives; pushes to the session come in between.
std::optional<TCSDataPacket> AnswerTo(ProtocolClient& client, std::uint32_t code) {
  for (;;) {
    TCSDataPacket packet;
    if (client.Read(packet, 60s) != ProtocolClient::ReadResult::Packet) return std::nullopt;
    if (packet.dwRequestType == code) return packet;
  }
}

TEST(LoginConcurrency, OneUserOnManySessionsWhileWalksAndADisableRun) {
  RunningServer server;
  server.Server().Options().Update([](ServerOptions& o) {
    o.DisconnectMode = 2;
    o.AutoDisconnectClients = true;
  });
  const auto user = server.AddUser("shared", "pw", 0, [](TKVLUserObject& u) { u.SetCurrentFile("Shared.kvbd"); });
  auto pusher = server.LoggedIn("pusher", "Shared.kvbd");

  std::atomic<bool> stop{false};
  std::vector<std::thread> walkers;
  walkers.emplace_back([&] {
    while (!stop) {
      pusher->Send(MakePacket(test::kPushToOthers, "2 64"));
      if (!AnswerTo(*pusher, test::kPushToOthers)) return;
    }
  });
  walkers.emplace_back([&] {
    while (!stop) {
      server.Server().SessionOps().TimerAutoDisconnectTimer();
      std::this_thread::sleep_for(1ms);
    }
  });
  walkers.emplace_back([&] {
    bool disabled = false;
    while (!stop) {
      disabled = !disabled;
      server.EditSettings([&](TKVLServerSettingsStorage&) { user->SetDisabled(disabled); });
      std::this_thread::sleep_for(2ms);
    }
    server.EditSettings([&](TKVLServerSettingsStorage&) { user->SetDisabled(false); });
  });

  std::vector<std::string> failures(kSessions);
  std::vector<int> logged_in(kSessions, 0);
  std::latch start(kSessions);
  std::vector<std::thread> clients;
  for (int i = 0; i < kSessions; ++i) {
    clients.emplace_back([&, i] {
      const std::string address = "127.0.0." + std::to_string(2 + i);
      try {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          auto client = server.Keyed(address);
          client->Send(MakePacket(kRequestClientLogin, "", "shared", "pw"));
          const auto login = AnswerTo(*client, kRequestClientLogin);
          if (!login) {
            failures[i] = "no log-in answer";
            return;
          }
          if (login->dwResult == kStatusReconnect) {
            // Refused while the user was disabled.
            if (login->GetText() != SysErrorMessage(ERROR_ACCOUNT_DISABLED)) failures[i] = login->GetText();
            continue;
          }
          if (login->dwResult != kStatusOK) {
            failures[i] = "status " + std::to_string(login->dwResult);
            return;
          }
          ++logged_in[i];
          client->Send(MakePacket(test::kEchoCode, address));
          // Answered, or refused and closed while the user was disabled.
          const auto echo = AnswerTo(*client, test::kEchoCode);
          if (echo && echo->dwResult == kStatusOK && echo->GetText() != "echo:" + address) failures[i] = "echo";
          client->Close();
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : clients) t.join();
  stop = true;
  for (auto& t : walkers) t.join();

  int total = 0;
  for (int i = 0; i < kSessions; ++i) {
    EXPECT_EQ(failures[i], "") << "session " << i;
    total += logged_in[i];
  }
  EXPECT_GT(total, 0);
  // Every session of the user ends, and with the last one the user is no longer connected.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (server.Server().Sessions().IsConnected(*user) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(server.Server().Sessions().IsConnected(*user));
  EXPECT_FALSE(user->Connected());
}

}  // namespace
}  // namespace kx
