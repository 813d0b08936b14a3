// Two built kx_server processes paired on loopback, a principal and its mirror, each with its own
// home and runtime folder, in plain TCP and with TLS: what the principal holds reaches the mirror
// within a pass (the settings with their users, the database folder and document byte for byte,
// a later change of the document), the mirror serves it and refuses every change.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/base/deployment.h"
#include "core/base/fingerprint.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "platform/os_error_text.h"
#include "server/core/database_files.h"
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

  // A session logged in as user, or none when the server refuses the log-in.
  std::unique_ptr<ProtocolClient> TryLogIn(const test::ServerProcess& server, const std::string& user,
                                           const std::string& password, std::string* refusal = nullptr) {
    auto client = std::make_unique<ProtocolClient>(30s);
    if (Tls()) client->SetTls({true, pki_.ca_certificate.string(), "127.0.0.1"});
    client->Connect("127.0.0.1", server.Port());
    client->ExchangeKeys();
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

  fs::path Document(const test::ServerProcess& server) const {
    return DatabaseDocument(DatabaseFolder(test::DefaultStorageDir(server.Home()), "Team.kvbe"));
  }

  // Both documents equal, and the principal's holding the entry.
  bool SameDocumentWith(const std::string& entry) const {
    const std::string principal = ReadFile(Document(principal_));
    if (principal.empty() || principal != ReadFile(Document(mirror_))) return false;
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
  test::ServerProcess mirror_{KX_SERVER_PROGRAM};
  test::ServerProcess principal_{KX_SERVER_PROGRAM};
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

INSTANTIATE_TEST_SUITE_P(PlainAndTls, MirrorE2E, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

}  // namespace
}  // namespace kx
