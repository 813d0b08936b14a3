/*
 * Exercises loading, saving, reloading and failing of the server's stores on real files in a home
 * folder. The usual path is to put files into Data, load, change something under a StoresReadLock,
 * save, and then look at the bytes on disk, the logged events or the contents of a fresh instance.
 * Recreate drops the instance while the home folder and options stay, which plays a restart. Two
 * tests run a whole TdmServer instead, because they also check whether it becomes active.
 */
#include "server/core/stores/stores.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/storage/document/access_rights.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/dm_server.h"
#include "tests/support/fake_clock.h"
#include "tests/support/server_core_parts.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// The mask keeps the nine read, write and execute bits, so a set-id or sticky bit cannot upset a
// comparison.
fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Matches by prefix, so whatever follows ".bad" in the name does not matter. The directory order
// is unspecified; callers assert a size of 1 before they use copies[0].
std::vector<fs::path> CopiesAside(const fs::path& file) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(file.filename().string() + ".bad")) copies.push_back(entry.path());
  }
  return copies;
}

class Stores : public testing::Test, public test::ServerCoreBasics {
protected:
  // The stores are constructed but not loaded, so a test can still place files or set options
  // before it calls LoadAll.
  Stores() { Recreate(); }

  // A server process that starts again on the same home folder.
  void Recreate() {
    // The old instance has to go first: with the assignment alone, the new one would be built
    // while the old one still existed on the same folder.
    stores_.reset();
    stores_ = std::make_unique<ServerStores>(home_.Path(), options_, translator_, log_);
  }
  // The settings come first because the default policy is tied to them: its Token has to agree
  // with their AdminHash.
  void LoadAll() {
    stores_->LoadInfo();
    stores_->LoadDefaultPolicy();
    stores_->LoadSyncContainer();
  }

  fs::path Data(const std::string& name) const { return home_ / "Data" / name; }

  // Compares the whole message; CountStartingWith is for messages that end in details a test does
  // not spell out.
  bool Logged(const std::string& message) const {
    for (const auto& entry : events_.Entries()) {
      if (entry.message == message) return true;
    }
    return false;
  }
  // Returns a count rather than a yes or no, so that a test can tell an error reported once from
  // one reported at every attempt.
  std::size_t CountStartingWith(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& entry : events_.Entries()) n += entry.message.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // Expected messages are built from text ids, so the tests do not depend on the wording of the
  // current texts.
  std::string Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }

  // The server's stores loaded from the home folder; a start listens on a port of its own, on
  // loopback only.
  static void LoadStoresOnLoopback(TdmServer& server) {
    server.Options().Update([](ServerOptions& o) {
      o.PortNumber = 0;
      o.IPv = 1;
    });
    server.ListenerTuning().loopback_only = true;
    server.LoadStores();
  }

  const TSyncFileObject* Listed(std::string_view name) {
    // The hold ends on return, so the pointer is good only until the list changes. Tests look an
    // item up again after each save.
    StoresReadLock hold(*stores_);
    return stores_->SyncFileContainer().SyncFileObjects.Find(name);
  }

  // A settings file with one more user, written as another server would.
  void WriteSettingsWithUser(const std::string& user_name, const std::string& ssl_pass = "") {
    // Built apart from stores_, which learns of the new user only when it loads or reloads the
    // file.
    TKVLServerSettingsStorage settings;
    settings.InitializeSettings();
    settings.Users.Add().SetName(user_name);
    settings.SSLKeyFilePassword = SecureString(ssl_pass);
    settings.SaveToFile(Data("kvl_srv.cfg"));
  }

  std::unique_ptr<ServerStores> stores_;
};

TEST_F(Stores, AFirstStartGetsTheBuiltInAccountsAndWritesTheStoresPrivately) {
  LoadAll();
  EXPECT_FALSE(stores_->Failed());
  EXPECT_TRUE(stores_->Modified()) << "a missing settings file is written at the next save";
  {
    StoresReadLock hold(*stores_);
    EXPECT_NE(stores_->ServerSettingsStorage().Users.FindByID(kAdminUserID), nullptr);
    EXPECT_FALSE(stores_->ServerSettingsStorage().AdminHash.empty());
    EXPECT_TRUE(stores_->CertStorageContainer().SSLKeyFilePassword.empty());
    // With no policy file there is no active default policy; compare the refused file further
    // down, which leaves an active one.
    EXPECT_FALSE(stores_->DefaultLocalPolicy().Active);
    EXPECT_EQ(stores_->SyncFileContainer().StorageDir(), options_.Current()->StorageDir);
  }
  stores_->SaveInfo();
  stores_->SaveSyncContainer();
  EXPECT_FALSE(stores_->Modified());
  EXPECT_EQ(Mode(home_ / "Data"), fs::perms::owner_all);
  // SaveInfo wrote the first two and SaveSyncContainer the third. No default.localpolicy appears,
  // since SaveDefaultPolicy was not called, hence the count of 3 below.
  for (const char* file : {"kvl_srv.cfg", "certs.cfg", "sync_srv.cfg"}) {
    ASSERT_TRUE(fs::exists(Data(file))) << file;
    EXPECT_EQ(Mode(Data(file)), fs::perms::owner_read | fs::perms::owner_write) << file;
  }
  // Nothing but the store files: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "Data"), fs::directory_iterator()), 3);
  // List names carry the folder with a backslash, whatever separator the file system uses.
  EXPECT_NE(Listed("Data\\kvl_srv.cfg"), nullptr);
  EXPECT_EQ(Listed("Data\\certs.cfg"), nullptr) << "the certificate store never goes to a mirror";

  // The next start reads what was written.
  std::string admin_hash;
  {
    StoresReadLock hold(*stores_);
    admin_hash = stores_->ServerSettingsStorage().AdminHash;
  }
  Recreate();
  LoadAll();
  // Everything came from existing files this time, so unlike after the first start nothing waits
  // to be saved.
  EXPECT_FALSE(stores_->Modified());
  StoresReadLock hold(*stores_);
  EXPECT_EQ(stores_->ServerSettingsStorage().AdminHash, admin_hash);
  EXPECT_NE(stores_->SyncFileContainer().SyncFileObjects.Find("Data\\kvl_srv.cfg"), nullptr);
}

// Saves killed before their rename leave their temporary files; loading the stores removes
// them for the four files the stores own, and nothing else.
TEST_F(Stores, LoadingRemovesWhatKilledSavesLeftBehind) {
  fs::create_directories(home_ / "Data");
  // Each name is a store file's name, ".tmp-" and six letters or digits.
  const std::vector<std::string> leftovers = {"kvl_srv.cfg.tmp-a1B2c3", "certs.cfg.tmp-zzzzzz",
                                              "default.localpolicy.tmp-000000", "sync_srv.cfg.tmp-Q9q9Q9"};
  for (const auto& name : leftovers) std::ofstream(Data(name)) << "secret copy";
  // Each of these misses the pattern in one way: a file the stores do not own, another suffix, and
  // an ending of five characters instead of six.
  const std::vector<std::string> kept = {"other.cfg.tmp-a1B2c3", "kvl_srv.cfg.bak", "kvl_srv.cfg.tmp-short"};
  for (const auto& name : kept) std::ofstream(Data(name)) << "not ours";
  LoadAll();
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(Data(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(Data(name))) << name;
}

TEST_F(Stores, ADamagedSettingsFileIsKeptAndTheServerDoesNotListen) {
  fs::create_directories(home_ / "Data");
  const std::string damaged = std::string(48, '\x07') + "no settings here";
  test::WriteFileBytes(Data("kvl_srv.cfg"), damaged);

  TdmServer server(home_.Path(), events_, debug_);
  LoadStoresOnLoopback(server);
  EXPECT_TRUE(server.Stores().Failed());
  EXPECT_EQ(CountStartingWith(Text("IDS_295") + " "), 1u);
  {
    StoresReadLock hold(server.Stores());
    EXPECT_EQ(server.Stores().ServerSettingsStorage().Users.FindByID(kAdminUserID), nullptr)
        << "no fresh administrator on top of a file that did not load";
  }
  // The start is refused without an exception; the outcome shows in Active() and in the logged
  // failure reason.
  server.StartServer();
  EXPECT_FALSE(server.Active());
  EXPECT_TRUE(Logged(Text("IDS_37") + " " + server.Stores().FailureReason()));

  // Marks the stores as changed, so the save has a reason to write. Neither it nor the stop may
  // touch the damaged file, whose bytes are compared next.
  server.SetModified();
  server.Stores().SaveInfo();
  server.StopServer();
  EXPECT_EQ(test::ReadFileBytes(Data("kvl_srv.cfg")), damaged);
  const auto copies = CopiesAside(Data("kvl_srv.cfg"));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(test::ReadFileBytes(copies[0]), damaged);
  EXPECT_EQ(CountStartingWith(Text("IDS_227")), 0u) << "a refused save of a damaged file is no fatal error";
}

TEST_F(Stores, ADamagedCertificateStoreIsKeptWhileTheServerStarts) {
  fs::create_directories(home_ / "Data");
  const std::string damaged = "not a certificate store";
  test::WriteFileBytes(Data("certs.cfg"), damaged);

  TdmServer server(home_.Path(), events_, debug_);
  LoadStoresOnLoopback(server);
  // Only damaged settings count as a failure of the stores; a damaged certificate store is logged
  // and the server still starts.
  EXPECT_FALSE(server.Stores().Failed());
  EXPECT_EQ(CountStartingWith(Text("IDS_295") + " The certificate store file"), 1u);
  server.StartServer();
  EXPECT_TRUE(server.Active());
  server.StopServer();  // saves the new settings and tries the certificate store

  // The same stop wrote the settings and left certs.cfg alone, so the refusal holds for each file
  // separately.
  EXPECT_TRUE(fs::exists(Data("kvl_srv.cfg")));
  EXPECT_EQ(test::ReadFileBytes(Data("certs.cfg")), damaged);
  const auto copies = CopiesAside(Data("certs.cfg"));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(test::ReadFileBytes(copies[0]), damaged);
}

TEST_F(Stores, APolicyFileOfAnotherServerIsRefusedAndTheDefaultPolicyRules) {
  fs::create_directories(home_ / "Data");
  TPolicyContainer foreign;
  foreign.Token = "the admin hash of another server";
  // Differs from the default of 8, so a policy taken over by mistake would show in the check
  // below.
  foreign.MasterPassword.MinLength = 20;
  foreign.SaveToFile(Data("default.localpolicy"));

  LoadAll();
  EXPECT_TRUE(Logged(Text("IDS_294") + " " + Text("IDS_293")));
  {
    StoresReadLock hold(*stores_);
    // The policy has a lock of its own, taken here after the hold on the stores; keep that order
    // wherever both are needed.
    std::lock_guard lock(stores_->DefaultLocalPolicyLock());
    EXPECT_TRUE(stores_->DefaultLocalPolicy().Active);
    EXPECT_EQ(stores_->DefaultLocalPolicy().MasterPassword.MinLength, 8);
  }

  // This server's own policy loads: saved with its token, read back with its values.
  {
    StoresReadLock hold(*stores_);
    std::lock_guard lock(stores_->DefaultLocalPolicyLock());
    stores_->DefaultLocalPolicy().MasterPassword.MinLength = 14;
  }
  // The settings must reach the disk as well: the restarted stores compare the policy's token with
  // the AdminHash they read from there.
  stores_->SaveInfo();
  stores_->SaveDefaultPolicy();
  // Drops the refusal logged by the first load, which would otherwise be counted after the
  // restart.
  events_.Clear();
  Recreate();
  LoadAll();
  EXPECT_EQ(CountStartingWith(Text("IDS_294")), 0u);
  StoresReadLock hold(*stores_);
  EXPECT_EQ(stores_->DefaultLocalPolicy().MasterPassword.MinLength, 14);
  EXPECT_EQ(stores_->DefaultLocalPolicy().Token, stores_->ServerSettingsStorage().AdminHash);
}

TEST_F(Stores, TheCertificateStoreTakesOverPassPhrasesOfOlderSettings) {
  fs::create_directories(home_ / "Data");
  // There is no certs.cfg yet, so the pass phrase in the settings is the only one to be found.
  WriteSettingsWithUser("someone", "kept in the settings by an older version");
  LoadAll();
  {
    StoresReadLock hold(*stores_);
    EXPECT_EQ(stores_->CertStorageContainer().SSLKeyFilePassword, "kept in the settings by an older version");
    stores_->CertStorageContainer().SSLKeyFilePassword = "the store's own";
  }
  stores_->SaveInfo();
  Recreate();
  LoadAll();
  StoresReadLock hold(*stores_);
  // certs.cfg exists by now, and its value must win over the one the settings file brought in.
  EXPECT_EQ(stores_->CertStorageContainer().SSLKeyFilePassword, "the store's own");
}

TEST_F(Stores, EveryStoreSaveMovesItsOwnListItem) {
  // With the clock standing still between advances, a save's time can be compared with Now() for
  // equality.
  test::ScopedFakeClock clock;
  clock->SetLocal({2025, 3, 1, 10, 0, 0, 0});
  LoadAll();
  stores_->SaveInfo();
  const TDateTime first = Now();
  ASSERT_NE(Listed("Data\\kvl_srv.cfg"), nullptr);
  EXPECT_EQ(Listed("Data\\kvl_srv.cfg")->Modified, first);
  EXPECT_EQ(Listed("Data\\default.localpolicy"), nullptr);

  clock->Advance(std::chrono::minutes(5));
  // At 10:05 only the policy is saved, so its item gets 10:05 while the settings item stays at
  // 10:00. The save at 10:10 then moves the settings item.
  stores_->SaveDefaultPolicy();
  EXPECT_EQ(Listed("Data\\default.localpolicy")->Modified, Now());
  EXPECT_EQ(Listed("Data\\kvl_srv.cfg")->Modified, first);

  clock->Advance(std::chrono::minutes(5));
  stores_->SetModified();
  stores_->SaveInfo();
  EXPECT_EQ(Listed("Data\\kvl_srv.cfg")->Modified, Now());
  EXPECT_EQ(Listed("Data\\certs.cfg"), nullptr);
}

TEST_F(Stores, AMirrorWritesOnlyItsSynchronisationList) {
  options_.Update([](ServerOptions& o) { o.MirrorRole = 2; });
  LoadAll();
  // Without a pending change the missing files would prove little; here the stores have something
  // to save and a mirror still must not write it.
  stores_->SetModified();
  stores_->SaveInfo();
  stores_->SaveSyncContainer();
  EXPECT_FALSE(fs::exists(Data("kvl_srv.cfg")));
  EXPECT_FALSE(fs::exists(Data("certs.cfg")));
  EXPECT_TRUE(fs::exists(Data("sync_srv.cfg")));
}

TEST_F(Stores, APrincipalKeepsPendingDeletionsAcrossARestart) {
  fs::create_directories(home_ / "Data");
  {
    TSyncFileContainer list(home_.Path());
    auto& item = list.SyncFileObjects.Add();
    item.Name = "gone.dbp";
    item.Type_ = kSyncTypeDatabaseFolder;
    item.Action = kSyncActionDeleted;
    item.Modified = 45000;
    list.SaveToFile(Data("sync_srv.cfg"));
  }
  // Pairs of MirrorRole and whether the deleted item survives the load: role 1 keeps it, 0 and 2
  // drop it.
  const std::pair<int, bool> cases[] = {{1, true}, {0, false}, {2, false}};
  for (const auto& [role, kept] : cases) {
    // A structured binding cannot be captured by plain name before C++20, hence the copy made in
    // the capture.
    options_.Update([role = role](ServerOptions& o) { o.MirrorRole = role; });
    Recreate();
    stores_->LoadSyncContainer();
    EXPECT_EQ(Listed("gone.dbp") != nullptr, kept) << "MirrorRole " << role;
  }
}

TEST_F(Stores, AFailingSettingsWriteIsReportedOnceAndStopsTheService) {
  int stops = 0;
  stores_->SetFatalStopHook([&] { ++stops; });
  LoadAll();
  // A folder where the file belongs: the rename onto it fails whoever runs the test.
  fs::create_directories(Data("kvl_srv.cfg") / "blocker");
  // Two failing saves in a row give one event and one call of the stop hook; the second finds the
  // failure already reported.
  stores_->SaveInfo();
  stores_->SetModified();
  stores_->SaveInfo();
  EXPECT_EQ(CountStartingWith(Text("IDS_227") + " "), 1u);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(stores_->Modified()) << "the changes are still to be saved";
  EXPECT_TRUE(stores_->Stopping());

  // A save that works again clears the state; a later failure is reported anew.
  fs::remove_all(Data("kvl_srv.cfg"));
  stores_->SaveInfo();
  EXPECT_FALSE(stores_->Stopping());
  EXPECT_FALSE(stores_->Modified());
  EXPECT_TRUE(fs::is_regular_file(Data("kvl_srv.cfg")));
  // Third failure, the first since a good save, so both counts go from 1 to 2.
  fs::remove(Data("kvl_srv.cfg"));
  fs::create_directories(Data("kvl_srv.cfg") / "blocker");
  stores_->SetModified();
  stores_->SaveInfo();
  EXPECT_EQ(CountStartingWith(Text("IDS_227") + " "), 2u);
  EXPECT_EQ(stops, 2);
}

TEST_F(Stores, AReloadSwapsWhatLoadedAndKeepsTheStoresInForceOnFailure) {
  int reloads = 0;
  stores_->SetReloadHook([&] {
    ++reloads;
    StoresReadLock nested(*stores_);  // the hook runs while the reload holds the stores
  });
  LoadAll();
  // Puts a good file on disk first; the next line replaces it behind the back of the loaded
  // stores.
  stores_->SaveInfo();
  WriteSettingsWithUser("arrived from the principal");
  stores_->ReloadStores();
  EXPECT_EQ(reloads, 1);
  {
    StoresReadLock hold(*stores_);
    EXPECT_NE(stores_->ServerSettingsStorage().Users.FindByName("arrived from the principal"), nullptr);
  }

  const std::string damaged = "a transfer that went wrong";
  test::WriteFileBytes(Data("kvl_srv.cfg"), damaged);
  EXPECT_THROW(stores_->ReloadStores(), Exception);
  // Still 1: the hook runs for a reload that succeeded, not for one that threw.
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(CountStartingWith(Text("IDS_295") + " "), 1u);
  {
    StoresReadLock hold(*stores_);
    EXPECT_NE(stores_->ServerSettingsStorage().Users.FindByName("arrived from the principal"), nullptr);
  }
  // Not the start-up case: no copy aside, and saves are not refused.
  EXPECT_TRUE(CopiesAside(Data("kvl_srv.cfg")).empty());
  EXPECT_FALSE(stores_->Failed());
  stores_->SetModified();
  stores_->SaveInfo();
  // The stores in memory are still good, so this save may replace the damaged file, unlike after a
  // failed start.
  EXPECT_NE(test::ReadFileBytes(Data("kvl_srv.cfg")), damaged);
}

TEST_F(Stores, AReloadIsRefusedOnAThreadThatHoldsTheStores) {
  LoadAll();
  // A reload swaps the stores and would have to wait for this thread's own hold to end, so it must
  // throw instead of blocking forever.
  StoresReadLock hold(*stores_);
  StoresReadLock again(*stores_);  // re-entrant
  EXPECT_THROW(stores_->ReloadStores(), Exception);
}

}  // namespace
}  // namespace kx
