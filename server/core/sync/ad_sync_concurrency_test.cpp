// A full synchronisation on its worker while console requests synchronise single users and
// request threads read the stores: one object at a time under the storage's monitor, nothing
// added twice.
#include "server/core/sync/ad_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/model/timed_monitor.h"
#include "tests/support/ad_sync_fixture.h"

namespace kx {
namespace {

using test::GuidBytesOf;
using test::HexGuid;
using test::MakeEntry;

const std::string kNC = test::kFakeNamingContext;

class ADSyncConcurrencyTest : public test::ADSyncFixture {};

TEST_F(ADSyncConcurrencyTest, RunsConsoleRequestsAndReadersShareTheStores) {
  constexpr int kMembers = 30;
  auto group = MakeEntry("CN=all," + kNC, {{"objectClass", "group"}, {"objectGUID", GuidBytesOf(200)}});
  // Members get GUIDs 1 to 30, clear of the group's 200. Each link is written on both sides, as
  // memberOf on the user and member on the group.
  for (int i = 0; i < kMembers; ++i) {
    const std::string cn = "m" + std::to_string(i);
    directory_.Put(MakeEntry("CN=" + cn + "," + kNC, {{"objectClass", "user"},
                                                      {"sAMAccountName", cn},
                                                      {"objectGUID", GuidBytesOf(i + 1)},
                                                      {"memberOf", "CN=all," + kNC},
                                                      {"userAccountControl", "512"}}));
    group.attributes["member"].push_back("CN=" + cn + "," + kNC);
  }
  directory_.Put(group);
  std::vector<std::shared_ptr<TKVLUserObject>> bound;
  {
    // The stores' lock is taken before the monitor, here as in the reader thread.
    StoresReadLock hold(*stores_);
    MonitorGuard guard(Storage().Monitor());
    auto all = std::make_shared<TKVLGroupObject>();
    all->SetName("all");
    all->SetAuthMode(kAuthModeDirectory);
    all->SetGUID(HexGuid(GuidBytesOf(200)));
    all->SetAdsPath("LDAP://CN=all," + kNC);
    Storage().Groups.Add(all);
    // The first five members are already bound as b0 to b4, so a run has 25 users left to add and
    // five to rename.
    for (int i = 0; i < 5; ++i) {
      bound.push_back(
          AddBoundUser("b" + std::to_string(i), HexGuid(GuidBytesOf(i + 1)), "CN=m" + std::to_string(i) + "," + kNC));
    }
  }

  std::atomic<bool> done{false};
  std::thread console([&] {
    for (int round = 0; !done; ++round) {
      try {
        // The remainder walks the five users in turn: round 7 takes bound[2]. An exception leaving
        // the thread function would end the process, so it is caught.
        sync_->SyncUserObjectAD(bound[static_cast<std::size_t>(round) % bound.size()]);
      } catch (const std::exception&) {
      }
    }
  });
  std::thread reader([&] {
    while (!done) {
      StoresReadLock hold(*stores_);
      MonitorGuard guard(Storage().Monitor());
      std::size_t named = 0;
      for (const auto& user : Storage().Users) named += user.Name().empty() ? 0 : 1;
      EXPECT_GT(named, 0u);
    }
  });
  for (int run = 0; run < 5; ++run) {
    sync_->TimerADSyncTimer();
    // The timer starts nothing while a run is under way; without this wait the five calls could
    // give fewer than five runs.
    sync_->WaitForWorker();
  }
  // Set before the joins, as both loops run until they see it.
  done = true;
  console.join();
  reader.join();

  StoresReadLock hold(*stores_);
  MonitorGuard guard(Storage().Monitor());
  for (int i = 0; i < kMembers; ++i) {
    int found = 0;
    for (const auto& user : Storage().Users) found += user.GUID() == HexGuid(GuidBytesOf(i + 1)) ? 1 : 0;
    // Zero would be a member never added, two a member added twice.
    EXPECT_EQ(found, 1) << i;
  }
  // The rename from b0 shows that the attributes were copied too.
  EXPECT_EQ(bound[0]->Name(), "m0");
}

}  // namespace
}  // namespace kx
