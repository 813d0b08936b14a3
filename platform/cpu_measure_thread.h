#pragma once
// Samples the process's CPU use every 800 ms and writes "CPU: <n> %" to the debug log when the
// process used more than half of one processor since the last sample.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kx {

class DebugLog;

// The share of one processor in percent: CPU time gained over wall time elapsed.
double CpuUsagePercent(double cpu_milliseconds_gained, double elapsed_milliseconds);
// The debug-log text for a usage, or empty when the usage is not above 50.
std::string CpuUsageText(double usage_percent);

class TCPUMeasureThread {
public:
  explicit TCPUMeasureThread(DebugLog& log);
  ~TCPUMeasureThread();  // ends the thread
  TCPUMeasureThread(const TCPUMeasureThread&) = delete;
  TCPUMeasureThread& operator=(const TCPUMeasureThread&) = delete;

private:
  void Run();

  DebugLog& log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool terminated_ = false;
  std::thread thread_;
};

}  // namespace kx
