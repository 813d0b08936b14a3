// kx_service as systemd runs it: a temporary home folder, a free loopback port, the
// notification socket played by the test, and the stop, pause and continue signals.

#include <gtest/gtest.h>

#include "core/client/protocol_client.h"
#include "tests/support/login_users.h"
#include "tests/support/program_process.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::NotifySocket;
using test::ProgramProcess;

class ServiceE2E : public testing::Test {
protected:
  ServiceE2E() : port_(test::FreeLoopbackPort()), notify_(dir_ / "notify") {
    fs::create_directories(Home());
    fs::create_directories(dir_ / "run");
    test::WriteFileBytes(Home() / "kxserver.ini", "[Settings]\nPortNumber=" + std::to_string(port_) + "\nIPv=1\n");
  }

  // A session request (the server's options) that needs a logged-in user.
  static constexpr std::uint32_t kSessionRequest = 0x16021;

  fs::path Home() const { return dir_ / "home"; }

  // ann, and bob, whom one wrong password disables.
  void SeedUsers() {
    fs::create_directories(Home() / "Data");
    test::SeedSettingsFile(Home(), [](TKVLServerSettingsStorage& s) {
      test::AddPasswordUser(s, "ann", "ann-secret");
      test::AddPasswordUser(s, "bob", "bob-secret");
      s.FailedLogins = 1;
    });
  }

  std::unique_ptr<ProgramProcess> Start(const fs::path& home, const std::string& output = "service.out") {
    return std::make_unique<ProgramProcess>(
        std::vector<std::string>{KX_SERVICE_BINARY, "--home", home.string()},
        std::map<std::string, std::string>{{"KX_RUNTIME_DIR", (dir_ / "run").string()},
                                           {"NOTIFY_SOCKET", notify_.Path().string()}},
        dir_ / output);
  }

  // A client logged in as "ann", who holds no server role.
  std::unique_ptr<ProtocolClient> Ann() {
    auto client = std::make_unique<ProtocolClient>(30s);
    client->Connect("127.0.0.1", port_);
    client->ExchangeKeys();
    const TCSDataPacket login = client->Request(MakePacket(kRequestClientLogin, "{}", "ann", "ann-secret"));
    EXPECT_EQ(login.dwResult, kStatusOK) << login.GetText();
    return client;
  }

  test::TempDir dir_;
  std::uint16_t port_;
  NotifySocket notify_;
};

TEST_F(ServiceE2E, ReadyOnlyOnceThePortAcceptsThenPauseContinueAndStop) {
  SeedUsers();
  auto service = Start(Home());
  const auto ready = notify_.WaitFor("READY=1");
  ASSERT_TRUE(ready.has_value()) << service->Output();
  EXPECT_TRUE(test::AcceptsOnLoopback(port_)) << "READY came before the port accepted";
  EXPECT_NE(ready->find("STATUS=Ready"), std::string::npos) << *ready;
  for (const auto& message : notify_.Seen()) {
    if (message != *ready) {
      EXPECT_EQ(message.find("READY=1"), std::string::npos) << message;
    }
  }

  // A session request of a user who is no administrator: while paused it is answered with
  // status 5 and the connection closes.
  service->Signal(SIGUSR1);
  ASSERT_TRUE(notify_.WaitFor("STATUS=Paused").has_value());
  {
    auto ann = Ann();
    const TCSDataPacket refused = ann->Request(MakePacket(kSessionRequest));
    EXPECT_EQ(refused.dwResult, 5u) << refused.GetText();
    EXPECT_TRUE(ann->WaitForClose(30s));
  }
  // Continued, the session guard lets it through: the handler answers (Ann is no console user,
  // so it refuses with status 9, not the pause's 5), and the connection stays.
  service->Signal(SIGUSR2);
  ASSERT_TRUE(notify_.WaitFor("STATUS=Ready").has_value());
  {
    auto ann = Ann();
    const TCSDataPacket answered = ann->Request(MakePacket(kSessionRequest));
    EXPECT_EQ(answered.dwResult, kStatusFailed) << answered.GetText();
    EXPECT_FALSE(ann->WaitForClose(1s));
  }

  // A changed setting: bob's wrong password disables him. The stop writes it.
  {
    ProtocolClient bob(30s);
    bob.Connect("127.0.0.1", port_);
    bob.ExchangeKeys();
    EXPECT_NE(bob.Request(MakePacket(kRequestClientLogin, "{}", "bob", "guess")).dwResult, kStatusOK);
  }
  service->Signal(SIGTERM);
  ASSERT_TRUE(notify_.WaitFor("STOPPING=1").has_value());
  EXPECT_EQ(service->WaitExit(), 0) << service->Output();
  EXPECT_FALSE(test::AcceptsOnLoopback(port_));
  TKVLServerSettingsStorage saved;
  ASSERT_TRUE(saved.LoadFromFile(Home() / "Data" / "kvl_srv.cfg"));
  const TKVLUserObject* bob = saved.Users.FindByName("bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_TRUE(bob->Disabled());
}

TEST_F(ServiceE2E, AFreshHomesSettingsAreWrittenAtTheStop) {
  auto service = Start(Home());
  ASSERT_TRUE(notify_.WaitFor("READY=1").has_value()) << service->Output();
  EXPECT_FALSE(fs::exists(Home() / "Data" / "kvl_srv.cfg")) << "written at the stop, not before";
  service->Signal(SIGTERM);
  EXPECT_EQ(service->WaitExit(), 0) << service->Output();
  EXPECT_TRUE(fs::is_regular_file(Home() / "Data" / "kvl_srv.cfg"));
}

TEST_F(ServiceE2E, ASecondInstanceEndsSilentlyWithZero) {
  auto first = Start(Home());
  ASSERT_TRUE(notify_.WaitFor("READY=1").has_value()) << first->Output();
  const fs::path other_home = dir_ / "other";
  auto second = Start(other_home, "second.out");
  EXPECT_EQ(second->WaitExit(), 0);
  EXPECT_EQ(second->Output(), "");
  EXPECT_FALSE(fs::exists(other_home)) << "the second instance touches nothing";
  EXPECT_FALSE(first->Exited());
  EXPECT_TRUE(test::AcceptsOnLoopback(port_));
  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitExit(), 0);
}

TEST_F(ServiceE2E, APortInUseReportsTheStatusAndEndsWithOne) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  auto service = Start(Home());
  const auto status = notify_.WaitFor("STATUS=");
  ASSERT_TRUE(status.has_value()) << service->Output();
  EXPECT_TRUE(status->starts_with("STATUS=Failed attempt to start server. ")) << *status;
  EXPECT_EQ(service->WaitExit(), 1);
  for (const auto& message : notify_.Seen()) EXPECT_EQ(message.find("READY=1"), std::string::npos) << message;
  ::close(taken);
}

TEST_F(ServiceE2E, ADamagedSettingsFileEndsWithThreeSoThatSystemdDoesNotRestart) {
  fs::create_directories(Home() / "Data");
  test::WriteFileBytes(Home() / "Data" / "kvl_srv.cfg", "this is no settings storage");
  auto service = Start(Home());
  const auto status = notify_.WaitFor("STATUS=");
  ASSERT_TRUE(status.has_value()) << service->Output();
  EXPECT_TRUE(status->starts_with("STATUS=Failed attempt to start server. ")) << *status;
  EXPECT_EQ(service->WaitExit(), 3);
  EXPECT_EQ(test::ReadFileBytes(Home() / "Data" / "kvl_srv.cfg"), "this is no settings storage");
}

}  // namespace
}  // namespace kx
