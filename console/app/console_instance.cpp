/*
 * Chooses a folder for the console's lock file and tries to take the lock there, with null as the
 * answer for any failure.
 */
#include "console/app/console_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kx {

namespace fs = std::filesystem;

std::optional<fs::path> ConsoleLockFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    return fs::path(runtime);
  }
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error) / ("kx_admin-" + std::to_string(::getuid()));
  if (error) return std::nullopt;
  // An existing folder keeps its mode and owner, so it has to pass the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // A folder someone else prepared in the shared temporary folder could let them hold our lock.
  struct stat info {};
  // lstat looks at a link itself, so a link to a proper folder fails S_ISDIR.
  if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return std::nullopt;
  return folder;
}

std::unique_ptr<SingleInstanceLock> AcquireConsoleInstance() {
  const auto folder = ConsoleLockFolder();
  if (!folder) return nullptr;
  return SingleInstanceLock::TryAcquire(kConsoleMutexName, *folder).lock;
}

}  // namespace kx
