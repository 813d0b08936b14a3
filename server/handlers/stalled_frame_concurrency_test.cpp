// Frames that stall halfway, against the real listener on loopback: the stall check runs on
// the listener's I/O threads while the test moves a fake clock, so this also runs under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/fake_clock.h"
#include "tests/support/running_server_fixture.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::RunningServer;

constexpr auto kWait = 30s;

// The time of the stall check comes from a fake clock that only the test moves; the check
// itself runs every few milliseconds.
class StalledFrames : public testing::Test {
protected:
  static ListenerSettings Tuning() {
    ListenerSettings tuning;
    tuning.stall_check_interval = 5ms;
    return tuning;
  }

  // A whole request under the key in force, as bytes.
  static std::string Frame(const ProtocolClient& client, const TCSDataPacket& packet) {
    MemoryStream frame;
    packet.SaveToStream(frame, client.Key(), kPacketFlagCBC);
    return frame.ToString();
  }

  test::ScopedFakeClock clock_;
  RunningServer server_{Tuning()};
  test::SessionErrors errors_{server_.Server()};
};

TEST_F(StalledFrames, HalfAFrameIsClosedAfterTheDeadline) {
  auto client = server_.Connect();
  client->ExchangeKeys();
  const std::string frame = Frame(*client, MakePacket(kRequestTransportMode, "1"));
  client->SendBytes(frame.substr(0, frame.size() / 2));
  // The deadline counts from the last byte the server read; should it read the half frame only
  // after a move of the clock, the next move passes the deadline.
  bool closed = false;
  for (int step = 0; step < 20 && !closed; ++step) {
    clock_->Advance(61s);
    closed = client->WaitForClose(1s);
  }
  EXPECT_TRUE(closed);
  const auto events = errors_.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, kEventConnection);
  EXPECT_EQ(events[0].reason, "No byte of the frame under way arrived for 60 seconds; the connection is closed.");
}

TEST_F(StalledFrames, IdleBetweenFramesAndSlowButSteadyAreServed) {
  auto client = server_.Connect();
  client->ExchangeKeys();
  // Idle between frames: the idle rules of the sessions decide, not the stall check.
  clock_->Advance(10min);
  EXPECT_EQ(client->TransportMode("1").GetText(), "1");

  // A frame in ten pieces, 15 s apart: 150 s in all, but never 60 s without a byte.
  const std::string frame = Frame(*client, MakePacket(kRequestTransportMode, "1", std::string(), ""));
  const std::size_t piece = frame.size() / 10 + 1;
  for (std::size_t at = 0; at < frame.size(); at += piece) {
    client->SendBytes(frame.substr(at, piece));
    // Gives the server the moment it needs to read the piece before the clock moves on.
    std::this_thread::sleep_for(50ms);
    clock_->Advance(15s);
  }
  TCSDataPacket answer;
  ASSERT_EQ(client->Read(answer, kWait), ProtocolClient::ReadResult::Packet);
  EXPECT_EQ(answer.GetText(), "1");
  EXPECT_TRUE(errors_.Take().empty());
}

}  // namespace
}  // namespace kx
