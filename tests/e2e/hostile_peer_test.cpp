// kx_server as it is installed, under a burst of compressed frames that would each inflate to
// 128 MiB: they are refused at the cap of their phase, and the server's peak resident memory
// (from /proc, reset before the burst) stays close to its idle size.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/client/protocol_client.h"
#include "tests/support/build_paths.h"
#include "tests/support/inflation_bomb.h"
#include "tests/support/server_process.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

TEST(HostilePeers, BurstOf16CappedBombsStaysWithin64MiBOfTheIdleSize) {
  test::ServerProcess server(test::ServerProgram());
  // In a sanitizer build, freed blocks wait in a quarantine instead of being used again, which
  // the server's own allocator does not do; the shadow memory and red zones still count.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  server.SetEnvironment("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0");
  ASSERT_TRUE(server.Start()) << server.Output();
  const std::string packed = test::CompressedZeroPayload(kRequestKeyExchange, std::uint64_t{1} << 27);

  // The bombers agree a key first (anyone can): theirs is the larger cap of the two.
  constexpr int kBombs = 16;
  std::vector<std::unique_ptr<ProtocolClient>> bombers;
  for (int i = 0; i < kBombs; ++i) {
    bombers.push_back(std::make_unique<ProtocolClient>(60s));
    bombers.back()->Connect("127.0.0.1", server.Port());
    bombers.back()->ExchangeKeys();
  }
  std::vector<std::string> frames;
  for (const auto& bomber : bombers) frames.push_back(test::CompressedFrame(packed, bomber->Key()));

  const long idle = server.StatusKiB("VmRSS");
  ASSERT_GT(idle, 0);
  ASSERT_TRUE(server.ResetPeakResident());
  std::atomic<int> closed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kBombs; ++i) {
    threads.emplace_back([&, i] {
      bombers[i]->SendBytes(frames[i]);
      if (bombers[i]->WaitForClose(60s)) ++closed;
    });
  }
  for (auto& t : threads) t.join();
  const long peak = server.StatusKiB("VmHWM");
  RecordProperty("idle_kib", static_cast<int>(idle));
  RecordProperty("peak_kib", static_cast<int>(peak));

  EXPECT_EQ(closed, kBombs);
  EXPECT_LT(peak - idle, 64 * 1024) << "idle " << idle << " KiB, peak " << peak << " KiB";
  // And the server still serves.
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", server.Port());
  EXPECT_NO_THROW(client.ExchangeKeys());
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
}  // namespace kx
