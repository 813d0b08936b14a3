/*
 * Maps each address to the monotonic time its block ends, under one mutex; an entry whose time has
 * passed no longer blocks and is erased by the next Block call or by IsBlocked for that address.
 */
#include "server/core/net/blocked_ips.h"

#include "core/base/date_time.h"

namespace kx {

void TBlockedIPs::Block(const std::string& address, std::chrono::steady_clock::duration duration) {
  const auto now = MonotonicNow();
  std::lock_guard lock(mutex_);
  // Blocks that ran out go here, so that many blocked addresses do not pile up.
  std::erase_if(until_, [now](const auto& entry) { return entry.second <= now; });
  until_[address] = now + duration;
}

bool TBlockedIPs::IsBlocked(const std::string& address) {
  const auto now = MonotonicNow();
  std::lock_guard lock(mutex_);
  const auto it = until_.find(address);
  if (it == until_.end()) return false;
  if (it->second > now) return true;
  until_.erase(it);
  return false;
}

void TBlockedIPs::Lift(const std::string& address) {
  std::lock_guard lock(mutex_);
  until_.erase(address);
}

std::size_t TBlockedIPs::Count() const {
  std::lock_guard lock(mutex_);
  // May count blocks that ran out but have not been erased yet.
  return until_.size();
}

}  // namespace kx
