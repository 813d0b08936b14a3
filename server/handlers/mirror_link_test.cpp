// The principal's mirror link against a real mirror in the same process (the mirror's listener,
// dispatcher and handlers on loopback): what a pass sends and what it leaves alone, deletions,
// and the failures that end a pass: the server's own address, a mirror that reports the wrong
// role, a peer that never answers; ten failed passes stop the timer until the next start.

#include "server/core/mirror/mirror_link.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/model/sync_list.h"
#include "core/storage/protocol/packet.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "tests/support/database_test_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One pass, as the timer starts it; returns once it ended.
void RunPass(TMirrorLink& link) {
  const auto before = link.PassesDone();
  link.TimerBackupClientTimer();
  ASSERT_TRUE(WaitFor([&] { return link.PassesDone() > before; }));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class MirrorLinkTest : public testing::Test {
protected:
  // The mirror listens with the real routes; routes lets a test replace some.
  void StartMirror(const std::function<void(RouteTable&)>& routes = {}) {
    mirror_.emplace();
    TdmServer& server = mirror_->Server();
    server.Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
    RouteTable table = DefaultRoutes(server);
    if (routes) routes(table);
    server.SetDispatcher(std::make_shared<RequestDispatcher>(server, std::move(table)));
    server.StartServer();
    ASSERT_TRUE(server.Active()) << server.LastStartFailure();
  }

  void PointPrincipalAt(std::uint16_t port, const MirrorLinkTuning& tuning = {}) {
    principal_.Server().Options().Update([&](ServerOptions& o) {
      o.MirrorRole = kMirrorRolePrincipal;
      o.MirrorAddress = "127.0.0.1";
      o.MirrorPort = port;
    });
    Link().SetTuning(tuning);
    Link().InitMirror();
  }

  TMirrorLink& Link() { return principal_.Server().MirrorLink(); }

  // The database's folder and document on the principal, listed as its saves list them.
  void AddPrincipalDatabase() {
    auto document = test::DatabaseTestServer::Document(2);
    principal_.WriteDatabase("Team.kvbe", *document, principal_.AdminKey());
    StoresReadLock stores(principal_.Server().Stores());
    TSyncFileContainer& list = principal_.Server().Stores().SyncFileContainer();
    list.UpdateLocal("Team.dbp", kSyncTypeDatabaseFolder);
    list.UpdateLocal("Team.dbp\\_database.kvbd", kSyncTypeDatabaseFile);
  }

  int FilesReceived() {
    int count = 0;
    for (const auto& event : mirror_->SysLogEvents()) {
      if (event.event_id == 802 && event.severity == kSeverityInformational) ++count;
    }
    return count;
  }

  bool PrincipalLists(const std::string& name) {
    StoresReadLock stores(principal_.Server().Stores());
    return principal_.Server().Stores().SyncFileContainer().SyncFileObjects.Find(name) != nullptr;
  }

  test::DatabaseTestServer principal_;
  std::optional<test::DatabaseTestServer> mirror_;
};

TEST_F(MirrorLinkTest, APassSendsWhatTheMirrorLacksOnceAndDeletionsLeaveTheListWhenAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(StartMirror());
  AddPrincipalDatabase();
  PointPrincipalAt(mirror_->Server().Port());
  ASSERT_TRUE(Link().Connected()) << Link().StatusText();
  EXPECT_EQ(Link().RemoteRole(), kMirrorRoleMirror);

  ASSERT_NO_FATAL_FAILURE(RunPass(Link()));
  EXPECT_TRUE(Contains(Link().StatusText(), "Synchronized with the mirror server.")) << Link().StatusText();
  const fs::path sent = DatabaseDocument(DatabaseFolder(principal_.StorageDir(), "Team.kvbe"));
  const fs::path arrived = DatabaseDocument(DatabaseFolder(mirror_->StorageDir(), "Team.kvbe"));
  EXPECT_EQ(test::ReadFileBytes(arrived), test::ReadFileBytes(sent));
  const int received = FilesReceived();
  EXPECT_GE(received, 2);

  // Nothing changed: nothing goes.
  ASSERT_NO_FATAL_FAILURE(RunPass(Link()));
  EXPECT_EQ(FilesReceived(), received);

  // A deleted database: the mirror loses it, and the principal's list its items.
  fs::remove_all(DatabaseFolder(principal_.StorageDir(), "Team.kvbe"));
  {
    StoresReadLock stores(principal_.Server().Stores());
    TSyncFileContainer& list = principal_.Server().Stores().SyncFileContainer();
    list.DeleteLocal("Team.dbp\\_database.kvbd");
    list.DeleteLocal("Team.dbp");
  }
  ASSERT_NO_FATAL_FAILURE(RunPass(Link()));
  EXPECT_FALSE(fs::exists(DatabaseFolder(mirror_->StorageDir(), "Team.kvbe")));
  EXPECT_FALSE(PrincipalLists("Team.dbp"));
  EXPECT_FALSE(PrincipalLists("Team.dbp\\_database.kvbd"));
  EXPECT_EQ(principal_.Server().Timers().Tag(ServerTimer::BackupClient), 0);
}

TEST_F(MirrorLinkTest, TheOwnAddressFailsEveryPassTenStopTheTimerAndAStartEnablesItAgain) {
  const std::uint16_t port = test::FreeLoopbackPort();
  principal_.Server().Options().Update([&](ServerOptions& o) { o.PortNumber = port; });
  PointPrincipalAt(port);
  EXPECT_TRUE(Contains(Link().StatusText(), "Mirror server has invalid address and port number."));
  auto& timers = principal_.Server().Timers();
  for (int pass = 1; pass <= kMirrorMaxFailedPasses; ++pass) {
    ASSERT_NO_FATAL_FAILURE(RunPass(Link()));
    EXPECT_EQ(timers.Tag(ServerTimer::BackupClient), pass);
    EXPECT_TRUE(Contains(Link().StatusText(), "Mirror server has invalid address and port number."));
    EXPECT_EQ(timers.Enabled(ServerTimer::BackupClient), pass < kMirrorMaxFailedPasses) << pass;
  }
  EXPECT_TRUE(Contains(Link().StatusText(), "Too many errors. Synchronization with the mirror server has been stopped."));
  const auto messages = principal_.EventMessages();
  EXPECT_TRUE(Contains(messages.back(), "Too many errors."));

  principal_.Server().StartServer();
  EXPECT_EQ(timers.Tag(ServerTimer::BackupClient), 0);
  EXPECT_TRUE(timers.Enabled(ServerTimer::BackupClient));
  principal_.Server().StopServer();
}

TEST_F(MirrorLinkTest, AMirrorThatReportsAnotherRoleFailsThePass) {
  ASSERT_NO_FATAL_FAILURE(StartMirror([](RouteTable& routes) {
    routes.AddSession(kRequestMirrorStatus, [](TKXContext&, TCSDataPacket& packet) {
      packet.ClearData();
      packet.SetText("1");
    });
  }));
  AddPrincipalDatabase();
  PointPrincipalAt(mirror_->Server().Port());
  EXPECT_EQ(Link().RemoteRole(), kMirrorRolePrincipal);
  // The link is up: the pass refuses to push to it.
  ASSERT_NO_FATAL_FAILURE(RunPass(Link()));
  EXPECT_TRUE(Contains(Link().StatusText(), "The remote server is not configured as mirror.")) << Link().StatusText();
  // Reconnected, the role is checked first.
  ASSERT_NO_FATAL_FAILURE(RunPass(Link()));
  EXPECT_TRUE(Contains(principal_.EventMessages().back(), "Mirror server has wrong role."))
      << principal_.EventMessages().back();
  EXPECT_EQ(FilesReceived(), 0);
}

TEST_F(MirrorLinkTest, APeerThatNeverAnswersFailsAtTheTimeOut) {
  // A socket that listens and never accepts: the kernel completes the connection, nobody reads.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  MirrorLinkTuning tuning;
  tuning.connect_timeout = 300ms;
  tuning.read_timeout = 300ms;
  PointPrincipalAt(ntohs(address.sin_port), tuning);
  EXPECT_FALSE(Link().Connected());
  EXPECT_TRUE(Contains(Link().StatusText(), "Failed to connect to the mirror server.")) << Link().StatusText();
  // The maintenance thread stays free while a pass waits on the worker.
  const auto started = std::chrono::steady_clock::now();
  Link().TimerBackupClientTimer();
  EXPECT_FALSE(principal_.Server().Timers().Running(ServerTimer::BackupClient));
  Link().WaitForPass();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(principal_.Server().Timers().Tag(ServerTimer::BackupClient), 1);
  ::close(fd);
}

}  // namespace
}  // namespace kx
