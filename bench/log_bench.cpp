// Server-log throughput with 16 writers: lines per second to the file alone, and to the file
// plus a UDP datagram each to a local receiver. The baseline is a bare write(2) of a line of
// the same length under one mutex, the least any serialised log can cost.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/apply_server_options.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/syslog_sender.h"
#include "tests/support/udp_receiver.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed afterwards.
class BenchDir {
public:
  // mkdtemp replaces the X's inside the buffer it is given, so the name has to be in a writable
  // string and is copied to path_ only afterwards. If the constructor throws, the destructor does
  // not run, and there is no folder to remove.
  BenchDir() {
    std::string pattern = (fs::temp_directory_path() / "kxbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~BenchDir() {
    // The error_code overload reports a failure instead of throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

private:
  fs::path path_;
};

// Drains the receiver so that the datagrams travel the whole loopback path.
class DrainingReceiver {
public:
  DrainingReceiver() : thread_([this] { Run(); }) {}
  ~DrainingReceiver() {
    // The loop sees the flag after its current poll at the latest, so the join waits about 50 ms
    // at most on an idle socket.
    stop_ = true;
    thread_.join();
  }
  int Port() const { return receiver_.Port(); }
  std::uint64_t Received() const { return received_; }

private:
  void Run() {
    char buffer[2048];
    while (!stop_) {
      pollfd p{receiver_.Fd(), POLLIN, 0};
      if (::poll(&p, 1, 50) == 1 && ::recv(receiver_.Fd(), buffer, sizeof buffer, 0) > 0) ++received_;
    }
  }

  test::UdpReceiver receiver_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> received_{0};
  // Declared last on purpose: the thread starts in the constructor and at once uses the socket,
  // the flag and the counter, which must exist by then.
  std::thread thread_;
};

// Members are destroyed in reverse order, so the log goes first and the folder, with the log file
// in it, goes last.
struct LogFixture {
  explicit LogFixture(bool udp) {
    ServerOptions o = DefaultServerOptions(home.Path());
    o.LogFileFolder = (home / "logs/").string();
    o.SysLog = udp;
    if (udp) {
      receiver = std::make_unique<DrainingReceiver>();
      // The port is known only once the receiver exists, so the receiver is made before the
      // options are stored and applied. InitLogFile comes last, when the folder option is in
      // place.
      o.SysLogPort = receiver->Port();
    }
    options.Replace(o);
    ApplyServerOptions(options, translator, syslog);
    log.InitLogFile();
  }

  BenchDir home;
  ServerOptionsStore options;
  ServerTranslator translator;
  MemoryEventLog events;
  DebugLog debug;
  ServerEventLog event_log{events, debug};
  SyslogSender syslog;
  std::unique_ptr<DrainingReceiver> receiver;
  ServerLog log{{home.Path(), "192.168.10.20", 4242}, options, translator, event_log, syslog};
};

// Shared by the 16 threads. Thread 0 makes and frees it outside the loop; the others touch it only
// inside, between the library's start and stop barriers.
std::unique_ptr<LogFixture> g_fixture;

void BM_ServerLogLines(benchmark::State& state, bool udp) {
  if (state.thread_index() == 0) g_fixture = std::make_unique<LogFixture>(udp);
  for (auto _ : state) {
    g_fixture->log.SysLog("jane.doe@example.com", "192.168.10.77", 1, 6, 305, "Finance",
                          "1F0B6D4E-2C8A-4B7E-9A51-7D3C2E8F6A10", "Banking\\Online", "", "");
  }
  state.SetItemsProcessed(state.iterations());
  // The library adds up counters over the threads, so only one thread sets these. Datagrams still
  // on their way at this moment are missing from "received".
  if (state.thread_index() == 0) {
    state.counters["errors"] = double(g_fixture->events.Entries().size());
    if (g_fixture->receiver) state.counters["received"] = double(g_fixture->receiver->Received());
    g_fixture.reset();
  }
}
BENCHMARK_CAPTURE(BM_ServerLogLines, file_only, false)->Threads(16)->UseRealTime();
BENCHMARK_CAPTURE(BM_ServerLogLines, file_and_udp, true)->Threads(16)->UseRealTime();

struct RawFixture {
  RawFixture() { fd = ::open((home / "raw.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640); }
  // Runs before home is destroyed, so the file is closed before its folder is removed.
  ~RawFixture() { ::close(fd); }
  BenchDir home;
  int fd = -1;
  std::mutex mutex;
};
std::unique_ptr<RawFixture> g_raw;

void BM_RawAppendBaseline(benchmark::State& state) {
  if (state.thread_index() == 0) g_raw = std::make_unique<RawFixture>();
  const std::string line(270, 'x');
  for (auto _ : state) {
    std::lock_guard lock(g_raw->mutex);
    benchmark::DoNotOptimize(::write(g_raw->fd, line.data(), line.size()));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) g_raw.reset();
}
BENCHMARK(BM_RawAppendBaseline)->Threads(16)->UseRealTime();

}  // namespace
}  // namespace kx
