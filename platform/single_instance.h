#pragma once
#include <sys/types.h>
// The single-instance lock that stands in for a global named mutex: flock(2) on a lock file
// named after the mutex, in the server's home folder. The home belongs to the server's account,
// so no other account can create, replace or hold the file; one server runs per home folder.
// The kernel drops the lock when the holder exits, however it ends, so a crashed server never
// blocks the next start.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The mutex both server builds take, so that only one server runs on a home folder.
inline constexpr std::string_view kServerMutexName = "Global\\Kelvane_Server_16";

// "Global\Kelvane_Server_16" -> "Global_Kelvane_Server_16.lock": characters other than
// letters, digits, '-', '_' and '.' become '_'.
std::string LockFileName(std::string_view mutex_name);

class SingleInstanceLock;

// The outcome of one attempt: the lock, or that another process holds it (a server runs on the
// folder), or why the file could not be used (error, never empty then).
struct SingleInstanceAttempt {
  std::unique_ptr<SingleInstanceLock> lock;
  bool held_elsewhere = false;
  std::string error;
};

// The process that holds the lock, as the holder wrote it into the file; nothing when the file
// is absent, empty, not the caller's own or holds no number.
std::optional<pid_t> SingleInstanceHolder(std::string_view mutex_name, const std::filesystem::path& folder);

class SingleInstanceLock {
public:
  // folder/LockFileName(mutex_name), created 0600 when absent. The file must be a regular file
  // of this process's own account: a link, another kind of file or another account's file is
  // refused with an error, never taken for a running server. The holder writes its process id
  // into the file.
  static SingleInstanceAttempt TryAcquire(std::string_view mutex_name, const std::filesystem::path& folder);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  const std::filesystem::path& Path() const { return path_; }

private:
  struct Token {};

public:
  SingleInstanceLock(Token, int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace kx
