// kx_service as systemd runs it: a temporary home folder, a free loopback port, the
// notification socket played by the test, and the stop, pause and continue signals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <utility>

#include "core/client/protocol_client.h"
#include "tests/support/build_paths.h"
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

  // prefix runs it through another program (setpriv, to be another account).
  std::unique_ptr<ProgramProcess> Start(const fs::path& home, const std::string& output = "service.out",
                                        std::vector<std::string> prefix = {}) {
    std::vector<std::string> argv = std::move(prefix);
    argv.insert(argv.end(), {test::ServiceProgram(), "--home", home.string()});
    return std::make_unique<ProgramProcess>(
        argv,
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

// The lock file's identity (device, inode): a replaced file would differ.
std::pair<dev_t, ino_t> FileIdentity(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {0, 0};
  return {status.st_dev, status.st_ino};
}

TEST_F(ServiceE2E, ASecondInstanceOnTheSameHomeEndsSilentlyWithZero) {
  auto first = Start(Home());
  ASSERT_TRUE(notify_.WaitFor("READY=1").has_value()) << first->Output();
  const fs::path lock = Home() / "Global_Kelvane_Server_16.lock";
  const auto before = FileIdentity(lock);
  ASSERT_NE(before.second, 0u) << "the running service holds its lock file in the home";
  auto second = Start(Home(), "second.out");
  EXPECT_EQ(second->WaitExit(), 0);
  EXPECT_EQ(second->Output(), "");
  EXPECT_EQ(FileIdentity(lock), before) << "the lock file stays the running service's";
  EXPECT_FALSE(first->Exited());
  EXPECT_TRUE(test::AcceptsOnLoopback(port_));
  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitExit(), 0);
}

// One server per home folder: a service on another home with its own port is a server of its own.
TEST_F(ServiceE2E, AServiceOnAnotherHomeIsAServerOfItsOwn) {
  auto first = Start(Home());
  ASSERT_TRUE(notify_.WaitFor("READY=1").has_value()) << first->Output();
  const fs::path other_home = dir_ / "other";
  const std::uint16_t other_port = test::FreeLoopbackPort();
  fs::create_directories(other_home);
  test::WriteFileBytes(other_home / "kxserver.ini",
                       "[Settings]\nPortNumber=" + std::to_string(other_port) + "\nIPv=1\n");
  auto second = Start(other_home, "second.out");
  ASSERT_TRUE(notify_.WaitFor("READY=1").has_value()) << second->Output();
  EXPECT_TRUE(test::AcceptsOnLoopback(other_port));
  EXPECT_TRUE(test::AcceptsOnLoopback(port_));
  for (auto* service : {first.get(), second.get()}) {
    service->Signal(SIGTERM);
    EXPECT_EQ(service->WaitExit(), 0) << service->Output();
  }
}

// Nobody else can keep the service from starting, and a lock file it cannot use never passes
// for a running server: the start fails with 3 (systemd leaves it stopped) and says why.
TEST_F(ServiceE2E, ALockFileItCannotUseEndsTheStartLoudly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another account and run as one";
  const uid_t nobody = 65534;
  fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  struct Case {
    std::string name;
    std::function<void(const fs::path& home, const fs::path& lock)> plant;
    std::vector<std::string> prefix;
    std::string reason;
  };
  const std::vector<Case> cases = {
      // A file another account left (or made to hold the lock for ever).
      {"another account's file",
       [&](const fs::path&, const fs::path& lock) {
         test::WriteFileBytes(lock, "");
         ASSERT_EQ(::chown(lock.c_str(), nobody, nobody), 0);
       },
       {},
       "belongs to another account"},
      // A run as root left its lock file; the service account cannot open it.
      {"root's file, service as another account",
       [&](const fs::path& home, const fs::path& lock) {
         test::WriteFileBytes(lock, "");
         fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
         ASSERT_EQ(::chown(home.c_str(), nobody, nobody), 0);
       },
       {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"},
       "Permission denied"},
      {"symbolic link",
       [&](const fs::path& home, const fs::path& lock) {
         test::WriteFileBytes(home / "target", "keep");
         fs::create_symlink(home / "target", lock);
       },
       {},
       "symbolic link"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = dir_ / ("case" + std::to_string(++index));
    fs::create_directories(home);
    test::WriteFileBytes(home / "kxserver.ini", "[Settings]\nPortNumber=" + std::to_string(port_) + "\nIPv=1\n");
    const fs::path lock = home / "Global_Kelvane_Server_16.lock";
    c.plant(home, lock);
    auto service = Start(home, "case" + std::to_string(index) + ".out", c.prefix);
    EXPECT_EQ(service->WaitExit(), 3) << service->Output();
    EXPECT_NE(service->Output().find(lock.string() + " cannot be used: "), std::string::npos) << service->Output();
    EXPECT_NE(service->Output().find(c.reason), std::string::npos) << service->Output();
    EXPECT_FALSE(test::AcceptsOnLoopback(port_));
    EXPECT_FALSE(fs::exists(home / "Data")) << "nothing in the home is used";
    if (fs::exists(home / "target")) {
      EXPECT_EQ(test::ReadFileBytes(home / "target"), "keep");
    }
  }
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
