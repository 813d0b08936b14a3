// kx_rights_views_load: the console's rights views at scale, Qt offscreen, Google Benchmark.
//
//   - The entries tab of a permission on a database of 10,000 entries in 500 folders (50 top
//     folders of 9 subfolders each, 20 entries in every folder) with 50 permissions carrying
//     item lines: the tree filled (LoadEntriesTree), the "Rights" of every row read as the view
//     paints them (after a change, so nothing cached), the rows sorted by "Rights"; against the
//     object model's own computation over the same items (GetDatabaseRights once, then
//     EntryPath and GetEntryRights per item).
//   - The user and group picker over 10,000 users and 100 groups: opening it (the list filled
//     and sorted by name) and one keystroke of the filter taking effect; against a plain scan of
//     the same fields of the same cache.
// Compare the figures of a pair in one run: the ratio view / model (or picker / scan) is the
// cost the console adds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "console/permissions/effective_rights_for.h"
#include "console/permissions/entry_rights_tab.h"
#include "console/permissions/select_users.h"
#include "console/session/console_state.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/filter_edit.h"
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
constexpr int kPermissions = 50;
constexpr int kPickerUsers = 10000;

std::string Fingerprint(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n, n * 7);
  return text;
}

// The database, its permissions and the principal (a user in three groups).
struct RightsWorld {
  ConsoleState state;
  std::shared_ptr<TKVLFileObject> database = std::make_shared<TKVLFileObject>();
  TKVLAccessUsers permissions;
  TKVLAccessRights* edited = nullptr;
  std::shared_ptr<TKVLUserObject> principal;
  std::vector<const TInfo2Item*> items;  // every folder and entry

  RightsWorld() {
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
    database->SetName("Large.kvbe");
    database->FileData = document;

    state.Policies.Add();
    principal = state.Users.Shared(state.Users.IndexOf(&state.Users.Add()));
    principal->SetName("ann");
    std::vector<std::string> principals = {principal->ID()};
    for (int g = 0; g < 3; ++g) {
      TKVLGroupObject& group = state.Groups.Add();
      group.SetName("group " + std::to_string(g));
      principal->MemberOfGroups.Add(group.ID());
      principals.push_back(group.ID());
    }
    // 50 permissions: the principal's own and its groups' among others', each with 40 allow
    // and 20 deny lines on folders and entries.
    std::mt19937 random(55);
    std::uniform_int_distribution<std::size_t> any_item(0, items.size() - 1);
    std::uniform_int_distribution<std::size_t> any_folder(0, folders.size() - 1);
    for (int p = 0; p < kPermissions; ++p) {
      TKVLAccessRights& permission = permissions.Add();
      permission.UserID = p < static_cast<int>(principals.size()) ? principals[static_cast<std::size_t>(p)]
                                                                  : Fingerprint(900000 + p);
      permission.Attr = 0x2000 | (p % 2 == 0 ? 0x1 : 0x0) | 0x4;
      permission.AttrDeny = 0;
      for (int l = 0; l < 40; ++l) {
        permission.ItemAllowRights.Add(items[any_item(random)]->FingerPrint + "=" + std::to_string(0x2000 | 0x1 | 0x2));
      }
      for (int l = 0; l < 20; ++l) {
        permission.ItemDenyRights.Add(folders[any_folder(random)]->FingerPrint + "=" + std::to_string(0x2));
      }
    }
    edited = &permissions.Items(0);
  }
};

RightsWorld& World() {
  static RightsWorld world;
  return world;
}

std::unique_ptr<EntryRightsTab> LoadedTab() {
  RightsWorld& world = World();
  auto tab = std::make_unique<EntryRightsTab>(world.state);
  tab->SetPermission(world.database, &world.permissions, world.edited, world.principal);
  tab->LoadEntriesTree();
  return tab;
}

// Every row's "Rights" cell as the view asks it, depth first through the sorted view's model.
std::size_t ReadRights(const QAbstractItemModel& model, const QModelIndex& parent) {
  std::size_t letters = 0;
  const int rows = model.rowCount(parent);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    letters += static_cast<std::size_t>(model.index(row, 4, parent).data().toString().size());
    letters += ReadRights(model, index);
  }
  return letters;
}

void BM_EntriesTab_LoadEntriesTree(benchmark::State& state) {
  RightsWorld& world = World();
  EntryRightsTab tab(world.state);
  tab.SetPermission(world.database, &world.permissions, world.edited, world.principal);
  for (auto _ : state) {
    tab.LoadEntriesTree();
    benchmark::DoNotOptimize(tab.Entries()->Roots().size());
  }
  state.counters["rows"] = static_cast<double>(World().items.size());
}
BENCHMARK(BM_EntriesTab_LoadEntriesTree)->Unit(benchmark::kMillisecond);

void BM_EntriesTab_RightsOfEveryRow(benchmark::State& state) {
  auto tab = LoadedTab();
  for (auto _ : state) {
    tab->RightsChanged();  // as after a click: nothing cached
    benchmark::DoNotOptimize(ReadRights(*tab->vtPasswords->model(), {}));
  }
}
BENCHMARK(BM_EntriesTab_RightsOfEveryRow)->Unit(benchmark::kMillisecond);

void BM_EntriesTab_SortByRights(benchmark::State& state) {
  auto tab = LoadedTab();
  for (auto _ : state) {
    state.PauseTiming();
    tab->vtPasswords->sortByColumn(0, Qt::AscendingOrder);
    tab->RightsChanged();
    state.ResumeTiming();
    tab->vtPasswords->sortByColumn(4, Qt::DescendingOrder);
  }
}
BENCHMARK(BM_EntriesTab_SortByRights)->Unit(benchmark::kMillisecond);

// The baseline: the object model's computation over the same items.
void BM_Model_GetEntryRights(benchmark::State& state) {
  RightsWorld& world = World();
  const TRightsPrincipal principal = PrincipalOf(*world.principal);
  for (auto _ : state) {
    const TDatabaseRights database = EffectiveRightsFor(world.state, world.principal.get(), world.permissions);
    std::uint32_t any = 0;
    for (const TInfo2Item* item : world.items) {
      const std::vector<std::string> path = EntryPath(*item);
      any |= GetEntryRights(database, path);
    }
    benchmark::DoNotOptimize(any);
  }
}
BENCHMARK(BM_Model_GetEntryRights)->Unit(benchmark::kMillisecond);

// ---- the picker ----

ConsoleState& PickerState() {
  static ConsoleState state;
  return state;
}

void FillPicker(ConsoleState& state) {
  if (state.Users.Count() > 0) return;
  static const char* const kDepartments[] = {"Sales", "IT", "Finance", "Legal", "Support"};
  for (int u = 0; u < kPickerUsers; ++u) {
    TKVLUserObject& user = state.Users.Add();
    user.SetName("user" + std::to_string(u));
    user.FullName = "Full Name " + std::to_string(u);
    user.SetDepartment(kDepartments[u % 5]);
    user.SetDescription("Account number " + std::to_string(u * 3));
    user.ServerRoles = u % 50 == 0 ? kRoleDBAdmin : 0;
  }
  for (int g = 0; g < 100; ++g) {
    TKVLGroupObject& group = state.Groups.Add();
    group.SetName("group" + std::to_string(g));
    group.SetDepartment(kDepartments[g % 5]);
  }
}

void BM_Picker_Open(benchmark::State& state) {
  ConsoleState& users = PickerState();
  FillPicker(users);
  for (auto _ : state) {
    TfrmSelectUsers form(users, smAll);
    benchmark::DoNotOptimize(form.vtUsers->model()->rowCount());
  }
}
BENCHMARK(BM_Picker_Open)->Unit(benchmark::kMillisecond);

// One keystroke: "user12" becomes "user123" (the pause over, the list refilled and sorted).
void BM_Picker_FilterKeystroke(benchmark::State& state) {
  ConsoleState& users = PickerState();
  FillPicker(users);
  TfrmSelectUsers form(users, smAll);
  for (auto _ : state) {
    state.PauseTiming();
    form.edtSearch->setText(QStringLiteral("user12"));
    form.edtSearch->Flush();
    state.ResumeTiming();
    form.edtSearch->setText(QStringLiteral("user123"));
    form.edtSearch->Flush();
    benchmark::DoNotOptimize(form.vtUsers->model()->rowCount());
  }
}
BENCHMARK(BM_Picker_FilterKeystroke)->Unit(benchmark::kMillisecond);

bool ContainsIgnoringCase(const std::string& text, const std::string& lower_term) {
  const auto found = std::search(text.begin(), text.end(), lower_term.begin(), lower_term.end(),
                                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return found != text.end();
}

// The baseline: the same four fields of every user scanned for the term, the matches collected.
void BM_PlainScan(benchmark::State& state) {
  ConsoleState& users = PickerState();
  FillPicker(users);
  const std::string term = "user123";
  for (auto _ : state) {
    std::vector<std::shared_ptr<TKVLItem>> rows;
    for (std::size_t i = 0; i < users.Users.Count(); ++i) {
      std::shared_ptr<TKVLUserObject> user = users.Users.Shared(i);
      if (ContainsIgnoringCase(user->Name(), term) || ContainsIgnoringCase(user->Description(), term) ||
          ContainsIgnoringCase(user->FullName, term) || ContainsIgnoringCase(user->Department(), term)) {
        rows.push_back(std::move(user));
      }
    }
    benchmark::DoNotOptimize(rows.size());
  }
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
