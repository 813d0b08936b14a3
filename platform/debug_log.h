#pragma once
// The debug log: a diagnostic trace written only in debug mode. Each line is the local time
// (log timestamp form), a blank and the text. Writing never raises; a failed write is lost.

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace kx {

class DebugLog {
public:
  DebugLog() = default;
  ~DebugLog();
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // Opens the file for appending (created when missing). Raises EFileError on failure.
  void Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const;
  // Writes one line and flushes it; does nothing when the log is closed.
  void Write(std::string_view text) noexcept;

private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace kx
