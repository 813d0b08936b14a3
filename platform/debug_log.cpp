/*
 * Appends timestamped lines to a file that can be opened, replaced and closed while other threads
 * write. The mutex guards the file pointer, and a null pointer means closed.
 */
#include "platform/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/exceptions.h"
#include "platform/log_timestamp.h"

namespace kx {

DebugLog::~DebugLog() { Close(); }

void DebugLog::Open(const std::filesystem::path& path) {
  // The new file is opened before the old one is closed, so a failure leaves the current log in
  // use. Mode 0600 applies only when the file is created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw EFileError("Cannot open \"" + path.string() + "\": " + std::strerror(errno));
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    ::close(fd);
    throw EFileError("Cannot open \"" + path.string() + "\"");
  }
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
}

void DebugLog::Close() {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool DebugLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

void DebugLog::Write(std::string_view text) noexcept {
  try {
    std::string line = FormatLogTimestamp(Now());
    line += ' ';
    line += text;
    line += '\n';
    // The line is built before locking, so the lock covers only the file access.
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  } catch (...) {
    // A debug line that cannot be written is dropped: there is nowhere left to report it.
  }
}

}  // namespace kx
