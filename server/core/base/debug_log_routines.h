#pragma once
// InitDebugLog / CloseDebugLog: the debug log of debug mode, "debug.log" in the home folder,
// with the CPU measuring thread beside it.

#include <filesystem>
#include <memory>

#include "platform/cpu_measure_thread.h"
#include "platform/debug_log.h"

namespace kx {

class DebugLogRoutines {
public:
  explicit DebugLogRoutines(DebugLog& log) : log_(log) {}
  ~DebugLogRoutines() { CloseDebugLog(); }
  DebugLogRoutines(const DebugLogRoutines&) = delete;
  DebugLogRoutines& operator=(const DebugLogRoutines&) = delete;

  // Opens (appending) home/debug.log and starts a new measuring thread, ending any earlier one.
  // Raises EFileError when the file cannot be opened.
  void InitDebugLog(const std::filesystem::path& home) {
    cpu_.reset();
    log_.Open(home / "debug.log");
    cpu_ = std::make_unique<TCPUMeasureThread>(log_);
  }
  // Ends the measuring thread and closes the file.
  void CloseDebugLog() noexcept {
    cpu_.reset();
    log_.Close();
  }

private:
  DebugLog& log_;
  std::unique_ptr<TCPUMeasureThread> cpu_;
};

}  // namespace kx
