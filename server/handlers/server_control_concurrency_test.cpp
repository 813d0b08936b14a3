// The server's stop asked by a request, and sessions over TLS, against the real server.

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/running_server_fixture.h"
#include "tests/support/test_certificates.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RunningServer;

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// The handler posts the stop and returns; the stop, on the server's control thread, then closes
// every session, the caller's included, and waits for the request to end before the listener
// goes.
TEST(ServerControl, AStopAskedInsideAHandlerReturnsAndTheListenerStops) {
  RunningServer server;
  auto asking = server.LoggedIn("admin");
  auto other = server.LoggedIn("someone");
  const std::uint16_t port = server.Port();
  asking->Send(MakePacket(test::kAskStop));
  TCSDataPacket answer;
  const auto result = asking->Read(answer, 60s);
  if (result == ProtocolClient::ReadResult::Packet) {
    EXPECT_EQ(answer.GetText(), "stopping");
  }
  EXPECT_TRUE(asking->WaitForClose(60s));
  EXPECT_TRUE(other->WaitForClose(60s));
  ASSERT_TRUE(WaitUntil([&] { return !server.Server().Active(); }));
  // The stop's last entry, once it has saved.
  EXPECT_TRUE(WaitUntil([&] { return server.EventLogHas("Server stopped."); }));
  ProtocolClient late(5s);
  EXPECT_THROW(late.Connect("127.0.0.1", port), EProtocolError);
}

TEST(ServerControl, SessionsOverTls13ExchangeKeysAndLogIn) {
  test::TempDir pki_folder;
  const test::TestPki pki = test::MakeTestPki(pki_folder.Path());
  RunningServer server({}, 1, [&](TdmServer& s, const fs::path& home) {
    fs::create_directories(home / "Cert");
    fs::copy_file(pki.server_key, home / "Cert" / "server.key");
    fs::copy_file(pki.server_certificate, home / "Cert" / "server.crt");
    s.Options().Update([](ServerOptions& o) {
      o.UseServerSSL = true;
      o.SSLKeyFile = "server.key";
      o.SSLCertFile = "server.crt";
    });
  });
  ASSERT_TRUE(server.Server().TlsInUse());
  constexpr int kClients = 8;
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      try {
        auto client = server.Connect("127.0.0.1", "", {true, pki.ca_certificate.string(), "127.0.0.1"});
        if (client->TlsVersion() != "TLSv1.3") failures[i] = "TLS version " + client->TlsVersion();
        client->ExchangeKeys();
        const std::string name = "user" + std::to_string(i);
        if (client->Request(MakePacket(test::kStubLogin, name)).dwResult != 0) failures[i] = "log-in refused";
        if (client->Request(MakePacket(test::kEchoCode, name)).GetText() != "echo:" + name) failures[i] = "no echo";
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[i], "") << "client " << i;

  // A client without TLS gets no session: its opening bytes are no TLS handshake.
  ProtocolClient plain(10s);
  plain.Connect("127.0.0.1", server.Port());
  EXPECT_ANY_THROW(plain.ExchangeKeys());
}

}  // namespace
}  // namespace kx
