// Save and load of a settings storage the size of a large installation: 10,000 users, 2,000
// databases with 5 permissions each and 200 groups. The server saves the whole storage at
// every auto-save, so this is the cost of one auto-save and of one start.

#include <benchmark/benchmark.h>

#include <string>

#include "alloc_tracker.h"
#include "core/base/stream.h"
#include "core/model/settings_storage.h"

namespace {

void Fill(kx::TKVLServerSettingsStorage& s) {
  s.InitializeSettings();
  for (int i = 0; i < 200; ++i) {
    auto& group = s.Groups.Add();
    group.SetName("Group " + std::to_string(i));
    group.SetDescription("Department group " + std::to_string(i));
  }
  for (int i = 0; i < 10000; ++i) {
    auto& user = s.Users.Add();
    user.SetName("user" + std::to_string(i));
    user.FullName = "User Number " + std::to_string(i);
    user.EMail = "user" + std::to_string(i) + "@example.com";
    user.PassHash = std::string(64, 'a');
    user.SetAuthMode(kx::kAuthModeOwn);
    user.SetCreated(45000.5 + i);
    user.MemberOfGroups.Add(s.Groups.Items(static_cast<std::size_t>(i % 200)).ID());
    user.TwoFactorTokens.AddToken("token" + std::to_string(i), "Phone");
  }
  for (int i = 0; i < 2000; ++i) {
    auto& file = s.FileObjects.Add();
    file.SetName("Database " + std::to_string(i));
    file.Size = 1'000'000 + i;
    file.EntriesCount = 500;
    file.SetKey(s.AdminKey);
    for (int p = 0; p < 5; ++p) {
      auto& rights = file.AccessUsers.Add();
      rights.UserID = s.Users.Items(static_cast<std::size_t>((i * 5 + p) % 10000)).ID();
      rights.Attr = 0x2FFF;
      rights.ItemAllowRights.Add("E" + std::to_string(p) + "=6");
    }
  }
}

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
