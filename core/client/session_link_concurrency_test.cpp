// The session link's thread against the real server and a raw loopback peer, its results handed
// to a plain queue that the test thread runs (as the console's event queue would).

#include "core/client/session_link.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/base/byte_order.h"
#include "core/base/deployment.h"
#include "core/base/number_text.h"
#include "core/client/protocol_client.h"
#include "core/storage/crypto/ecdh.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/server_process.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using Outcome = SessionLink::Outcome;

// The owner's thread: callables posted by the link wait here until the test runs them.
class PlainQueue {
public:
  SessionLink::Poster Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
      changed_.notify_all();
    };
  }
  // Runs what is posted until done() holds; false when nothing made it hold within a minute.
  bool RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, limit, [&] { return !queue_.empty(); })) return false;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }
  // Waits until something is posted, without running it.
  bool WaitPosted() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return !queue_.empty(); });
  }
  void RunAll() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
};

// The link, its queue and what it reported, all on the test thread.
class LinkTest : public ::testing::Test {
protected:
  LinkTest() : link_(std::make_unique<SessionLink>(queue_.Poster())) {
    link_->OnClosed = [this] { ++closed_; };
    link_->OnUnsolicited = [this](TCSDataPacket packet) { unsolicited_.push_back(packet.dwRequestType); };
  }

  // Starts an operation and runs the queue until its result came.
  SessionLink::Result Await(const std::function<void(SessionLink::Done)>& start) {
    std::optional<SessionLink::Result> result;
    start([&](SessionLink::Result r) { result = std::move(r); });
    EXPECT_TRUE(queue_.RunUntil([&] { return result.has_value(); }));
    return result ? std::move(*result) : SessionLink::Result{};
  }
  SessionLink::Result Connect(std::uint16_t port, const std::string& host = "127.0.0.1") {
    SessionLinkSettings settings;
    settings.host = host;
    settings.port = port;
    return Await([&](SessionLink::Done done) { link_->Connect(settings, std::move(done)); });
  }
  SessionLink::Result Request(TCSDataPacket request) {
    return Await([&](SessionLink::Done done) { link_->Request(std::move(request), std::move(done)); });
  }

  PlainQueue queue_;
  std::unique_ptr<SessionLink> link_;
  int closed_ = 0;
  std::vector<std::uint32_t> unsolicited_;
};

TEST_F(LinkTest, AgreesAKeyWithTheServerAndLogsInUnderIt) {
  test::ServerProcess server(test::ServerProgram());
  ASSERT_TRUE(server.Start()) << server.Output();
  ASSERT_EQ(Connect(server.Port()).outcome, Outcome::Answer);
  EXPECT_TRUE(link_->IsOpen());

  SessionLink::Result mode = Request(MakePacket(kRequestTransportMode, kDefaultTransportMode));
  ASSERT_EQ(mode.outcome, Outcome::Answer) << mode.error;
  ASSERT_EQ(mode.packet.dwResult, kStatusOK) << mode.packet.GetText();
  TECDH ecdh;
  ecdh.SetNID(static_cast<int>(TextToInt(mode.packet.GetText()).value_or(0)));
  ecdh.Initialize();
  ecdh.SetPeerKey(mode.packet.GetData());
  const SessionLink::Result agreed = Request(MakePacket(kRequestKeyExchange, {}, ecdh.GetPublicKey()));
  ASSERT_EQ(agreed.outcome, Outcome::Answer) << agreed.error;
  ASSERT_EQ(agreed.packet.GetText(), "OK");
  link_->SetKey(TransportKeyFromSecret(ecdh.GetCommonSecret()));

  const SessionLink::Result login = Request(
      MakePacket(kRequestServerManagerLogin, "{}", "admin", Deployment().initial_admin_password.view()));
  ASSERT_EQ(login.outcome, Outcome::Answer) << login.error;
  EXPECT_EQ(login.packet.dwResult, kStatusOK) << login.packet.GetText();
  EXPECT_EQ(login.packet.dwRequestType & 0x0FFFFFFF, kRequestServerManagerLogin);

  // Between requests the pending read sees the server go.
  server.Stop();
  EXPECT_TRUE(queue_.RunUntil([&] { return closed_ == 1; }));
  EXPECT_FALSE(link_->IsOpen());
}

TEST_F(LinkTest, NamesResolveForTheLink) {
  test::LoopbackPeer peer;
  ASSERT_EQ(Connect(peer.Port(), "localhost").outcome, Outcome::Answer);
  ASSERT_TRUE(peer.Accept());
}

TEST_F(LinkTest, FramesBetweenRequestsAreReportedAtOnce) {
  test::LoopbackPeer peer;
  ASSERT_EQ(Connect(peer.Port()).outcome, Outcome::Answer);
  ASSERT_TRUE(peer.Accept());
  peer.Send(MakePacket(kRequestDisconnectUser), Deployment().initial_transport_key);
  ASSERT_TRUE(queue_.RunUntil([&] { return !unsolicited_.empty(); }));
  EXPECT_EQ(unsolicited_, std::vector<std::uint32_t>{kRequestDisconnectUser});
  EXPECT_TRUE(link_->IsOpen());

  // A frame that is not one closes the connection, reported as a close.
  peer.Write(std::string(16, 'x'));
  ASSERT_TRUE(queue_.RunUntil([&] { return closed_ == 1; }));
  EXPECT_FALSE(link_->IsOpen());
  EXPECT_FALSE(peer.ReadFrame().has_value());
}

TEST_F(LinkTest, CancelFromAnotherThreadEndsTheReadAsCancelled) {
  test::LoopbackPeer peer;
  ASSERT_EQ(Connect(peer.Port()).outcome, Outcome::Answer);
  ASSERT_TRUE(peer.Accept());
  std::optional<SessionLink::Result> result;
  link_->Request(MakePacket(kRequestTransportMode, "07"), [&](SessionLink::Result r) { result = std::move(r); });
  ASSERT_TRUE(peer.ReadFrame().has_value());  // sent: the link reads now

  std::thread([&] { link_->Cancel(); }).join();
  ASSERT_TRUE(queue_.RunUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->outcome, Outcome::Cancelled);
  EXPECT_FALSE(link_->IsOpen());
  EXPECT_FALSE(peer.ReadFrame().has_value());  // the connection closed
  queue_.RunAll();
  EXPECT_EQ(closed_, 0);  // a close asked for is not reported
}

TEST_F(LinkTest, ASecondRequestWhileOneWaitsIsRefused) {
  test::LoopbackPeer peer;
  ASSERT_EQ(Connect(peer.Port()).outcome, Outcome::Answer);
  ASSERT_TRUE(peer.Accept());
  std::optional<SessionLink::Result> first;
  link_->Request(MakePacket(kRequestTransportMode, "07"), [&](SessionLink::Result r) { first = std::move(r); });
  const SessionLink::Result second = Request(MakePacket(kRequestTransportMode, "07"));
  EXPECT_EQ(second.outcome, Outcome::Failed);
  EXPECT_FALSE(first.has_value());

  ASSERT_TRUE(peer.ReadFrame().has_value());
  peer.Send(MakePacket(kRequestTransportMode, "answer"), Deployment().initial_transport_key);
  ASSERT_TRUE(queue_.RunUntil([&] { return first.has_value(); }));
  EXPECT_EQ(first->outcome, Outcome::Answer);
  EXPECT_EQ(first->packet.GetText(), "answer");
}

TEST_F(LinkTest, AResultPostedBeforeTheLinkWentRunsNothing) {
  test::LoopbackPeer peer;
  ASSERT_EQ(Connect(peer.Port()).outcome, Outcome::Answer);
  ASSERT_TRUE(peer.Accept());
  bool called = false;
  link_->Request(MakePacket(kRequestTransportMode, "07"), [&](SessionLink::Result) { called = true; });
  ASSERT_TRUE(peer.ReadFrame().has_value());
  peer.Send(MakePacket(kRequestTransportMode, "late"), Deployment().initial_transport_key);
  peer.Close();
  ASSERT_TRUE(queue_.WaitPosted());

  // The owner clears its session: the link goes while its answer waits in the queue.
  link_.reset();
  queue_.RunAll();
  EXPECT_FALSE(called);
  EXPECT_EQ(closed_, 0);
}

// A TLS connect to a peer that accepts but never answers the handshake ends either way the
// owner decides: Cancel from another thread (Cancelled) or the connect time-out (Failed).
TEST_F(LinkTest, ACancelledConnectIsToldApartFromATimedOutOne) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    test::LoopbackPeer silent;  // the kernel accepts; nobody reads
    SessionLinkSettings settings;
    settings.host = "127.0.0.1";
    settings.port = silent.Port();
    settings.tls = true;
    settings.connect_timeout = cancel ? ProtocolClient::kNoTimeout : std::chrono::milliseconds(200);
    std::optional<SessionLink::Result> result;
    link_->Connect(settings, [&](SessionLink::Result r) { result = std::move(r); });
    std::thread canceller;
    if (cancel) canceller = std::thread([&] { link_->Cancel(); });
    ASSERT_TRUE(queue_.RunUntil([&] { return result.has_value(); }));
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(result->outcome, cancel ? Outcome::Cancelled : Outcome::Failed) << result->error;
    EXPECT_FALSE(link_->IsOpen());
  }
  queue_.RunAll();
  EXPECT_EQ(closed_, 0);
}

// The owner may drop the link while a request waits: the destructor ends the wait, and what
// the link posted on the way runs nothing.
TEST_F(LinkTest, DestroyedWhileARequestWaits) {
  test::LoopbackPeer peer;
  ASSERT_EQ(Connect(peer.Port()).outcome, Outcome::Answer);
  ASSERT_TRUE(peer.Accept());
  bool called = false;
  link_->Request(MakePacket(kRequestTransportMode, "07"), [&](SessionLink::Result) { called = true; });
  ASSERT_TRUE(peer.ReadFrame().has_value());
  link_.reset();
  queue_.RunAll();
  EXPECT_FALSE(called);
  EXPECT_EQ(closed_, 0);
  EXPECT_FALSE(peer.ReadFrame().has_value());
}

struct FlagsCase {
  std::size_t data;
  std::size_t data2;
  std::uint32_t flags;
};

class LinkFlagsTest : public LinkTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(LinkFlagsTest, RequestsAboveOneMebibyteAreCompressed) {
  const FlagsCase c = GetParam();
  test::LoopbackPeer peer;
  ASSERT_EQ(Connect(peer.Port()).outcome, Outcome::Answer);
  ASSERT_TRUE(peer.Accept());
  std::optional<SessionLink::Result> result;
  link_->Request(MakePacket(kRequestTransportMode, "big", std::string(c.data, 'd'), std::string(c.data2, 'e')),
                 [&](SessionLink::Result r) { result = std::move(r); });
  std::optional<MemoryStream> frame = peer.ReadFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(LoadLE32(frame->Memory()), c.flags);
  TCSDataPacket request;
  request.LoadFromStream(*frame, Deployment().initial_transport_key, kMaxPayloadSize);
  EXPECT_EQ(request.lpData.size(), c.data);
  EXPECT_EQ(request.lpData2.size(), c.data2);

  peer.Send(MakePacket(kRequestTransportMode, "answer"), Deployment().initial_transport_key);
  ASSERT_TRUE(queue_.RunUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->outcome, Outcome::Answer);
}

INSTANTIATE_TEST_SUITE_P(DataSizes, LinkFlagsTest,
                         ::testing::Values(FlagsCase{0x100000, 0, kPacketFlagCBC},
                                           FlagsCase{0x100001, 0, kPacketFlagCBC | kPacketFlagCompressed},
                                           FlagsCase{0x80000, 0x80000, kPacketFlagCBC},
                                           FlagsCase{0x80000, 0x80001, kPacketFlagCBC | kPacketFlagCompressed}));

}  // namespace
}  // namespace kx
