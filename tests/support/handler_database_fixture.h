#pragma once
// For handler tests (header only): the real server (not listening) with one shared database
// "Team.kvbe" and helpers to add users, permissions and sessions, to run one handler as the
// dispatcher does and to read what it logged and raised. The database holds what a test puts
// into Document() before Create().

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/key_types.h"
#include "core/model/alert_type.h"
#include "core/model/policy.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/base/server_options.h"
#include "server/core/base/session_log_event.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"
#include "tests/support/database_test_server.h"
#include "tests/support/handler_answer.h"
#include "tests/support/login_users.h"
#include "tests/support/session_test_doubles.h"

namespace kx::test {

class HandlerDatabaseFixture : public testing::Test {
public:
  using Handler = bool (*)(HandlerServices&, TKXContext&, TCSDataPacket&);

  static constexpr char kDatabase[] = "Team.kvbe";
  static inline const TKey256 kSessionKey{{7, 7, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}};

  using Answer = HandlerAnswer;

  struct Session {
    std::shared_ptr<RecordingConnection> connection;
    std::shared_ptr<TKXContext> context;

    std::vector<TCSDataPacket> Pushes() const {
      std::vector<TCSDataPacket> packets;
      for (const auto& frame : connection->Frames()) packets.push_back(DecodeFrame(frame, kSessionKey));
      return packets;
    }
  };

protected:
  HandlerDatabaseFixture() {
    // No policy masks: the permissions alone decide.
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLPolicyObject& policy = t_.Settings().DefaultPolicy();
    for (std::size_t f = 0; f < kPolicyFieldCount; ++f) policy.SetField(static_cast<TPolicyField>(f), Variant::Null());
  }

  // The document the database starts with; Create() writes it.
  TPassFile& Document() { return *document_; }
  void Create() {
    document_->Loaded();
    file_ = t_.AddDatabase(kDatabase, document_.get());
  }

  TdmServer& Server() { return t_.Server(); }

  // A user with the password "pw".
  std::shared_ptr<TKVLUserObject> AddUser(const std::string& name, std::uint32_t roles, const std::string& email = "") {
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLUserObject& user = AddPasswordUser(t_.Settings(), name, SecureString("pw"), roles);
    user.EMail = email;
    return t_.Settings().Users.SharedOf(&user);
  }
  std::shared_ptr<TKVLUserObject> AddUser(const std::string& name, const std::string& email = "") {
    return AddUser(name, 0, email);
  }

  TKVLAccessRights& Permit(TKVLFileObject& file, const std::string& principal, std::uint32_t allow,
                           std::uint32_t deny = 0) {
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLAccessRights& rights = file.AccessUsers.Add();
    rights.UserID = principal;
    rights.Attr = allow;
    rights.AttrDeny = deny;
    return rights;
  }
  TKVLAccessRights& Permit(const std::string& principal, std::uint32_t allow) {
    return Permit(*file_, principal, allow);
  }

  void SetMirror() {
    Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  }

  Session NewSession(const std::shared_ptr<TKVLUserObject>& user, const std::string& peer = "10.0.0.1",
                     bool database_open = true) {
    auto connection = std::make_shared<RecordingConnection>();
    auto context = std::make_shared<TKXContext>(++next_id_, peer, 4000, connection);
    Server().Sessions().Add(context);
    context->SetTransportKey(kSessionKey, true);
    context->FClientType = kRequestClientLogin;
    Server().Sessions().SetClient(*context, user);
    if (database_open) context->SetOpenDatabase(file_, kDatabase, Now());
    return {connection, context};
  }

  Answer Run(Handler handler, const Session& session, std::uint32_t code, std::string_view data = {},
             std::string_view data2 = {}, std::string_view text = kDatabase) {
    StoresReadLock stores(Server().Stores());
    return RunOnPacket(handler, Server(), *session.context, RequestPacket(code, text, data, data2));
  }

  // Runs fn on the open document under its lock (opens it first).
  template <class Fn>
  auto WithDocument(Fn&& fn) {
    {
      StoresReadLock stores(Server().Stores());
      Server().OpenFileObject(*file_);
    }
    MonitorGuard guard(file_->Monitor());
    return fn(*file_->FileData);
  }

  std::vector<SessionLogEvent> Events(std::uint16_t id) {
    std::vector<SessionLogEvent> found;
    for (const auto& e : t_.SysLogEvents()) {
      if (e.event_id == id) found.push_back(e);
    }
    return found;
  }
  // The lines of that event that tell of a success.
  std::vector<SessionLogEvent> Successes(std::uint16_t id) {
    std::vector<SessionLogEvent> found;
    for (const auto& e : Events(id)) {
      if (e.severity == kSeverityInformational) found.push_back(e);
    }
    return found;
  }
  // The notifications of that type raised so far, the queued ones processed first.
  std::vector<TRaisedAlert> Alerts(TAlertType type) {
    Server().Notifications().FlushNotifications();
    std::vector<TRaisedAlert> found;
    for (const auto& a : t_.Alerts()) {
      if (a.type == type) found.push_back(a);
    }
    return found;
  }

  DatabaseTestServer t_;
  std::uint64_t next_id_ = 0;
  std::unique_ptr<TPassFile> document_ = [] {
    auto d = std::make_unique<TPassFile>();
    d->EncType = TEncryptionType::etAES_CBC;
    return d;
  }();
  std::shared_ptr<TKVLFileObject> file_;
};

}  // namespace kx::test
