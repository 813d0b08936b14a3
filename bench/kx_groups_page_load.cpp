// kx_groups_page_load: the console's Groups page and group dialog, Qt offscreen, Google Benchmark.
//
//   - Rebuild + PopulateList (and the fill alone): 2,000 groups and 10,000 users in three groups each; the groups'
//     member lists rebuilt from the users' memberships (as after every users or groups load) and
//     the page filled; against one plain pass over the users' MemberOfGroups gathering the same
//     members by group id.
//   - The group dialog on a group of 5,000 members grouped by department: opening (the list
//     filled), and one regrouping (by type, then back by department, counted as two).
// Compare the figures of a pair in one run: the ratio page / pass is the cost the console adds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/accounts/group_properties.h"
#include "console/accounts/groups_page.h"
#include "console/app/main_form.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "core/model/group.h"
#include "core/model/user.h"

namespace {

using namespace kx;

constexpr int kGroups = 2000;
constexpr int kUsers = 10000;
constexpr int kMembersPerUser = 3;
constexpr int kDialogMembers = 5000;

// The caches: groups of every kind, users of five departments and every role, each user in three
// groups.
void FillCaches(ConsoleState& state) {
  static const char* const kDepartments[] = {"Sales", "IT", "Finance", "Legal", "Support", ""};
  static const std::uint32_t kRoles[] = {0, 0, 0, kRoleUserAdmin, kRoleDBAdmin, kRoleServerAdmin, kRoleLogReader, 0};
  std::vector<std::string> group_ids;
  for (int g = 0; g < kGroups; ++g) {
    TKVLGroupObject& group = state.Groups.Add();
    group.SetName("group" + std::to_string((g * 7919) % kGroups));
    group.SetDescription("Group number " + std::to_string(g));
    group.SetAuthMode(g % 10 == 0 ? kAuthModeAzure : (g % 4 == 0 ? kAuthModeWindowsAccount : kAuthModeOwn));
    group.AdsSync = g % 4 == 0 || g % 10 == 0;
    if (g % 4 == 0) group.SetAdsPath("LDAP://dc1/CN=group" + std::to_string(g) + ",DC=corp,DC=local");
    group.SetDisabled(g % 13 == 0);
    group_ids.push_back(group.ID());
  }
  for (int u = 0; u < kUsers; ++u) {
    TKVLUserObject& user = state.Users.Add();
    user.SetName("user" + std::to_string((u * 7919) % kUsers));
    user.FullName = "Full Name " + std::to_string(u);
    user.SetDepartment(kDepartments[u % 6]);
    user.ServerRoles = kRoles[u % 8];
    for (int m = 0; m < kMembersPerUser; ++m) {
      user.MemberOfGroups.Add(group_ids[static_cast<std::size_t>((u * 3 + m * 677) % kGroups)]);
    }
  }
}

struct PageWorld {
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  TfrmGroups* page = nullptr;

  PageWorld() {
    RegisterGroupsPage();
    form = std::make_unique<MainForm>(state);
    form->OnCheckConnection = [] { return true; };
    state.LoggedIn = true;
    FillCaches(state);
    state.SetRoles(true, false, false, false, false);
    form->BuildNavigation();
    form->OpenSection(MainForm::secGroups);
    page = qobject_cast<TfrmGroups*>(form->ActivePage());
  }
};

// Made at first use, ended before the application object (the page's widgets need it).
std::unique_ptr<PageWorld> g_world;

PageWorld& World() {
  if (!g_world) g_world = std::make_unique<PageWorld>();
  return *g_world;
}

void BM_GroupsPage_RebuildAndPopulate(benchmark::State& state) {
  PageWorld& world = World();
  for (auto _ : state) {
    RebuildGroupMembers(world.state);
    world.page->PopulateList();
    benchmark::DoNotOptimize(world.page->vtGroups->model()->rowCount());
  }
  state.counters["rows"] = world.page->vtGroups->model()->rowCount();
}
BENCHMARK(BM_GroupsPage_RebuildAndPopulate)->Unit(benchmark::kMillisecond);

// The fill alone (the memberships as the last rebuild left them).
void BM_GroupsPage_PopulateList(benchmark::State& state) {
  PageWorld& world = World();
  for (auto _ : state) {
    world.page->PopulateList();
    benchmark::DoNotOptimize(world.page->vtGroups->model()->rowCount());
  }
}
BENCHMARK(BM_GroupsPage_PopulateList)->Unit(benchmark::kMillisecond);

// The baseline: one pass over the users' memberships, the members gathered by group id.
void BM_Model_MemberOfPass(benchmark::State& state) {
  PageWorld& world = World();
  for (auto _ : state) {
    std::unordered_map<std::string, std::vector<const std::string*>> members;
    members.reserve(world.state.Groups.Count());
    for (const TKVLUserObject& user : world.state.Users) {
      for (const std::string& id : user.MemberOfGroups) members[id].push_back(&user.ID());
    }
    benchmark::DoNotOptimize(members.size());
  }
}
BENCHMARK(BM_Model_MemberOfPass)->Unit(benchmark::kMillisecond);

// A group whose members are the first 5,000 users.
TKVLGroupObject& BigGroup() {
  static TKVLGroupObject group;
  if (group.Members.Empty()) {
    group.SetName("Everyone");
    PageWorld& world = World();
    for (int u = 0; u < kDialogMembers; ++u) {
      group.Members.Add(world.state.Users.Shared(static_cast<std::size_t>(u))->ID());
    }
  }
  return group;
}

void BM_GroupDialog_FillByDepartment(benchmark::State& state) {
  PageWorld& world = World();
  TKVLGroupObject& group = BigGroup();
  for (auto _ : state) {
    TfrmGroupProps::FGrouping = TfrmGroupProps::grDepartment;
    TfrmGroupProps dialog(world.state);
    dialog.LoadGroup(group, false);
    benchmark::DoNotOptimize(dialog.lvUsers->topLevelItemCount());
  }
  state.counters["members"] = kDialogMembers;
}
BENCHMARK(BM_GroupDialog_FillByDepartment)->Unit(benchmark::kMillisecond);

// One regrouping each way: by type, then back by department.
void BM_GroupDialog_Regroup(benchmark::State& state) {
  PageWorld& world = World();
  TfrmGroupProps::FGrouping = TfrmGroupProps::grDepartment;
  TfrmGroupProps dialog(world.state);
  dialog.LoadGroup(BigGroup(), false);
  for (auto _ : state) {
    dialog.SetGrouping(TfrmGroupProps::grType);
    dialog.SetGrouping(TfrmGroupProps::grDepartment);
    benchmark::DoNotOptimize(dialog.lvUsers->topLevelItemCount());
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_GroupDialog_Regroup)->Unit(benchmark::kMillisecond);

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
