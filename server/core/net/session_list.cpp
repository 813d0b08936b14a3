/*
 * Tracks the listed sessions and, per user object, how many of them belong to it. Both change
 * under the list's mutex, and SetClient and Remove keep them in step. The session's own mutex is
 * taken while the list's is held, so code holding a session's mutex must not call into the list.
 */
#include "server/core/net/session_list.h"

#include <algorithm>

namespace kx {

void SessionList::Add(std::shared_ptr<TKXContext> context) {
  std::lock_guard lock(mutex_);
  sessions_.push_back(std::move(context));
}

void SessionList::Remove(TKXContext& context) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == &context; });
  if (it == sessions_.end()) return;
  ReleaseUserLocked(context.Client());
  context.SetClientLocked(nullptr);
  sessions_.erase(it);
  if (sessions_.empty()) emptied_.notify_all();
}

std::vector<std::shared_ptr<TKXContext>> SessionList::Snapshot() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::size_t SessionList::Count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

bool SessionList::WaitUntilEmpty(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return emptied_.wait_for(lock, wait, [&] { return sessions_.empty(); });
}

void SessionList::SetClient(TKXContext& context, std::shared_ptr<TKVLUserObject> user) {
  std::lock_guard lock(mutex_);
  // A session already removed, or not yet added, still gets its user but is not counted, since
  // Remove does nothing for an unlisted session and the count would never be released.
  const bool listed =
      std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == &context; });
  const auto previous = context.Client();
  if (previous == user) return;
  if (listed) {
    ReleaseUserLocked(previous);
    AddUserLocked(user);
  }
  context.SetClientLocked(std::move(user));
}

int SessionList::SessionsOfUser(const TKVLUserObject& user) const {
  std::lock_guard lock(mutex_);
  const auto it = user_sessions_.find(&user);
  return it == user_sessions_.end() ? 0 : it->second;
}

std::vector<std::shared_ptr<TKXContext>> SessionList::SessionsOf(const TKVLUserObject& user) const {
  std::vector<std::shared_ptr<TKXContext>> found;
  std::lock_guard lock(mutex_);
  if (!user_sessions_.contains(&user)) return found;
  for (const auto& session : sessions_) {
    if (session->Client().get() == &user) found.push_back(session);
  }
  return found;
}

void SessionList::AddUserLocked(const std::shared_ptr<TKVLUserObject>& user) {
  if (!user) return;
  // Only the first session switches Connected on: a second raises the count to 2 and changes
  // nothing else.
  if (++user_sessions_[user.get()] == 1) user->SetConnected(true);
}

void SessionList::ReleaseUserLocked(const std::shared_ptr<TKVLUserObject>& user) {
  if (!user) return;
  const auto it = user_sessions_.find(user.get());
  if (it != user_sessions_.end() && --it->second <= 0) {
    // Dropping the entry at zero keeps the raw pointer from outliving the user as a key.
    user_sessions_.erase(it);
    user->SetConnected(false);
  }
}

}  // namespace kx
