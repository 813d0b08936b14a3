#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace kx {

namespace fs = std::filesystem;

fs::path RuntimeFolder() {
  if (const char* env = std::getenv("KX_RUNTIME_DIR"); env != nullptr && *env != '\0') return env;
  if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
  return fs::temp_directory_path();
}

std::string LockFileName(std::string_view mutex_name) {
  std::string name;
  for (char c : mutex_name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    name.push_back(keep ? c : '_');
  }
  return name + ".lock";
}

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::TryAcquire(std::string_view mutex_name,
                                                                    const fs::path& folder) {
  const fs::path path = folder / LockFileName(mutex_name);
  // The folder may be shared by all users: never follow a link planted there. The descriptor
  // is not inherited by child programs, which would otherwise keep the lock alive.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<SingleInstanceLock>(Token{}, fd);
}

SingleInstanceLock::~SingleInstanceLock() { ::close(fd_); }

}  // namespace kx
