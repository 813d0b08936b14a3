#include "server/handlers/request_dispatcher.h"

#include <gtest/gtest.h>

#include "core/storage/protocol/packet.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/dm_server.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TKey256 AgreedKey() {
  TKey256 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<Byte>(i * 7 + 1);
  return key;
}
constexpr std::uint32_t kReloadHeld = 0x16F01;
constexpr std::uint32_t kReloadFree = 0x16F02;

// Every request runs with the stores held shared, so a handler's store objects cannot be freed
// under it; only a route registered without the hold may reload them (a reload waits for every
// holder, its own thread included).
TEST(RequestDispatcherStores, OnlyARouteWithoutTheHoldMayReloadTheStores) {
  test::TempDir home;
  MemoryEventLog events;
  DebugLog debug;
  TdmServer server(home.Path(), events, debug);
  server.LoadStores();

  RouteTable routes;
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
  context->SetTransportKey(agreed, true);
  context->FClientType = kRequestClientLogin;
  server.Sessions().SetClient(*context, std::make_shared<test::StubUser>("someone"));

  const auto request = [&](std::uint32_t code) {
    TCSDataPacket packet;
    packet.dwRequestType = code;
    dispatcher.ProcessDataPacket(*context, packet);
    const auto frames = connection->Frames();
    EXPECT_FALSE(frames.empty());
    return test::DecodeFrame(frames.back(), agreed);
  };
  const TCSDataPacket refused = request(kReloadHeld);
  EXPECT_EQ(refused.dwResult, kStatusFailed);
  EXPECT_NE(refused.GetText().find("cannot be replaced by a thread that holds them"), std::string::npos)
      << refused.GetText();
  EXPECT_EQ(request(kReloadFree).dwResult, kStatusOK);
}

}  // namespace
}  // namespace kx
