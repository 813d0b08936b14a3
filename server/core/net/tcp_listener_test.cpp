// The listener against peers that have not logged in, over real loopback connections: the
// frames they have begun share one budget of bytes, the frame that would pass it closes its
// connection with the exception event, and a peer that sends nothing stays connected. Their
// costly frames run on a lane of their own, which does not hold up the others' requests. And what
// a request queues on its own connection: every frame in order, before the close it asks for.

#include "server/core/net/tcp_listener.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <future>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/protocol/packet.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/listener_test_parts.h"

namespace kx {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Counts the requests and records the exception events.
class RecordingEvents : public test::IgnoringConnectionEvents {
public:
  void Execute(TKXContext&, MemoryStream&) override { ++executed; }
  void Exception(TKXContext&, const std::string& message) override {
    std::lock_guard lock(mutex);
    messages.push_back(message);
  }

  std::size_t Exceptions() {
    std::lock_guard lock(mutex);
    return messages.size();
  }

  std::atomic<int> executed{0};
  std::mutex mutex;
  std::vector<std::string> messages;
};

// Bounded wait for a condition that the listener's threads make true.
template <class Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ListenerBudget, FramesBegunBeforeALogInShareABudgetAndTheOneBeyondItIsClosed) {
  // A begun frame counts what came of it and its 64 KiB read buffer: two begun frames fit, and
  // so do one whole and one begun, but not three begun.
  constexpr std::uint32_t kLength = 60000;
  constexpr std::size_t kBegun = 40000;
  ListenerSettings settings = test::LoopbackListenerSettings();
  settings.pre_login_frame_budget = 240000;
  // One I/O thread: two connections that grow at the same instant on two threads are both refused
  // (each would pass the budget then), which is sound but not the single closure counted here.
  settings.io_threads = 1;
  RecordingEvents events;
  SessionList sessions;
  TcpListener listener(settings, events, sessions);
  listener.Start();

  asio::io_context io;
  auto connect = [&] { return test::ConnectLoopback(io, listener.Port()); };
  tcp::socket idle = connect();
  std::vector<tcp::socket> peers;
  const std::string frame = test::FrameHeaderBytes(kPacketMagic, kLength) + std::string(kLength - 8, 'x');
  for (int i = 0; i < 3; ++i) {
    peers.push_back(connect());
    asio::write(peers.back(), asio::buffer(frame.data(), kBegun));
  }
  ASSERT_TRUE(WaitFor([&] { return events.Exceptions() == 1; }));
  {
    std::lock_guard lock(events.mutex);
    EXPECT_NE(events.messages.front().find("connections without a log-in hold"), std::string::npos)
        << events.messages.front();
  }

  // The connection closed is the one whose frame passed the budget; the idle peer stays.
  auto closed = [](tcp::socket& socket) {
    char byte = 0;
    boost::system::error_code ec;
    socket.non_blocking(true);
    socket.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  };
  std::vector<tcp::socket*> open;
  ASSERT_TRUE(WaitFor([&] {
    open.clear();
    for (auto& peer : peers) {
      if (!closed(peer)) open.push_back(&peer);
    }
    return open.size() == 2;
  }));
  EXPECT_FALSE(closed(idle));
  // The two within the budget finish their frames, one after the other, and are served.
  int served = 0;
  for (tcp::socket* peer : open) {
    peer->non_blocking(false);
    asio::write(*peer, asio::buffer(frame.data() + kBegun, frame.size() - kBegun));
    ++served;
    ASSERT_TRUE(WaitFor([&] { return events.executed == served; }));
  }
  EXPECT_TRUE(WaitFor([&] { return sessions.Count() == 3; }));
  EXPECT_EQ(events.Exceptions(), 1u);
  // Finished frames leave the budget: a new stranger may begin one again.
  tcp::socket later = connect();
  asio::write(later, asio::buffer(frame));
  EXPECT_TRUE(WaitFor([&] { return events.executed == 3; }));
  EXPECT_EQ(events.Exceptions(), 1u);
  listener.Stop();
}

// Requests whose flags word asks for inflation wait until released; the others run at once. The
// exception events are recorded.
class HeavyBlockingEvents final : public RecordingEvents {
public:
  void Execute(TKXContext&, MemoryStream& body) override {
    if (body.Size() >= 4 && (body.Memory()[0] & kPacketFlagCompressed) != 0) {
      ++heavy_running;
      release.wait_for(60s);
      ++heavy_done;
    } else {
      ++plain_done;
    }
  }

  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
  std::atomic<int> heavy_running{0};
  std::atomic<int> heavy_done{0};
  std::atomic<int> plain_done{0};
};

TEST(ListenerHeavyLane, CompressedFramesOfStrangersWaitOnTheirOwnLaneAndStayInTheBudget) {
  constexpr std::uint32_t kLength = 60000;
  ListenerSettings settings = test::LoopbackListenerSettings();
  settings.heavy_threads = 1;
  settings.handler_threads = 1;
  // Two waiting heavy frames (about 120,000 bytes) leave room for a small frame, not for a third
  // large one begun beside them (40,000 bytes and its 64 KiB read buffer).
  settings.pre_login_frame_budget = 200000;
  settings.io_threads = 1;
  HeavyBlockingEvents events;
  SessionList sessions;
  TcpListener listener(settings, events, sessions);
  listener.Start();

  asio::io_context io;
  auto connect = [&] { return test::ConnectLoopback(io, listener.Port()); };
  auto frame = [](std::uint32_t length, char flags) {
    return test::FrameHeaderBytes(kPacketMagic, length) + std::string(1, flags) + std::string(3, '\0') +
           std::string(length - 12, 'z');
  };
  const std::string heavy = frame(kLength, static_cast<char>(kPacketFlagCompressed | kPacketFlagCBC));
  const std::string plain = frame(kLength, static_cast<char>(kPacketFlagCBC));

  // The first heavy frame takes the lane's one thread, the second waits behind it.
  tcp::socket first = connect();
  asio::write(first, asio::buffer(heavy));
  ASSERT_TRUE(WaitFor([&] { return events.heavy_running == 1; }));
  tcp::socket second = connect();
  asio::write(second, asio::buffer(heavy));
  // A small plain request of another stranger is served meanwhile.
  tcp::socket honest = connect();
  const std::string small = frame(64, static_cast<char>(kPacketFlagCBC));
  asio::write(honest, asio::buffer(small));
  ASSERT_TRUE(WaitFor([&] { return events.plain_done == 1; }));
  // The waiting frames still count: a large frame begun now passes the budget and is closed.
  tcp::socket large = connect();
  asio::write(large, asio::buffer(plain.data(), 40000));
  ASSERT_TRUE(WaitFor([&] { return events.Exceptions() == 1; }));
  {
    std::lock_guard lock(events.mutex);
    EXPECT_NE(events.messages.front().find("connections without a log-in hold"), std::string::npos)
        << events.messages.front();
  }
  EXPECT_EQ(events.heavy_running, 1);
  EXPECT_EQ(events.heavy_done, 0);

  // Once served, the heavy frames leave the budget (their sessions read on: a next request of
  // each is served), and the same large frame is served now.
  events.released.set_value();
  ASSERT_TRUE(WaitFor([&] { return events.heavy_done == 2; }));
  asio::write(first, asio::buffer(small));
  asio::write(second, asio::buffer(small));
  ASSERT_TRUE(WaitFor([&] { return events.plain_done == 3; }));
  tcp::socket later = connect();
  asio::write(later, asio::buffer(plain));
  EXPECT_TRUE(WaitFor([&] { return events.plain_done == 4; }));
  EXPECT_EQ(events.Exceptions(), 1u);
  listener.Stop();
}

// Answers each request with the frames of its case, then disconnects when the case says so.
class AnsweringEvents final : public test::IgnoringConnectionEvents {
public:
  AnsweringEvents(std::vector<std::string> frames, bool disconnect)
      : frames_(std::move(frames)), disconnect_(disconnect) {}
  void Execute(TKXContext& context, MemoryStream&) override {
    for (const std::string& frame : frames_) context.Connection().Send(MemoryStream(frame));
    if (disconnect_) context.Connection().Disconnect();
  }

private:
  const std::vector<std::string> frames_;
  const bool disconnect_;
};

struct ListenerAnswer {
  const char* name;
  std::vector<std::string> frames;
  bool disconnect;
};

class ListenerAnswers : public ::testing::TestWithParam<ListenerAnswer> {};

// Whatever a request queues on its own connection reaches the peer whole and in order, before
// the close it asks for; a peer that stays gets the answers of its next requests too.
TEST_P(ListenerAnswers, ReachThePeerInOrderBeforeAClose) {
  const ListenerAnswer& c = GetParam();
  const ListenerSettings settings = test::LoopbackListenerSettings();
  AnsweringEvents events(c.frames, c.disconnect);
  SessionList sessions;
  TcpListener listener(settings, events, sessions);
  listener.Start();

  std::string expected;
  for (const std::string& frame : c.frames) expected += frame;
  asio::io_context io;
  tcp::socket peer = test::ConnectLoopback(io, listener.Port());
  const std::string request = test::FrameHeaderBytes(kPacketMagic, 16) + std::string(8, 'r');
  const int rounds = c.disconnect ? 1 : 3;
  for (int round = 0; round < rounds; ++round) {
    asio::write(peer, asio::buffer(request));
    std::string received(expected.size(), '\0');
    asio::read(peer, asio::buffer(received));
    EXPECT_EQ(received, expected) << "round " << round;
  }
  if (c.disconnect) {
    char byte = 0;
    boost::system::error_code ec;
    peer.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
  }
  listener.Stop();
}

INSTANTIATE_TEST_SUITE_P(Table, ListenerAnswers,
                         ::testing::Values(ListenerAnswer{"OneAnswer", {"answer"}, false},
                                           ListenerAnswer{"AnswerAndPushes", {"answer", "push 1", "push 2"}, false},
                                           ListenerAnswer{"AnswerThenClose", {"refusal"}, true},
                                           ListenerAnswer{"FramesThenClose", {"first", "second"}, true}),
                         [](const testing::TestParamInfo<ListenerAnswer>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kx
