// Save and load of a settings storage the size of a large installation: 10,000 users, 2,000
// databases with 5 permissions each and 200 groups. The server saves the whole storage at
// every auto-save, so this is the cost of one auto-save and of one start.

#include <benchmark/benchmark.h>

#include "alloc_tracker.h"
#include "large_settings.h"
#include "core/base/stream.h"
#include "core/model/settings_storage.h"

namespace {

void Fill(kx::TKVLServerSettingsStorage& s) { kx::bench::FillLargeInstallation(s); }

void BM_SettingsStorage_Save(benchmark::State& state) {
  kx::TKVLServerSettingsStorage storage;
  Fill(storage);
  std::size_t size = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    kx::MemoryStream out;
    kx::bench::ResetPeak();
    storage.SaveToStream(out);
    peak = kx::bench::PeakSinceReset();
    size = out.Size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_SettingsStorage_Save)->Unit(benchmark::kMillisecond);

void BM_SettingsStorage_Load(benchmark::State& state) {
  kx::MemoryStream file;
  {
    kx::TKVLServerSettingsStorage storage;
    Fill(storage);
    storage.SaveToStream(file);
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    file.SetPosition(0);
    kx::bench::ResetPeak();
    kx::TKVLServerSettingsStorage back;
    back.LoadFromStream(file);
    peak = kx::bench::PeakSinceReset();
    benchmark::DoNotOptimize(back.Users.Count());
  }
  state.counters["file_bytes"] = static_cast<double>(file.Size());
  state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_SettingsStorage_Load)->Unit(benchmark::kMillisecond);

}  // namespace
