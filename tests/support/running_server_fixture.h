#pragma once
// For tests (header only): a server with the real listener, dispatcher, key exchange and
// log-ins on 127.0.0.1 and an ephemeral port, the fakes of the neighbouring services, users
// seeded into its settings storage, and test-only routes: a stub log-in that puts a user outside
// the storage on the session without any check, an echo on 0x16020, a route that answers with
// data parts of any size, one that pushes packets to the other sessions and one that asks for
// the server's stop as the stop request does.

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/client/protocol_client.h"
#include "core/storage/protocol/packet.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/dm_server.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "tests/support/fake_graph_connector.h"
#include "tests/support/fake_rest_module.h"
#include "tests/support/fake_sspi_authenticator.h"
#include "tests/support/fake_windows_account_check.h"
#include "tests/support/login_users.h"
#include "tests/support/push_to_others.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/stored_settings.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

// Pre-login: Text the user name, Data the open database, Data2 "console" for a console log-in.
inline constexpr std::uint32_t kStubLogin = 0x7F00F001;
// Session: Text "N M" answers with N bytes of Data and M bytes of Data2.
inline constexpr std::uint32_t kSizedAnswer = 0x0700F002;
// Session: Text "COUNT SIZE" pushes COUNT packets with SIZE bytes of Data to the sessions that
// have the same database open.
inline constexpr std::uint32_t kPushToOthers = 0x0700F003;
// Session: posts the server's stop, as the stop request does, and answers "stopping".
inline constexpr std::uint32_t kAskStop = 0x0700F004;
// Session: a request that gets no answer (its handler fails).
inline constexpr std::uint32_t kNoAnswerCode = 0x16300;
// Session: echo, registered on a real code to test routing.
inline constexpr std::uint32_t kEchoCode = 0x16020;

inline std::pair<std::uint64_t, std::uint64_t> TwoNumbers(const std::string& text) {
  std::uint64_t a = 0, b = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, a);
  if (r.ptr < end) std::from_chars(r.ptr + 1, end, b);
  return {a, b};
}

// Collects the session layer's server-log events of severity 3 (errors) from the moment it is
// made. What it collects outlives it, so an event in flight never reaches freed memory.
class SessionErrors {
public:
  explicit SessionErrors(TdmServer& server) : state_(std::make_shared<State>()) {
    server.SetSysLogSink([state = state_](const SessionLogEvent& e) {
      if (e.severity != kSeverityError) return;
      std::lock_guard lock(state->mutex);
      state->events.push_back(e);
    });
  }

  // The events so far; the list starts over.
  std::vector<SessionLogEvent> Take() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->events, {});
  }

private:
  struct State {
    std::mutex mutex;
    std::vector<SessionLogEvent> events;
  };
  std::shared_ptr<State> state_;
};

class RunningServer {
public:
  // Runs before the start: options, files in the home folder (certificates, say).
  using Prepare = std::function<void(TdmServer& server, const std::filesystem::path& home)>;

  // ip_version as the option IPv: 1 IPv4 (127.0.0.1), 2 IPv6 (::1), 0 both.
  explicit RunningServer(ListenerSettings tuning = {}, int ip_version = 1, const Prepare& prepare = {})
      : server_(home_.Path(), events_, debug_) {
    server_.Options().Update([ip_version](ServerOptions& o) {
      o.PortNumber = 0;
      o.IPv = ip_version;
    });
    if (prepare) prepare(server_, home_.Path());
    tuning.loopback_only = true;
    server_.ListenerTuning() = tuning;
    NeighbourServices neighbours;
    neighbours.rest = std::make_shared<FakeRestModule>(server_.Options());
    neighbours.sspi = MakeFakeSSPIFactory({});
    neighbours.account_check = std::make_shared<FakeWindowsAccountCheck>();
    neighbours.graph = [this] { return std::make_unique<FakeGraphConnector>(graph_directory_); };
    server_.SetNeighbourServices(std::move(neighbours));
    RouteTable routes = DefaultRoutes(server_);
    AddTestRoutes(routes);
    server_.SetDispatcher(std::make_shared<RequestDispatcher>(server_, std::move(routes)));
    server_.StartServer();
    if (ip_version == 1) {
      EXPECT_TRUE(server_.Active());
    }
  }
  ~RunningServer() { server_.StopServer(); }

  TdmServer& Server() { return server_; }
  const std::filesystem::path& Home() const { return home_.Path(); }
  std::uint16_t Port() const { return server_.Port(); }
  MemoryEventLog& Events() { return events_; }

  // The stub log-in's user of that name (held by no storage).
  std::shared_ptr<TKVLUserObject> User(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& user = users_[name];
    if (!user) user = MakeSessionUser(name);
    return user;
  }

  // Adds a user with an own password to the server's settings storage; edit changes it further
  // under the storage's lock.
  std::shared_ptr<TKVLUserObject> AddUser(const std::string& name, const SecureString& password,
                                          std::uint32_t roles = 0,
                                          const std::function<void(TKVLUserObject&)>& edit = {}) {
    return AddStoredUser(server_.Stores(), name, password, roles, edit);
  }

  // Changes the settings storage under its lock.
  void EditSettings(const std::function<void(TKVLServerSettingsStorage&)>& edit) {
    WithStoredSettings(server_.Stores(), edit);
  }

  // A password log-in (the client's 0x16001 unless code says otherwise) on a keyed client.
  static TCSDataPacket Login(ProtocolClient& client, const std::string& name, const std::string& password,
                             std::uint32_t code = kRequestClientLogin, const std::string& two_factor = "") {
    return client.Request(MakePacket(code, two_factor, name, password));
  }

  // The server's session of a connected client.
  std::shared_ptr<TKXContext> SessionOf(const ProtocolClient& client) {
    for (const auto& session : server_.Sessions().Snapshot()) {
      if (session->PeerPort == client.LocalPort()) return session;
    }
    return nullptr;
  }

  // local_address: the client's own address (127.0.0.2 and up stand for other machines); tls:
  // the client's TLS when the server speaks it.
  std::unique_ptr<ProtocolClient> Connect(const std::string& host = "127.0.0.1", const std::string& local_address = "",
                                          const ClientTlsSettings& tls = {}) {
    auto client = std::make_unique<ProtocolClient>(std::chrono::seconds(60));
    client->SetTls(tls);
    client->Connect(host, Port(), local_address);
    return client;
  }

  // Connects from local_address and agrees the key.
  std::unique_ptr<ProtocolClient> Keyed(const std::string& local_address = "") {
    auto client = Connect("127.0.0.1", local_address);
    client->ExchangeKeys();
    return client;
  }

  // Connects, agrees the key and logs the stub user in.
  std::unique_ptr<ProtocolClient> LoggedIn(const std::string& name, const std::string& database = "") {
    auto client = Connect();
    client->ExchangeKeys();
    StubLogin(*client, name, database);
    return client;
  }

  void StubLogin(ProtocolClient& client, const std::string& name, const std::string& database = "",
                 bool console = false) {
    const TCSDataPacket answer = client.Request(MakePacket(kStubLogin, name, database, console ? "console" : ""));
    ASSERT_EQ(answer.dwResult, 0u);
  }

  bool EventLogHas(const std::string& message) {
    for (const auto& entry : events_.Entries()) {
      if (entry.message == message) return true;
    }
    return false;
  }

private:
  void AddTestRoutes(RouteTable& routes) {
    routes.AddPreLogin(kStubLogin, [this](TKXContext& context, TCSDataPacket& packet) {
      auto user = User(packet.GetText());
      user->SetCurrentFile(packet.GetData());
      context.SetOpenDatabase(nullptr, packet.GetData(), 1);
      user->SetControlPanel(packet.GetData2() == "console");
      server_.Sessions().SetClient(context, user);
      context.FClientType = kRequestClientLogin;
      packet.ClearText();
      packet.ClearData();
      packet.ClearData2();
      server_.SendDataPacket(context, packet);
    });
    routes.AddSession(kEchoCode, SessionHandler([](TKXContext&, TCSDataPacket& packet) {
                        packet.SetText("echo:" + packet.GetText());
                      }));
    // Like the entry-access log request: no answer, even when the handler fails.
    routes.AddSession(kNoAnswerCode, SessionHandler([](TKXContext&, TCSDataPacket&) {
                        throw Exception("the handler failed");
                      }),
                      false);
    routes.AddSession(kSizedAnswer, SessionHandler([](TKXContext&, TCSDataPacket& packet) {
                        const auto [data, data2] = TwoNumbers(packet.GetText());
                        packet.SetData(std::string(data, 'd'));
                        packet.SetData2(std::string(data2, 'e'));
                      }));
    routes.AddSession(kAskStop, SessionHandler([this](TKXContext&, TCSDataPacket& packet) {
                        server_.PostStopServer();
                        packet.SetText("stopping");
                      }));
    routes.AddSession(kPushToOthers, SessionHandler([this](TKXContext& context, TCSDataPacket& packet) {
                        const auto [count, size] = TwoNumbers(packet.GetText());
                        const std::string database = context.OpenDatabase().name;
                        for (std::uint64_t i = 0; i < count; ++i) {
                          TCSDataPacket push;
                          push.dwRequestType = 0x16101;
                          push.SetText(std::to_string(i));
                          push.SetData(std::string(size, 'p'));
                          PushToOthers(server_, &context, push, database);
                        }
                        packet.SetText("pushed");
                      }));
  }

  TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  FakeGraphDirectory graph_directory_;
  TdmServer server_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<TKVLUserObject>> users_;
};

}  // namespace kx::test
