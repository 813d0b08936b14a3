// Replacing a 64 MiB document inside a database container of 100 entries (99 documents of
// 256 KiB besides it): the whole archive is rewritten into a temporary file, flushed and renamed.
// Baselines in the same run: only compressing and encrypting the 64 MiB (what any store costs),
// and an atomic write of as many bytes as the container has (what the rewrite cannot beat).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bench/alloc_tracker.h"
#include "core/base/atomic_file.h"
#include "core/base/stream.h"
#include "core/storage/container/cur_file.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBigSize = 64u << 20;
constexpr std::size_t kSmallSize = 256u << 10;
constexpr int kSmallCount = 99;

std::string DocumentName(int i) {
  char name[33];
  std::snprintf(name, sizeof name, "%032x", i + 1);
  return name;
}

const std::string& BigContent() {
  static const std::string content = [] {
    std::string s(kBigSize, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
  }();
  return content;
}

// A folder under the temporary folder, removed at the end.
class BenchDir {
public:
  BenchDir() {
    std::string pattern = (fs::temp_directory_path() / "kx-container-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

TCurFile MakeContainer(const fs::path& path) {
  TCurFile info;
  info.LocalFileName = path;
  info.Key.fill(0x42);
  info.EncType = TEncryptionType::etAES_CBC;
  WriteZipDatabaseEntry(path, [](Stream& s) { s.WriteBuffer("<passwordfile/>", 15); });
  const std::string small(kSmallSize, 's');
  for (int i = 0; i < kSmallCount; ++i) {
    MemoryStream content(small);
    info.SaveDocumentToDB(DocumentName(i), content);
  }
  MemoryStream big(BigContent());
  info.SaveDocumentToDB(DocumentName(kSmallCount), big);
  return info;
}

void BM_Container_Replace64MiBDocument(benchmark::State& state) {
  BenchDir dir;
  const TCurFile info = MakeContainer(dir.Path() / "db.kvbe");
  MemoryStream big(BigContent());
  std::size_t peak = 0;
  for (auto _ : state) {
    big.Rewind();
    bench::ResetPeak();
    info.SaveDocumentToDB(DocumentName(kSmallCount), big);
    peak = std::max(peak, bench::PeakSinceReset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigSize));
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["container_MiB"] = static_cast<double>(fs::file_size(info.LocalFileName)) / (1 << 20);
}
BENCHMARK(BM_Container_Replace64MiBDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Container_Baseline_CompressEncrypt64MiB(benchmark::State& state) {
  MemoryStream big(BigContent());
  TKey256 key{};
  key.fill(0x42);
  std::size_t peak = 0;
  for (auto _ : state) {
    big.Rewind();
    bench::ResetPeak();
    MemoryStream stored;
    CompressEncryptStream(big, stored, key, TEncryptionType::etAES_CBC);
    benchmark::DoNotOptimize(stored.Memory());
    peak = std::max(peak, bench::PeakSinceReset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigSize));
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_Container_Baseline_CompressEncrypt64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Container_Baseline_AtomicWriteOfContainerSize(benchmark::State& state) {
  BenchDir dir;
  const std::string bytes(kBigSize + kSmallCount * kSmallSize, 'b');
  for (auto _ : state) AtomicWriteFile(dir.Path() / "copy.bin", bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Container_Baseline_AtomicWriteOfContainerSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace kx
