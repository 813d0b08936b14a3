#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

namespace kx {

namespace fs = std::filesystem;

std::string LockFileName(std::string_view mutex_name) {
  std::string name;
  for (char c : mutex_name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    name.push_back(keep ? c : '_');
  }
  return name + ".lock";
}

namespace {

// Closes the descriptor unless it is handed on.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

SingleInstanceAttempt Refused(const fs::path& path, const std::string& why) {
  SingleInstanceAttempt attempt;
  attempt.error = "The single-instance lock " + path.string() + " cannot be used: " + why;
  return attempt;
}

std::string LockErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

SingleInstanceAttempt SingleInstanceLock::TryAcquire(std::string_view mutex_name, const fs::path& folder) {
  const fs::path path = folder / LockFileName(mutex_name);
  // Never follow a link planted in the file's place, never wait on a FIFO, and do not let child
  // programs inherit the descriptor, which would keep the lock alive after the server ends.
  FileDescriptor file{::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
  if (file.fd < 0) {
    const int error = errno;
    return Refused(path, error == ELOOP ? "it is a symbolic link" : LockErrorText(error));
  }
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return Refused(path, LockErrorText(errno));
  if (!S_ISREG(status.st_mode)) return Refused(path, "it is not a regular file");
  // A file of another account could be held open by that account for ever; only the server's
  // own file counts (root included: root does not take over a file someone else made).
  if (status.st_uid != ::geteuid()) {
    return Refused(path, "it belongs to another account (uid " + std::to_string(status.st_uid) + ")");
  }
  if ((status.st_mode & 07777) != 0600 && ::fchmod(file.fd, 0600) != 0) return Refused(path, LockErrorText(errno));
  if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      SingleInstanceAttempt attempt;
      attempt.held_elsewhere = true;
      return attempt;
    }
    return Refused(path, LockErrorText(error));
  }
  // For later instances, which hand their switches to this process only. A failed write leaves
  // them sending unchecked, as before.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(file.fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(file.fd, pid.data(), pid.size(), 0);
  }
  SingleInstanceAttempt attempt;
  attempt.lock = std::make_unique<SingleInstanceLock>(Token{}, file.Release(), path);
  return attempt;
}

std::optional<pid_t> SingleInstanceHolder(std::string_view mutex_name, const fs::path& folder) {
  const fs::path path = folder / LockFileName(mutex_name);
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) return std::nullopt;
  char text[32] = {};
  const ssize_t n = ::pread(file.fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text, text + n, pid);
  if (error != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

SingleInstanceLock::~SingleInstanceLock() { ::close(fd_); }

}  // namespace kx
