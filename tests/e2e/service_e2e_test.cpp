// kx_service as systemd runs it: a temporary home folder, a free loopback port, the
// notification socket played by the test, and the stop, pause and continue signals.

#include <gtest/gtest.h>

#include "core/client/protocol_client.h"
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

  fs::path Home() const { return dir_ / "home"; }

  std::unique_ptr<ProgramProcess> Start(const fs::path& home, const std::string& output = "service.out") {
    return std::make_unique<ProgramProcess>(
        std::vector<std::string>{KX_SERVICE_BINARY, "--home", home.string()},
        std::map<std::string, std::string>{{"KX_RUNTIME_DIR", (dir_ / "run").string()},
                                           {"NOTIFY_SOCKET", notify_.Path().string()}},
        dir_ / output);
  }

  // A session request after the key exchange, from a client nobody logged in: answered with
  // the session guard's status, then the connection closes.
  std::uint32_t GuardStatus() {
    ProtocolClient client(30s);
    client.Connect("127.0.0.1", port_);
    client.ExchangeKeys();
    const TCSDataPacket answer = client.Request(MakePacket(0x16020, "anyone there?"));
    EXPECT_TRUE(client.WaitForClose(30s));
    return answer.dwResult;
  }

  test::TempDir dir_;
  std::uint16_t port_;
  NotifySocket notify_;
};

TEST_F(ServiceE2E, ReadyOnlyOnceThePortAcceptsThenPauseContinueAndStop) {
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

  service->Signal(SIGUSR1);
  ASSERT_TRUE(notify_.WaitFor("STATUS=Paused").has_value());
  EXPECT_EQ(GuardStatus(), 5u) << "paused: refused with status 5";

  service->Signal(SIGUSR2);
  ASSERT_TRUE(notify_.WaitFor("STATUS=Ready").has_value());
  EXPECT_EQ(GuardStatus(), 1u) << "running again: a session without a user is asked to reconnect";

  // The settings storage of a fresh home is written at the stop, not before.
  EXPECT_FALSE(fs::exists(Home() / "Data" / "kvl_srv.cfg"));
  service->Signal(SIGTERM);
  ASSERT_TRUE(notify_.WaitFor("STOPPING=1").has_value());
  EXPECT_EQ(service->WaitExit(), 0) << service->Output();
  EXPECT_TRUE(fs::is_regular_file(Home() / "Data" / "kvl_srv.cfg"));
  EXPECT_FALSE(test::AcceptsOnLoopback(port_));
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
