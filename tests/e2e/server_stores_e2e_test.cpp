// kx_server as it ships: started on a temporary home folder and a free loopback port, stopped by
// SIGTERM to its process id, and judged by the files it leaves.

#include <gtest/gtest.h>

#include <chrono>

#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/storage/document/access_rights.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST(ServerStoresE2E, AnEmptyHomeEndsWithTheSettingsAndTheSynchronisationList) {
  test::ServerHome home;
  home.WriteIni();
  test::ServerProcess server(KX_SERVER_BINARY, home.Path());
  ASSERT_TRUE(server.WaitListening(home.Port(), 60s)) << server.Output();
  server.Terminate();
  const auto exit_code = server.WaitExit(60s);
  ASSERT_TRUE(exit_code.has_value()) << server.Output();
  EXPECT_EQ(*exit_code, 0) << server.Output();

  const fs::path data = home / "Data";
  EXPECT_EQ(Mode(data), fs::perms::owner_all);
  for (const char* file : {"kvl_srv.cfg", "sync_srv.cfg"}) {
    ASSERT_TRUE(fs::is_regular_file(data / file)) << file << "\n" << server.Output();
    EXPECT_EQ(Mode(data / file), fs::perms::owner_read | fs::perms::owner_write) << file;
  }
  TKVLServerSettingsStorage settings;
  settings.SetReport([](const std::string& message) { ADD_FAILURE() << message; });
  ASSERT_TRUE(settings.LoadFromFile(data / "kvl_srv.cfg"));
  const TKVLUserObject* admin = settings.Users.FindByID(kAdminUserID);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->Name(), "admin");

  TSyncFileContainer list(home.Path());
  list.LoadFromFile(data / "sync_srv.cfg");
  EXPECT_NE(list.SyncFileObjects.Find("Data\\kvl_srv.cfg"), nullptr);
}

TEST(ServerStoresE2E, ADamagedSettingsFileIsKeptAndTheServerDoesNotListen) {
  test::ServerHome home;
  home.WriteIni();
  fs::create_directories(home / "Data");
  const std::string damaged = "this is no settings storage";
  test::WriteFileBytes(home / "Data" / "kvl_srv.cfg", damaged);
  test::ServerProcess server(KX_SERVER_BINARY, home.Path());
  EXPECT_FALSE(server.WaitListening(home.Port(), 60s));
  const auto exit_code = server.WaitExit(60s);
  ASSERT_TRUE(exit_code.has_value()) << server.Output();
  EXPECT_EQ(*exit_code, 1) << server.Output();
  EXPECT_NE(server.Output().find("Failed attempt to start server."), std::string::npos) << server.Output();

  EXPECT_EQ(test::ReadFileBytes(home / "Data" / "kvl_srv.cfg"), damaged);
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(home / "Data")) {
    if (entry.path().filename().string().starts_with("kvl_srv.cfg.bad")) {
      ++copies;
      EXPECT_EQ(test::ReadFileBytes(entry.path()), damaged);
    }
  }
  EXPECT_EQ(copies, 1);
}

}  // namespace
}  // namespace kx
