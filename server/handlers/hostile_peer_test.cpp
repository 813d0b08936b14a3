// The server against peers that do not play by the rules, on loopback: frames at and over the
// limits of each phase of a connection (before the key, after it, after a log-in), compressed
// bodies that would inflate past what the phase allows and wrong magics; and short bodies that
// honest peers send.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "core/base/deployment.h"
#include "core/storage/protocol/frame_assembler.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/inflation_bomb.h"
#include "tests/support/running_server_fixture.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::FrameHeaderBytes;
using test::Le32;
using test::RunningServer;

constexpr auto kWait = 30s;

// A clear frame (flags 0) of exactly length bytes: the request code and one data part.
std::string ClearRequest(std::uint32_t code, std::uint64_t length) {
  return test::ClearDataFrame(code, static_cast<std::size_t>(length - kFramePrefixSize - kPayloadFixedSize), 'c');
}

// A frame with flags 0x6 under key whose payload inflates to exactly inflated bytes.
std::string Deflated(std::uint32_t code, std::uint64_t inflated, const TKey256& key) {
  return test::CompressedFrame(test::CompressedZeroPayload(code, inflated), key);
}

std::string InvalidSize(std::uint64_t length) { return "Invalid stream size: " + std::to_string(length) + " bytes"; }

const std::string kTooLarge = "Decompressed data is too large.";
constexpr std::uint64_t kBeforeKeyCap = kPayloadFixedSize + kMaxPreLoginTextSize + kMaxPeerKeySize;
constexpr std::uint64_t kBeforeLoginCap = 1 << 20;

struct HostileFrame {
  const char* name;
  ConnectionPhase phase;
  // The bytes to send, built under the key in force.
  std::function<std::string(const TKey256&)> bytes;
  // Served (an answer comes back) or closed without an answer, with this reason in event 105.
  bool served;
  std::string reason;
};

void PrintTo(const HostileFrame& frame, std::ostream* out) { *out << frame.name; }

class HostileFrames : public testing::TestWithParam<HostileFrame> {
protected:
  RunningServer server_;
  test::SessionErrors errors_{server_.Server()};
};

TEST_P(HostileFrames, ServedOrClosedWithTheEvent) {
  const HostileFrame& c = GetParam();
  std::unique_ptr<ProtocolClient> client;
  switch (c.phase) {
    case ConnectionPhase::BeforeKey: client = server_.Connect(); break;
    case ConnectionPhase::KeyAgreed:
      client = server_.Connect();
      client->ExchangeKeys();
      break;
    case ConnectionPhase::LoggedIn: client = server_.LoggedIn("hostile"); break;
  }
  client->SendBytes(c.bytes(client->Key()));
  TCSDataPacket answer;
  if (c.served) {
    EXPECT_EQ(client->Read(answer, kWait), ProtocolClient::ReadResult::Packet);
    EXPECT_TRUE(errors_.Take().empty());
    return;
  }
  EXPECT_TRUE(client->WaitForClose(kWait));
  const auto events = errors_.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, kEventConnection);
  EXPECT_EQ(events[0].reason, c.reason);
  EXPECT_EQ(events[0].ip, "127.0.0.1");
  EXPECT_EQ(events[0].user, c.phase == ConnectionPhase::LoggedIn ? "hostile" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Phases, HostileFrames,
    testing::Values(
        // Before the key: frames up to 256 KiB, payloads inflated up to the largest key exchange.
        HostileFrame{"BeforeKeyFrameAtTheCap", ConnectionPhase::BeforeKey,
                     [](const TKey256&) { return ClearRequest(kRequestTransportMode, kMaxFrameLengthBeforeKey); }, true,
                     ""},
        HostileFrame{"BeforeKeyFrameOverTheCap", ConnectionPhase::BeforeKey,
                     [](const TKey256&) { return FrameHeaderBytes(kPacketMagic, kMaxFrameLengthBeforeKey + 1); }, false,
                     InvalidSize(kMaxFrameLengthBeforeKey + 1)},
        HostileFrame{"BeforeKeyInflatedToTheCap", ConnectionPhase::BeforeKey,
                     [](const TKey256& key) { return Deflated(kRequestKeyExchange, kBeforeKeyCap, key); }, true, ""},
        HostileFrame{"BeforeKeyInflatedPastTheCap", ConnectionPhase::BeforeKey,
                     [](const TKey256& key) { return Deflated(kRequestKeyExchange, kBeforeKeyCap + 1, key); }, false,
                     kTooLarge},
        HostileFrame{"BeforeKeyBombOf128MiB", ConnectionPhase::BeforeKey,
                     [](const TKey256& key) { return Deflated(kRequestKeyExchange, 1u << 27, key); }, false, kTooLarge},
        HostileFrame{"WrongMagic", ConnectionPhase::BeforeKey,
                     [](const TKey256&) { return FrameHeaderBytes(0xB7D50015, 32) + std::string(24, '\0'); }, false,
                     "Operation aborted"},
        // After the key and before a log-in: the same frames, payloads inflated up to 1 MiB.
        HostileFrame{"KeyAgreedFrameAtTheCap", ConnectionPhase::KeyAgreed,
                     [](const TKey256&) { return ClearRequest(test::kEchoCode, kMaxFrameLengthBeforeKey); }, true, ""},
        HostileFrame{"KeyAgreedFrameOverTheCap", ConnectionPhase::KeyAgreed,
                     [](const TKey256&) { return FrameHeaderBytes(kPacketMagic, kMaxFrameLengthBeforeKey + 1); }, false,
                     InvalidSize(kMaxFrameLengthBeforeKey + 1)},
        HostileFrame{"KeyAgreedInflatedToTheCap", ConnectionPhase::KeyAgreed,
                     [](const TKey256& key) { return Deflated(test::kEchoCode, kBeforeLoginCap, key); }, true, ""},
        HostileFrame{"KeyAgreedInflatedPastTheCap", ConnectionPhase::KeyAgreed,
                     [](const TKey256& key) { return Deflated(test::kEchoCode, kBeforeLoginCap + 1, key); }, false,
                     kTooLarge},
        // After a log-in: the limits of a maximal request. (Frames and payloads at those caps
        // are 130 MiB; the codec's tests take parts at their limits, and a 64 MiB compressed
        // request passes in the protocol tests.)
        HostileFrame{"LoggedInFramePastTheEarlierCap", ConnectionPhase::LoggedIn,
                     [](const TKey256&) { return ClearRequest(test::kEchoCode, kMaxFrameLengthBeforeKey + 1); }, true,
                     ""},
        HostileFrame{"LoggedInFrameOverTheCap", ConnectionPhase::LoggedIn,
                     [](const TKey256&) {
                       return FrameHeaderBytes(kPacketMagic, static_cast<std::uint32_t>(MaxFrameLength() + 1));
                     },
                     false, InvalidSize(MaxFrameLength() + 1)},
        HostileFrame{"LoggedInInflatedPastTheEarlierCap", ConnectionPhase::LoggedIn,
                     [](const TKey256& key) { return Deflated(test::kEchoCode, kBeforeLoginCap + 1, key); }, true, ""},
        HostileFrame{"LoggedInInflatedPastTheCap", ConnectionPhase::LoggedIn,
                     [](const TKey256& key) { return Deflated(test::kEchoCode, kMaxPayloadSize + 1, key); }, false,
                     kTooLarge}),
    [](const auto& p) { return std::string(p.param.name); });

// Peers leave out trailing size words; the fields read as zero and the request is served.
TEST(ShortBodies, TransportModeWithoutTheSecondDataSizeIsAnswered) {
  RunningServer server;
  auto client = server.Connect();
  const std::string payload = Le32(kRequestTransportMode) + Le32(0) + Le32(2) + "07" + Le32(0);
  client->SendBytes(test::EncryptedFrame(payload, Deployment().initial_transport_key));
  const TCSDataPacket answer = client->ReadPacket();
  EXPECT_EQ(answer.dwResult, 0u);
  EXPECT_EQ(answer.GetText(), "684");
  EXPECT_EQ(answer.GetData().rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
}

}  // namespace
}  // namespace kx
