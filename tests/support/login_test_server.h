/*
 * Lets a test call a log-in handler as a plain function and look at everything it caused. The
 * constructor plugs the fakes and two recording sinks into the server. A test then seeds users,
 * opens a session and passes both handler and session to Run, which builds the request packet and
 * decodes the reply frame with the key all sessions share. Log events and alerts gather in two
 * lists under one mutex, and the accessors hand out copies of them.
 */
#pragma once
// For log-in tests (header only): the real server (TdmServer) without its listener, sessions
// with recording connections from any peer address, users seeded into its settings storage,
// fakes of the account check, of Negotiate and of Graph, and what the log-ins logged, raised
// and mailed. A handler runs directly on a session; its answer is decoded from the frame.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/storage/protocol/packet.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/dm_server.h"
#include "tests/support/fake_graph_connector.h"
#include "tests/support/fake_sspi_authenticator.h"
#include "tests/support/fake_windows_account_check.h"
#include "tests/support/login_users.h"
#include "tests/support/recording_email_queue.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/stored_settings.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

// The key every session of the fixture agreed.
inline TKey256 LoginSessionKey() {
  TKey256 key{};
  // Gives a fixed pattern of distinct bytes: 7, 10, 13 and so on up to 7 + 3 * 31 = 100 for the
  // last of the 32, so no value overflows a byte.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<Byte>(7 + 3 * i);
  return key;
}

// The callbacks given to the server capture this, so the object has to stay where it was built;
// the mutex member already rules out copying and moving.
class LoginTestServer {
public:
  using Handler = bool (*)(HandlerServices&, TKXContext&, TCSDataPacket&);

  struct Session {
    std::shared_ptr<RecordingConnection> connection;
    std::shared_ptr<TKXContext> context;
  };

  // The fields taken from the reply keep these defaults when no frame was sent, so a result of 0
  // means something only if Run's check for one answer passed.
  struct Answer {
    bool logged_in = false;  // the handler's result
    std::uint32_t result = 0;
    std::string text, data, data2;
    bool closed = false;  // the connection was closed after the answer
  };

  LoginTestServer() : server_(home_.Path(), events_, debug_) {
    NeighbourServices neighbours;
    // Reads sspi_script when it is called, not when the fixture is built, so a test can still
    // change the script before the log-in that uses it.
    neighbours.sspi = [this]() -> std::unique_ptr<TSSPIAuthenticator> {
      return std::make_unique<FakeSSPIAuthenticator>(sspi_script);
    };
    neighbours.account_check = accounts_;
    neighbours.graph = [this]() -> std::unique_ptr<TKXGraphConnector> {
      // Counts the connectors made, so that a test can tell whether a log-in turned to Graph at
      // all.
      ++graph_connectors_;
      return std::make_unique<FakeGraphConnector>(graph_directory);
    };
    server_.SetNeighbourServices(std::move(neighbours));
    server_.Notifications().SetEmailQueue(mail_);
    // Takes the same mutex as SysLogEvents, so a test can read the list while events are still
    // being added.
    server_.SetSysLogSink([this](const SessionLogEvent& e) {
      std::lock_guard lock(mutex_);
      syslog_.push_back(e);
    });
    server_.Notifications().SetAlertSink([this](const TRaisedAlert& a) {
      std::lock_guard lock(mutex_);
      alerts_.push_back(a);
    });
  }

  TdmServer& Server() { return server_; }
  FakeWindowsAccountCheck& Accounts() { return *accounts_; }
  RecordingEmailQueue& Mail() { return *mail_; }
  int GraphConnectorsMade() const { return graph_connectors_; }

  std::shared_ptr<TKVLUserObject> AddUser(const std::string& name, const SecureString& password,
                                          std::uint32_t roles = 0,
                                          const std::function<void(TKVLUserObject&)>& edit = {}) {
    return AddStoredUser(server_.Stores(), name, password, roles, edit);
  }

  void EditSettings(const std::function<void(TKVLServerSettingsStorage&)>& edit) {
    WithStoredSettings(server_.Stores(), edit);
  }

  // Reads a user's stored fields under the storage's lock.
  template <class Read>
  auto ReadUser(const TKVLUserObject& user, Read&& read) {
    // The lambda returns by value, so even if read yields a reference to a field, the field is
    // copied before the lambda ends. A pointer into the user would not be protected in this way.
    return WithStoredSettings(server_.Stores(), [&](TKVLServerSettingsStorage&) { return read(user); });
  }

  // A listed session from peer whose key was agreed.
  Session NewSession(const std::string& peer = "10.1.2.3") {
    auto connection = std::make_shared<RecordingConnection>();
    // The counter is raised first, so ids start at 1 and do not repeat within a fixture. It is a
    // plain integer, so sessions should be created from one thread at a time.
    auto context = std::make_shared<TKXContext>(++next_id_, peer, 40000, connection);
    // The session is listed before the server hears of the connection. The transport key is then
    // set directly in place of a key exchange, and it must be the one Run decodes with.
    server_.Sessions().Add(context);
    server_.Connect(*context);
    context->SetTransportKey(LoginSessionKey(), true);
    return {connection, context};
  }

  Answer Run(Handler handler, const Session& session, std::uint32_t code, std::string_view text = {},
             std::string_view data = {}, std::string_view data2 = {}) {
    TCSDataPacket packet;
    packet.dwRequestType = code;
    packet.SetText(text);
    packet.SetData(data);
    packet.SetData2(data2);
    // Frames of earlier requests stay in the connection, so the answer is found by comparison:
    // with 2 frames before, exactly 3 are expected afterwards.
    const std::size_t before = session.connection->Frames().size();
    Answer answer;
    answer.logged_in = handler(server_, *session.context, packet);
    const auto frames = session.connection->Frames();
    EXPECT_EQ(frames.size(), before + 1) << "one answer";
    // EXPECT_EQ records a failure but goes on, so this guard keeps back() from being called
    // without a new frame. If there are several new frames, the last one is decoded.
    if (frames.size() > before) {
      const TCSDataPacket decoded = DecodeFrame(frames.back(), LoginSessionKey());
      answer.result = decoded.dwResult;
      answer.text = decoded.GetText();
      answer.data = decoded.GetData();
      answer.data2 = decoded.GetData2();
    }
    answer.closed = !session.connection->Connected();
    return answer;
  }

  std::vector<SessionLogEvent> SysLogEvents() {
    std::lock_guard lock(mutex_);
    return syslog_;
  }
  std::vector<TRaisedAlert> Alerts() {
    std::lock_guard lock(mutex_);
    return alerts_;
  }
  // An empty message matches any alert of the type; otherwise the text must be equal as a whole,
  // not just contained. It searches a copy, so the mutex is not held during the comparison.
  bool Raised(TAlertType type, const std::string& message = {}) {
    for (const auto& alert : Alerts()) {
      if (alert.type == type && (message.empty() || alert.message == message)) return true;
    }
    return false;
  }

  // The Negotiate exchange the fake accepts (see FakeSSPIScript).
  FakeSSPIScript sspi_script{"client-token", "server-token", "", "refused-token"};
  FakeGraphDirectory graph_directory;

private:
  TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  // Shared with the server, so what a test sets through Accounts() applies to the same object that
  // the server asks.
  std::shared_ptr<FakeWindowsAccountCheck> accounts_ = std::make_shared<FakeWindowsAccountCheck>();
  std::shared_ptr<RecordingEmailQueue> mail_ = std::make_shared<RecordingEmailQueue>();
  // Has to stay below home_, events_ and debug_: members are initialized in the order of
  // declaration, and the server's constructor receives all three.
  TdmServer server_;
  std::atomic<int> graph_connectors_{0};
  std::uint64_t next_id_ = 0;
  std::mutex mutex_;
  std::vector<SessionLogEvent> syslog_;
  std::vector<TRaisedAlert> alerts_;
};

}  // namespace kx::test
