/*
 * Keeps the state of one session that several threads look at: the key, the user, the open
 * database and the time of last activity. The accessors here take the session's mutex and hand out
 * copies, so a caller never holds a reference that another thread could change. The Windows log-in
 * state is the exception: it is moved in and dropped without the lock, because a single thread at
 * a time works on it.
 */
#include "server/core/net/kx_context.h"

#include "core/base/date_time.h"

namespace kx {

TKXContext::TKXContext(std::uint64_t id, std::string peer_address, std::uint16_t peer_port,
                       std::shared_ptr<SessionConnection> connection)
    : PeerAddress(std::move(peer_address)),
      PeerPort(peer_port),
      id_(id),
      connection_(std::move(connection)),
      last_activity_(MonotonicNow()) {}

TKXContext::~TKXContext() = default;

TKey256 TKXContext::TransportKey() const {
  std::lock_guard lock(mutex_);
  return transport_key_;
}

bool TKXContext::TransportKeyUpdated() const {
  std::lock_guard lock(mutex_);
  return transport_key_updated_;
}

void TKXContext::SetTransportKey(const TKey256& key, bool updated) {
  std::lock_guard lock(mutex_);
  transport_key_ = key;
  transport_key_updated_ = updated;
}

ConnectionPhase TKXContext::Phase() const {
  std::lock_guard lock(mutex_);
  // The key is tested first, so a session that has a user but no agreed key still reports
  // BeforeKey.
  if (!transport_key_updated_) return ConnectionPhase::BeforeKey;
  return client_ ? ConnectionPhase::LoggedIn : ConnectionPhase::KeyAgreed;
}

std::shared_ptr<TKVLUserObject> TKXContext::Client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

std::string TKXContext::UserName() const {
  std::lock_guard lock(mutex_);
  return user_name_;
}

std::string TKXContext::UserID() const {
  std::lock_guard lock(mutex_);
  return user_id_;
}

void TKXContext::StartSSPILogin(std::unique_ptr<TSSPIAuthenticator> authenticator, PendingSSPILogin pending) {
  sspi_ = std::move(authenticator);
  sspi_pending_ = std::move(pending);
}

void TKXContext::ClearSSPILogin() {
  sspi_.reset();
  sspi_pending_.reset();
}

std::chrono::steady_clock::time_point TKXContext::LastActivity() const {
  std::lock_guard lock(mutex_);
  return last_activity_;
}

void TKXContext::Touch() {
  const auto now = MonotonicNow();
  std::lock_guard lock(mutex_);
  last_activity_ = now;
}

void TKXContext::SetClientLocked(std::shared_ptr<TKVLUserObject> user) {
  // The caller holds the settings storage's lock (or the stores exclusively) when it sets a user:
  // name and identifier are read under it.
  std::string name = user ? user->Name() : std::string();
  std::string id = user ? user->ID() : std::string();
  std::lock_guard lock(mutex_);
  // The three fields change under one lock, yet UserName and UserID lock separately, so two calls
  // in a row can straddle a change of user.
  user_name_ = std::move(name);
  user_id_ = std::move(id);
  client_ = std::move(user);
}

TKXContext::OpenedDatabase TKXContext::OpenDatabase() const {
  std::lock_guard lock(mutex_);
  // The lock() on the weak pointer gives nullptr once the file object is gone, while the name and
  // time stay until ClearOpenDatabase or the next SetOpenDatabase.
  return {open_database_.lock(), open_name_, open_time_};
}

void TKXContext::SetOpenDatabase(const std::shared_ptr<TKVLFileObject>& file, std::string name, TDateTime opened) {
  std::lock_guard lock(mutex_);
  open_database_ = file;
  open_name_ = std::move(name);
  open_time_ = opened;
}

void TKXContext::ClearOpenDatabase() {
  std::lock_guard lock(mutex_);
  open_database_.reset();
  open_name_.clear();
  open_time_ = 0;
}

}  // namespace kx
