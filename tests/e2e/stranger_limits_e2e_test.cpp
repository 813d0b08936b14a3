// kx_server as it is installed, against peers that have not logged in and try to hold its memory
// or its connection slots: web clients that announce large bodies and stall, web connections
// that never finish their headers, binary peers that begin large frames and stall. The server's
// peak resident memory comes from /proc (reset before the burst); meanwhile the clients that
// did log in are served. A host holds the web slots as one client, an IPv6 host with its whole
// /64, and when one host has filled them a newcomer still gets in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/key_types.h"
#include "core/client/protocol_client.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/frame_assembler.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/login_users.h"
#include "tests/support/private_network.h"
#include "tests/support/program_process.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

constexpr long kMiB = 1024;  // in KiB, as /proc counts

class StrangerLimitsE2E : public ::testing::Test {
protected:
  void SetUp() override {
    // Freed blocks are used again at once, as the server's own allocator does (see the hostile
    // peer test); the sanitizer's shadow memory and red zones still count.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    server_.SetEnvironment("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0");
    rest_port_ = test::FreeLoopbackPort();
    std::ofstream(server_.Home() / "kxserver.ini", std::ios::trunc)
        << "[Settings]\r\nPortNumber=" << server_.Port() << "\r\nIPv=1\r\nPortREST=" << rest_port_ << "\r\n";
    test::SeedSettingsFile(server_.Home(), [&](TKVLServerSettingsStorage& s) {
      s.SupportWebClient = true;
      TKVLUserObject& ann = test::AddPasswordUser(s, "ann", "ann-secret");
      TPassFile document;
      document.EncType = TEncryptionType::etAES_CBC;
      TKVLFileObject& file =
          test::AddStoredDatabase(s, test::DefaultStorageDir(server_.Home()), "Team.kvbe", document);
      db_id_ = file.ID();
      TKVLAccessRights& rights = file.AccessUsers.Add();
      rights.UserID = ann.ID();
      rights.Attr = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;
    });
    ASSERT_TRUE(server_.Start()) << server_.Output();
    for (int i = 0; i < 600 && !test::RawHttpConnection(rest_port_).Connected(); ++i) {
      std::this_thread::sleep_for(50ms);
    }
  }

  std::string WebLogIn(const std::string& source = "127.0.0.1") {
    test::RawHttpConnection login(rest_port_, source);
    login.Send("GET /v1.0/login HTTP/1.1\r\nHost: h\r\nuser: ann\r\npass: ann-secret\r\n\r\n");
    const auto answer = login.Read();
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK") << answer.raw;
    if (answer.status_line != "HTTP/1.1 200 OK") return {};
    return nlohmann::json::parse(answer.body).at("access_token");
  }

  test::ServerProcess server_{test::ServerProgram()};
  std::uint16_t rest_port_ = 0;
  std::string db_id_;
};

TEST_F(StrangerLimitsE2E, StalledWebBodiesWithoutATokenHoldLittleAndATokenStillAddsFourteenMiB) {
  const std::string token = WebLogIn();
  ASSERT_FALSE(token.empty());
  const long idle = server_.StatusKiB("VmRSS");
  ASSERT_GT(idle, 0);
  ASSERT_TRUE(server_.ResetPeakResident());

  // Thirty strangers announce 15 MiB each and send a first part of it, then stall.
  const std::string chunk(256 * 1024, 'x');
  std::vector<std::unique_ptr<test::RawHttpConnection>> strangers;
  for (int i = 0; i < 30; ++i) {
    auto stranger = std::make_unique<test::RawHttpConnection>(rest_port_);
    ASSERT_TRUE(stranger->Connected());
    stranger->Send("POST /v1.0/add?db=" + db_id_ + " HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                   std::to_string(15 << 20) + "\r\n\r\n");
    for (int part = 0; part < 8 && stranger->Send(chunk); ++part) {
    }
    strangers.push_back(std::move(stranger));
  }

  const long peak = server_.StatusKiB("VmHWM");
  RecordProperty("idle_kib", static_cast<int>(idle));
  RecordProperty("peak_kib", static_cast<int>(peak));
  // The strangers' 450 MiB would be far beyond the budget of the bodies being read (64 MiB).
  EXPECT_LT(peak - idle, 64 * kMiB) << "idle " << idle << " KiB, peak " << peak << " KiB";
  // Meanwhile the web client with a token adds an entry with a 14 MiB body.
  const std::string body = R"({"name":"large","comment":")" + std::string(14 << 20, 'n') + R"("})";
  test::RawHttpConnection client(rest_port_);
  ASSERT_TRUE(client.Send("POST /v1.0/add?db=" + db_id_ + " HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer " + token +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body));
  const auto added = client.Read(60s);
  EXPECT_EQ(added.status_line, "HTTP/1.1 200 OK") << added.raw.substr(0, 400);
  EXPECT_NE(added.body.find("fingerprint"), std::string::npos) << added.body.substr(0, 400);

  for (auto& stranger : strangers) {
    const auto answer = stranger->Read(20s);
    EXPECT_TRUE(answer.closed);
    if (!answer.raw.empty()) {
      EXPECT_EQ(answer.status_line.substr(0, 13), "HTTP/1.1 413 ");
    }
  }
  EXPECT_EQ(server_.Stop(), 0) << server_.Output();
}

TEST_F(StrangerLimitsE2E, IdleWebSocketsFromOneAddressLeaveAnotherAddressServed) {
  std::vector<std::unique_ptr<test::RawHttpConnection>> idle;
  for (int i = 0; i < 520; ++i) {
    idle.push_back(std::make_unique<test::RawHttpConnection>(rest_port_, "127.0.0.1"));
    ASSERT_TRUE(idle.back()->Connected());
    idle.back()->Send("G");
  }
  // The address over its cap is told so at once, without waiting for its headers' deadline...
  test::RawHttpConnection more(rest_port_, "127.0.0.1");
  more.Send("OPTIONS /v1.0/list HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(more.Read().status_line.substr(0, 13), "HTTP/1.1 503 ");
  // ...while a client from another address logs in and is served.
  EXPECT_FALSE(WebLogIn("127.0.0.2").empty());
  EXPECT_EQ(server_.Stop(), 0) << server_.Output();
}

// Eight addresses hold every one of the 512 web slots with connections that never send their
// headers. A client from a ninth address takes the slot of the oldest of them and is served.
TEST_F(StrangerLimitsE2E, WithEveryWebSlotHeldANewcomerFromAnotherAddressIsServed) {
  std::vector<std::unique_ptr<test::RawHttpConnection>> idle;
  for (int host = 10; host < 18; ++host) {
    for (int i = 0; i < 64; ++i) {
      idle.push_back(std::make_unique<test::RawHttpConnection>(rest_port_, "127.0.0." + std::to_string(host)));
      ASSERT_TRUE(idle.back()->Connected());
      idle.back()->Send("G");
    }
  }
  EXPECT_FALSE(WebLogIn("127.0.0.50").empty());
  const auto oldest = idle.front()->Read();
  EXPECT_TRUE(oldest.closed);
  EXPECT_EQ(oldest.raw, "") << "a connection whose slot was taken over gets no answer";
  EXPECT_EQ(server_.Stop(), 0) << server_.Output();
}

// The same server in a network namespace of the test's own, whose loopback interface carries
// eleven addresses of one IPv6 /64 and one of another /64.
class WebSlotsOfOnePrefixE2E : public StrangerLimitsE2E {
protected:
  static std::string OnePrefix(int host) { return "2001:db8:7:1::" + std::to_string(host); }
  static constexpr const char* kOtherPrefix = "2001:db8:7:2::1";

  void SetUp() override {
    std::vector<std::string> addresses{kOtherPrefix};
    for (int host = 1; host <= 11; ++host) addresses.push_back(OnePrefix(host));
    std::string why_not;
    network_ = test::PrivateNetwork::Enter(addresses, why_not);
    if (!network_) GTEST_SKIP() << "needs a network namespace of its own for more IPv6 loopback addresses: " << why_not;
    StrangerLimitsE2E::SetUp();
  }

  std::unique_ptr<test::PrivateNetwork> network_;
};

// Ten addresses of one /64 open 52 idle connections each, more than the 512 slots: as one client
// they hold 64 slots. An eleventh address of the prefix is over that cap and told so at once, while
// a client of another /64 logs in and is served.
TEST_F(WebSlotsOfOnePrefixE2E, IdleConnectionsFromManyAddressesOfOnePrefixLeaveAnotherPrefixServed) {
  std::vector<std::unique_ptr<test::RawHttpConnection>> idle;
  for (int host = 1; host <= 10; ++host) {
    for (int i = 0; i < 52; ++i) {
      idle.push_back(std::make_unique<test::RawHttpConnection>(rest_port_, OnePrefix(host)));
      ASSERT_TRUE(idle.back()->Connected());
      idle.back()->Send("G");
    }
  }
  test::RawHttpConnection more(rest_port_, OnePrefix(11));
  more.Send("OPTIONS /v1.0/list HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(more.Read().status_line.substr(0, 13), "HTTP/1.1 503 ");
  EXPECT_FALSE(WebLogIn(kOtherPrefix).empty());
  EXPECT_EQ(server_.Stop(), 0) << server_.Output();
}

TEST_F(StrangerLimitsE2E, StalledFramesBeforeTheKeyStayWithinTheBudgetWhileALoggedInClientIsServed) {
  ProtocolClient ann(60s);
  ann.Connect("127.0.0.1", server_.Port());
  ann.ExchangeKeys();
  ASSERT_EQ(ann.Request(MakePacket(kRequestClientLogin, "{}", "ann", "ann-secret")).dwResult, kStatusOK);
  const long idle = server_.StatusKiB("VmRSS");
  ASSERT_GT(idle, 0);
  ASSERT_TRUE(server_.ResetPeakResident());

  // Four hundred peers begin the longest frame allowed before the key and stop one byte short.
  const auto length = static_cast<std::uint32_t>(LimitsFor(ConnectionPhase::BeforeKey).frame_length);
  const std::string frame = test::FrameHeaderBytes(kPacketMagic, length) + std::string(length - 9, '\0');
  std::vector<std::unique_ptr<ProtocolClient>> peers;
  for (int i = 0; i < 400; ++i) {
    peers.push_back(std::make_unique<ProtocolClient>(10s));
    peers.back()->Connect("127.0.0.1", server_.Port());
    try {
      peers.back()->SendBytes(frame);
    } catch (const std::exception&) {
      // Closed on the way: the budget was spent.
    }
  }

  // The logged-in client's 2 MiB request is read and answered meanwhile.
  EXPECT_NO_THROW(ann.Request(MakePacket(0x16003, "Team.kvbe", std::string(2 << 20, 'd'))));
  EXPECT_NO_THROW(ann.Request(MakePacket(0x16003, "Team.kvbe")));
  // The server reaches the budget and says so while the peers still hold their frames. The frames
  // wait in the kernel until the server accepts their connections, which on a busy machine may be
  // after the logged-in client's answers.
  const bool logged = test::WaitUntil([&] {
    for (const auto& line : server_.LogLines()) {
      if (line.find("connections without a log-in hold") != std::string::npos) return true;
    }
    return false;
  }, 30s);
  EXPECT_TRUE(logged);
  const long peak = server_.StatusKiB("VmHWM");
  RecordProperty("idle_kib", static_cast<int>(idle));
  RecordProperty("peak_kib", static_cast<int>(peak));
  // 400 frames would hold over 100 MiB; the budget is 32 MiB. Around it come the allocator's free
  // lists and, in the sanitizer build, its redzones and shadow: 46-54 MiB in all in a release build,
  // 62-66 MiB under AddressSanitizer.
  EXPECT_LT(peak - idle, 80 * kMiB) << "idle " << idle << " KiB, peak " << peak << " KiB";
  peers.clear();
  EXPECT_EQ(server_.Stop(), 0) << server_.Output();
}

}  // namespace
}  // namespace kx
