#pragma once
// The sessions of the TCP listener and the number of sessions of each user. A user may hold
// several sessions; the user's Connected is true exactly while it holds at least one. Walks over
// the sessions take a snapshot under the lock, release it, then act, so that no lock is held
// while frames are queued or sessions are dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "server/core/net/kx_context.h"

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

  // Sets or (with nullptr) clears the session's user, keeping the per-user counts and the
  // users' Connected. A caller that sets a user holds the settings storage's lock (the session
  // takes the user's name and identifier).
  void SetClient(TKXContext& context, std::shared_ptr<TKVLUserObject> user);
  int SessionsOfUser(const TKVLUserObject& user) const;
  // The sessions whose user is this one, in list order; without copying the whole list.
  std::vector<std::shared_ptr<TKXContext>> SessionsOf(const TKVLUserObject& user) const;
  bool IsConnected(const TKVLUserObject& user) const { return SessionsOfUser(user) > 0; }

private:
  void AddUserLocked(const std::shared_ptr<TKVLUserObject>& user);
  void ReleaseUserLocked(const std::shared_ptr<TKVLUserObject>& user);

  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::vector<std::shared_ptr<TKXContext>> sessions_;
  std::unordered_map<const TKVLUserObject*, int> user_sessions_;
};

}  // namespace kx
