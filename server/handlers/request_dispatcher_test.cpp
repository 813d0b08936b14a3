// The dispatcher against the fake server: which checks run for which code, what is answered and
// what only reaches the event log.

#include "server/handlers/request_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/document/access_rights.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/os_error_text.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "tests/support/fake_handler_services.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

constexpr std::uint32_t kPreLoginCode = kRequestTransportMode;
// Kept distinct within the command bits, since session routes are looked up by those alone.
constexpr std::uint32_t kEcho = 0x16020;
constexpr std::uint32_t kFailing = 0x16021;
constexpr std::uint32_t kQuiet = 0x16300;  // answers nothing, even when it fails

// One request and its expected outcome. The defaults describe a valid session with an agreed key
// and working sends, so a row spells out what departs from that.
struct DispatchCase {
  const char* name;
  std::uint32_t code;
  bool session_valid = true;
  bool key_agreed = true;
  bool fail_sends = false;
  // What happened: the handlers that ran, the session checks made, the answer sent (empty
  // text: none) and the event-log message (empty: none).
  std::vector<std::string> ran;
  // Counts the calls of the session check; a pre-login request expects 0, and every other row 1,
  // even when its code turns out to be unknown.
  int session_checks = 1;
  std::uint32_t answer_code = 0;
  std::uint32_t answer_result = 0;
  std::string answer_text;
  std::string event;
};

class Dispatching : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatching, RunsChecksRoutesAndAnswers) {
  const DispatchCase& c = GetParam();
  FakeHandlerServices server;
  server.session_valid = c.session_valid;
  server.fail_sends = c.fail_sends;
  TKXContext context(3, "10.0.0.3", 4000, std::make_shared<test::RecordingConnection>());
  // The flag is what the case varies: it says whether the key counts as agreed.
  context.SetTransportKey(TKey256{}, c.key_agreed);

  // Declared before the routes because their handlers append to it by reference.
  std::vector<std::string> ran;
  RouteTable routes;
  routes.AddPreLogin(kPreLoginCode, [&](TKXContext&, TCSDataPacket&) { ran.push_back("pre-login"); });
  routes.AddSession(kEcho, SessionHandler([&](TKXContext&, TCSDataPacket& packet) {
                      ran.push_back("echo");
                      // Changes the text and leaves the data alone, so the answer "echo:x" with
                      // "data" shows that a success sends the packet as the handler left it.
                      packet.SetText("echo:" + packet.GetText());
                    }));
  routes.AddSession(kFailing, SessionHandler([&](TKXContext&, TCSDataPacket&) {
                      ran.push_back("failing");
                      throw Exception("the handler failed");
                    }));
  // Throws just like the failing route. SessionHandler still builds the failure answer, but the
  // false below keeps the dispatcher from sending it.
  routes.AddSession(kQuiet, SessionHandler([&](TKXContext&, TCSDataPacket&) {
                      ran.push_back("quiet");
                      throw Exception("the handler failed");
                    }),
                    false);
  RequestDispatcher dispatcher(server, std::move(routes));

  TCSDataPacket packet;
  packet.dwRequestType = c.code;
  packet.SetText("x");
  packet.SetData("data");
  dispatcher.ProcessDataPacket(context, packet);

  EXPECT_EQ(ran, c.ran);
  EXPECT_EQ(server.session_checks, c.session_checks);
  if (c.answer_text.empty()) {
    EXPECT_TRUE(server.sent.empty());
  } else {
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.sent[0].request_type, c.answer_code);
    EXPECT_EQ(server.sent[0].result, c.answer_result);
    EXPECT_EQ(server.sent[0].text, c.answer_text);
    // A failure answer has its data cleared, so the request's own "data" must not come back with
    // status 9.
    EXPECT_EQ(server.sent[0].data, c.answer_result == kStatusFailed ? "" : "data");
  }
  const auto events = server.EventMessages();
  if (c.event.empty()) {
    EXPECT_TRUE(events.empty());
  } else {
    EXPECT_EQ(events, std::vector<std::string>{c.event});
  }
  // The dispatcher itself never drops a session; the session check and pre-login handlers do.
  EXPECT_TRUE(server.dropped.empty());
}

// The values follow the order of the fields. With the offline bit set, the pre-login code misses
// the full 32-bit match, and the session table has no entry for its command bits, so it ends as an
// unknown code after the session check. The echo code with the same bit is found, and its answer
// keeps the bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dispatching,
    testing::Values(
        DispatchCase{"PreLoginSkipsTheSessionAndKeyChecks", kPreLoginCode, false, false, false, {"pre-login"}, 0},
        DispatchCase{"RefusedSessionEndsAtTheCheck", kEcho, false, true, false, {}, 1},
        DispatchCase{"KeyNotAgreedIsOnlyLogged", kEcho, true, false, false, {}, 1, 0, 0, "",
                     SysErrorMessage(RPC_S_INVALID_STRING_BINDING)},
        DispatchCase{"UnknownCodeIsOnlyLogged", 0x0700FFFF, true, true, false, {}, 1, 0, 0, "",
                     SysErrorMessage(ERROR_INVALID_PARAMETER)},
        DispatchCase{"PreLoginCodeWithOfflineBitIsASessionCode", kPreLoginCode | kOfflineBit, true, true, false, {}, 1,
                     0, 0, "", SysErrorMessage(ERROR_INVALID_PARAMETER)},
        DispatchCase{"AnswerKeepsTheOfflineBit", kEcho | kOfflineBit, true, true, false, {"echo"}, 1,
                     kEcho | kOfflineBit, 0, "echo:x"},
        DispatchCase{"HandlerFailureAnswersStatus9", kFailing, true, true, false, {"failing"}, 1, kFailing,
                     kStatusFailed, "the handler failed"},
        DispatchCase{"QuietRequestGetsNoAnswerEvenWhenItFails", kQuiet, true, true, false, {"quiet"}, 1},
        DispatchCase{"FailedSendIsOnlyLogged", kEcho, true, true, true, {"echo"}, 1, 0, 0, "",
                     "The connection is closed."}),
    [](const auto& p) { return std::string(p.param.name); });


// Gives every position a different byte (1, 8, 15 and so on), so a key with shifted or swapped
// bytes would not match.
TKey256 AgreedKey() {
  TKey256 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<Byte>(i * 7 + 1);
  return key;
}
// Both codes run the same reload and differ only in the hold they are registered with.
constexpr std::uint32_t kReloadHeld = 0x16F01;
constexpr std::uint32_t kReloadFree = 0x16F02;

// Every request runs with the stores held shared, so a handler's store objects cannot be freed
// under it; only a route registered without the hold may reload them (a reload waits for every
// holder, its own thread included).
TEST(RequestDispatcherStores, OnlyARouteWithoutTheHoldMayReloadTheStores) {
  // The directory and both logs are declared before the server, so they are destroyed after it.
  test::TempDir home;
  MemoryEventLog events;
  DebugLog debug;
  TdmServer server(home.Path(), events, debug);
  server.LoadStores();

  RouteTable routes;
  // The dispatcher already holds the stores on this thread, so the reload throws instead of
  // waiting for itself, and SessionHandler turns that into the answer checked below.
  routes.AddSession(kReloadHeld, SessionHandler([&](TKXContext&, TCSDataPacket&) { server.Stores().ReloadStores(); }));
  routes.AddSession(
      kReloadFree, SessionHandler([&](TKXContext&, TCSDataPacket&) { server.Stores().ReloadStores(); }), true,
      StoresHold::None);
  RequestDispatcher dispatcher(server, std::move(routes));

  auto connection = std::make_shared<test::RecordingConnection>();
  auto context = std::make_shared<TKXContext>(1, "10.0.0.1", 4000, connection);
  server.Sessions().Add(context);
  server.Connect(*context);
  const TKey256 agreed = AgreedKey();
  // No key exchange or log-in runs here, so the key, the client type and later the user are set by
  // hand to get past the dispatcher's checks.
  context->SetTransportKey(agreed, true);
  context->FClientType = kRequestClientLogin;
  // A user of the storage: after a reload the session holds the reloaded user of that identifier.
  std::shared_ptr<TKVLUserObject> admin;
  {
    // This lock has to end with the block: were it still held, the reload on the free route would
    // be refused as well.
    StoresReadLock stores(server.Stores());
    TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    // The shared pointer keeps the old user object alive over the reload, so the later comparison
    // of pointers cannot be fooled by a reused address.
    admin = storage.Users.SharedOf(storage.Users.FindByID(kAdminUserID));
    server.Sessions().SetClient(*context, admin);
  }

  const auto request = [&](std::uint32_t code) {
    TCSDataPacket packet;
    packet.dwRequestType = code;
    dispatcher.ProcessDataPacket(*context, packet);
    // Frames pile up over both requests, so the last one is the answer to this request.
    const auto frames = connection->Frames();
    EXPECT_FALSE(frames.empty());
    return test::DecodeFrame(frames.back(), agreed);
  };
  const TCSDataPacket refused = request(kReloadHeld);
  EXPECT_EQ(refused.dwResult, kStatusFailed);
  EXPECT_NE(refused.GetText().find("cannot be replaced by a thread that holds them"), std::string::npos)
      << refused.GetText();
  EXPECT_EQ(request(kReloadFree).dwResult, kStatusOK);
  ASSERT_NE(context->Client(), nullptr);
  // A different object with the same identifier shows that the session was moved to the reloaded
  // user.
  EXPECT_NE(context->Client(), admin);
  EXPECT_EQ(context->UserID(), kAdminUserID);
}

}  // namespace
}  // namespace kx
