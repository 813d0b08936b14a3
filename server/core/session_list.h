#pragma once
// The sessions of the TCP listener and the number of sessions of each user. A user may hold
// several sessions; "connected" means at least one. Walks over the sessions take a snapshot
// under the lock, release it, then act, so that no lock is held while frames are queued or
// sessions are dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "server/core/kx_context.h"

namespace kx {

class SessionList {
public:
  void Add(std::shared_ptr<TKXContext> context);
  // Removes the session and releases its user's count.
  void Remove(TKXContext& context);
  std::vector<std::shared_ptr<TKXContext>> Snapshot() const;
  std::size_t Count() const;
  // Waits until no session is left; false when the time ran out.
  bool WaitUntilEmpty(std::chrono::milliseconds wait);

  // Sets or (with nullptr) clears the session's user, keeping the per-user counts.
  void SetClient(TKXContext& context, std::shared_ptr<SessionUser> user);
  int SessionsOfUser(const SessionUser& user) const;
  bool IsConnected(const SessionUser& user) const { return SessionsOfUser(user) > 0; }

private:
  void ReleaseUserLocked(const std::shared_ptr<SessionUser>& user);

  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::vector<std::shared_ptr<TKXContext>> sessions_;
  std::unordered_map<const SessionUser*, int> user_sessions_;
};

}  // namespace kx
