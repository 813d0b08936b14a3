#pragma once
// FBlockedIPs: the addresses from which log-ins of the super administrator are refused for a
// while after too many wrong passwords. Kept in memory only, on the monotonic clock, under a
// lock of its own.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace kx {

// How long an address stays blocked.
inline constexpr std::chrono::minutes kBlockedIPDuration{60};

class TBlockedIPs {
public:
  // Blocks the address until now + duration (a later block replaces an earlier one).
  void Block(const std::string& address, std::chrono::steady_clock::duration duration = kBlockedIPDuration);
  // True while the address's block has not run out; a block that ran out is forgotten.
  bool IsBlocked(const std::string& address);
  // Lifts the address's block.
  void Lift(const std::string& address);
  std::size_t Count() const;

private:
  mutable std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> until_;
};

}  // namespace kx
