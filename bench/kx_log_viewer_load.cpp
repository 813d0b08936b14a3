// kx_log_viewer_load: the console's Log page opening a server log of about 100 MB (lines from the
// server's own formatter): read, parse, fill the grid's model, sort and filter, against reading
// the same file raw into memory and splitting it into lines; then one search-term reload. One run,
// Qt offscreen.
//
//   kx_log_viewer_load [--megabytes N] [--rounds N]
//
// Each side runs N times (default 3), alternating; the best wall and processor times of each are
// printed with the ratio page / raw, and the peak resident size each side reached (VmHWM, reset
// before each side).

#include <sys/stat.h>
#include <time.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/app/main_form.h"
#include "console/server/log_page.h"
#include "console/session/console_state.h"
#include "core/base/date_time.h"
#include "server/core/base/syslog_line.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The process's processor time: on a busy machine the fairer measure of the work itself.
double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A log of about the size asked: log-ins, entry reads and failures of 500 users from 250 addresses.
void WriteLog(const std::string& path, long long bytes) {
  std::ofstream out(path, std::ios::binary);
  const char* events[] = {"Client logged in", "Entry accessed", "Database opened", "Log-in failed"};
  const kx::TDateTime start = kx::EncodeDateTime({2026, 12, 17, 8, 0, 0, 0});
  long long written = 0;
  for (long long n = 0; written < bytes; ++n) {
    const std::string user = "user" + std::to_string(n % 500);
    const std::string address = "10.0." + std::to_string(n % 250 / 100) + "." + std::to_string(n % 100);
    const std::string object = "Entry " + std::to_string(n % 7919);
    kx::SyslogEvent event;
    event.user = user;
    event.address = address;
    event.facility = 10;
    event.severity = n % 37 == 0 ? 3 : 6;
    event.event_id = static_cast<std::uint16_t>(n % 37 == 0 ? 101 : 305);
    event.database = "Projects.kvbe";
    event.object_id = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    event.object_name = object;
    const std::string line = kx::FormatSyslogLine(event, events[n % 4], start + double(n) / 86400.0, "srv-vault",
                                                  4711) +
                             "\n";
    out << line;
    written += static_cast<long long>(line.size());
  }
}

// The peak resident size in KiB since the last reset.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The least work that still reads the file: its bytes into memory, split into lines.
std::size_t ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string content(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    lines.emplace_back(content.data() + start, end - start);
    start = end + 1;
  }
  return lines.size();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  long long megabytes = 100;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::max(1, std::atoi(argv[i + 1]));
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir folder;
  const QString log = folder.filePath("server.log");
  WriteLog(log.toStdString(), megabytes * 1000 * 1000);

  kx::ConsoleState state;
  kx::MainForm form(state, folder.filePath("user.ini"));
  state.LoggedIn = true;
  state.SetRoles(true, false, false, false, true);
  kx::TfrmLog page(form);

  double best_raw = 1e9;
  double best_page = 1e9;
  double best_search = 1e9;
  double cpu_raw = 1e9;
  double cpu_page = 1e9;
  double cpu_search = 1e9;
  long raw_peak = 0;
  long page_peak = 0;
  std::size_t lines = 0;
  int rows = 0;
  int found = 0;
  for (int round = 0; round < rounds; ++round) {
    page.ClearList();
    ResetPeak();
    const auto raw_start = Clock::now();
    double cpu_start = CpuSeconds();
    lines = ReadRaw(log.toStdString());
    best_raw = std::min(best_raw, Seconds(Clock::now() - raw_start));
    cpu_raw = std::min(cpu_raw, CpuSeconds() - cpu_start);
    raw_peak = std::max(raw_peak, PeakKiB());

    page.FSearchTerm.clear();
    ResetPeak();
    const auto page_start = Clock::now();
    cpu_start = CpuSeconds();
    page.LoadSysLog2(log);
    best_page = std::min(best_page, Seconds(Clock::now() - page_start));
    cpu_page = std::min(cpu_page, CpuSeconds() - cpu_start);
    page_peak = std::max(page_peak, PeakKiB());
    rows = page.Model().rowCount();

    const auto search_start = Clock::now();
    cpu_start = CpuSeconds();
    page.FSearchTerm = QStringLiteral("10.0.2.42");
    page.PopulateList();
    best_search = std::min(best_search, Seconds(Clock::now() - search_start));
    cpu_search = std::min(cpu_search, CpuSeconds() - cpu_start);
    found = page.ShownCount();
  }
  struct stat status {};
  ::stat(log.toLocal8Bit().constData(), &status);
  std::printf("log viewer, %.1f MB in %zu lines (best of %d):\n", double(status.st_size) / 1e6, lines, rounds);
  std::printf("                                    wall ms    CPU ms\n");
  std::printf("  raw read + split into lines     %8.1f  %8.1f  (peak %ld MiB)\n", best_raw * 1000, cpu_raw * 1000,
              raw_peak / 1024);
  std::printf("  page open (read, parse, fill)   %8.1f  %8.1f  (peak %ld MiB, %d rows)\n", best_page * 1000,
              cpu_page * 1000, page_peak / 1024, rows);
  std::printf("  ratio page / raw                %8.2f  %8.2f\n", best_page / best_raw, cpu_page / cpu_raw);
  std::printf("  one search-term reload          %8.1f  %8.1f  (%d rows found)\n", best_search * 1000,
              cpu_search * 1000, found);
  return 0;
}
