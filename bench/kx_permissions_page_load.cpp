// kx_permissions_page_load: the Permissions page at scale, Qt offscreen, Google Benchmark.
//
// A database of 10,000 entries in 500 folders (50 top folders of 9 subfolders each, 20 entries in
// every folder) with 200 permissions of 200 users, each carrying item lines:
//   - PopulateList: the list of the 200 permissions (principal, dates, rights, issuer texts);
//   - LoadPasswordsTree: the details tree of the database's outline;
//   - the rights of every tree row for a selected permission, all 16 tick columns read as the
//     view paints them (after a new selection, so nothing cached);
// against the object model's own computation over the same rows (GetDatabaseRights once, then
// EntryPath and GetEntryRights per item). The ratio of the last pair is the cost the page adds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "console/app/main_form.h"
#include "console/permissions/effective_rights_for.h"
#include "console/permissions/permissions_page.h"
#include "console/session/console_state.h"
#include "console/widgets/entry_tree_model.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"

namespace {

using namespace kx;

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 9;
constexpr int kEntriesPerFolder = 20;
constexpr int kPermissions = 200;
constexpr int kRightsColumns = 16;
constexpr int kFirstRightsColumn = 4;

std::string Fingerprint(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n, n * 7);
  return text;
}

struct PageWorld {
  ConsoleState state;
  TKVLFileObject* database = nullptr;
  std::vector<const TInfo2Item*> items;  // every folder and entry
  std::unique_ptr<MainForm> main;
  std::unique_ptr<TfrmPermissions> page;

  PageWorld() {
    // The window first: it empties the state it is made with.
    main = std::make_unique<MainForm>(state);
    int next = 1;
    auto document = std::make_shared<TPassFile>();
    std::vector<const TInfo2Item*> folders;
    const auto fill = [&](TInfo2Item& folder) {
      folders.push_back(&folder);
      items.push_back(&folder);
      for (int e = 0; e < kEntriesPerFolder; ++e) {
        TInfo2Item& entry = folder.SubItems().Add();
        entry.ID = "entry " + std::to_string(next);
        entry.Login = "user" + std::to_string(next % 97);
        entry.URL = "https://host" + std::to_string(next % 31) + ".example.com";
        entry.FingerPrint = Fingerprint(next++);
        items.push_back(&entry);
      }
    };
    for (int t = 0; t < kTopFolders; ++t) {
      TInfo2Item& top = document->Passwords.Add();
      top.ID = "folder " + std::to_string(t);
      top.IsGroup = true;
      top.FingerPrint = Fingerprint(next++);
      fill(top);
      for (int s = 0; s < kSubFolders; ++s) {
        TInfo2Item& sub = top.SubItems().Add();
        sub.ID = "sub " + std::to_string(t) + "." + std::to_string(s);
        sub.IsGroup = true;
        sub.FingerPrint = Fingerprint(next++);
        fill(sub);
      }
    }
    document->Loaded();
    state.LoggedIn = true;
    state.SetRoles(true, false, false, false, false);
    state.Policies.Add();
    for (int g = 0; g < 3; ++g) state.Groups.Add().SetName("group " + std::to_string(g));
    database = &state.Databases.Add();
    database->SetName("Large.kvbe");
    database->FileData = document;
    // 200 users with one permission each (the first in three groups), 40 allow and 20 deny lines
    // on folders and entries in every permission.
    std::mt19937 random(56);
    std::uniform_int_distribution<std::size_t> any_item(0, items.size() - 1);
    std::uniform_int_distribution<std::size_t> any_folder(0, folders.size() - 1);
    for (int p = 0; p < kPermissions; ++p) {
      TKVLUserObject& user = state.Users.Add();
      user.SetName("user " + std::to_string(p));
      if (p == 0) {
        for (std::size_t g = 0; g < state.Groups.Count(); ++g) user.MemberOfGroups.Add(state.Groups.Items(g).ID());
      }
      TKVLAccessRights& permission = database->AccessUsers.Add();
      permission.UserID = user.ID();
      permission.Attr = 0x2000 | (p % 2 == 0 ? 0x1 : 0x0) | 0x4;
      for (int l = 0; l < 40; ++l) {
        permission.ItemAllowRights.Add(items[any_item(random)]->FingerPrint + "=" + std::to_string(0x2000 | 0x1 | 0x2));
      }
      for (int l = 0; l < 20; ++l) {
        permission.ItemDenyRights.Add(folders[any_folder(random)]->FingerPrint + "=" + std::to_string(0x2));
      }
    }
    page = std::make_unique<TfrmPermissions>(*main);
    page->resize(1200, 800);
    page->SetDatabaseID(QString::fromStdString(database->ID()));
  }
};

// Made on first use and freed before the application object (it holds widgets).
std::unique_ptr<PageWorld> g_world;

PageWorld& World() {
  if (!g_world) g_world = std::make_unique<PageWorld>();
  return *g_world;
}

// Every row's 16 tick cells as the view asks them, depth first through the sorted view's model.
std::size_t ReadTicks(const QAbstractItemModel& model, const QModelIndex& parent) {
  std::size_t ticks = 0;
  const int rows = model.rowCount(parent);
  for (int row = 0; row < rows; ++row) {
    for (int column = kFirstRightsColumn; column < kFirstRightsColumn + kRightsColumns; ++column) {
      ticks += static_cast<std::size_t>(model.index(row, column, parent).data().toString().size());
    }
    ticks += ReadTicks(model, model.index(row, 0, parent));
  }
  return ticks;
}

void BM_Page_PopulateList(benchmark::State& state) {
  PageWorld& world = World();
  for (auto _ : state) {
    world.page->PopulateList();
    benchmark::DoNotOptimize(world.page->vtPermissions->model()->rowCount());
  }
  state.counters["permissions"] = kPermissions;
}
BENCHMARK(BM_Page_PopulateList)->Unit(benchmark::kMillisecond);

void BM_Page_LoadPasswordsTree(benchmark::State& state) {
  PageWorld& world = World();
  for (auto _ : state) {
    world.page->LoadPasswordsTree();
    benchmark::DoNotOptimize(world.page->Details()->Roots().size());
  }
  state.counters["rows"] = static_cast<double>(world.items.size() + 1);
}
BENCHMARK(BM_Page_LoadPasswordsTree)->Unit(benchmark::kMillisecond);

// The first user's permission (its own and its groups' lines count) selected anew, every row's
// rights read.
void BM_Page_RightsOfEveryRow(benchmark::State& state) {
  PageWorld& world = World();
  world.page->LoadPasswordsTree();
  QTreeView& list = *world.page->vtPermissions;
  for (int row = 0; row < list.model()->rowCount(); ++row) {
    if (list.model()->index(row, 0).data().toString() == "user 0") list.setCurrentIndex(list.model()->index(row, 0));
  }
  for (auto _ : state) {
    world.page->ShowSelectedPermission();  // recomputes: nothing cached
    benchmark::DoNotOptimize(ReadTicks(*world.page->vtPasswords->model(), {}));
  }
}
BENCHMARK(BM_Page_RightsOfEveryRow)->Unit(benchmark::kMillisecond);

// The baseline: the object model's computation over the same items.
void BM_Model_GetEntryRights(benchmark::State& state) {
  PageWorld& world = World();
  const TKVLUserObject& user = *world.state.Users.FindByName("user 0");
  for (auto _ : state) {
    const TDatabaseRights database = EffectiveRightsFor(world.state, &user, world.database->AccessUsers);
    std::uint32_t any = 0;
    for (const TInfo2Item* item : world.items) {
      const std::vector<std::string> path = EntryPath(*item);
      any |= GetEntryRights(database, path);
    }
    benchmark::DoNotOptimize(any);
  }
}
BENCHMARK(BM_Model_GetEntryRights)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_world.reset();
  return 0;
}
