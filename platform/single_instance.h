#pragma once
// The single-instance lock that stands in for a global named mutex: flock(2) on a lock file
// named after the mutex, in the runtime folder. The kernel drops the lock when the holder
// exits, however it ends, so a crashed server never blocks the next start.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kx {

// The mutex both server builds take, so that only one server runs on a machine.
inline constexpr std::string_view kServerMutexName = "Global\\Kelvane_Server_16";

// KX_RUNTIME_DIR when set, else /run/lock when writable (shared by all users), else the
// temporary folder.
std::filesystem::path RuntimeFolder();

// "Global\Kelvane_Server_16" -> "Global_Kelvane_Server_16.lock": characters other than
// letters, digits, '-', '_' and '.' become '_'.
std::string LockFileName(std::string_view mutex_name);

class SingleInstanceLock {
public:
  // The lock when this process is the first holder; nullptr when another process holds it
  // or the lock file cannot be opened (which counts as not first).
  static std::unique_ptr<SingleInstanceLock> TryAcquire(std::string_view mutex_name,
                                                        const std::filesystem::path& folder = RuntimeFolder());
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

private:
  struct Token {};

public:
  SingleInstanceLock(Token, int fd) : fd_(fd) {}

private:
  int fd_;
};

}  // namespace kx
