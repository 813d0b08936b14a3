// kx_server makes its first backup within seconds of its start: one zip in the backup folder with
// the database copied before the start, a line in the backup log, and nothing of the run left. A
// restart asked by the console makes that start-up backup again, as a start of the program does.

#include <zip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/databases/database_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<fs::path> BackupFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    if (item.path().filename().string().ends_with("_kvlne_srv.zip")) files.push_back(item.path());
  }
  return files;
}

// Waits until the backup folder holds count backups (or a minute passed) and returns them.
std::vector<fs::path> WaitForBackups(const fs::path& folder, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (BackupFiles(folder).size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  return BackupFiles(folder);
}

std::vector<std::string> ZipNames(const fs::path& path) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  }
  zip_discard(archive);
  return names;
}

TEST(BackupE2E, TheFirstBackupComesWithinSecondsOfTheStart) {
  test::ServerProcess server(test::ServerProgram());
  TKVLServerSettingsStorage fresh;
  fresh.InitializeSettings();
  const fs::path folder = server.Home() / "Data" / "DB" / "Copied.dbp";
  fs::create_directories(folder);
  TPassFile document;
  document.Passwords.Add().ID = "copied entry";
  document.SaveToFile(DatabaseDocument(folder), true, fresh.AdminKey);

  ASSERT_TRUE(server.Start()) << server.Output();
  const fs::path backups = server.Home() / "Backups";
  const auto files = WaitForBackups(backups, 1);
  ASSERT_EQ(files.size(), 1u) << server.Output();
  EXPECT_EQ(server.Stop(), 0) << server.Output();

  const auto names = ZipNames(files[0]);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "Copied.kvbe");
  std::size_t in_folder = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(backups)) ++in_folder;
  EXPECT_EQ(in_folder, 1u) << "no work folder left";
  std::ifstream log(server.Home() / "Logs" / "backup.log");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_NE(line.find(": Backup of databases completed. File name: " + files[0].string()), std::string::npos) << line;
}

TEST(BackupE2E, ARestartAskedByTheConsoleMakesTheStartUpBackupAgain) {
  test::ServerProcess server(test::ServerProgram());
  ASSERT_TRUE(server.Start()) << server.Output();
  const fs::path backups = server.Home() / "Backups";
  ASSERT_EQ(WaitForBackups(backups, 1).size(), 1u) << server.Output();

  ProtocolClient console(30s);
  console.Connect("127.0.0.1", server.Port());
  console.ExchangeKeys();
  const TCSDataPacket login =
      console.Request(MakePacket(kRequestServerManagerLogin, "{}", "admin", Deployment().initial_admin_password));
  ASSERT_EQ(login.dwResult, kStatusOK) << login.GetText();
  // The restart closes the console's connection; the answer may or may not arrive.
  try {
    console.Request(MakePacket(kRequestRestartServer));
  } catch (const std::exception&) {
  }
  EXPECT_EQ(WaitForBackups(backups, 2).size(), 2u) << server.Output();
  EXPECT_EQ(server.Stop(), 0) << server.Output();

  std::ifstream log(server.Home() / "Logs" / "backup.log");
  std::size_t completed = 0;
  for (std::string line; std::getline(log, line);) {
    completed += line.find(": Backup of databases completed.") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(completed, 2u);
}

}  // namespace
}  // namespace kx
