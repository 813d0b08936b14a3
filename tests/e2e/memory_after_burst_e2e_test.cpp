// kx_server as it is installed, after a burst of large requests: eight clients at once upload a
// 16 MiB document and download it again, three times each. While such requests come the
// allocator may keep their buffers for the next ones; once the burst is over the server's
// resident memory (from /proc) falls back within twice what it was before the burst.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/client/protocol_client.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

constexpr int kClients = 8;
constexpr int kRounds = 3;
constexpr std::size_t kDocumentBytes = std::size_t{16} << 20;

// Bytes that do not compress, different for each client.
std::string Content(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    bytes[i] = static_cast<char>(x >> 56);
  }
  return bytes;
}

TEST(MemoryAfterBurst, SixteenMiBRequestsLeaveTheServerWithinTwiceItsSizeBefore) {
  test::ServerProcess server(test::ServerProgram());
  // In a sanitizer build, freed blocks wait in a quarantine instead of being used again, which
  // the server's own allocator does not do.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  server.SetEnvironment("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0");
  std::vector<std::string> documents;
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    TPassFile document;
    document.EncType = TEncryptionType::etAES_CBC;
    for (int i = 0; i < kClients; ++i) {
      TInfo2Item& entry = document.Passwords.Add();
      entry.ID = "document " + std::to_string(i);
      entry.SetInfoClass(icDocument);
      documents.push_back(entry.FingerPrint);
    }
    TKVLFileObject& file = test::AddStoredDatabase(s, test::DefaultStorageDir(server.Home()), "Team.kvbe", document);
    for (int i = 0; i < kClients; ++i) {
      TKVLUserObject& user = test::AddPasswordUser(s, "user" + std::to_string(i), SecureString("secret"));
      TKVLAccessRights& rights = file.AccessUsers.Add();
      rights.UserID = user.ID();
      rights.Attr = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;
    }
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  std::vector<std::unique_ptr<ProtocolClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    auto client = std::make_unique<ProtocolClient>(120s);
    client->Connect("127.0.0.1", server.Port(), "127.0.0." + std::to_string(10 + i));
    client->ExchangeKeys();
    const TCSDataPacket login =
        client->Request(MakePacket(kRequestClientLogin, "{}", "user" + std::to_string(i), "secret"));
    ASSERT_EQ(login.dwResult, kStatusOK) << login.GetText();
    const TCSDataPacket fetched = client->Request(MakePacket(kRequestGetDatabase, "Team.kvbe"));
    ASSERT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
    clients.push_back(std::move(client));
  }
  const long before = server.StatusKiB("VmRSS");
  ASSERT_GT(before, 0);

  std::vector<int> failures(kClients, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      const std::string content = Content(kDocumentBytes, static_cast<std::uint64_t>(i));
      for (int round = 0; round < kRounds; ++round) {
        ProtocolClient& client = *clients[i];
        const TCSDataPacket up = client.Request(MakePacket(kRequestUploadDocument, "Team.kvbe", content, documents[i]));
        const TCSDataPacket down = client.Request(MakePacket(kRequestDownloadDocument, "Team.kvbe", "", documents[i]));
        if (up.dwResult != kStatusOK || down.dwResult != kStatusOK || down.GetData() != content) ++failures[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[i], 0) << "client " << i;

  // The memory goes back once the burst is over; the wait is a bound, not a measure.
  long after = server.StatusKiB("VmRSS");
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (after > 2 * before && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    after = server.StatusKiB("VmRSS");
  }
  RecordProperty("before_kib", static_cast<int>(before));
  RecordProperty("after_kib", static_cast<int>(after));
  EXPECT_LE(after, 2 * before) << "before " << before << " KiB, after " << after << " KiB";

  // The sessions still work.
  const TCSDataPacket fetched = clients[0]->Request(MakePacket(kRequestGetDatabase, "Team.kvbe"));
  EXPECT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  clients.clear();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
}  // namespace kx
