#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/crypto/protected_string.h"
#include "core/storage/crypto/second_key_cache.h"

namespace kx {
namespace {

TKey128 KeyOf(int thread, int n) {
  TKey128 key{};
  key.fill(static_cast<Byte>(n));
  key[0] = static_cast<Byte>(thread);
  return key;
}

// Eight threads add keys under their own and under shared check values (the shared ones in
// mixed letter case) while reading them back. Every thread must see, for a shared check, the
// one key that won the first add.
TEST(SecondKeyCacheConcurrencyTest, EightThreadsAddAndReadAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kChecks = 64;
  TSecondKeyCache cache;
  std::array<std::vector<TKey128>, kThreads> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&cache, &seen, t] {
      for (int n = 0; n < kChecks; ++n) {
        const std::string own = "own-" + std::to_string(t) + "-" + std::to_string(n);
        cache.Add(own, KeyOf(t, n));
        const std::string shared = (t % 2 ? "SHARED-" : "shared-") + std::to_string(n);
        cache.Add(shared, KeyOf(t, n));
        TKey128 key{};
        EXPECT_TRUE(cache.TryGetValue(own, key));
        EXPECT_EQ(key, KeyOf(t, n));
        ASSERT_TRUE(cache.TryGetValue(shared, key));
        seen[t].push_back(key);
        // Protected strings use the cached keys from request threads at the same time.
        EXPECT_EQ(UnprotectStringWithKey(ProtectStringWithKey("x", &key), &key), "x");
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(cache.Count(), static_cast<std::size_t>(kThreads * kChecks + kChecks));
  for (int n = 0; n < kChecks; ++n) {
    TKey128 winner{};
    ASSERT_TRUE(cache.TryGetValue("Shared-" + std::to_string(n), winner));
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t][n], winner) << "thread " << t << " check " << n;
  }
}

}  // namespace
}  // namespace kx
