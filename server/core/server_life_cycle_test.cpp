// The server's life cycle: creation, start and stop with their bindings and event-log entries,
// UDP discovery, and the stop's wait for a maintenance step.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <future>
#include <mutex>
#include <optional>

#include "core/base/ini_file.h"
#include "platform/registry.h"
#include "server/core/base/server_utils.h"
#include "server/core/dm_server.h"
#include "tests/support/fake_rest_module.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A datagram to the address and port, and the answer (none within wait_ms: empty). Where an
// answer is expected the wait is only a safety net; where none is, it bounds the test.
std::optional<std::string> AskDiscovery(const std::string& address, std::uint16_t port, const std::string& payload,
                                        int wait_ms = 5000) {
  const bool v6 = address.find(':') != std::string::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
    length = sizeof *a;
  }
  std::optional<std::string> answer;
  // An empty payload still goes out as a datagram; sendto then returns 0, which equals
  // payload.size().
  if (::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&storage), length) ==
      static_cast<ssize_t>(payload.size())) {
    pollfd p{fd, POLLIN, 0};
    char buffer[2048];
    if (::poll(&p, 1, wait_ms) == 1) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // An answer of zero bytes would still count as an answer; only a timeout or a failed call
      // leaves the optional empty.
      if (n >= 0) answer = std::string(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

// Tells whether a TCP connection to the address succeeds; the socket closes again when it goes out
// of scope.
bool Accepts(const std::string& address, std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address(address), port}, ec);
  return !ec;
}

// Binds to port 0, so no port has to be free in particular: a failure means that this machine has
// no usable IPv6 loopback.
bool CanBindIPv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Gives each test a server with a temporary home folder and an event log in memory, configured but
// not started. server_ is declared last because it is constructed from the members above it and
// must be destroyed before them.
class LifeCycle : public testing::Test {
protected:
  LifeCycle() : server_(home_.Path(), events_, debug_) {
    server_.Options().Update([](ServerOptions& o) {
      // Port 0 lets the system pick a free port, so tests read the real one from server_.Port()
      // after the start.
      o.PortNumber = 0;
      o.IPv = 1;
    });
    server_.ListenerTuning().loopback_only = true;
  }

  // Counts whole messages only; CountStartingWith serves entries whose end varies, such as the
  // reason of a failed start.
  std::size_t Count(const std::string& message) const {
    std::size_t n = 0;
    for (const auto& entry : events_.Entries()) n += entry.message == message ? 1 : 0;
    return n;
  }
  std::size_t CountStartingWith(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& entry : events_.Entries()) n += entry.message.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // Reads the port at the moment of the call, so it has to be called while the server is running.
  std::string StartedText() const { return "Server is started on port " + std::to_string(server_.Port()) + "."; }

  test::TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  TdmServer server_;
};

TEST_F(LifeCycle, CreationMakesThePrivateFoldersAndLoadsTheStores) {
  ASSERT_TRUE(server_.DataModuleCreate(Registry(home_ / "machine.ini")));
  EXPECT_EQ(Count("Server initialization"), 1u);
  for (const char* folder : {"Cert", "CA", "Data", "Data/DB"}) {
    ASSERT_TRUE(fs::is_directory(home_ / folder)) << folder;
    // The mask drops the file type bits, and equality with owner_all (0700) means that group and
    // others have no access at all.
    EXPECT_EQ(fs::status(home_ / folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
  EXPECT_FALSE(server_.Stores().Failed());
  EXPECT_TRUE(server_.CreationFailure().empty());
}

TEST_F(LifeCycle, ACreationFailureIsLoggedAndLeavesTheServerStopped) {
  // A regular file with the folder's name makes it impossible to create Cert, which forces the
  // failure.
  test::WriteFileBytes(home_ / "Cert", "a file where the folder belongs");
  EXPECT_FALSE(server_.DataModuleCreate(Registry(home_ / "machine.ini")));
  EXPECT_TRUE(server_.CreationFailure().starts_with("Server initialization: ")) << server_.CreationFailure();
  // The text kept in CreationFailure is also the logged entry, and it is logged once.
  EXPECT_EQ(Count(server_.CreationFailure()), 1u);
  EXPECT_FALSE(server_.Active());
}

// kxserver.ini is the administrator's file too. A save of the console's options after a hand edit
// writes the console's settings from memory and keeps the edited ones it does not hold; a start
// reads a file it did not write itself again, whole, and one it did not at all.
TEST_F(LifeCycle, HandEditsOfTheSettingsFileAreNotOverwritten) {
  const fs::path ini = home_.Path() / "kxserver.ini";
  // Replaces the whole file. PortNumber and IPv repeat the fixture's values, because loading the
  // file would otherwise not be sure to keep them.
  const auto edit = [&](const std::string& rest_port, const std::string& auto_save) {
    test::WriteFileBytes(ini, "[Settings]\nPortNumber=0\nIPv=1\nPortREST=" + rest_port +
                                  "\nAutoSaveInterval=" + auto_save + "\n");
  };
  const std::string read_again = "kxserver.ini was changed since the server last wrote it: its options are read again.";
  // After the load the server holds PortREST 8714 and AutoSaveInterval 30.
  edit("8714", "30");
  server_.LoadOptions(Registry(home_.Path() / "machine.ini"));

  // The file now says 9001 and 40 while memory still says 8714 and 30. The console changes only
  // the interval, to 50, so the save must leave 9001 from the file and 50 from the console, and
  // memory must take over the 9001.
  edit("9001", "40");
  ServerOptions console = *server_.CurrentOptions();
  console.AutoSaveInterval = 50;
  server_.CommitServerOptions(console, {});
  const IniFile saved = IniFile::Load(ini);
  EXPECT_EQ(saved.Get("Settings", "PortREST"), "9001");
  EXPECT_EQ(saved.Get("Settings", "AutoSaveInterval"), "50");
  EXPECT_EQ(server_.CurrentOptions()->PortREST, 9001);

  // The last writer was the server itself, so this start has no reason to read the file again.
  server_.StartServer();
  ASSERT_TRUE(server_.Active()) << server_.LastStartFailure();
  EXPECT_EQ(Count(read_again), 0u) << "the file the console's save wrote is read again";
  server_.StopServer();

  // Edited while the server is stopped. The next start must take both values, 9002 and 20, and the
  // final check shows that it did not write its older port over the edit.
  edit("9002", "20");
  server_.StartServer();
  ASSERT_TRUE(server_.Active()) << server_.LastStartFailure();
  EXPECT_EQ(Count(read_again), 1u);
  EXPECT_EQ(server_.CurrentOptions()->PortREST, 9002);
  EXPECT_EQ(server_.CurrentOptions()->AutoSaveInterval, 20);
  EXPECT_EQ(IniFile::Load(ini).Get("Settings", "PortREST"), "9002");
}

// The fake REST module records the calls it gets, which shows whether the second start reaches the
// neighbouring services again.
TEST_F(LifeCycle, StartingTwiceBindsOnceAndLogsOnce) {
  auto rest = std::make_shared<FakeRestModule>(server_.Options());
  NeighbourServices neighbours;
  neighbours.rest = rest;
  server_.SetNeighbourServices(std::move(neighbours));
  server_.StartServer();
  ASSERT_TRUE(server_.Active());
  const std::uint16_t port = server_.Port();
  // Paused on purpose, so that the second start has something visible to change.
  server_.SetPaused(true);
  server_.StartServer();
  EXPECT_FALSE(server_.Paused()) << "a start on a running server still clears the pause";
  EXPECT_EQ(server_.Port(), port);
  EXPECT_EQ(Count(StartedText()), 1u);
  // One entry after two starts: the second did not start the REST module again.
  EXPECT_EQ(rest->calls, (std::vector<std::string>{"StartServer"}));
  EXPECT_TRUE(server_.StartedAt() > 0);
  server_.StopServer();
  EXPECT_FALSE(server_.Active());
  EXPECT_FALSE(server_.Discovery().Active());
  EXPECT_EQ(Count("Server stopped."), 1u);
}

TEST_F(LifeCycle, APortInUseFailsTheStartAndStartsNoDiscovery) {
  boost::asio::io_context io;
  // Holds a port chosen by the system on the loopback address, the one the server will try. The
  // acceptor must live to the end of the test, or the port would become free.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::loopback(), 0});
  const std::uint16_t port = taken.local_endpoint().port();
  server_.Options().Update([port](ServerOptions& o) {
    o.PortNumber = port;
    o.IPv = 1;
  });
  server_.StartServer();
  EXPECT_FALSE(server_.Active());
  EXPECT_FALSE(server_.Discovery().Active());
  // Matched by its beginning, since the rest of the entry depends on the reason for the failure.
  EXPECT_EQ(CountStartingWith("Failed attempt to start server. "), 1u);
  EXPECT_TRUE(server_.LastStartFailure().starts_with("Failed attempt to start server. "));
  // Silence is the expected result here, so the wait is cut to 300 ms.
  EXPECT_FALSE(AskDiscovery("127.0.0.1", port, "", 300).has_value());
}

// An IPv option value and the families that must listen under it.
struct IpVersionCase {
  int ipv;
  bool v4, v6;
};

// Joins the server fixture with the table of cases, so each case gets a server of its own.
class IpVersions : public LifeCycle, public testing::WithParamInterface<IpVersionCase> {};

TEST_P(IpVersions, TcpAndUdpListenOnTheFamiliesOfIPv) {
  const IpVersionCase c = GetParam();
  // Without an IPv6 loopback the cases 0 and 2 are skipped, while 1 still runs.
  if (c.v6 && !CanBindIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  server_.Options().Update([&](ServerOptions& o) { o.IPv = c.ipv; });
  server_.StartServer();
  ASSERT_TRUE(server_.Active());
  const std::uint16_t port = server_.Port();
  // Both families are checked in each case, so one that should be closed but listens fails the
  // test too: with IPv 1, "::1" must refuse TCP and leave the datagram unanswered.
  EXPECT_EQ(Accepts("127.0.0.1", port), c.v4);
  EXPECT_EQ(Accepts("::1", port), c.v6);
  EXPECT_EQ(server_.Discovery().ListensOnIPv4(), c.v4);
  EXPECT_EQ(server_.Discovery().ListensOnIPv6(), c.v6);
  // Waits up to five seconds for an expected answer but only 300 ms to confirm that none comes.
  EXPECT_EQ(AskDiscovery("127.0.0.1", port, "x", c.v4 ? 5000 : 300).has_value(), c.v4);
  EXPECT_EQ(AskDiscovery("::1", port, "x", c.v6 ? 5000 : 300).has_value(), c.v6);
  server_.StopServer();
}

INSTANTIATE_TEST_SUITE_P(All, IpVersions,
                         testing::Values(IpVersionCase{0, true, true}, IpVersionCase{1, true, false},
                                         IpVersionCase{2, false, true}));

TEST_F(LifeCycle, DiscoveryAnswersEveryDatagramWithTheSameBytesOnBothFamilies) {
  const bool v6 = CanBindIPv6Loopback();
  // Uses both families when it can and falls back to IPv4; the "ipv" member expected below follows
  // the same choice.
  server_.Options().Update([v6](ServerOptions& o) { o.IPv = v6 ? 0 : 1; });
  server_.StartServer();
  ASSERT_TRUE(server_.Active());
  // The client version is written out instead of taken from kMinClientVersion, so a change of that
  // constant shows up here. Without a mirror role the answer ends after "ipv".
  const std::string expected = "{\"server_version\":\"" + GetExeVersion() +
                               "\",\"use_ssl\":\"0\",\"min_client_version\":\"16.0.7\",\"ipv\":\"" +
                               (v6 ? "0" : "1") + "\"}";
  for (const std::string& address : {std::string("127.0.0.1"), std::string("::1")}) {
    if (address == "::1" && !v6) continue;
    // An empty datagram and one with text must get identical bytes, because the content of a
    // request plays no part in the answer.
    for (const std::string& payload : {std::string(), std::string("where are you?")}) {
      EXPECT_EQ(AskDiscovery(address, server_.Port(), payload), expected) << address << " '" << payload << "'";
    }
  }
  server_.StopServer();
}

// A mirror setting and the text it must add between the "ipv" member and the closing brace.
struct AnswerCase {
  int mirror_role;
  std::string mirror_address;
  std::string expected;  // after the version
};

// Needs no server: DiscoveryAnswer is called directly with a filled DiscoveryInfo.
class DiscoveryAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(DiscoveryAnswers, FourMembersOrSixWithMirroring) {
  const AnswerCase c = GetParam();
  DiscoveryInfo info;
  info.server_version = "16.2.3";
  info.use_ssl = true;
  info.ipv = 2;
  info.mirror_role = c.mirror_role;
  info.mirror_address = c.mirror_address;
  // Differs from the default of 25016, so an answer that ignored this member would fail.
  info.mirror_port = 25017;
  EXPECT_EQ(DiscoveryAnswer(info),
            "{\"server_version\":\"16.2.3\",\"use_ssl\":\"1\",\"min_client_version\":\"16.0.7\",\"ipv\":\"2\"" +
                c.expected + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Roles, DiscoveryAnswers,
    testing::Values(AnswerCase{0, "mirror.example", ""},
                    AnswerCase{1, "mirror.example", ",\"mirror_address\":\"mirror.example\",\"mirror_port\":\"25017\""},
                    AnswerCase{2, "10.0.0.2", ",\"mirror_address\":\"10.0.0.2\",\"mirror_port\":\"25017\""},
                    // Text the server did not make itself is escaped, and the datagram stays ASCII.
                    AnswerCase{1, "m\"ü\\", ",\"mirror_address\":\"m\\\"\\u00fc\\\\\",\"mirror_port\":\"25017\""}));

// Follows the mirror options from the server's settings into a real datagram, where the port 25099
// arrives as a string.
TEST_F(LifeCycle, DiscoveryOfAPrincipalNamesItsMirror) {
  server_.Options().Update([](ServerOptions& o) {
    o.MirrorRole = 1;
    o.MirrorAddress = "10.1.2.3";
    o.MirrorPort = 25099;
  });
  server_.StartServer();
  ASSERT_TRUE(server_.Active());
  const auto answer = AskDiscovery("127.0.0.1", server_.Port(), "");
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ends_with(",\"ipv\":\"1\",\"mirror_address\":\"10.1.2.3\",\"mirror_port\":\"25099\"}"))
      << *answer;
  EXPECT_TRUE(server_.Timers().Enabled(ServerTimer::BackupClient)) << "the start enables a principal's mirror push";
  server_.StopServer();
}

// A save pass under way (it holds FSavingFiles) finishes before the stop saves; the stop's last
// entry, "Server stopped.", comes after the pass's end.
TEST_F(LifeCycle, TheStopWaitsForASavePassOnTheMaintenanceThread) {
  // pass_started tells the test that the pass holds the flag; release lets the pass end. Together
  // they fix the order of events without relying on timing.
  std::promise<void> pass_started;
  std::promise<void> release;
  std::shared_future<void> released(release.get_future());
  std::mutex order_mutex;
  std::vector<std::string> order;
  // A short interval makes the pass begin soon after the start.
  server_.Timers().SetInterval(ServerTimer::AutoSave, 1ms);
  server_.Timers().SetHandler(ServerTimer::AutoSave, [&] {
    BusyFlagGuard saving(server_.Databases().FSavingFiles);
    // Returns before set_value when another holder has the flag, so pass_started is set only by a
    // pass that really entered.
    if (!saving.Entered()) return;
    pass_started.set_value();
    released.wait();
    std::lock_guard lock(order_mutex);
    // Recorded while saving still holds FSavingFiles, so a stop that waits for the flag can only
    // add its entry afterwards.
    order.push_back("pass ended");
    // Prevents a second pass, in which set_value on the used promise would throw.
    server_.Timers().Disable(ServerTimer::AutoSave);
  });
  server_.StartServer();  // restarts the auto-save timer
  ASSERT_TRUE(server_.Active());
  // The stop must not begin before the pass holds the flag, or there would be nothing to wait for.
  pass_started.get_future().wait();
  // Runs on a thread of its own because StopServer blocks until the pass ends, and the pass ends
  // only after release is set below.
  auto stop = std::async(std::launch::async, [&] {
    server_.StopServer();
    std::lock_guard lock(order_mutex);
    order.push_back("stopped");
  });
  std::this_thread::sleep_for(50ms);  // gives a stop that did not wait the time to overtake
  release.set_value();
  stop.get();
  // A stop that overtook the pass would give the reverse order.
  EXPECT_EQ(order, (std::vector<std::string>{"pass ended", "stopped"}));
  EXPECT_EQ(Count("Server stopped."), 1u);
}

TEST_F(LifeCycle, StoppingAStoppedServerStopsOnlyTheTimersAndTheRestModule) {
  auto rest = std::make_shared<FakeRestModule>(server_.Options());
  NeighbourServices neighbours;
  neighbours.rest = rest;
  server_.SetNeighbourServices(std::move(neighbours));
  // Enabled by hand, as the server was never started; otherwise the check after the stop would
  // prove nothing.
  server_.Timers().Enable(ServerTimer::AutoSave);
  server_.StopServer();
  EXPECT_FALSE(server_.Timers().Enabled(ServerTimer::AutoSave));
  // The REST module is told to stop even though the server was not running, but no "Server
  // stopped." entry is written.
  EXPECT_EQ(rest->calls, (std::vector<std::string>{"StopServer"}));
  EXPECT_EQ(Count("Server stopped."), 0u);
}

TEST_F(LifeCycle, TheIdleSessionTimerRunsOnlyWhileTheOptionIsOn) {
  server_.Options().Update([](ServerOptions& o) { o.AutoDisconnectClients = true; });
  server_.StartServer();
  EXPECT_TRUE(server_.Timers().Enabled(ServerTimer::AutoDisconnect));
  server_.StopServer();
  // The option is still on here, so it is the stop that disabled the timer.
  EXPECT_FALSE(server_.Timers().Enabled(ServerTimer::AutoDisconnect));
  // Changed between a stop and a start: the second start must follow the new value and leave the
  // timer off.
  server_.Options().Update([](ServerOptions& o) { o.AutoDisconnectClients = false; });
  server_.StartServer();
  EXPECT_FALSE(server_.Timers().Enabled(ServerTimer::AutoDisconnect));
  server_.StopServer();
}

}  // namespace
}  // namespace kx
