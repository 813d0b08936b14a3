// kx_server and its switches: two instances on one machine, the command channel between them
// (a socket in the home folder), and the signals of a desktop session.

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "platform/command_socket.h"
#include "tests/support/build_paths.h"
#include "tests/support/program_process.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ProgramProcess;

// The exit code of body, run in a child process that has become the account nobody; 2 when the
// child could not take that identity. Needs root.
int AsNobody(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
      ::_exit(2);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class DesktopE2E : public testing::Test {
protected:
  DesktopE2E() : port_(test::FreeLoopbackPort()) {
    fs::create_directories(Home());
    test::WriteFileBytes(Home() / "kxserver.ini", "[Settings]\nPortNumber=" + std::to_string(port_) + "\nIPv=1\n");
  }

  fs::path Home() const { return dir_ / "home"; }
  // Where the server listens for switches: its home folder, unless KX_RUNTIME_DIR names another.
  fs::path Socket() const { return Home() / "KVL_SERVER_15_CMD.sock"; }

  // kx_server with the switch (none when empty); prefix runs it through another program
  // (setpriv, to be another user).
  std::unique_ptr<ProgramProcess> Run(const std::string& server_switch, const std::string& output,
                                      std::vector<std::string> prefix = {},
                                      std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> argv = std::move(prefix);
    argv.insert(argv.end(), {test::ServerProgram(), "--home", Home().string()});
    if (!server_switch.empty()) argv.push_back(server_switch);
    return std::make_unique<ProgramProcess>(argv, environment, dir_ / output);
  }

  // A later instance: it passes its switch and ends with 0.
  void Command(const std::string& server_switch) {
    auto later = Run(server_switch, "later.out");
    EXPECT_EQ(later->WaitExit(), 0) << later->Output();
  }

  // The first instance is up: it says so once its command channel listens.
  bool WaitUp(ProgramProcess& first) {
    return test::WaitUntil([&] { return first.Output().find("From another terminal") != std::string::npos; });
  }
  bool WaitListening() { return test::WaitUntil([&] { return test::AcceptsOnLoopback(port_); }); }
  bool WaitClosed() { return test::WaitUntil([&] { return !test::AcceptsOnLoopback(port_); }); }

  test::TempDir dir_;
  std::uint16_t port_;
};

TEST_F(DesktopE2E, ASecondStartLeavesOneServerAndSwitchesStopAndStartIt) {
  auto first = Run("", "first.out");
  ASSERT_TRUE(WaitListening()) << first->Output();
  Command("");  // a second start: passed on, and the running server stays as it is
  EXPECT_FALSE(first->Exited());
  EXPECT_TRUE(test::AcceptsOnLoopback(port_));

  Command("/STOP");
  ASSERT_TRUE(WaitClosed()) << first->Output();
  EXPECT_FALSE(first->Exited());
  Command("/start");
  ASSERT_TRUE(WaitListening()) << first->Output();

  Command("/quit");
  EXPECT_EQ(first->WaitExit(), 0) << first->Output();
  EXPECT_TRUE(fs::is_regular_file(Home() / "Data" / "kvl_srv.cfg")) << "the stores are saved on the way out";
  EXPECT_TRUE(fs::is_regular_file(Home() / "Data" / "sync_srv.cfg"));
  EXPECT_FALSE(test::AcceptsOnLoopback(port_));
}

// What `make run` does, and the README's first steps: a fresh home, the console logs in as the
// built-in administrator with the initial password, and "/quit" from another terminal ends the
// server with its stores saved.
TEST_F(DesktopE2E, AsMakeRunDoesTheConsoleLogsInAsAdminAndQuitEndsTheServer) {
  auto first = Run("", "first.out");
  ASSERT_TRUE(WaitListening()) << first->Output();
  ProtocolClient console(30s);
  console.Connect("127.0.0.1", port_);
  console.ExchangeKeys();
  const TCSDataPacket admin =
      console.Request(MakePacket(kRequestServerManagerLogin, "{}", "admin", Deployment().initial_admin_password));
  EXPECT_EQ(admin.dwResult, kStatusOK) << admin.GetText();
  EXPECT_EQ(admin.GetText(), kAdminUserID);
  Command("/quit");
  EXPECT_TRUE(console.WaitForClose(30s)) << "the stop closes the console's session";
  EXPECT_EQ(first->WaitExit(), 0) << first->Output();
  EXPECT_TRUE(fs::is_regular_file(Home() / "Data" / "kvl_srv.cfg"));
}

// The first start on an empty home creates the built-in administrator with the deployment's
// initial password.
TEST_F(DesktopE2E, TheFirstStartGivesTheAdministratorTheInitialPasswordOfTheDeployment) {
  test::WriteFileBytes(Home() / "deployment.ini", "[Deployment]\nInitialAdminPassword=first-of-all 42\n");
  fs::permissions(Home() / "deployment.ini", fs::perms::owner_read | fs::perms::owner_write);
  auto first = Run("", "first.out");
  ASSERT_TRUE(WaitListening()) << first->Output();
  Command("/quit");
  ASSERT_EQ(first->WaitExit(), 0) << first->Output();
  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(Home() / "Data" / "kvl_srv.cfg"));
  const TKVLUserObject* admin = settings.Users.FindByID(kAdminUserID);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->Name(), "admin");
  EXPECT_EQ(admin->PassHash, PasswordHash(SecureString("first-of-all 42")));
}

TEST_F(DesktopE2E, QuitAsTheFirstInstanceEndsAtOnceAndCreatesNothing) {
  auto only = Run("/quit", "only.out");
  EXPECT_EQ(only->WaitExit(), 0) << only->Output();
  EXPECT_FALSE(fs::exists(Home() / "Data"));
  EXPECT_FALSE(fs::exists(Home() / "Cert"));
  EXPECT_EQ(only->Output(), "");
}

TEST_F(DesktopE2E, StopAsTheFirstInstanceComesUpWithoutAListener) {
  auto first = Run("/stop", "first.out");
  ASSERT_TRUE(WaitUp(*first)) << first->Output();
  Command("/STArt");  // commands are handled in order, so the own /stop ran before this one
  ASSERT_TRUE(WaitListening()) << first->Output();
  EXPECT_EQ(first->Output().find("Server is started on port"), first->Output().rfind("Server is started on port"))
      << "started once, by the later /start";
  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitExit(), 0) << first->Output();
}

TEST_F(DesktopE2E, ALogOffLeavesTheServerRunningAndAShutdownEndsIt) {
  auto first = Run("", "first.out");
  ASSERT_TRUE(WaitListening()) << first->Output();
  first->Signal(SIGHUP);
  Command("/stop");  // handled after the SIGHUP was
  ASSERT_TRUE(WaitClosed());
  EXPECT_FALSE(first->Exited()) << first->Output();
  Command("/start");
  ASSERT_TRUE(WaitListening());
  first->Signal(SIGINT);
  EXPECT_EQ(first->WaitExit(), 0) << first->Output();
}

// Another user's kx_server on the home cannot use its lock file and says so (it is no later
// instance of the running server), and a command that process sends straight to the socket is
// not heard, even when the socket's file would let it connect; the owner's command after it
// shows that it was read and dropped.
TEST_F(DesktopE2E, AnotherUsersInstanceFailsLoudlyAndItsCommandIsIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  auto first = Run("", "first.out");
  ASSERT_TRUE(WaitListening()) << first->Output();
  fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(Socket(), fs::perms::all);
  auto stranger = Run("/quit", "stranger.out",
                      {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  EXPECT_EQ(stranger->WaitExit(), 1) << stranger->Output();
  EXPECT_NE(stranger->Output().find((Home() / "Global_Kelvane_Server_16.lock").string() + " cannot be used"),
            std::string::npos)
      << stranger->Output();
  const int sent = AsNobody([&] {
    // Whether the send succeeds depends on how soon the server drops the connection.
    SendCommand(Socket(), 0xB002);  // "/quit"
    return 0;
  });
  ASSERT_EQ(sent, 0) << "the child could not become another user";
  Command("/stop");
  ASSERT_TRUE(WaitClosed()) << first->Output();
  EXPECT_FALSE(first->Exited()) << "the stranger's /quit ended the server";
  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitExit(), 0) << first->Output();
}

// kxserver.ini edited by hand between /stop and /start: the start reads it again, the web (REST)
// listener moves to the new port and the file keeps it; a stop and start without an edit read
// nothing again.
TEST_F(DesktopE2E, AStartTakesTheSettingsFileAsItStands) {
  const std::uint16_t rest_port = test::FreeLoopbackPort(), edited_port = test::FreeLoopbackPort();
  const fs::path ini = Home() / "kxserver.ini";
  test::WriteFileBytes(ini, "[Settings]\nPortNumber=" + std::to_string(port_) + "\nIPv=1\nPortREST=" +
                                std::to_string(rest_port) + "\n");
  const auto read_again = [](const std::string& output) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = output.find("kxserver.ini was changed", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  auto first = Run("", "first.out");
  ASSERT_TRUE(WaitListening()) << first->Output();
  ASSERT_TRUE(test::WaitUntil([&] { return test::AcceptsOnLoopback(rest_port); })) << first->Output();
  Command("/stop");
  ASSERT_TRUE(WaitClosed()) << first->Output();

  std::string text = test::ReadFileBytes(ini);
  const std::string line = "PortREST=" + std::to_string(rest_port);
  ASSERT_NE(text.find(line), std::string::npos) << text;
  text.replace(text.find(line), line.size(), "PortREST=" + std::to_string(edited_port));
  test::WriteFileBytes(ini, text);
  Command("/start");
  ASSERT_TRUE(WaitListening()) << first->Output();
  EXPECT_TRUE(test::WaitUntil([&] { return test::AcceptsOnLoopback(edited_port); })) << first->Output();
  EXPECT_FALSE(test::AcceptsOnLoopback(rest_port));
  EXPECT_EQ(read_again(first->Output()), 1u) << first->Output();

  Command("/stop");
  ASSERT_TRUE(WaitClosed()) << first->Output();
  Command("/start");
  ASSERT_TRUE(WaitListening()) << first->Output();
  EXPECT_EQ(read_again(first->Output()), 1u) << "an unchanged file is read again\n" << first->Output();
  Command("/quit");
  EXPECT_EQ(first->WaitExit(), 0) << first->Output();
  EXPECT_NE(test::ReadFileBytes(ini).find("PortREST=" + std::to_string(edited_port)), std::string::npos)
      << test::ReadFileBytes(ini);
}

// Another account cannot take the name of the switches' socket before the server starts: the
// home folder is closed to it. The server then listens there, and a switch reaches it.
TEST_F(DesktopE2E, AnotherAccountCannotTakeTheSwitchesSocketFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const int bound = AsNobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Socket().c_str(), sizeof address.sun_path - 1);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 1 : 0;
  });
  ASSERT_NE(bound, 2) << "the child could not become another user";
  EXPECT_EQ(bound, 0) << "another account made the socket in the home folder";
  auto first = Run("", "first.out");
  ASSERT_TRUE(WaitListening()) << first->Output();
  Command("/stop");
  ASSERT_TRUE(WaitClosed()) << first->Output();
  Command("/quit");
  EXPECT_EQ(first->WaitExit(), 0) << first->Output();
}

// Where the switches cannot travel, the server says why when it starts and every switch of a
// later instance says that it did not arrive (exit 1): a process of the same account already
// listens on the socket's name (the server cannot tell it from a server of another home folder
// sharing the folder), or KX_RUNTIME_DIR names a folder other accounts may write to.
TEST_F(DesktopE2E, ASwitchThatCannotArriveIsSaid) {
  struct Case {
    const char* what;
    bool held_by_this_account;
    const char* server_says;
  };
  const Case cases[] = {
      {"a process of this account holds the name", true, "warning: The server takes no switches of other instances"},
      {"the folder is open to other accounts", false,
       "error: The server cannot create its command socket and takes no switches"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string index = std::to_string(&c - cases);
    std::map<std::string, std::string> environment;
    std::unique_ptr<CommandSocketServer> holder;
    std::atomic<int> heard{0};
    if (c.held_by_this_account) {
      holder = std::make_unique<CommandSocketServer>(Socket(), [&](std::uint32_t) { ++heard; });
    } else {
      const fs::path open_folder = dir_ / "open-run";
      fs::create_directories(open_folder);
      fs::permissions(open_folder, fs::perms::all | fs::perms::sticky_bit);
      environment["KX_RUNTIME_DIR"] = open_folder.string();
    }
    auto first = Run("", "first" + index + ".out", {}, environment);
    ASSERT_TRUE(WaitListening()) << first->Output();
    ASSERT_TRUE(WaitUp(*first)) << first->Output();
    EXPECT_NE(first->Output().find(c.server_says), std::string::npos) << first->Output();
    auto later = Run("/stop", "later" + index + ".out", {}, environment);
    EXPECT_EQ(later->WaitExit(), 1) << later->Output();
    EXPECT_NE(later->Output().find("kx_server: the switch did not reach the server running on " + Home().string()),
              std::string::npos)
        << later->Output();
    EXPECT_TRUE(test::AcceptsOnLoopback(port_)) << "the /stop was taken for done";
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitExit(), 0) << first->Output();
    EXPECT_EQ(heard.load(), 0) << "the holder of the name heard the switch";
  }
}

}  // namespace
}  // namespace kx
