// kx_server as it ships: started on a temporary home folder and a free loopback port, stopped by
// SIGTERM to its process id, and judged by the files it leaves.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/storage/document/access_rights.h"
#include "tests/support/build_paths.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

// Runs the built server as a child process and judges it from outside, by its port, exit code,
// output and files. Constructing a ServerProcess writes the ini file and starts the program at
// once, so a test has to prepare the home folder before that. It then waits for the port or the
// exit, and looks at the files after the process has ended. The waits and the destructor share one
// stored exit status, because a child can be reaped just once. POSIX leaves it to the program to
// declare environ, which is handed to the child.
extern char** environ;

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The mask drops the set-user, set-group and sticky bits, so the comparisons below concern the
// nine read, write and execute bits.
fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// The built kx_server on a home folder, its output in home/server.out.
class ServerProcess {
public:
  ServerProcess(const fs::path& home, std::uint16_t port) : home_(home), port_(port) {
    test::WriteFileBytes(home / "kxserver.ini",
                         "[Settings]\nPortNumber=" + std::to_string(port) + "\nIPv=1\n");
    const std::string out = (home / "server.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child in the order they were added: standard output is opened on
    // the file first, then standard error is made a copy of it. Swapped, errors would go to the
    // test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // argv needs writable char pointers, so the arguments are kept in named strings that live
    // until the spawn call has returned.
    std::string binary = test::ServerProgram();
    std::string flag = "--home";
    std::string folder = home.string();
    char* argv[] = {binary.data(), flag.data(), folder.data(), nullptr};
    // The command socket of this server alone, not the machine's.
    fs::create_directories(home / "run");
    ::setenv("KX_RUNTIME_DIR", (home / "run").c_str(), 1);
    // Passing environ lets the child see the runtime folder set just above. The check after it is
    // an EXPECT because a fatal assertion returns from its function, which a constructor does not
    // allow.
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << binary;
  }
  // Kills a child still running when a test leaves early, and reaps it so that no zombie stays.
  // Once a status is stored the process ID is free for reuse, so no signal may be sent to it.
  ~ServerProcess() {
    if (pid_ > 0 && !exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // True once the port accepts connections; false when the process ended first or time ran out.
  bool WaitListening(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Asked before the port, so a server that failed to start ends the wait at once instead of
      // using up the limit.
      if (Exited()) return false;
      if (test::AcceptsOnLoopback(port_)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The exit code, once the process ended within the limit.
  std::optional<int> WaitExit(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Exited() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // An empty result covers two cases: the time ran out, or a signal ended the process and there
    // is no exit code.
    if (!exit_status_ || !WIFEXITED(*exit_status_)) return std::nullopt;
    return WEXITSTATUS(*exit_status_);
  }

  // Just sends the signal; WaitExit() has to follow before the files are judged.
  void Terminate() { ::kill(pid_, SIGTERM); }
  std::string Output() const { return test::ReadFileBytes(home_ / "server.out"); }

private:
  // With WNOHANG, waitpid returns 0 while the child runs and its ID once it has ended. That answer
  // comes a single time, so the status is kept and later calls use it.
  bool Exited() {
    if (exit_status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_status_ = status;
    return exit_status_.has_value();
  }

  fs::path home_;
  std::uint16_t port_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

TEST(ServerStoresE2E, AnEmptyHomeEndsWithTheSettingsAndTheSynchronisationList) {
  test::TempDir home;
  const std::uint16_t port = test::FreeLoopbackPort();
  ServerProcess server(home.Path(), port);
  ASSERT_TRUE(server.WaitListening(60s)) << server.Output();
  server.Terminate();
  const auto exit_code = server.WaitExit(60s);
  ASSERT_TRUE(exit_code.has_value()) << server.Output();
  EXPECT_EQ(*exit_code, 0) << server.Output();

  const fs::path data = home / "Data";
  EXPECT_EQ(Mode(data), fs::perms::owner_all);
  for (const char* file : {"kvl_srv.cfg", "sync_srv.cfg"}) {
    ASSERT_TRUE(fs::is_regular_file(data / file)) << file << "\n" << server.Output();
    EXPECT_EQ(Mode(data / file), fs::perms::owner_read | fs::perms::owner_write) << file;
  }
  TKVLServerSettingsStorage settings;
  // Set before loading, so that any message the storage reports while reading the file fails the
  // test.
  settings.SetReport([](const std::string& message) { ADD_FAILURE() << message; });
  ASSERT_TRUE(settings.LoadFromFile(data / "kvl_srv.cfg"));
  const TKVLUserObject* admin = settings.Users.FindByID(kAdminUserID);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->Name(), "admin");

  TSyncFileContainer list(home.Path());
  list.LoadFromFile(data / "sync_srv.cfg");
  // The list names the file relative to the home folder and with a backslash, although the path on
  // disk uses a slash.
  EXPECT_NE(list.SyncFileObjects.Find("Data\\kvl_srv.cfg"), nullptr);
}

TEST(ServerStoresE2E, ADamagedSettingsFileIsKeptAndTheServerDoesNotListen) {
  test::TempDir home;
  fs::create_directories(home / "Data");
  const std::string damaged = "this is no settings storage";
  // Written before the server object exists, since its constructor already starts the program.
  test::WriteFileBytes(home / "Data" / "kvl_srv.cfg", damaged);
  const std::uint16_t port = test::FreeLoopbackPort();
  ServerProcess server(home.Path(), port);
  // False alone could also mean a timeout; the exit code 1 checked next shows that the server gave
  // up by itself.
  EXPECT_FALSE(server.WaitListening(60s));
  const auto exit_code = server.WaitExit(60s);
  ASSERT_TRUE(exit_code.has_value()) << server.Output();
  EXPECT_EQ(*exit_code, 1) << server.Output();
  EXPECT_NE(server.Output().find("Failed attempt to start server."), std::string::npos) << server.Output();

  EXPECT_EQ(test::ReadFileBytes(home / "Data" / "kvl_srv.cfg"), damaged);
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(home / "Data")) {
    // Compares the start of the name, so whatever follows ".bad" does not matter. Exactly one copy
    // must exist, with the same bytes as the original, which also stays in place.
    if (entry.path().filename().string().starts_with("kvl_srv.cfg.bad")) {
      ++copies;
      EXPECT_EQ(test::ReadFileBytes(entry.path()), damaged);
    }
  }
  EXPECT_EQ(copies, 1);
}

}  // namespace
}  // namespace kx
