// Two built kx_server processes paired on loopback, a principal and its mirror, each with its own
// home and runtime folder, in plain TCP and with TLS: what the principal holds reaches the mirror
// within a pass (the settings with their users, the database folder and document byte for byte,
// a later change of the document), the mirror serves it and refuses every change; what the
// console creates there (a user, a database) follows, and so do its deletions of databases, also
// those made while the mirror was down and the principal restarted meanwhile. A mirror killed
// during a pass restarts with every item it acknowledged, whole, and lists them.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/deployment.h"
#include "core/base/fingerprint.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "platform/os_error_text.h"
#include "server/core/databases/database_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/client_entry_document.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kAll = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;
constexpr std::uint32_t kRequestAddEntry = 0x16102;
constexpr std::uint32_t kRequestFetchDatabase = 0x16003;
constexpr std::uint32_t kRequestAddUser = 0x16014;
constexpr std::uint32_t kRequestDeleteDatabase = 0x16015;
constexpr std::uint32_t kRequestListDatabases = 0x16033;
constexpr std::uint32_t kRequestCreateDatabase = 0x16403;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

class MirrorE2E : public ::testing::TestWithParam<bool> {
protected:
  bool Tls() const { return GetParam(); }

  // The link verifies the mirror's chain against the CA file in the principal's CA folder.
  std::string TlsIni(const test::ServerProcess& server) const {
    if (!Tls()) return {};
    const fs::path ca = server.Home() / "CA" / "ca.crt";
    fs::create_directories(ca.parent_path());
    fs::permissions(ca.parent_path(), fs::perms::owner_all);
    fs::copy_file(pki_.ca_certificate, ca, fs::copy_options::overwrite_existing);
    return "UseServerSSL=1\r\nSSLKeyFile=" + pki_.server_key.string() + "\r\nSSLCertFile=" +
           pki_.server_certificate.string() + "\r\nSSLCAFile=" + ca.string() + "\r\n";
  }

  void WriteIni(test::ServerProcess& server, const std::string& mirror_section) {
    std::ofstream(server.Home() / "kxserver.ini", std::ios::trunc)
        << "[Settings]\r\nPortNumber=" << server.Port() << "\r\nIPv=1\r\nAutoSaveInterval=10\r\n"
        << TlsIni(server) << "[Mirror]\r\n"
        << mirror_section;
  }

  void SetUp() override {
    if (Tls()) pki_ = test::MakeTestPki(work_.Path());
    WriteIni(mirror_, "MirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=" +
                          std::to_string(principal_.Port()) + "\r\n");
    WriteIni(principal_, "MirrorRole=1\r\nMirrorAddress=127.0.0.1\r\nMirrorPort=" + std::to_string(mirror_.Port()) +
                             "\r\n");
    // The mirror starts from a fresh settings file; the principal holds a user and a database.
    test::SeedSettingsFile(mirror_.Home(), {});
    test::SeedSettingsFile(principal_.Home(), [&](TKVLServerSettingsStorage& s) {
      TKVLUserObject& ann = test::AddPasswordUser(s, "ann", "ann-secret");
      admin_key_ = s.AdminKey;
      TPassFile document;
      document.Passwords.Add().ID = "first";
      TKVLFileObject& file = test::AddStoredDatabase(s, test::DefaultStorageDir(principal_.Home()), "Team.kvbe",
                                                     document);
      TKVLAccessRights& rights = file.AccessUsers.Add();
      rights.UserID = ann.ID();
      rights.Attr = kAll;
    });
    for (auto* server : {&mirror_, &principal_}) server->SetEnvironment("KX_MIRROR_INTERVAL_MS", "500");
  }

  std::unique_ptr<ProtocolClient> Connect(const test::ServerProcess& server) const {
    auto client = std::make_unique<ProtocolClient>(30s);
    if (Tls()) client->SetTls({true, pki_.ca_certificate.string(), "127.0.0.1"});
    client->Connect("127.0.0.1", server.Port());
    client->ExchangeKeys();
    return client;
  }

  // A session logged in as user, or none when the server refuses the log-in.
  std::unique_ptr<ProtocolClient> TryLogIn(const test::ServerProcess& server, const std::string& user,
                                           const std::string& password, std::string* refusal = nullptr) {
    auto client = Connect(server);
    const TCSDataPacket login = client->Request(MakePacket(kRequestClientLogin, "{}", user, password));
    if (login.dwResult == kStatusOK) return client;
    if (refusal != nullptr) *refusal = login.GetText();
    return nullptr;
  }

  std::unique_ptr<ProtocolClient> LogIn(const test::ServerProcess& server, const std::string& user,
                                        const std::string& password) {
    std::string refusal;
    auto client = TryLogIn(server, user, password, &refusal);
    EXPECT_TRUE(client) << refusal;
    return client;
  }

  // The console's session of the built-in administrator.
  std::unique_ptr<ProtocolClient> Console(const test::ServerProcess& server) {
    auto console = Connect(server);
    const TCSDataPacket login = console->Request(
        MakePacket(kRequestServerManagerLogin, "{}", "admin", Deployment().initial_admin_password));
    EXPECT_EQ(login.dwResult, kStatusOK) << login.GetText();
    return console;
  }

  // The identifier the console's database list gives the database, or "".
  static std::string DatabaseID(ProtocolClient& console, const std::string& database) {
    const TCSDataPacket list = console.Request(MakePacket(kRequestListDatabases));
    const std::string& xml = list.GetData();
    const auto at = xml.find("Name=\"" + database + "\"");
    if (list.dwResult != kStatusOK || at == std::string::npos) return {};
    const auto id_at = xml.find("ID=\"", at) + 4;
    return xml.substr(id_at, xml.find('"', id_at) - id_at);
  }

  static fs::path Folder(const test::ServerProcess& server, const std::string& database) {
    return DatabaseFolder(test::DefaultStorageDir(server.Home()), database);
  }
  static fs::path Document(const test::ServerProcess& server, const std::string& database = "Team.kvbe") {
    return DatabaseDocument(Folder(server, database));
  }
  bool SameDocument(const std::string& database) const {
    const std::string principal = ReadFile(Document(principal_, database));
    return !principal.empty() && principal == ReadFile(Document(mirror_, database));
  }

  // Whether the server's saved settings list the database (false when they do not load).
  static bool SettingsList(const test::ServerProcess& server, const std::string& database) {
    TKVLServerSettingsStorage settings;
    try {
      if (!settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg")) return false;
    } catch (const std::exception&) {
      return false;
    }
    return settings.FileObjects.FindByName(database) != nullptr;
  }

  // The items of the server's saved synchronisation list that belong to the database folder
  // (the folder's own and those of its files), as "name action"; nullopt while it does not load.
  static std::optional<std::vector<std::string>> SavedItems(const test::ServerProcess& server,
                                                            const std::string& folder) {
    TSyncFileContainer list;
    try {
      list.LoadFromFile(server.Home() / "Data" / "sync_srv.cfg");
    } catch (const std::exception&) {
      return std::nullopt;
    }
    std::vector<std::string> items;
    for (std::size_t i = 0; i < list.SyncFileObjects.Count(); ++i) {
      const TSyncFileObject& item = list.SyncFileObjects.Items(i);
      if (item.Name == folder || item.Name.rfind(folder + "\\", 0) == 0) {
        items.push_back(item.Name + " " + std::to_string(item.Action));
      }
    }
    return items;
  }
  static bool SavedListLacks(const test::ServerProcess& server, const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
      const auto items = SavedItems(server, folder);
      if (!items || !items->empty()) return false;
    }
    return true;
  }

  // The start-up scan of the databases folder adopts what it finds there: a database the console
  // creates before it ended could be taken for a copied-in one. Waits for its end.
  static bool ScanDone(const test::ServerProcess& server) {
    return WaitFor(
        [&] { return server.Output().find("Synchronizing the storage directory completed.") != std::string::npos; });
  }

  std::string Outputs() const { return principal_.Output() + "\n---\n" + mirror_.Output(); }

  // Both documents equal, and the principal's holding the entry.
  bool SameDocumentWith(const std::string& entry) const {
    if (!SameDocument("Team.kvbe")) return false;
    try {
      const auto document = LoadPassFileFromFile(Document(principal_), admin_key_);
      for (std::size_t i = 0; i < document->Passwords.Count(); ++i) {
        if (document->Passwords.Items(i).ID == entry) return true;
      }
    } catch (const std::exception&) {
    }
    return false;
  }

  test::TempDir work_;
  test::TestPki pki_;
  test::ServerProcess mirror_{test::ServerProgram()};
  test::ServerProcess principal_{test::ServerProgram()};
  TKey256 admin_key_{};
};

TEST_P(MirrorE2E, ThePrincipalsDataReachTheMirrorWhichServesItAndRefusesChanges) {
  ASSERT_TRUE(mirror_.Start()) << mirror_.Output();
  ASSERT_TRUE(principal_.Start()) << principal_.Output();

  // The database folder, its document and the settings with ann arrive.
  ASSERT_TRUE(WaitFor([&] { return SameDocumentWith("first"); }))
      << principal_.Output() << "\n---\n" << mirror_.Output();
  ASSERT_TRUE(WaitFor([&] {
    TSyncFileContainer list;
    try {
      list.LoadFromFile(mirror_.Home() / "Data" / "sync_srv.cfg");
    } catch (const std::exception&) {
      return false;
    }
    return list.SyncFileObjects.Find("Data\\kvl_srv.cfg") != nullptr &&
           list.SyncFileObjects.Find("Team.dbp") != nullptr;
  }));

  // ann logs in on the mirror once the principal's settings arrived (the mirror's own list names its
  // settings file from its first save on), and gets the database, but may not change it there.
  std::unique_ptr<ProtocolClient> on_mirror;
  ASSERT_TRUE(WaitFor([&] { return (on_mirror = TryLogIn(mirror_, "ann", "ann-secret")) != nullptr; }))
      << principal_.Output() << "\n---\n" << mirror_.Output();
  const TCSDataPacket fetched = on_mirror->Request(MakePacket(0x16003, "Team.kvbe"));
  EXPECT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  const TCSDataPacket refused =
      on_mirror->Request(MakePacket(kRequestAddEntry, "Team.kvbe", test::ClientEntryDocument(CreateFingerPrint(), "no")));
  EXPECT_EQ(refused.dwResult, kStatusFailed);
  EXPECT_EQ(refused.GetText(), SysErrorMessage(ERROR_NOT_SUPPORTED));

  // A change on the principal reaches the mirror after the principal's save and the next pass.
  auto on_principal = LogIn(principal_, "ann", "ann-secret");
  ASSERT_EQ(on_principal->Request(MakePacket(0x16003, "Team.kvbe")).dwResult, kStatusOK);
  const TCSDataPacket added =
      on_principal->Request(MakePacket(kRequestAddEntry, "Team.kvbe", test::ClientEntryDocument(CreateFingerPrint(), "second")));
  ASSERT_EQ(added.dwResult, kStatusOK) << added.GetText();
  EXPECT_TRUE(WaitFor([&] { return SameDocumentWith("second"); }))
      << principal_.Output() << "\n---\n" << mirror_.Output();

  // The console session on the mirror is still usable after the reloads.
  const TCSDataPacket again = on_mirror->Request(MakePacket(0x16003, "Team.kvbe"));
  EXPECT_EQ(again.dwResult, kStatusOK) << again.GetText();

  on_mirror.reset();
  on_principal.reset();
  EXPECT_EQ(principal_.Stop(), 0) << principal_.Output();
  EXPECT_EQ(mirror_.Stop(), 0) << mirror_.Output();
}

TEST_P(MirrorE2E, AUserAndADatabaseTheConsoleAddsOnThePrincipalServeOnTheMirror) {
  ASSERT_TRUE(mirror_.Start()) << mirror_.Output();
  ASSERT_TRUE(principal_.Start()) << principal_.Output();
  ASSERT_TRUE(ScanDone(principal_)) << principal_.Output();

  auto console = Console(principal_);
  const TCSDataPacket added = console->Request(MakePacket(kRequestAddUser, "carol", test::NewUserXml("carol-secret")));
  ASSERT_EQ(added.dwResult, kStatusOK) << added.GetText();
  const std::string permissions = "<KXServerInfo><AccessRights><Client UserID=\"" + added.GetText() + "\" Attr=\"" +
                                  std::to_string(kRightAccess | kRightRead) + "\"/></AccessRights></KXServerInfo>";
  const TCSDataPacket created =
      console->Request(MakePacket(kRequestCreateDatabase, "Projects", "Plans", permissions));
  ASSERT_EQ(created.dwResult, kStatusOK) << created.GetText();
  ASSERT_EQ(created.GetText(), "Projects.kvbe");

  // The folder and the document arrive byte for byte; Carol logs in on the mirror once the
  // principal's settings holding her and the database arrived, and gets the database there.
  ASSERT_TRUE(WaitFor([&] { return SameDocument("Projects.kvbe"); })) << Outputs();
  std::unique_ptr<ProtocolClient> carol;
  TCSDataPacket fetched;
  ASSERT_TRUE(WaitFor([&] {
    if (!carol) carol = TryLogIn(mirror_, "carol", "carol-secret");
    if (!carol) return false;
    fetched = carol->Request(MakePacket(kRequestFetchDatabase, "Projects.kvbe"));
    return fetched.dwResult == kStatusOK;
  })) << fetched.GetText() << "\n" << Outputs();
  MemoryStream received(fetched.GetData());
  const auto document = LoadPassFileFromStream(received, TKey256{});
  EXPECT_EQ(document->Comments, "Plans");

  carol.reset();
  console.reset();
  EXPECT_EQ(principal_.Stop(), 0) << principal_.Output();
  EXPECT_EQ(mirror_.Stop(), 0) << mirror_.Output();
}

TEST_P(MirrorE2E, ADeletedDatabaseLeavesTheMirrorAlsoWhenDeletedWhileTheMirrorWasDown) {
  // Passes fail while the mirror is down; a longer interval keeps them below the ten that stop
  // mirroring however slowly the mirror stops and starts.
  principal_.SetEnvironment("KX_MIRROR_INTERVAL_MS", "1500");
  ASSERT_TRUE(mirror_.Start()) << mirror_.Output();
  ASSERT_TRUE(principal_.Start()) << principal_.Output();
  ASSERT_TRUE(ScanDone(principal_)) << principal_.Output();
  auto console = Console(principal_);
  const auto create = [&](const char* name) {
    const TCSDataPacket created = console->Request(MakePacket(kRequestCreateDatabase, name));
    EXPECT_EQ(created.dwResult, kStatusOK) << created.GetText();
  };
  const auto remove = [&](const std::string& database) {
    const TCSDataPacket deleted = console->Request(MakePacket(kRequestDeleteDatabase, DatabaseID(*console, database)));
    EXPECT_EQ(deleted.dwResult, kStatusOK) << deleted.GetText();
  };
  // The principal's saved list holds the items of present and none of gone; a list saved
  // before present was created would not do.
  const auto saved_list = [&](const std::string& present, const std::vector<std::string>& gone) {
    const auto items = SavedItems(principal_, present);
    return items && items->size() == 2 && SavedListLacks(principal_, gone);
  };
  create("Gone");
  create("Later");
  ASSERT_TRUE(WaitFor([&] {
    return SameDocument("Gone.kvbe") && SameDocument("Later.kvbe") && SettingsList(mirror_, "Gone.kvbe") &&
           SettingsList(mirror_, "Later.kvbe");
  })) << Outputs();

  // Deleted with the mirror up: its folder and its entry in the settings leave the mirror, and
  // its items the principal's list once the mirror acknowledged them.
  remove("Gone.kvbe");
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(Folder(mirror_, "Gone.kvbe")) && !SettingsList(mirror_, "Gone.kvbe"); }))
      << Outputs();
  EXPECT_TRUE(WaitFor([&] { return saved_list("Later.dbp", {"Gone.dbp"}); })) << Outputs();

  // Brief reaches the mirror (its settings perhaps not yet); with the mirror down it is deleted,
  // and Draft created and deleted: neither holds up the passes once the mirror is back.
  create("Brief");
  ASSERT_TRUE(WaitFor([&] { return SameDocument("Brief.kvbe"); })) << Outputs();
  ASSERT_EQ(mirror_.Stop(), 0) << mirror_.Output();
  remove("Brief.kvbe");
  create("Draft");
  remove("Draft.kvbe");
  ASSERT_TRUE(mirror_.Start()) << mirror_.Output();
  EXPECT_TRUE(WaitFor([&] {
    return !fs::exists(Folder(mirror_, "Brief.kvbe")) && !SettingsList(mirror_, "Brief.kvbe");
  })) << Outputs();
  // Draft's deletions went too, although the mirror never had it.
  EXPECT_TRUE(WaitFor([&] {
    auto items = SavedItems(mirror_, "Draft.dbp").value_or(std::vector<std::string>{});
    std::sort(items.begin(), items.end());
    return items == std::vector<std::string>{"Draft.dbp 1", "Draft.dbp\\_database.kvbd 1"};
  })) << Outputs();
  EXPECT_FALSE(fs::exists(Folder(mirror_, "Draft.kvbe")));

  // Later is deleted with the mirror down, and the principal restarts meanwhile: the deletions
  // of the folder and of its document stay pending in its list.
  ASSERT_EQ(mirror_.Stop(), 0) << mirror_.Output();
  remove("Later.kvbe");
  console.reset();
  ASSERT_EQ(principal_.Stop(), 0) << principal_.Output();
  EXPECT_EQ(SavedItems(principal_, "Later.dbp").value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"Later.dbp 1", "Later.dbp\\_database.kvbd 1"}));
  ASSERT_TRUE(principal_.Start()) << principal_.Output();
  ASSERT_TRUE(mirror_.Start()) << mirror_.Output();
  EXPECT_TRUE(WaitFor([&] {
    return !fs::exists(Folder(mirror_, "Later.kvbe")) && !SettingsList(mirror_, "Later.kvbe");
  })) << Outputs();
  EXPECT_TRUE(WaitFor([&] { return saved_list("Team.dbp", {"Later.dbp", "Gone.dbp", "Brief.dbp", "Draft.dbp"}); }))
      << Outputs();
  EXPECT_TRUE(SameDocument("Team.kvbe"));
  EXPECT_TRUE(SettingsList(mirror_, "Team.kvbe"));

  EXPECT_EQ(principal_.Stop(), 0) << principal_.Output();
  EXPECT_EQ(mirror_.Stop(), 0) << mirror_.Output();
}

// The test is the principal: logged in on a real mirror as the mirror account, it sends folders
// and files one after another and kills the mirror by its process id while items keep coming, so
// that the list's save after the pass is still pending.
TEST(MirrorCrash, AMirrorKilledDuringAPassRestartsWithEveryItemItAcknowledgedAndNoTornFile) {
  constexpr int kFolders = 30, kFilesPerFolder = 3;
  constexpr std::size_t kKillAfter = 40;
  test::ServerProcess mirror{test::ServerProgram()};
  std::ofstream(mirror.Home() / "kxserver.ini", std::ios::trunc)
      << "[Settings]\r\nPortNumber=" << mirror.Port()
      << "\r\nIPv=1\r\n[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=1\r\n";
  std::string admin_hash;
  test::SeedSettingsFile(mirror.Home(), [&](TKVLServerSettingsStorage& s) { admin_hash = s.AdminHash; });
  ASSERT_TRUE(mirror.Start()) << mirror.Output();
  auto log_in = [&] {
    auto client = std::make_unique<ProtocolClient>(30s);
    client->Connect("127.0.0.1", mirror.Port());
    client->ExchangeKeys();
    const TCSDataPacket login = client->Request(MakePacket(kRequestMirrorLogin, admin_hash));
    EXPECT_EQ(login.dwResult, kStatusOK) << login.GetText();
    return client;
  };

  struct Sent {
    std::string name;     // stored form
    fs::path relative;    // below the databases folder
    std::string content;  // empty for a folder
  };
  std::vector<Sent> items;
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = "Crash" + std::to_string(f) + ".dbp";
    items.push_back({folder, folder, {}});
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const std::string file = "file" + std::to_string(i) + ".bin";
      // Distinct contents of 48 KiB, so that a torn or swapped file shows.
      std::string content(48 * 1024, static_cast<char>('a' + (f + i) % 26));
      content.replace(0, folder.size() + file.size(), folder + file);
      items.push_back({folder + "\\" + file, fs::path(folder) / file, std::move(content)});
    }
  }
  std::vector<const Sent*> acknowledged;
  std::vector<const Sent*> sent;
  {
    auto principal = log_in();
    try {
      for (const Sent& item : items) {
        TSyncFileObject object;
        object.Name = item.name;
        object.Modified = 46000.5;
        object.Action = kSyncActionPresent;
        object.Type_ = item.content.empty() ? kSyncTypeDatabaseFolder : kSyncTypeDatabaseFile;
        TCSDataPacket request = MakePacket(kRequestMirrorReceiveFile, object.GetAsJSON());
        if (!item.content.empty()) request.SetData(item.content);
        sent.push_back(&item);
        const TCSDataPacket answer = principal->Request(request);
        if (answer.dwResult != kStatusOK) break;
        acknowledged.push_back(&item);
        // The kill does not wait: the next items are on their way while the mirror dies.
        if (acknowledged.size() == kKillAfter) ::kill(mirror.Pid(), SIGKILL);
      }
    } catch (const std::exception&) {
      // The connection ends with the mirror.
    }
  }
  ASSERT_GE(acknowledged.size(), kKillAfter);
  ASSERT_LT(acknowledged.size(), items.size()) << "the mirror outlived the pass";
  EXPECT_EQ(mirror.Stop(), -1);

  ASSERT_TRUE(mirror.Start()) << mirror.Output();
  const fs::path storage = test::DefaultStorageDir(mirror.Home());
  for (const Sent* item : acknowledged) {
    if (item->content.empty()) {
      EXPECT_TRUE(fs::is_directory(storage / item->relative)) << item->name;
    } else {
      EXPECT_EQ(ReadFile(storage / item->relative), item->content) << item->name;
    }
  }
  // What was sent but not acknowledged is there whole or not at all.
  for (const Sent* item : sent) {
    if (item->content.empty() || !fs::exists(storage / item->relative)) continue;
    EXPECT_EQ(ReadFile(storage / item->relative), item->content) << item->name;
  }
  // The restarted mirror lists every item it acknowledged.
  auto principal = log_in();
  const TCSDataPacket status = principal->Request(MakePacket(kRequestMirrorStatus));
  ASSERT_EQ(status.dwResult, kStatusOK) << status.GetText();
  TSyncFileContainer list;
  MemoryStream stream(status.GetData());
  list.LoadFromStream(stream);
  for (const Sent* item : acknowledged) {
    const TSyncFileObject* listed = list.SyncFileObjects.Find(item->name);
    EXPECT_TRUE(listed != nullptr && listed->Action == kSyncActionPresent) << item->name;
  }
  principal.reset();
  EXPECT_EQ(mirror.Stop(), 0) << mirror.Output();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, MirrorE2E, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

}  // namespace
}  // namespace kx
