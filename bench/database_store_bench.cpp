// The database store, each against a baseline measured in the same run:
// - effective rights of 10,000 entries (50 permissions, 20 groups), through the server with its
//   locks, against a bare loop over the same permissions;
// - the copy of a 10,000-entry database a client receives (5 permissions, 200 item lines),
//   against the document's unfiltered SaveToStream;
// - an auto-save pass over 500 open databases of which 5 changed, against 5 direct saves.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "tests/support/database_test_server.h"
#include "tests/support/session_test_doubles.h"

namespace {

using Clock = std::chrono::steady_clock;
using kx::test::DatabaseTestServer;

// 100 folders of 100 entries.
std::unique_ptr<kx::TPassFile> LargeDocument(std::vector<std::string>& entry_prints) {
  // Sets up an in-process test server for each benchmark and compares one server operation with a
  // simpler loop or direct call doing related work. Every iteration takes clock stamps around both
  // sides and adds the differences to two totals, from which the counters give the mean times and
  // their ratio. The framework's own time covers both sides and any marking between them, so the
  // counters are the figures to read. The first two benchmarks share the large document and the
  // rights granted on it; the third uses many small databases.
  auto document = std::make_unique<kx::TPassFile>();
  for (int f = 0; f < 100; ++f) {
    kx::TInfo2Item& folder = document->Passwords.Add();
    folder.IsGroup = true;
    folder.ID = "folder " + std::to_string(f);
    for (int e = 0; e < 100; ++e) {
      kx::TInfo2Item& entry = folder.SubItems().Add();
      entry.ID = "entry " + std::to_string(e);
      entry.SetLogin("user" + std::to_string(e));
      entry.SetPass("secret" + std::to_string(e));
      // Only entries are collected, not folders. The IDs repeat from folder to folder, so the
      // fingerprint is what later finds an entry.
      entry_prints.push_back(entry.FingerPrint);
    }
  }
  document->Loaded();
  return document;
}

// permissions permissions with lines item lines in all, for the user and its groups.
std::shared_ptr<kx::TKVLUserObject> GrantRights(DatabaseTestServer& t, kx::TKVLFileObject& file, int permissions,
                                                int groups, int lines, const std::vector<std::string>& prints) {
  kx::MonitorGuard guard(t.Settings().Monitor());
  auto user = t.Settings().Users.SharedOf(&t.Settings().Users.Add());
  std::vector<std::string> group_ids;
  for (int g = 0; g < groups; ++g) {
    kx::TKVLGroupObject& group = t.Settings().Groups.Add();
    // Every fifth group is disabled: 4, 9, 14 and 19 of 20, but none when there are only two. The
    // user is a member of the disabled ones as well.
    group.SetDisabled(g % 5 == 4);
    user->MemberOfGroups.Add(group.ID());
    group_ids.push_back(group.ID());
  }
  for (int p = 0; p < permissions; ++p) {
    kx::TKVLAccessRights& rights = file.AccessUsers.Add();
    // Every fifth permission names the user directly and the rest go round the groups. With 50
    // permissions and 20 groups that makes 10 direct, 30 through enabled groups and 10 through
    // disabled ones.
    rights.UserID = p % 5 == 0 || group_ids.empty() ? user->ID() : group_ids[p % group_ids.size()];
    rights.Attr = kx::kRightRead | kx::kRightAccess | (p % 2 == 0 ? kx::kRightModify : 0);
    // Deals the lines out in turn, so 200 lines give 4 to each of 50 permissions, or 40 to each of
    // 5.
    for (int l = p; l < lines; l += permissions) {
      rights.ItemAllowRights.Add(prints[(l * 37) % prints.size()] + "=3");
    }
  }
  return user;
}

void BM_EffectiveRights_10000Entries(benchmark::State& state) {
  DatabaseTestServer t;
  std::vector<std::string> prints;
  auto document = LargeDocument(prints);
  auto file = t.AddDatabase("Large.kvbe", document.get());
  auto user = GrantRights(t, *file, 50, 20, 200, prints);
  t.Server().OpenFileObject(*file);
  std::vector<const kx::TInfo2Item*> entries;
  // The entries are looked up in the document the server opened, not in the local one it was made
  // from. The pointers belong to FileData, so the file must stay open while they are used.
  for (const auto& print : prints) entries.push_back(file->FileData->FindItem(print));
  std::chrono::nanoseconds rights_time{0};
  std::chrono::nanoseconds loop_time{0};
  for (auto _ : state) {
    const auto a = Clock::now();
    std::uint32_t all = 0;
    // Combining the results keeps each call's value in use until DoNotOptimize sees it.
    for (const kx::TInfo2Item* entry : entries) all |= t.Server().GetEffectiveRights(user.get(), *file, entry);
    const auto b = Clock::now();
    // The bare loop: the same permissions, one test of the user per permission and entry.
    std::uint32_t bare = 0;
    // 10,000 entries times 50 permissions is 500,000 ID comparisons. Groups and item lines are
    // ignored, so this is a floor and not an equivalent computation.
    for (std::size_t e = 0; e < entries.size(); ++e) {
      for (const kx::TKVLAccessRights& rights : file->AccessUsers) {
        if (rights.UserID == user->ID()) bare |= rights.Attr;
      }
      // Inside the outer loop on purpose: the passes are identical, and without it the compiler
      // could fold them into one.
      benchmark::DoNotOptimize(bare);
    }
    const auto c = Clock::now();
    benchmark::DoNotOptimize(all);
    rights_time += b - a;
    loop_time += c - b;
  }
  state.counters["rights_ms"] = std::chrono::duration<double, std::milli>(rights_time).count() / state.iterations();
  state.counters["bare_loop_ms"] = std::chrono::duration<double, std::milli>(loop_time).count() / state.iterations();
  state.counters["ratio"] = double(rights_time.count()) / double(loop_time.count());
}
BENCHMARK(BM_EffectiveRights_10000Entries)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetPasswordFile_10000Entries(benchmark::State& state) {
  DatabaseTestServer t;
  std::vector<std::string> prints;
  auto document = LargeDocument(prints);
  auto file = t.AddDatabase("Large.kvbe", document.get());
  auto user = GrantRights(t, *file, 5, 2, 200, prints);
  t.Server().OpenFileObject(*file);
  auto context =
      std::make_shared<kx::TKXContext>(1, "127.0.0.1", 1, std::make_shared<kx::test::RecordingConnection>());
  // The copy is made for a logged-in client, so the context joins the sessions first and is then
  // given the user whose rights apply.
  t.Server().Sessions().Add(context);
  t.Server().Sessions().SetClient(*context, user);
  context->FClientType = kx::kRequestClientLogin;
  std::chrono::nanoseconds export_time{0};
  std::chrono::nanoseconds save_time{0};
  for (auto _ : state) {
    const auto a = Clock::now();
    kx::MemoryStream copy = t.Server().GetPasswordFile(*context, *file);
    const auto b = Clock::now();
    kx::MemoryStream plain;
    {
      // This call goes straight to the document, so it takes the file's monitor itself. The inner
      // block releases it before the next stamp, so locking and unlocking are both timed.
      kx::MonitorGuard guard(file->Monitor());
      file->FileData->SaveToStream(plain, false, kx::TKey256{});
    }
    const auto c = Clock::now();
    benchmark::DoNotOptimize(copy.Size() + plain.Size());
    export_time += b - a;
    save_time += c - b;
  }
  // Undoes the session set-up in reverse order while the server still exists.
  t.Server().Sessions().SetClient(*context, nullptr);
  t.Server().Sessions().Remove(*context);
  state.counters["export_ms"] = std::chrono::duration<double, std::milli>(export_time).count() / state.iterations();
  state.counters["save_ms"] = std::chrono::duration<double, std::milli>(save_time).count() / state.iterations();
  state.counters["ratio"] = double(export_time.count()) / double(save_time.count());
}
BENCHMARK(BM_GetPasswordFile_10000Entries)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AutoSavePass_500Databases(benchmark::State& state) {
  DatabaseTestServer t;
  std::vector<std::shared_ptr<kx::TKVLFileObject>> files;
  for (int i = 0; i < 500; ++i) {
    auto document = DatabaseTestServer::Document(20);
    files.push_back(t.AddDatabase("DB" + std::to_string(i) + ".kvbe", document.get()));
    t.Server().OpenFileObject(*files.back());
  }
  const auto mark = [&] {
    for (int i = 0; i < 5; ++i) {
      // Picks files 7, 107, 207, 307 and 407, so the changed ones are spread over the list and not
      // bunched at its start.
      kx::TKVLFileObject& file = *files[static_cast<std::size_t>(i) * 100 + 7];
      kx::MonitorGuard guard(file.Monitor());
      file.SetDataModified();
    }
  };
  std::chrono::nanoseconds pass_time{0};
  std::chrono::nanoseconds direct_time{0};
  for (auto _ : state) {
    mark();
    const auto a = Clock::now();
    t.Server().Databases().SaveFileObjects();
    const auto b = Clock::now();
    // Marked again so that the direct saves start from the same state as the pass did; both
    // markings lie outside the timed spans.
    mark();
    const auto c = Clock::now();
    for (int i = 0; i < 5; ++i) t.Server().SaveFileObject(*files[static_cast<std::size_t>(i) * 100 + 7]);
    const auto d = Clock::now();
    pass_time += b - a;
    direct_time += d - c;
  }
  state.counters["pass_ms"] = std::chrono::duration<double, std::milli>(pass_time).count() / state.iterations();
  state.counters["direct_ms"] = std::chrono::duration<double, std::milli>(direct_time).count() / state.iterations();
  // What exceeds 1 is mainly the price of going through the 495 unchanged databases.
  state.counters["ratio"] = double(pass_time.count()) / double(direct_time.count());
}
BENCHMARK(BM_AutoSavePass_500Databases)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
