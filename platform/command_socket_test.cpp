#include "platform/command_socket.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>

#include "core/base/exceptions.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Collects the codes the server hears.
class Received {
public:
  void Add(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    codes_.push_back(code);
    changed_.notify_all();
  }
  // The codes once count have arrived (a safety net of 10 s, not a timing check).
  std::vector<std::uint32_t> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return codes_.size() >= count; });
    return codes_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> codes_;
};

TEST(CommandSocket, NamedAfterTheMessageInTheFolder) {
  EXPECT_EQ(CommandSocketPath("KVL_SERVER_15_CMD", "/srv/kx"), fs::path("/srv/kx/KVL_SERVER_15_CMD.sock"));
}

// A folder where another account could create the name first is refused before anything is made
// there: that account's socket would take the switches, and every later instance would believe
// them delivered.
TEST(CommandSocket, AFolderOtherAccountsMayWriteToIsRefused) {
  struct Case {
    const char* what;
    fs::perms perms;
    bool other_owner;
  };
  const Case cases[] = {
      {"writable by all", fs::perms::all, false},
      {"writable by the sticky world, as /run/lock", fs::perms::all | fs::perms::sticky_bit, false},
      {"writable by the group", fs::perms::owner_all | fs::perms::group_all, false},
      {"another account's", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_owner && ::geteuid() != 0) {
      std::cout << "skipped (needs root to give a folder to another account): " << c.what << std::endl;
      continue;
    }
    test::TempDir dir;
    const fs::path folder = dir.Path() / "run";
    fs::create_directories(folder);
    fs::permissions(folder, c.perms);
    if (c.other_owner) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    const fs::path path = CommandSocketPath("KVL_SERVER_15_CMD", folder);
    try {
      CommandSocketServer server(path, [](std::uint32_t) {});
      ADD_FAILURE() << "the socket was made";
    } catch (const ECommandSocket& e) {
      EXPECT_EQ(e.GetCause(), ECommandSocket::Cause::CannotCreate);
      EXPECT_NE(std::string(e.what()).find(folder.string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  }
}

// A home folder deeper than a socket address can name (108 bytes) still takes the socket.
TEST(CommandSocket, ALongFolderPathStillCarriesTheCodes) {
  test::TempDir dir;
  const fs::path folder = dir.Path() / std::string(60, 'h') / std::string(60, 'o') / "home";
  fs::create_directories(folder);
  const fs::path path = CommandSocketPath("KVL_SERVER_15_CMD", folder);
  ASSERT_GT(path.string().size(), 108u);
  Received received;
  CommandSocketServer server(path, [&](std::uint32_t code) { received.Add(code); });
  EXPECT_TRUE(fs::is_socket(path));
  EXPECT_TRUE(SendCommand(path, 0xB004, ::getpid()));
  EXPECT_EQ(received.WaitFor(1), (std::vector<std::uint32_t>{0xB004}));
}

TEST(CommandSocket, CodesArriveInOrderAndTheFileIsPrivate) {
  test::TempDir dir;
  Received received;
  const fs::path path = CommandSocketPath("KVL_SERVER_15_CMD", dir.Path());
  {
    CommandSocketServer server(path, [&](std::uint32_t code) { received.Add(code); });
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const std::uint32_t code : {0xB003u, 0xB004u, 0xB002u}) EXPECT_TRUE(SendCommand(path, code));
    EXPECT_EQ(received.WaitFor(3), (std::vector<std::uint32_t>{0xB003, 0xB004, 0xB002}));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the socket file goes with the server";
}

TEST(CommandSocket, NobodyListeningIsNoError) {
  test::TempDir dir;
  const fs::path path = CommandSocketPath("KVL_SERVER_15_CMD", dir.Path());
  EXPECT_FALSE(SendCommand(path, 0xB003));
  // A file left by a server that was killed: connecting to it fails the same way.
  { CommandSocketServer server(path, [](std::uint32_t) {}); }
  test::WriteFileBytes(path, "stale");
  EXPECT_FALSE(SendCommand(path, 0xB003));
}

TEST(CommandSocket, AStaleFileIsReplacedByTheNewServer) {
  test::TempDir dir;
  const fs::path path = CommandSocketPath("KVL_SERVER_15_CMD", dir.Path());
  test::WriteFileBytes(path, "left behind");
  Received received;
  CommandSocketServer server(path, [&](std::uint32_t code) { received.Add(code); });
  EXPECT_TRUE(SendCommand(path, 0xB004));
  EXPECT_EQ(received.WaitFor(1), (std::vector<std::uint32_t>{0xB004}));
}

// Servers of two home folders share the folder KX_RUNTIME_DIR names: the later one does not take the
// earlier one's socket, which still receives the switches.
TEST(CommandSocket, ALiveListenerKeepsItsSocket) {
  test::TempDir dir;
  const fs::path path = CommandSocketPath("KVL_SERVER_15_CMD", dir.Path());
  Received received;
  CommandSocketServer first(path, [&](std::uint32_t code) { received.Add(code); });
  try {
    CommandSocketServer second(path, [](std::uint32_t) {});
    ADD_FAILURE() << "the second server took the socket";
  } catch (const ECommandSocket& e) {
    EXPECT_EQ(e.GetCause(), ECommandSocket::Cause::HeldByServer) << e.what();
  }
  EXPECT_TRUE(SendCommand(path, 0xB004));
  EXPECT_EQ(received.WaitFor(1), (std::vector<std::uint32_t>{0xB004}));
}

// A switch meant for one server never reaches another that holds the socket.
TEST(CommandSocket, ASendForAnotherListenerIsNotDelivered) {
  test::TempDir dir;
  const fs::path path = CommandSocketPath("KVL_SERVER_15_CMD", dir.Path());
  Received received;
  CommandSocketServer server(path, [&](std::uint32_t code) { received.Add(code); });
  const CommandSent refused = SendCommand(path, 0xB002, ::getpid() + 1);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.failure.find("is held by process " + std::to_string(::getpid())), std::string::npos)
      << refused.failure;
  EXPECT_TRUE(SendCommand(path, 0xB004, ::getpid()));
  EXPECT_EQ(received.WaitFor(1), (std::vector<std::uint32_t>{0xB004})) << "the first command was not sent";
}

// A process of another user is not heard even when the file's mode would let it connect. Its
// connection comes first; the owner's code after it proves that it was served and dropped.
TEST(CommandSocket, APeerOfAnotherUserIsIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  test::TempDir dir;
  const fs::path path = CommandSocketPath("KVL_SERVER_15_CMD", dir.Path());
  Received received;
  CommandSocketServer server(path, [&](std::uint32_t code) { received.Add(code); });
  fs::permissions(dir.Path(), fs::perms::all);
  fs::permissions(path, fs::perms::all);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
      ::_exit(2);
    }
    // Where the temporary folder lies under a private one (a CI runner's own TMPDIR), the other
    // user cannot even reach the file: nothing to prove then.
    if (::access(dir.Path().c_str(), X_OK) != 0) ::_exit(3);
    // Whether the send itself succeeds depends on how soon the server drops the connection.
    SendCommand(path, 0xB002);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the temporary folder is out of the other user's reach";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not take the other user's identity";

  EXPECT_TRUE(SendCommand(path, 0xB003));
  EXPECT_EQ(received.WaitFor(1), (std::vector<std::uint32_t>{0xB003}));
}

}  // namespace
}  // namespace kx
