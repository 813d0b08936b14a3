// SaveInfo at a large installation (10,000 users, 2,000 databases of 5 permissions, 200 groups):
// how long the settings storage's monitor is held, against the whole save in the same run. The
// monitor blocks every request that touches users or databases; the file write, its flush and
// the rename run after it is released.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "alloc_tracker.h"
#include "large_settings.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/stores/stores.h"

namespace {

namespace fs = std::filesystem;

void BM_Stores_SaveInfo(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "kxbench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const fs::path home = pattern;
  kx::MemoryEventLog events;
  kx::DebugLog debug;
  kx::ServerEventLog log(events, debug);
  kx::ServerOptionsStore options(kx::DefaultServerOptions(home));
  kx::ServerTranslator translator;
  {
    kx::ServerStores stores(home, options, translator, log);
    stores.LoadInfo();
    {
      kx::StoresReadLock hold(stores);
      kx::bench::FillLargeInstallation(stores.ServerSettingsStorage());
    }
    std::chrono::nanoseconds held{0};
    std::chrono::nanoseconds total{0};
    std::size_t peak = 0;
    for (auto _ : state) {
      stores.SetModified();
      kx::bench::ResetPeak();
      stores.SaveInfo();
      peak = std::max(peak, kx::bench::PeakSinceReset());
      const kx::SaveInfoTimings timings = stores.LastSaveInfoTimings();
      held += timings.storage_lock_held;
      total += timings.total;
    }
    if (stores.Modified() || !events.Entries().empty()) state.SkipWithError("SaveInfo failed");
    state.counters["lock_held_ms"] = std::chrono::duration<double, std::milli>(held).count() / state.iterations();
    state.counters["save_ms"] = std::chrono::duration<double, std::milli>(total).count() / state.iterations();
    state.counters["lock_ratio"] = total.count() > 0 ? static_cast<double>(held.count()) / total.count() : 0;
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(home / "Data" / "kvl_srv.cfg"));
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_Stores_SaveInfo)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
