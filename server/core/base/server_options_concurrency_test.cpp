#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/core/base/server_options.h"

namespace kx {
namespace {

// Writers change two fields together; a reader's snapshot must never show one without the
// other, and no writer's change may be lost.
TEST(ServerOptionsConcurrencyTest, SnapshotsAreWholeAndUpdatesAreNotLost) {
  ServerOptionsStore store;
  store.Update([](ServerOptions& o) { o.PortNumber = o.PortREST = 0; });
  std::atomic<bool> torn{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const auto snapshot = store.Current();
        if (snapshot->PortNumber != snapshot->PortREST) torn = true;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        store.Update([](ServerOptions& o) {
          ++o.PortNumber;
          o.PortREST = o.PortNumber;
        });
      }
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(store.Current()->PortNumber, 2000);
}

}  // namespace
}  // namespace kx
