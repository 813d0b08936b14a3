/*
 * Drives TdmServer mostly without a network: sessions with recording connections go straight into
 * its session list, and the tests then read the frames, event log entries and system log events
 * that result. ServerSessions owns the server and the helpers, and KeyPathFailures adds
 * connections that break while writing. Tests that need a running listener call StartOnLoopback
 * first. A session has to be set up in a fixed order: listed, connected, given its agreed key and
 * only then its user.
 */
#include "server/core/dm_server.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/base/deployment.h"
#include "server/core/net/packet_dispatcher.h"
#include "server/core/unavailable_services.h"
#include "tests/support/fake_rest_module.h"
#include "tests/support/push_to_others.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using test::DecodeFrame;
using test::RecordingConnection;
using test::MakeSessionUser;

// Differs from the key that Connect presets, so a frame that decodes with it was encrypted with
// the session's own agreed key.
const TKey256 kAgreedKey{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}};

// Members are built in the order they are declared, so home_, events_ and debug_ stand before
// server_, whose constructor receives them.
class ServerSessions : public testing::Test {
protected:
  ServerSessions() : server_(home_.Path(), events_, debug_) {
    server_.SetSysLogSink([this](const SessionLogEvent& e) {
      // The sink appends on whatever thread logs the event; SysLogEvents copies the list under the
      // same mutex.
      std::lock_guard lock(mutex_);
      syslog_.push_back(e);
    });
  }

  // Both ends of one session: the connection records what the server sends, and the context is
  // what the server works on.
  struct Session {
    std::shared_ptr<RecordingConnection> connection;
    std::shared_ptr<TKXContext> context;
  };

  // A listed session with an agreed key and, when given, a logged-in client user.
  Session AddSession(std::shared_ptr<TKVLUserObject> user = nullptr, std::uint32_t client_type = kRequestClientLogin) {
    auto connection = std::make_shared<RecordingConnection>();
    const std::uint64_t id = ++next_id_;
    auto context = std::make_shared<TKXContext>(id, "10.0.0." + std::to_string(id), 4000, connection);
    server_.Sessions().Add(context);
    server_.Connect(*context);
    // Has to follow Connect, which presets the initial key and would overwrite this one. The true
    // marks the key as updated; a session without that mark gets no pushes.
    context->SetTransportKey(kAgreedKey, true);
    context->FClientType = client_type;
    // Goes through the session list, not the context alone, so that SessionsOfUser counts this
    // session for the user.
    if (user) server_.Sessions().SetClient(*context, user);
    return {connection, context};
  }

  // Starts the listener on 127.0.0.1 and an ephemeral port.
  void StartOnLoopback() {
    server_.Options().Update([](ServerOptions& o) {
      // Port 0 lets the system choose a free port, so tests that run side by side do not fight
      // over one.
      o.PortNumber = 0;
      o.IPv = 1;
    });
    server_.ListenerTuning().loopback_only = true;
    server_.StartServer();
    // A failed ASSERT leaves only this helper; the calling test goes on, already marked as failed.
    ASSERT_TRUE(server_.Active());
  }

  // Leaves out entries of other types, so that ordinary start and stop messages do not disturb the
  // counts the tests compare.
  std::vector<EventLogEntry> Warnings() const {
    std::vector<EventLogEntry> warnings;
    for (const auto& entry : events_.Entries()) {
      if (entry.type == EVENTLOG_WARNING_TYPE) warnings.push_back(entry);
    }
    return warnings;
  }

  std::vector<SessionLogEvent> SysLogEvents() {
    std::lock_guard lock(mutex_);
    return syslog_;
  }

  test::TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  TdmServer server_;
  // Shared with AddBrokenSession, so ids stay unique when a test mixes both kinds of session.
  std::uint64_t next_id_ = 0;
  std::mutex mutex_;
  std::vector<SessionLogEvent> syslog_;
};

// The context is never put in the session list, so what is checked here comes from Connect alone.
// The server sends nothing by itself: the frame list stays empty until a client asks for
// something.
TEST_F(ServerSessions, ConnectPresetsTheInitialKeyAndLogsTheConnection) {
  auto connection = std::make_shared<RecordingConnection>();
  TKXContext context(1, "127.0.0.1", 5000, connection);
  server_.Connect(context);
  EXPECT_EQ(context.TransportKey(), Deployment().initial_transport_key);
  EXPECT_FALSE(context.TransportKeyUpdated());
  EXPECT_EQ(context.Client(), nullptr);
  const auto events = SysLogEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, kEventConnection);
  EXPECT_EQ(events[0].severity, kSeverityInformational);
  EXPECT_EQ(events[0].ip, "127.0.0.1");
  EXPECT_TRUE(connection->Frames().empty());
}

// AddSession calls Connect before it attaches the user, so the connection line cannot name erin.
// Her name has to come from an event written later in the session.
TEST_F(ServerSessions, OpenedServerLogGetsTheConnectionEvents) {
  server_.OpenLogs();
  Session s = AddSession(MakeSessionUser("erin"));
  server_.Disconnect(*s.context);
  const std::string log = test::ReadFileBytes(server_.Logger().CurrentFileName());
  EXPECT_NE(log.find("ip=\"10.0.0.1\""), std::string::npos) << log;
  EXPECT_NE(log.find("user=\"erin\""), std::string::npos) << log;
}

// A run that cannot start still writes a pair of entries, the opening text and then the closing
// one with its reason, and it leaves the running flag cleared.
TEST_F(ServerSessions, ADirectorySynchronisationWithoutAConnectionEndsWithIDS211) {
  server_.SynchronizeAD();
  const auto entries = events_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, server_.Text("IDS_169"));
  EXPECT_EQ(entries[1].message, server_.Text("IDS_211") + " No directory server is configured.");
  EXPECT_FALSE(server_.ADSyncRunning());
}

// Two sessions share one user object. Dropping the first leaves one session, so the user stays
// connected; the flag may fall only when the second is gone too.
TEST_F(ServerSessions, UserStaysConnectedWhileAnySessionRemains) {
  auto user = MakeSessionUser("dave");
  Session first = AddSession(user);
  Session second = AddSession(user);
  EXPECT_EQ(server_.Sessions().SessionsOfUser(*user), 2);
  EXPECT_TRUE(user->Connected());
  server_.DropConnection(*first.context, false);
  EXPECT_TRUE(server_.Sessions().IsConnected(*user));
  EXPECT_TRUE(user->Connected());
  server_.Disconnect(*second.context);
  server_.Sessions().Remove(*second.context);
  EXPECT_FALSE(server_.Sessions().IsConnected(*user));
  EXPECT_FALSE(user->Connected());
  const auto events = SysLogEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event_id, kEventDisconnect);
  EXPECT_EQ(events.back().user, "dave");
}

// Each session that must stay silent, other than the sender, misses one condition: log-in type,
// open database, agreed key, user, or an enabled account. The two that receive the push have the
// database open as "SALES.kvbd" and "sales.kvbd", which shows that case does not matter in the
// name.
TEST_F(ServerSessions, PushesReachOnlyOtherClientSessionsOnTheSameDatabase) {
  auto on = [](Session s, const char* file) {
    s.context->SetOpenDatabase(nullptr, file, 1);
    return s;
  };
  auto disabled = MakeSessionUser("disabled");
  disabled->SetDisabled(true);
  Session sender = on(AddSession(MakeSessionUser("sender")), "Sales.kvbd");
  Session same_db = on(AddSession(MakeSessionUser("same")), "SALES.kvbd");
  Session quill = on(AddSession(MakeSessionUser("quill"), kRequestQuillLogin), "sales.kvbd");
  Session console = on(AddSession(MakeSessionUser("console"), 0x16023), "Sales.kvbd");
  Session other_db = on(AddSession(MakeSessionUser("other")), "Hr.kvbd");
  Session no_key = on(AddSession(MakeSessionUser("nokey")), "Sales.kvbd");
  // Puts the session back to where Connect left it, with the preset key and no update mark.
  no_key.context->SetTransportKey(Deployment().initial_transport_key, false);
  Session no_user = on(AddSession(), "Sales.kvbd");
  Session off = on(AddSession(disabled), "Sales.kvbd");
  // The user's own CurrentFile does not route: the session's open database does.
  auto elsewhere = MakeSessionUser("elsewhere");
  elsewhere->SetCurrentFile("Sales.kvbd");
  Session user_file_only = on(AddSession(elsewhere), "Hr.kvbd");

  TCSDataPacket push;
  // Carries a high bit beside the request code. The push masks it away, so 0x10016101 becomes
  // 0x16101 both in the caller's packet and in the frames.
  push.dwRequestType = 0x10016101;
  push.SetData("entry");
  test::PushToOthers(server_, sender.context.get(), push, "Sales.kvbd");

  EXPECT_EQ(push.dwRequestType, 0x16101u) << "the caller's packet keeps the masked code";
  EXPECT_EQ(push.GetData(), "entry");
  for (const Session* s : {&same_db, &quill}) {
    const auto frames = s->connection->Frames();
    ASSERT_EQ(frames.size(), 1u);
    std::uint32_t flags = 0;
    const TCSDataPacket got = DecodeFrame(frames[0], kAgreedKey, &flags);
    EXPECT_EQ(got.dwRequestType, 0x16101u);
    EXPECT_EQ(got.GetData(), "entry");
    EXPECT_EQ(flags, kPacketFlagCBC);
  }
  for (const Session* s : {&sender, &console, &other_db, &no_key, &no_user, &off, &user_file_only}) {
    EXPECT_TRUE(s->connection->Frames().empty());
  }
}

// ---- failures on the paths that hold the session's key ------------------------------------

// A listed session with the agreed key whose connection breaks after write_limit bytes.
struct BrokenSession {
  std::shared_ptr<test::BreakingConnection> connection;
  std::shared_ptr<TKXContext> context;
};

class KeyPathFailures : public ServerSessions {
protected:
  // Takes the same steps in the same order as AddSession, so a broken session differs from a sound
  // one only in its connection and its address range.
  BrokenSession AddBrokenSession(std::uint64_t write_limit, std::shared_ptr<TKVLUserObject> user = nullptr) {
    auto connection = std::make_shared<test::BreakingConnection>(write_limit);
    const std::uint64_t id = ++next_id_;
    auto context = std::make_shared<TKXContext>(id, "10.0.1." + std::to_string(id), 4000, connection);
    server_.Sessions().Add(context);
    server_.Connect(*context);
    context->SetTransportKey(kAgreedKey, true);
    context->FClientType = kRequestClientLogin;
    if (user) server_.Sessions().SetClient(*context, user);
    return {connection, context};
  }
};

// One sound session is listed on each side of the broken one, so the test holds whichever way the
// server walks the list. The limit of 10 bytes makes the write fail inside the push's frame.
TEST_F(KeyPathFailures, PushToABrokenSessionDoesNotStopTheOthers) {
  auto on_sales = [](auto s) {
    s.context->SetOpenDatabase(nullptr, "Sales.kvbd", 1);
    return s;
  };
  Session sender = on_sales(AddSession(MakeSessionUser("sender")));
  Session before = on_sales(AddSession(MakeSessionUser("before")));
  BrokenSession broken = on_sales(AddBrokenSession(10, MakeSessionUser("broken")));
  Session after = on_sales(AddSession(MakeSessionUser("after")));

  TCSDataPacket push;
  push.dwRequestType = 0x16101;
  push.SetData("entry");
  test::PushToOthers(server_, sender.context.get(), push, "Sales.kvbd");

  EXPECT_EQ(broken.connection->Failures(), 1);
  for (const Session* s : {&before, &after}) {
    const auto frames = s->connection->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(DecodeFrame(frames[0], kAgreedKey).GetData(), "entry");
  }
}

// Counts the requests that reached it.
class CountingDispatcher final : public PacketDispatcher {
public:
  void ProcessDataPacket(TKXContext&, TCSDataPacket&) override { ++calls; }
  int calls = 0;
};

// Cuts the body after 3 bytes, at half its length and one byte before its end. Each cut must throw
// before the dispatcher is called, and the uncut body must then pass on the same context, which
// shows that a refused request leaves the session and its key usable.
TEST_F(KeyPathFailures, RequestThatEndsEarlyIsRefusedBeforeDispatch) {
  auto dispatcher = std::make_shared<CountingDispatcher>();
  server_.SetDispatcher(dispatcher);
  Session s = AddSession();
  TCSDataPacket request;
  request.dwRequestType = 0x16020;
  request.SetData(std::string(1000, 'r'));
  MemoryStream frame;
  request.SaveToStream(frame, kAgreedKey, kPacketFlagCBC);
  // Execute is given only what follows the frame header, so the header is cut off here.
  const std::string body = frame.ToString().substr(kFrameHeaderSize);

  for (const std::size_t cut : {std::size_t{3}, body.size() / 2, body.size() - 1}) {
    MemoryStream part(std::string_view(body).substr(0, cut));
    EXPECT_ANY_THROW(server_.Execute(*s.context, part)) << cut;
  }
  EXPECT_EQ(dispatcher->calls, 0);
  EXPECT_EQ(s.context->TransportKey(), kAgreedKey);
  MemoryStream whole(body);
  server_.Execute(*s.context, whole);
  EXPECT_EQ(dispatcher->calls, 1);
}

// A loopback port that nothing listens on at the moment.
std::uint16_t FreeLoopbackPort() {
  // Binding to port 0 makes the system pick a number. The probe closes on return, which frees the
  // port but does not reserve it.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
  return probe.local_endpoint().port();
}

bool SomethingListensOn(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  // The overload with an error code turns a refused connection into a result, where the other one
  // would throw.
  socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

// No neighbour services are handed in, so the server starts with its default set of unavailable
// ones. The configured REST port must stay closed, and the second StartServer must leave the
// warning count at one.
TEST_F(ServerSessions, StartNamesTheUnavailableServicesInOneWarningAndOpensNoRestPort) {
  const std::uint16_t rest_port = FreeLoopbackPort();
  server_.Options().Update([rest_port](ServerOptions& o) { o.PortREST = rest_port; });
  StartOnLoopback();
  server_.StartServer();  // already running: nothing more is written
  const auto warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].category, kCategoryLinks);
  for (const auto& name : UnavailableServices().unavailable) {
    EXPECT_NE(warnings[0].message.find(name), std::string::npos) << name;
  }
  EXPECT_FALSE(SomethingListensOn(rest_port));
  server_.StopServer();
}

// Handing in a set replaces the default one with its unavailable names, which is why no warning is
// expected. The port is set before the start because the fake module takes 9443 from the server's
// options.
TEST_F(ServerSessions, NeighbourServicesHandedInAreStartedAndStoppedWithTheServer) {
  auto rest = std::make_shared<FakeRestModule>(server_.Options());
  NeighbourServices neighbours;
  neighbours.rest = rest;
  server_.SetNeighbourServices(std::move(neighbours));
  server_.Options().Update([](ServerOptions& o) { o.PortREST = 9443; });
  StartOnLoopback();
  EXPECT_TRUE(rest->active);
  EXPECT_EQ(rest->port, 9443);
  server_.StopServer();
  server_.StopServer();  // a stopped server still stops its REST module
  EXPECT_EQ(rest->calls, (std::vector<std::string>{"StartServer", "StopServer", "StopServer"}));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ServerSessions, StopClosesEverySessionAtOnceAndReportsThoseThatOutlastItsWait) {
  // An empty set names no unavailable services, so the start writes no warning and the only one
  // left to count is the stop's.
  server_.SetNeighbourServices({});
  // Keeps the test short; the same 20 ms turns up in the expected message.
  server_.ListenerTuning().stop_wait = std::chrono::milliseconds(20);
  StartOnLoopback();
  // A session that is not the listener's own never leaves the list by itself.
  Session s = AddSession();
  server_.StopServer();
  EXPECT_TRUE(s.connection->ClosedNow());
  const auto warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message,
            "Stopping the server: 1 sessions were still open 20 ms after they were closed; the stop waits for their "
            "running requests to end.");
}

}  // namespace
}  // namespace kx
