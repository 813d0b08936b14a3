/*
 * A background thread compares the process's CPU clock with the steady clock and logs the ratio
 * when it is high. The destructor sets the flag, wakes the thread and joins it, so the log must
 * outlive this object.
 */
#include "platform/cpu_measure_thread.h"

#include <time.h>

#include <chrono>
#include <cmath>

#include "core/base/number_text.h"
#include "platform/debug_log.h"

namespace kx {

namespace {

double ProcessCpuMilliseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

double CpuUsagePercent(double cpu_milliseconds_gained, double elapsed_milliseconds) {
  if (elapsed_milliseconds <= 0) return 0;
  return cpu_milliseconds_gained * 100.0 / elapsed_milliseconds;
}

std::string CpuUsageText(double usage_percent) {
  // The negated test also turns NaN away.
  if (!(usage_percent > 50)) return {};
  return "CPU: " + IntToText(std::llround(usage_percent)) + " %";
}

// thread_ is declared last, so the mutex, condition and flag exist before Run starts.
TCPUMeasureThread::TCPUMeasureThread(DebugLog& log) : log_(log), thread_([this] { Run(); }) {}

TCPUMeasureThread::~TCPUMeasureThread() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TCPUMeasureThread::Run() {
  using namespace std::chrono;
  auto last_tick = steady_clock::now();
  double last_cpu = ProcessCpuMilliseconds();
  std::unique_lock lock(mutex_);
  while (!terminated_) {
    wake_.wait_for(lock, milliseconds(800), [this] { return terminated_; });
    if (terminated_) break;
    const auto now = steady_clock::now();
    const double elapsed = double(duration_cast<milliseconds>(now - last_tick).count());
    // A short round leaves both baselines untouched, so its time and CPU use count towards the
    // next sample.
    if (elapsed < 800) continue;
    const double cpu = ProcessCpuMilliseconds();
    const std::string text = CpuUsageText(CpuUsagePercent(cpu - last_cpu, elapsed));
    last_cpu = cpu;
    last_tick = now;
    if (!text.empty()) log_.Write(text);
  }
}

}  // namespace kx
