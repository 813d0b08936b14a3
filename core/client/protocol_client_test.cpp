// The protocol client's connection options against the real server (plain and TLS) and raw
// loopback peers: TLS versions, verification off or decided by a hook, names and IPv6
// addresses, and Cancel / Wake from another thread.

#include "core/client/protocol_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "core/base/deployment.h"
#include "tests/support/build_paths.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One plain and one TLS server for the whole suite, and the certificates of the TLS one.
class ProtocolClientTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<test::TempDir>();
    pki_ = test::MakeTestPki(folder_->Path());
    plain_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    tls_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    std::ofstream(tls_->Home() / "kxserver.ini", std::ios::trunc)
        << "[Settings]\r\nPortNumber=" << tls_->Port() << "\r\nIPv=1\r\nUseServerSSL=1\r\nSSLKeyFile="
        << pki_.server_key.string() << "\r\nSSLCertFile=" << pki_.server_certificate.string() << "\r\n";
    started_ = plain_->Start() && tls_->Start();
  }
  static void TearDownTestSuite() {
    plain_.reset();
    tls_.reset();
    folder_.reset();
  }
  void SetUp() override { ASSERT_TRUE(started_) << plain_->Output() << tls_->Output(); }

  static inline std::unique_ptr<test::TempDir> folder_;
  static inline test::TestPki pki_;
  static inline std::unique_ptr<test::ServerProcess> plain_;
  static inline std::unique_ptr<test::ServerProcess> tls_;
  static inline bool started_ = false;
};

enum class Hook { None, Accepts, Refuses };

struct VerifyCase {
  const char* name;
  bool other_ca;  // trust a CA that did not sign the server's certificate
  bool verify_peer;
  Hook hook;
  bool connects;
};

class ProtocolClientVerifyTest : public ProtocolClientTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(ProtocolClientVerifyTest, TheHandshakeFollowsTheVerification) {
  const VerifyCase c = GetParam();
  ClientTlsSettings tls;
  tls.enabled = true;
  tls.allow_tls12 = true;
  tls.ca_file = (c.other_ca ? pki_.other_ca_certificate : pki_.ca_certificate).string();
  tls.verify_peer = c.verify_peer;
  int calls = 0;
  bool leaf_seen = false;
  if (c.hook != Hook::None) {
    tls.verify = [&](bool preverified, X509_STORE_CTX* context) {
      ++calls;
      leaf_seen |= X509_STORE_CTX_get_error_depth(context) == 0 && preverified;
      return preverified && c.hook == Hook::Accepts;
    };
  }
  ProtocolClient client(30s);
  client.SetTls(tls);
  if (!c.connects) {
    EXPECT_THROW(client.Connect("127.0.0.1", tls_->Port()), EProtocolError);
    EXPECT_FALSE(client.IsOpen());
  } else {
    client.Connect("127.0.0.1", tls_->Port());
    // The server speaks TLS 1.3 only: a client that accepts 1.2 too still agrees on 1.3.
    EXPECT_EQ(client.TlsVersion(), "TLSv1.3");
    client.ExchangeKeys();
    EXPECT_TRUE(client.KeyAgreed());
  }
  if (c.hook != Hook::None) {
    EXPECT_GT(calls, 0);
    if (c.connects) EXPECT_TRUE(leaf_seen);  // the server's own certificate, verified
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolClientVerifyTest,
    ::testing::Values(VerifyCase{"ChainVerified", false, true, Hook::None, true},
                      VerifyCase{"UnknownCaRefused", true, true, Hook::None, false},
                      VerifyCase{"UnknownCaAcceptedWithoutVerification", true, false, Hook::None, true},
                      VerifyCase{"HookAccepts", false, true, Hook::Accepts, true},
                      VerifyCase{"HookRefuses", false, true, Hook::Refuses, false},
                      VerifyCase{"HookSeesOpensslsVerdict", true, true, Hook::Accepts, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A hook that asks the user may take longer than the whole connect may: that time is not
// counted, so the handshake still completes.
TEST_F(ProtocolClientTest, TimeInTheVerifyHookDoesNotCountAgainstTheConnect) {
  ClientTlsSettings tls;
  tls.enabled = true;
  tls.allow_tls12 = true;
  tls.ca_file = pki_.ca_certificate.string();
  tls.verify = [](bool preverified, X509_STORE_CTX*) {
    std::this_thread::sleep_for(400ms);
    return preverified;
  };
  ProtocolClient client(30s);
  client.SetConnectTimeout(300ms);
  client.SetTls(tls);
  client.Connect("127.0.0.1", tls_->Port());
  client.ExchangeKeys();
  EXPECT_TRUE(client.KeyAgreed());
}

// A peer that speaks TLS 1.2 at most: only a client that allows 1.2 gets through.
TEST_F(ProtocolClientTest, TlsOneTwoOnlyWhenAllowed) {
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    test::LoopbackPeer peer;
    peer.UseTls(pki_.server_certificate, pki_.server_key, TLS1_2_VERSION);
    auto accepted = std::async(std::launch::async, [&] { return peer.Accept(); });
    ClientTlsSettings tls;
    tls.enabled = true;
    tls.ca_file = pki_.ca_certificate.string();
    tls.allow_tls12 = allow;
    ProtocolClient client(30s);
    client.SetTls(tls);
    if (allow) {
      client.Connect("127.0.0.1", peer.Port());
      EXPECT_EQ(client.TlsVersion(), "TLSv1.2");
      EXPECT_TRUE(accepted.get());
    } else {
      EXPECT_THROW(client.Connect("127.0.0.1", peer.Port()), EProtocolError);
      EXPECT_FALSE(accepted.get());
    }
  }
}

TEST_F(ProtocolClientTest, HostNamesAreResolved) {
  ProtocolClient client(30s);
  client.Connect("localhost", plain_->Port());
  client.ExchangeKeys();
  EXPECT_TRUE(client.KeyAgreed());

  ProtocolClient unknown(30s);
  EXPECT_THROW(unknown.Connect("no-such-host.invalid", plain_->Port()), EProtocolError);
}

// An address with ":" is IPv6; a name never resolves to one.
TEST_F(ProtocolClientTest, IPv6ExactlyWhenTheHostHoldsAColon) {
  std::unique_ptr<test::LoopbackPeer> peer;
  try {
    peer = std::make_unique<test::LoopbackPeer>(true);
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  ProtocolClient client(30s);
  client.Connect("::1", peer->Port());
  ASSERT_TRUE(peer->Accept());
  EXPECT_TRUE(peer->RemoteAddress().is_v6());
  EXPECT_THROW(client.Connect("::1:x", peer->Port()), EProtocolError);
}

// Cancel from another thread ends a read without a time-out, as a cancellation; the client
// stays cancelled until ClearCancel.
TEST_F(ProtocolClientTest, CancelEndsAWaitWithoutTimeOut) {
  test::LoopbackPeer peer;
  ProtocolClient client(ProtocolClient::kNoTimeout);
  client.Connect("127.0.0.1", peer.Port());
  ASSERT_TRUE(peer.Accept());
  client.Send(MakePacket(kRequestTransportMode, "07"));
  ASSERT_TRUE(peer.ReadFrame().has_value());  // the client reads from now on

  std::thread canceller([&] { client.Cancel(); });
  TCSDataPacket answer;
  EXPECT_THROW(client.Read(answer), ECancelled);
  canceller.join();
  EXPECT_TRUE(client.Cancelled());
  EXPECT_THROW(client.Connect("127.0.0.1", plain_->Port()), ECancelled);

  client.ClearCancel();
  client.Connect("127.0.0.1", plain_->Port());
  client.ExchangeKeys();
  EXPECT_TRUE(client.KeyAgreed());
}

// A time-out still reads as one, not as a cancellation.
TEST_F(ProtocolClientTest, ATimeOutIsNoCancellation) {
  test::LoopbackPeer peer;
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", peer.Port());
  ASSERT_TRUE(peer.Accept());
  TCSDataPacket answer;
  EXPECT_EQ(client.Read(answer, 1ms), ProtocolClient::ReadResult::TimedOut);
  EXPECT_FALSE(client.Cancelled());
}

// Wake ends a wait between requests; the part of a frame read before it stays for the next.
TEST_F(ProtocolClientTest, WakeEndsAWaitAndKeepsAPartialFrame) {
  test::LoopbackPeer peer;
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", peer.Port());
  ASSERT_TRUE(peer.Accept());
  MemoryStream frame;
  MakePacket(kRequestDisconnectUser, "bye").SaveToStream(frame, Deployment().initial_transport_key, kPacketFlagCBC);
  const std::string bytes(reinterpret_cast<const char*>(frame.Memory()), frame.Size());
  peer.Write(bytes.substr(0, 10));

  std::thread waker([&] { client.Wake(); });
  TCSDataPacket packet;
  EXPECT_EQ(client.WaitForFrame(packet), ProtocolClient::WaitResult::Woken);
  waker.join();

  peer.Write(bytes.substr(10));
  ASSERT_EQ(client.WaitForFrame(packet), ProtocolClient::WaitResult::Packet);
  EXPECT_EQ(packet.dwRequestType, kRequestDisconnectUser);
  EXPECT_EQ(packet.GetText(), "bye");
  peer.Close();
  EXPECT_EQ(client.WaitForFrame(packet), ProtocolClient::WaitResult::Closed);
}

}  // namespace
}  // namespace kx
