// kx_server and its databases folder: what was copied into it before the start (a document, a
// container) becomes a database of the server, in the folder form, and is in the settings it
// leaves; a save that a killed server left behind is removed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/storage/container/document_container.h"
#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitForFile(const fs::path& file, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::is_regular_file(file)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(DatabaseStoreE2E, DocumentsCopiedIntoTheFolderAreDatabasesAfterTheStart) {
  test::ServerProcess server(test::ServerProgram());
  const fs::path storage = server.Home() / "Data" / "DB";
  fs::create_directories(storage);
  // The key of databases found on disk: the built-in administrator's of a fresh installation.
  TKVLServerSettingsStorage fresh;
  fresh.InitializeSettings();
  TPassFile document;
  document.Passwords.Add().ID = "copied entry";
  document.SaveToFile(storage / "Copied.kvbd", true, fresh.AdminKey);
  TPassFile zipped;
  zipped.Passwords.Add().ID = "zipped entry";
  SaveToZip(zipped, storage / "Zipped.kvbe", true, fresh.AdminKey);
  // What a save killed before its rename left behind.
  { std::ofstream(storage / "kx4a7b11.tmp") << "half a document"; }

  ASSERT_TRUE(server.Start()) << server.Output();
  ASSERT_TRUE(WaitForFile(storage / "Copied.dbp" / "_database.kvbd", 60s)) << server.Output();
  ASSERT_TRUE(WaitForFile(storage / "Zipped.dbp" / "_database.kvbd", 60s)) << server.Output();
  // The stop waits for the scan under way, so what it adopts is complete afterwards.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  EXPECT_FALSE(fs::exists(storage / "Copied.kvbd"));
  EXPECT_FALSE(fs::exists(storage / "Zipped.kvbe"));
  EXPECT_FALSE(fs::exists(storage / "kx4a7b11.tmp"));

  auto moved = LoadPassFileFromFile(storage / "Copied.dbp" / "_database.kvbd", fresh.AdminKey);
  EXPECT_EQ(moved->Passwords.Items(0).ID, "copied entry");
  EXPECT_EQ(LoadPassFileFromFile(storage / "Zipped.dbp" / "_database.kvbd", fresh.AdminKey)->Passwords.Items(0).ID,
            "zipped entry");
  TKVLServerSettingsStorage settings;
  settings.SetReport([](const std::string& message) { ADD_FAILURE() << message; });
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  const TKVLFileObject* file = settings.FileObjects.FindByName("Copied.kvbe");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Key() == fresh.AdminKey);
  EXPECT_NE(settings.FileObjects.FindByName("Zipped.kvbe"), nullptr);
  TSyncFileContainer list(server.Home());
  list.LoadFromFile(server.Home() / "Data" / "sync_srv.cfg");
  EXPECT_NE(list.SyncFileObjects.Find("Copied.dbp"), nullptr);
}

}  // namespace
}  // namespace kx
