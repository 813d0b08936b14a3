// Rules added by several console sessions at once each take their own number: raising the
// counter and naming the rule are one step under the settings storage's lock.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/model/alert.h"
#include "server/handlers/alert_tenant_handlers.h"
#include "tests/support/handler_database_fixture.h"

namespace kx {
namespace {

// Four threads, each with a session of its own for the same administrator, send five add requests
// apiece. Failures are counted per thread and checked after the join. The stored rules are then
// read under the settings monitor and their names compared with the counter.
class ConcurrentAlerts : public test::HandlerDatabaseFixture {};

TEST_F(ConcurrentAlerts, ParallelAdditionsGetDistinctNumbers) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  auto admin = AddUser("sa");
  {
    MonitorGuard guard(t_.Settings().Monitor());
    admin->ServerRoles = kRoleServerAdmin;
  }
  std::vector<Session> sessions;
  for (int i = 0; i < kThreads; ++i) sessions.push_back(NewSession(admin, "10.0.0." + std::to_string(i + 1), false));
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector never grows while they run, so the
  // counts need no lock.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const Answer answer = Run(HandleSaveAlert, sessions[static_cast<std::size_t>(t)], kRequestAddAlert,
                                  R"(<Client AlertType="31"/>)", {}, "");
        if (!answer.ok) ++failures[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  MonitorGuard guard(t_.Settings().Monitor());
  std::set<std::string> names;
  for (const TKVLAlertObject& alert : t_.Settings().Alerts) names.insert(alert.Name());
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(t_.Settings().AlertCount, kThreads * kEach);
  // The size check above rules out duplicates, since a set would hold fewer than 20 names; this
  // loop rules out gaps by asking for "1" to "20".
  for (int n = 1; n <= kThreads * kEach; ++n) EXPECT_EQ(names.count(std::to_string(n)), 1u) << n;
}

}  // namespace
}  // namespace kx
