// A backup of 100 databases (256 MiB in all, each file half random, half text) through the
// server, against zlib deflating the same bytes at the same level in the same run. Reported: the
// backup's MB/s and its ratio to zlib's, the peak memory of either, and the longest database-lock
// hold against the time a copy of the largest database takes alone.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/stores/folder_archive.h"
#include "tests/support/database_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kx::test::DatabaseTestServer;

// Fills a test server's storage with databases once, then times whole backup passes over it and
// sets them beside baselines taken from the same files in the same process. The fixture is a
// function-local static, built before the timed loop starts, so generating the data is not
// measured. The benchmark hooks into the backup scheduler to time lock holds, runs the timed
// passes, then the zlib and copy baselines, then separate passes for memory. The hook refers to
// locals of the benchmark, so it is cleared before they go.
constexpr int kDatabases = 100;
constexpr std::size_t kTotalBytes = std::size_t(256) << 20;
constexpr std::size_t kLargest = std::size_t(16) << 20;

// Half random bytes, half repeated text.
std::string FileContent(std::size_t size, std::mt19937_64& random) {
  std::string content(size, '\0');
  const std::size_t half = size / 2;
  // Eight bytes per draw; up to seven bytes below half stay zero. A file of 2,542,002 bytes has a
  // half of 1,271,001, which leaves one zero byte.
  for (std::size_t i = 0; i + 8 <= half; i += 8) {
    const std::uint64_t value = random();
    std::memcpy(&content[i], &value, 8);
  }
  static const std::string text = "<Entry Title=\"Mail server\" Login=\"admin\" Url=\"https://mail.example.com\"/>\n";
  for (std::size_t i = half; i < size; ++i) content[i] = text[(i - half) % text.size()];
  return content;
}

struct BackupFixture {
  BackupFixture() {
    t.Server().Options().Update([](kx::ServerOptions& o) {
      o.AutoBackup = false;
      o.BackupRegular = false;
      o.BackupLog.clear();
    });
    // The fixed seed gives the same bytes on every run, while one generator shared by the files
    // gives each of them different random data.
    std::mt19937_64 random(42);
    // 240 MiB over 99 files rounds down to 2,542,002 bytes each, so the files hold 42 bytes less
    // than the kTotalBytes the rates are computed from.
    const std::size_t rest = (kTotalBytes - kLargest) / (kDatabases - 1);
    for (int i = 0; i < kDatabases; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "DB%03d.kvbe", i);
      t.AddDatabase(name);
      const fs::path folder = kx::DatabaseFolder(t.StorageDir(), name);
      fs::create_directories(folder);
      const fs::path file = kx::DatabaseDocument(folder);
      // The temporary stream is closed at the end of this statement, so the file is written out
      // before anything reads it.
      std::ofstream(file, std::ios::binary) << FileContent(i == 0 ? kLargest : rest, random);
      files.push_back(file);
    }
    largest = kx::DatabaseFolder(t.StorageDir(), "DB000.kvbe");
  }

  DatabaseTestServer t;
  std::vector<fs::path> files;
  fs::path largest;
};

BackupFixture& Fixture() {
  static BackupFixture fixture;
  return fixture;
}

void RemoveBackups(const fs::path& home) {
  std::error_code ec;
  fs::remove_all(home / "Backups", ec);
}

// zlib at level 6 over the same files, read in 1 MiB pieces, output discarded.
std::size_t DeflateFiles(const std::vector<fs::path>& files) {
  std::vector<unsigned char> in(1 << 20), out(1 << 20);
  std::size_t produced = 0;
  for (const fs::path& path : files) {
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::ifstream file(path, std::ios::binary);
    int flush = Z_NO_FLUSH;
    do {
      file.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()));
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(file.gcount());
      // A read that fills the buffer exactly does not set eof. The 16 MiB file takes 16 full
      // reads, and a 17th of zero bytes then finishes the stream.
      flush = file.eof() ? Z_FINISH : Z_NO_FLUSH;
      // A full output buffer may mean that more output is pending, so deflate runs again until it
      // leaves room.
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        produced += out.size() - z.avail_out;
      } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
  }
  return produced;
}

// The resident size of the process in KiB (VmRSS).
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The growth of the resident size while f runs, sampled every 2 ms (the kernel's peak counter
// cannot be reset in every container).
template <class F>
double ResidentGrowthKiB(F&& f) {
  const long start = ResidentKiB();
  std::atomic<bool> done{false};
  std::atomic<long> peak{start};
  std::thread sampler([&] {
    while (!done) {
      // The sampler is the only writer until it is joined, so a separate load and store lose no
      // update.
      peak = std::max(peak.load(), ResidentKiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  f();
  done = true;
  sampler.join();
  // One last sample covers an f shorter than the sampling interval. As peak began at start, the
  // result cannot be negative.
  return double(std::max(peak.load(), ResidentKiB()) - start);
}

void BM_BackupOf100Databases(benchmark::State& state) {
  BackupFixture& f = Fixture();
  std::mutex mutex;
  std::map<std::string, Clock::time_point> taken;
  Clock::duration longest_hold{};
  using Point = kx::BackupScheduler::BackupPoint;
  // Start times are kept per folder, so overlapping holds of different databases do not mix; the
  // mutex guards the map and the maximum should points arrive from several threads.
  f.t.Server().Backups().SetBackupTestHook([&](Point point, const std::string& folder) {
    std::lock_guard lock(mutex);
    if (point == Point::Locked) taken[folder] = Clock::now();
    if (point == Point::Copied) longest_hold = std::max(longest_hold, Clock::now() - taken[folder]);
  });
  Clock::duration backup_time{};
  for (auto _ : state) {
    const auto start = Clock::now();
    f.t.Server().Backups().BackupPasswords();
    backup_time += Clock::now() - start;
    // Deleting the archives is kept out of the framework's time, as it is out of backup_time, and
    // the next pass does not find the previous one's output.
    state.PauseTiming();
    RemoveBackups(f.t.Home());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));

  // The baselines, in the same run.
  const auto zlib_start = Clock::now();
  benchmark::DoNotOptimize(DeflateFiles(f.files));
  const double zlib_s = std::chrono::duration<double>(Clock::now() - zlib_start).count();
  const double backup_s = std::chrono::duration<double>(backup_time).count() / double(state.iterations());
  kx::test::TempDir dir;
  const auto copy_start = Clock::now();
  kx::PackFolderToArchive(f.largest, dir / "largest.kvbe");
  const double copy_ms = std::chrono::duration<double, std::milli>(Clock::now() - copy_start).count();

  // Memory is sampled in an extra pass, so the sampler thread does not disturb the timed ones. The
  // hook is still set, so longest_hold covers this pass too.
  const double backup_peak_kib = ResidentGrowthKiB([&] { f.t.Server().Backups().BackupPasswords(); });
  RemoveBackups(f.t.Home());
  const double zlib_peak_kib = ResidentGrowthKiB([&] { DeflateFiles(f.files); });
  f.t.Server().Backups().SetBackupTestHook({});

  const double mib = double(kTotalBytes) / double(1 << 20);
  state.counters["backup_MiB/s"] = mib / backup_s;
  state.counters["zlib_MiB/s"] = mib / zlib_s;
  // Below 1 the backup is faster: 2 s against zlib's 8 s would give 0.25, with 128 and 32 MiB/s
  // above.
  state.counters["time_vs_zlib"] = backup_s / zlib_s;
  state.counters["peak_KiB"] = backup_peak_kib;
  state.counters["zlib_peak_KiB"] = zlib_peak_kib;
  state.counters["longest_lock_ms"] = std::chrono::duration<double, std::milli>(longest_hold).count();
  state.counters["largest_copy_ms"] = copy_ms;
}
// Wall-clock time counts work done on other threads, which the CPU time of the benchmark's thread
// would miss.
BENCHMARK(BM_BackupOf100Databases)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
