/*
 * Checks the scripted server with a real ProtocolClient over loopback. The fixture gives each test
 * a fresh server and client, and Open connects and agrees the key. That agreement logs two
 * requests, so after one Open a test's own requests start at index 2 of the log, and the counts
 * given to WaitForRequests include those two. Scripts have to be queued before the request they
 * answer.
 */
#include "tests/support/console/fake_kx_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/byte_order.h"
#include "core/client/protocol_client.h"
#include "core/storage/protocol/request_codes.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kStatusRequest = 0x16023;

struct FakeKxServerTest : ::testing::Test {
  // Declared before the client, so it is constructed first and destroyed last.
  FakeKxServer server;
  ProtocolClient client{10s};

  // May be called again after client.Close(): the server then accepts a new connection, which
  // starts from the initial key, while its log and counters run on.
  void Open() {
    client.Connect("127.0.0.1", server.Port());
    client.ExchangeKeys();
  }
};

TEST_F(FakeKxServerTest, AgreesTheKeyAsTheServerDoesAndAnswersFromTheScript) {
  Open();
  EXPECT_TRUE(client.KeyAgreed());
  // Both answers are queued before the first request: the first is used up, the second stays and
  // repeats.
  server.Script(kStatusRequest, {.status = 21, .text = "Enter the code", .data = "0", .data2 = "extra"});
  server.Script(kStatusRequest, {.text = "second"});
  TCSDataPacket first = client.Request(MakePacket(kStatusRequest, "user", "pass", "more"));
  EXPECT_EQ(first.dwRequestType, kStatusRequest);
  EXPECT_EQ(first.dwResult, 21u);
  EXPECT_EQ(first.GetText(), "Enter the code");
  EXPECT_EQ(first.GetData(), "0");
  EXPECT_EQ(first.GetData2(), "extra");
  // The last answer of a code repeats.
  EXPECT_EQ(client.Request(MakePacket(kStatusRequest)).GetText(), "second");
  EXPECT_EQ(client.Request(MakePacket(kStatusRequest)).GetText(), "second");
  // A code without a script is refused, not left hanging.
  EXPECT_EQ(client.Request(MakePacket(0x16021)).dwResult, 1u);

  const std::vector<FakeRequest> log = server.Requests();
  // Two requests of the agreement, three of kStatusRequest and the refused one.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].code, kRequestTransportMode);
  EXPECT_EQ(log[0].text, "07");
  EXPECT_EQ(log[1].code, kRequestKeyExchange);
  EXPECT_NE(log[1].data.find("PUBLIC KEY"), std::string::npos);
  EXPECT_EQ(log[2].code, kStatusRequest);
  EXPECT_EQ(log[2].text, "user");
  EXPECT_EQ(log[2].data, "pass");
  EXPECT_EQ(log[2].data2, "more");
  EXPECT_EQ(log[2].flags, kPacketFlagCBC);
}

TEST_F(FakeKxServerTest, LogsTheFlagsOfEachFrame) {
  Open();
  server.Script(kStatusRequest, {});
  client.Request(MakePacket(kStatusRequest), kPacketFlagCBC | kPacketFlagCompressed);
  client.Request(MakePacket(kStatusRequest), kPacketFlagCBC);
  // Two requests of the agreement and the two sent here, which are entries 2 and 3.
  ASSERT_TRUE(server.WaitForRequests(4));
  EXPECT_EQ(server.Requests()[2].flags, kPacketFlagCBC | kPacketFlagCompressed);
  EXPECT_EQ(server.Requests()[3].flags, kPacketFlagCBC);
}

TEST_F(FakeKxServerTest, CompressesLargeAnswersAsTheServerDoes) {
  Open();
  // The two sizes lie on either side of the limit: exactly kCompressAbove bytes still go out
  // plain, one byte more is compressed. No data2 is set, so data alone decides.
  server.Script(kStatusRequest, {.data = std::string(kCompressAbove, 'a')});
  server.Script(kStatusRequest, {.data = std::string(kCompressAbove + 1, 'a')});
  TCSDataPacket answer = client.Request(MakePacket(kStatusRequest));
  EXPECT_EQ(client.LastFlags(), kPacketFlagCBC);
  EXPECT_EQ(answer.dwDataSize, kCompressAbove);
  answer = client.Request(MakePacket(kStatusRequest));
  EXPECT_EQ(client.LastFlags(), kPacketFlagCBC | kPacketFlagCompressed);
  // The size is that of the data after unpacking, not of what was sent.
  EXPECT_EQ(answer.dwDataSize, kCompressAbove + 1);
}

TEST_F(FakeKxServerTest, SendsRawBytesAnotherCodeOrNothingAndCloses) {
  Open();
  // A frame whose magic is wrong: the client refuses it.
  std::string bad_magic(12, '\0');
  // Raw bytes are sent as they stand, neither framed nor enciphered, so the client meets this
  // value where a frame begins.
  StoreLE32(reinterpret_cast<Byte*>(bad_magic.data()), 0x12345678);
  server.Script(kStatusRequest, {.raw = bad_magic});
  EXPECT_THROW(client.Request(MakePacket(kStatusRequest)), EProtocolError);

  // Starts over with a new connection and a newly agreed key after the refused frame.
  client.Close();
  Open();
  server.Script(0x16021, {.text = "late", .code = 0x16022});
  EXPECT_EQ(client.Request(MakePacket(0x16021)).dwRequestType, 0x16022u);

  // A held request gets no answer: the next frame is a later notice.
  server.Script(0x16024, {.hold = true});
  client.Send(MakePacket(0x16024));
  ASSERT_TRUE(server.WaitForRequests(6));
  server.Push({.text = "notice", .code = 0x16055});
  EXPECT_EQ(client.ReadPacket().dwRequestType, 0x16055u);

  server.Script(0x16025, {.text = "bye", .close = true});
  EXPECT_EQ(client.Request(MakePacket(0x16025)).GetText(), "bye");
  EXPECT_TRUE(client.WaitForClose(10s));
  // The client closed the first connection itself; the second ended through the close flag of the
  // last answer.
  EXPECT_TRUE(server.WaitForEnded(2));
  EXPECT_EQ(server.Accepted(), 2);
}

TEST_F(FakeKxServerTest, PushesANoticeAndClosesOnRequest) {
  Open();
  // The serving thread sends "OK", changes the key and only then gets to its pushes, so a push
  // made right after Open goes out under the new key.
  server.Push({.text = "closed by an administrator", .code = 0x16055});
  TCSDataPacket notice = client.ReadPacket();
  EXPECT_EQ(notice.dwRequestType, 0x16055u);
  EXPECT_EQ(notice.GetText(), "closed by an administrator");
  server.CloseConnection();
  EXPECT_TRUE(client.WaitForClose(10s));
}

TEST_F(FakeKxServerTest, ADelayedAnswerComesAndStoppingDoesNotWaitForADelay) {
  Open();
  server.Script(kStatusRequest, {.text = "slow", .delay = 50ms});
  EXPECT_EQ(client.Request(MakePacket(kStatusRequest)).GetText(), "slow");

  // A server of its own, because the test destroys it while the fixture's must live on.
  auto other = std::make_unique<FakeKxServer>();
  other->Script(kStatusRequest, {.delay = std::chrono::hours(1)});
  ProtocolClient waiting(10s);
  waiting.Connect("127.0.0.1", other->Port());
  waiting.ExchangeKeys();
  waiting.Send(MakePacket(kStatusRequest));
  // The third request is the one with the delay. It is logged before the delay begins, so the
  // server is stopped with the answer still outstanding.
  ASSERT_TRUE(other->WaitForRequests(3));
  // The destructor's wake interrupts the sleep; SendAnswer sees the stop and sends nothing, and
  // the closed connection is what the client notices below.
  other.reset();  // returns although the answer is an hour away
  EXPECT_TRUE(waiting.WaitForClose(10s));
}

TEST_F(FakeKxServerTest, SeesTheClientClose) {
  Open();
  client.Close();
  EXPECT_TRUE(server.WaitForEnded(1));
}

TEST_F(FakeKxServerTest, AScriptReplacesTheKeyAgreement) {
  // Open is not used here: the script must be in place before the keys are exchanged, and only
  // ExchangeKeys is expected to throw, not Connect.
  server.Script(kRequestTransportMode, {.status = 1, .text = "Transport mode not supported"});
  client.Connect("127.0.0.1", server.Port());
  EXPECT_THROW(client.ExchangeKeys(), EProtocolError);
}

}  // namespace
}  // namespace kx::test
