// The one shared Windows account check answers the handler pool's threads at once: 8 threads
// run the whole table together, on each back end.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/rest/account_check_cases_test.h"
#include "server/rest/kerberos_account_check.h"
#include "tests/support/build_paths.h"

namespace kx {
namespace {

using namespace account_check_test;

// Both tests put the whole password table through one back end on kThreads threads and compare
// totals at the end, so a single wrong answer under load shows up. The Kerberos test starts the
// threads itself, while the PAM test passes the thread count to the service's Check.
constexpr int kThreads = 8;

TEST(AccountCheckConcurrency, EightThreadsOnTheKerberosBackEnd) {
  test::TheKerberosRealm();
  KerberosAccountCheck check(RealmOptions());
  const auto cases = PasswordCases();
  // The threads only count mismatches here; the one expectation runs after the joins. With 8
  // threads and 10 cases it covers 80 checks.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (const auto& c : cases) {
        if (check.checkWindowsAccount(c.domain, c.user, c.password) != c.expected) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(AccountCheckConcurrency, EightThreadsOnThePamBackEnd) {
  std::vector<PasswordCase> lines;
  for (const auto& c : PasswordCases()) {
    if (c.password.find('\0') == std::string::npos) lines.push_back(c);
  }
  const auto accepted = RealmPamService().Check(test::PamCheckProgram(), PamCases(lines), kThreads,
                                                {{"KX", test::kRealmName}});
  ASSERT_EQ(accepted.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each entry counts the acceptances of one line: 8 for a right password, 0 for a wrong one.
    // Anything between means the threads disagreed.
    EXPECT_EQ(accepted[i], lines[i].expected ? kThreads : 0) << lines[i].name;
  }
}

}  // namespace
}  // namespace kx
