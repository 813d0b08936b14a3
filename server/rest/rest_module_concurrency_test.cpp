// Many web clients at once on the real listener: log-ins of distinct users and of one shared
// user, bearer and client-id requests and log-outs, all racing on the same user objects.

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace kx
