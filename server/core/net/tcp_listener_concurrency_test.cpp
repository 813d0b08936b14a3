// The listener's stop against real loopback connections: idle sessions close at once, a
// session whose request is still running outlasts the stop's wait and is reported, and once the
// stop returns every session has ended and left the list.

#include "server/core/net/tcp_listener.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>

#include "core/storage/protocol/packet.h"
#include "tests/support/listener_test_parts.h"

namespace kx {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Every request blocks until the stop reports the sessions that outlast its wait (or, as a
// backstop against a hang, a minute has passed).
class BlockingEvents final : public test::IgnoringConnectionEvents {
public:
  void Execute(TKXContext&, MemoryStream&) override {
    executing.count_down();
    if (release.wait_for(60s) != std::future_status::ready) released_by_stop = false;
  }
  void Disconnect(TKXContext&) override {
    // A slow disconnect event (a busy log) holds the I/O thread while other sessions queue up
    // their end behind it.
    if (slow_disconnects) std::this_thread::sleep_for(20ms);
    ++disconnects;
  }
  void StopWaitExpired(std::size_t open_sessions) override {
    reported = open_sessions;
    ++reports;
    released.set_value();
  }

  std::latch executing{2};
  bool slow_disconnects = false;
  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
  std::atomic<bool> released_by_stop{true};
  std::atomic<int> disconnects{0};
  std::atomic<int> reports{0};
  std::atomic<std::size_t> reported{0};
};

class ListenerStop : public testing::Test {
protected:
  tcp::socket Connect(std::uint16_t port) { return test::ConnectLoopback(io_, port); }

  // Bounded wait until the listener lists count sessions.
  bool WaitForSessions(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (sessions_.Count() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // True when the server closed the socket (end of stream or reset).
  static bool ClosedByServer(tcp::socket& socket) {
    char byte = 0;
    boost::system::error_code ec;
    asio::read(socket, asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

  asio::io_context io_;
  ListenerSettings settings_ = test::LoopbackListenerSettings();
  SessionList sessions_;
  BlockingEvents events_;
};

// A frame with an empty body: the listener hands it to Execute as it is.
std::string EmptyFrame() {
  std::string frame(kFrameHeaderSize, '\0');
  for (int i = 0; i < 4; ++i) {
    frame[i] = static_cast<char>(kPacketMagic >> (8 * i));
    frame[4 + i] = static_cast<char>(kFrameHeaderSize >> (8 * i));
  }
  return frame;
}

TEST_F(ListenerStop, SessionsWithARunningRequestAreReportedAndEndBeforeTheStopReturns) {
  // Ample for the idle session to end; the busy ones cannot before the report releases them.
  settings_.stop_wait = 1s;
  settings_.io_threads = 1;
  events_.slow_disconnects = true;
  TcpListener listener(settings_, events_, sessions_);
  listener.Start();
  tcp::socket idle = Connect(listener.Port());
  tcp::socket busy[] = {Connect(listener.Port()), Connect(listener.Port())};
  for (auto& socket : busy) asio::write(socket, asio::buffer(EmptyFrame()));
  events_.executing.wait();
  ASSERT_TRUE(WaitForSessions(3));

  listener.Stop();

  EXPECT_EQ(events_.reports, 1);
  EXPECT_EQ(events_.reported, 2u);
  EXPECT_TRUE(events_.released_by_stop);
  // Both busy sessions ended after their requests, although the second queued behind the
  // first's slow disconnect event: nothing is left listed on a stopped listener.
  EXPECT_EQ(sessions_.Count(), 0u);
  EXPECT_EQ(events_.disconnects, 3);
  EXPECT_FALSE(listener.Active());
  EXPECT_TRUE(ClosedByServer(idle));
  for (auto& socket : busy) EXPECT_TRUE(ClosedByServer(socket));
}

TEST_F(ListenerStop, IdleSessionsEndWithinTheWaitWithoutAReport) {
  TcpListener listener(settings_, events_, sessions_);
  listener.Start();
  std::vector<tcp::socket> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(Connect(listener.Port()));
  ASSERT_TRUE(WaitForSessions(clients.size()));

  listener.Stop();

  EXPECT_EQ(events_.reports, 0);
  EXPECT_EQ(sessions_.Count(), 0u);
  EXPECT_EQ(events_.disconnects, 8);
  for (auto& client : clients) EXPECT_TRUE(ClosedByServer(client));
  // The listener starts again on a fresh port after a stop.
  listener.Start();
  tcp::socket again = Connect(listener.Port());
  EXPECT_TRUE(WaitForSessions(1));
  listener.Stop();
  EXPECT_EQ(sessions_.Count(), 0u);
}

}  // namespace
}  // namespace kx
