// Many web clients at once on the real listener: log-ins of distinct users and of one shared
// user, bearer and client-id requests and log-outs, all racing on the same user objects.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/rest/rest_module.h"
#include "tests/support/login_test_server.h"
#include "tests/support/raw_http_client.h"

namespace kx {
namespace {

int StatusOf(const test::RawHttpAnswer& answer) {
  return answer.status_line.size() > 12 ? std::stoi(answer.status_line.substr(9, 3)) : 0;
}

TEST(RestModuleConcurrency, LogInsRequestsAndLogOutsRace) {
  test::LoginTestServer server;
  server.Server().Options().Update([](ServerOptions& o) { o.PortREST = 0; });
  server.EditSettings([](TKVLServerSettingsStorage& s) { s.SupportWebClient = true; });
  constexpr int kClients = 8;
  for (int i = 0; i < kClients; ++i) server.AddUser("web" + std::to_string(i), "web-pw");
  server.AddUser("shared", "shared-pw");
  RestModule module(server.Server());
  module.StartServer();
  ASSERT_TRUE(module.Active());
  const std::uint16_t port = module.Port();

  std::atomic<int> unexpected{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const std::string user = (i % 2 == 0) ? "web" + std::to_string(i) : "shared";
      const std::string pass = (i % 2 == 0) ? "web-pw" : "shared-pw";
      for (int round = 0; round < 5; ++round) {
        const auto login = test::RawHttpExchange(
            port, "GET /v1.0/login HTTP/1.1\r\nuser: " + user + "\r\npass: " + pass + "\r\n\r\n");
        if (StatusOf(login) != 200) {
          ++unexpected;
          continue;
        }
        const auto json = nlohmann::json::parse(login.body);
        const std::string token = json.at("access_token"), id = json.at("client_id");
        const auto bearer =
            test::RawHttpExchange(port, "GET /v1.0/nosuch HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
        if (StatusOf(bearer) != 400) ++unexpected;
        // The client-id path of the shared user may meet another client's newer token: 400 or 401.
        const auto by_id = test::RawHttpExchange(
            port, "GET /v1.0/nosuch HTTP/1.1\r\nclient_id: " + id + "\r\naccess_token: " + token + "\r\n\r\n");
        const int status = StatusOf(by_id);
        if (status != 400 && !(status == 401 && user == "shared")) ++unexpected;
        if (StatusOf(test::RawHttpExchange(port, "GET /v1.0/logout HTTP/1.1\r\nclient_id: " + id +
                                                     "\r\naccess_token: " + token + "\r\n\r\n")) != 200) {
          ++unexpected;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(unexpected.load(), 0);
  module.StopServer();
}

// Idle connections from a few addresses keep the listener's slots full while clients from other
// addresses arrive and take them over, all at once: each request ends, served, refused with 503,
// or closed unanswered when a later newcomer took its slot before its headers were read; and once
// everyone has gone the books hold no slot, so a full set of connections is served again.
TEST(RestModuleConcurrency, NewcomersTakeOverIdleSlotsWhileTheyRace) {
  test::LoginTestServer server;
  server.Server().Options().Update([](ServerOptions& o) {
    o.PortREST = 0;
    o.MaxConnectionsPerAddress = 4;
  });
  RestListenerLimits limits;
  limits.connections = 8;
  limits.request_time = std::chrono::seconds(30);
  RestModule module(server.Server(), limits);
  module.StartServer();
  ASSERT_TRUE(module.Active());
  const std::uint16_t port = module.Port();
  const std::string request = "OPTIONS / HTTP/1.1\r\nHost: h\r\n\r\n";

  std::atomic<int> unended{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    // A holder keeps reopening idle connections; a newcomer asks and waits for its answer.
    clients.emplace_back([&, i] {
      const std::string source = "127.0.0." + std::to_string(2 + i);
      for (int round = 0; round < 6; ++round) {
        std::vector<std::unique_ptr<test::RawHttpConnection>> idle;
        for (int c = 0; c < 4; ++c) {
          idle.push_back(std::make_unique<test::RawHttpConnection>(port, source));
          idle.back()->Send("O");
        }
      }
    });
    clients.emplace_back([&, i] {
      const std::string source = "127.0.0." + std::to_string(20 + i);
      for (int round = 0; round < 6; ++round) {
        test::RawHttpConnection newcomer(port, source);
        newcomer.Send(request);
        const auto answer = newcomer.Read();
        const int status = StatusOf(answer);
        if (!answer.closed || (status != 200 && status != 503 && !answer.raw.empty())) ++unended;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(unended.load(), 0);

  std::vector<std::unique_ptr<test::RawHttpConnection>> full;
  for (int i = 0; i < 8; ++i) {
    full.push_back(std::make_unique<test::RawHttpConnection>(port, "127.0.0." + std::to_string(40 + i)));
    ASSERT_TRUE(full.back()->Send(request));
  }
  for (auto& connection : full) EXPECT_EQ(StatusOf(connection->Read()), 200);
  module.StopServer();
}

}  // namespace
}  // namespace kx
