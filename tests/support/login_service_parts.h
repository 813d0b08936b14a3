#pragma once
// For tests (header only): a log-in service with the collaborators it uses, over a temporary home
// folder: the default options, the stores (not loaded), the notifications, the session list and
// the operations on sessions, and the fake account check as its Windows account check. Helpers
// seed users into the settings storage and list sessions from any peer address.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/model/settings_storage.h"
#include "server/core/login/login_service.h"
#include "server/core/mail/notification_center.h"
#include "server/core/net/session_list.h"
#include "server/core/sessions/session_operations.h"
#include "server/core/stores/stores.h"
#include "tests/support/fake_windows_account_check.h"
#include "tests/support/login_users.h"
#include "tests/support/server_core_parts.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/stored_settings.h"

namespace kx::test {

class LoginServiceParts : public ServerCoreParts {
public:
  struct Session {
    std::shared_ptr<RecordingConnection> connection;
    std::shared_ptr<TKXContext> context;
  };

  LoginServiceParts() {
    login_.SetWindowsAccountCheck(
        [accounts = accounts_](std::string_view domain, std::string_view user, std::string_view password) {
          return accounts->checkWindowsAccount(domain, user, password);
        });
  }

  LoginService& Login() { return login_; }
  SessionList& Sessions() { return sessions_; }
  NotificationCenter& Notifications() { return notifications_; }
  FakeWindowsAccountCheck& Accounts() { return *accounts_; }

  std::shared_ptr<TKVLUserObject> AddUser(const std::string& name, const SecureString& password,
                                          std::uint32_t roles = 0,
                                          const std::function<void(TKVLUserObject&)>& edit = {}) {
    return AddStoredUser(stores_, name, password, roles, edit);
  }

  void EditSettings(const std::function<void(TKVLServerSettingsStorage&)>& edit) {
    WithStoredSettings(stores_, edit);
  }

  // Reads a user's stored fields under the storage's lock.
  template <class Read>
  auto ReadUser(const TKVLUserObject& user, Read&& read) {
    return WithStoredSettings(stores_, [&](TKVLServerSettingsStorage&) { return read(user); });
  }

  // A listed session from peer, without a user, as a connection leaves it.
  Session NewSession(const std::string& peer = "10.1.2.3") {
    auto connection = std::make_shared<RecordingConnection>();
    auto context = std::make_shared<TKXContext>(++next_id_, peer, 40000, connection);
    sessions_.Add(context);
    sessions_.SetClient(*context, nullptr);
    return {connection, context};
  }

private:
  NotificationCenter notifications_{stores_, translator_, log_, debug_};
  SessionList sessions_;
  std::atomic<bool> paused_{false};
  SessionOperations session_ops_{sessions_, stores_, options_, translator_, debug_, paused_};
  std::shared_ptr<FakeWindowsAccountCheck> accounts_ = std::make_shared<FakeWindowsAccountCheck>();
  LoginService login_{stores_, options_, translator_, sessions_, session_ops_, notifications_};
  std::uint64_t next_id_ = 0;
};

}  // namespace kx::test
