// kx_reports_load: the console's users report over 10,000 users and 200 databases whose
// permissions are mostly given to groups, Google Benchmark.
//
//   - UsersReport: the whole users report page (every user checked) from the console's caches:
//     each user's rights on every database by the console's effective-rights function, the rows,
//     the escaping and the filled template.
//   - Model_Rights: the same rights computed with the object model's function alone (the same
//     principals, permissions, group lookup, default policy and day) and their rights texts.
//   - CollectUserRights: the report's rights part alone.
//   - DatabasesReport: the databases report page over the same cache, for scale.
// Compare the figures of a pair in one run: the ratio report / model is the cost the report adds
// to the rights computation it cannot avoid.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "console/server/html_report.h"
#include "console/session/console_state.h"
#include "core/base/date_time.h"
#include "core/model/effective_rights.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"

namespace {

using namespace kx;

constexpr int kUsers = 10000;
constexpr int kDatabases = 200;
constexpr int kGroups = 50;

// 50 groups (every tenth disabled); each user in two groups; each database with six group
// permissions (one denying Modify, one expired) and two permissions of single users.
struct World {
  ConsoleState state;
  QDateTime now = QDateTime::currentDateTime();
  std::vector<const TKVLUserObject*> users;
  std::vector<const TKVLFileObject*> databases;

  World() {
    const TDateTime today = std::trunc(Now());
    std::vector<std::string> group_ids;
    for (int g = 0; g < kGroups; ++g) {
      TKVLGroupObject& group = state.Groups.Add();
      group.SetName("group" + std::to_string(g));
      group.SetDisabled(g % 10 == 9);
      group_ids.push_back(group.ID());
    }
    std::vector<std::string> user_ids;
    for (int u = 0; u < kUsers; ++u) {
      TKVLUserObject& user = state.Users.Add();
      user.SetName("user" + std::to_string(u));
      user.FullName = "Full Name " + std::to_string(u);
      user.EMail = "user" + std::to_string(u) + "@example.org";
      user.ServerRoles = u % 50 == 0 ? kRoleDBAdmin : 0;
      user.MemberOfGroups.Add(group_ids[u % kGroups]);
      user.MemberOfGroups.Add(group_ids[(u * 7 + 3) % kGroups]);
      user_ids.push_back(user.ID());
    }
    for (int d = 0; d < kDatabases; ++d) {
      TKVLFileObject& database = state.Databases.Add();
      database.SetName("Database " + std::to_string(d) + ".kvbe");
      database.Size = 1024LL * 1024 * (d + 1);
      for (int p = 0; p < 6; ++p) {
        TKVLAccessRights& permission = database.AccessUsers.Add();
        permission.UserID = group_ids[(d * 3 + p * 11) % kGroups];
        permission.Attr = 0x2000 | 0x1 | 0x2 | 0x4 | (p % 2 == 0 ? 0x100 : 0x20000);
        if (p == 1) permission.AttrDeny = 0x2;
        if (p == 2) permission.ExpiryDate = today - 1;
      }
      for (int p = 0; p < 2; ++p) {
        TKVLAccessRights& permission = database.AccessUsers.Add();
        permission.UserID = user_ids[(d * 31 + p * 4999) % kUsers];
        permission.Attr = 0x2000 | 0x1 | 0x1000;
      }
    }
    for (const TKVLUserObject& user : state.Users) users.push_back(&user);
    for (const TKVLFileObject& database : state.Databases) databases.push_back(&database);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_UsersReport(benchmark::State& state) {
  World& world = TheWorld();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const QByteArray page = GenerateUsers(world.state, world.users, world.now);
    bytes = static_cast<std::size_t>(page.size());
    benchmark::DoNotOptimize(page.constData());
  }
  state.counters["users"] = kUsers;
  state.counters["databases"] = kDatabases;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UsersReport)->Unit(benchmark::kMillisecond);

// The report's rights part alone: every user's databases and rights texts as the report takes
// them (the console's effective-rights function over its caches).
void BM_CollectUserRights(benchmark::State& state) {
  World& world = TheWorld();
  std::size_t pairs = 0;
  for (auto _ : state) {
    pairs = 0;
    for (const TKVLUserObject* user : world.users)
      pairs += CollectUserRights(world.state, *user, world.now.date()).size();
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_CollectUserRights)->Unit(benchmark::kMillisecond);

// The baseline: every user's rights on every database by core/model's function, and the rights
// text of each database the user can open.
void BM_Model_Rights(benchmark::State& state) {
  World& world = TheWorld();
  const TDateTime today = EncodeDate(world.now.date().year(), world.now.date().month(), world.now.date().day());
  const TKVLPolicyObject policy;
  const TGroupLookup group_enabled = [&world](std::string_view id) {
    const TKVLGroupObject* group = world.state.Groups.FindByID(id);
    return group != nullptr && !group->Disabled();
  };
  std::size_t pairs = 0;
  for (auto _ : state) {
    pairs = 0;
    for (const TKVLUserObject* user : world.users) {
      const TRightsPrincipal principal = PrincipalOf(*user);
      for (const TKVLFileObject* database : world.databases) {
        const std::uint32_t rights =
            GetDatabaseRights(principal, database->AccessUsers, group_enabled, policy, today).Result();
        if ((rights & 0x2000) == 0) continue;
        std::string text = RightsToText(rights);
        benchmark::DoNotOptimize(text.data());
        ++pairs;
      }
    }
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_Model_Rights)->Unit(benchmark::kMillisecond);

void BM_DatabasesReport(benchmark::State& state) {
  World& world = TheWorld();
  for (auto _ : state) {
    const QByteArray page = GenerateDB(world.state, world.databases, world.now);
    benchmark::DoNotOptimize(page.constData());
  }
}
BENCHMARK(BM_DatabasesReport)->Unit(benchmark::kMillisecond);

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
