// The mirror requests against the real server (no listener): who may send them, the settings
// document and its checks, the names a principal may send, what a received file does on disk and
// to the stores, and the list the mirror keeps.

#include "server/handlers/mirror_handlers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/stream.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/model/timed_monitor.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "tests/support/database_test_server.h"
#include "tests/support/handler_answer.h"
#include "tests/support/login_users.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using Handler = bool (*)(HandlerServices&, TKXContext&, TCSDataPacket&);

using MirrorAnswer = test::HandlerAnswer;

// Builds the JSON text of one list item. Each member is a string, and ordered_json keeps the order
// they are set in. The tests compare whole answers with this text, so order and spelling must
// match what GetAsJSON writes. The default "46000,5" has a decimal comma and is read back as
// 46000.5.
std::string Item(const std::string& name, int type, int action = 0, const std::string& modified = "46000,5") {
  nlohmann::ordered_json item;
  item["name"] = name;
  item["modified"] = modified;
  item["action"] = std::to_string(action);
  item["type"] = std::to_string(type);
  return item.dump();
}

std::string Denied() { return SysErrorMessage(ERROR_ACCESS_DENIED); }

// Runs the handlers against a server configured as a mirror, with three accounts to call from: the
// administrator, an ordinary password user and the built-in backup account.
class MirrorRequests : public testing::Test {
protected:
  MirrorRequests() {
    Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
    {
      MonitorGuard guard(t_.Settings().Monitor());
      // Shared owners keep these user objects alive after the monitor is released, also in the
      // test that reloads the stores.
      admin_ = t_.Settings().Users.SharedOf(t_.Settings().Users.FindByID(kAdminUserID));
      plain_ = t_.Settings().Users.SharedOf(&test::AddPasswordUser(t_.Settings(), "plain", SecureString("pw")));
      backup_ = t_.Settings().SharedBackupClient();
    }
  }

  TdmServer& Server() { return t_.Server(); }

  // Each call registers a new session with its own id. The console flag chooses the login type and
  // also turns on the control panel right. That right is set on the user object, not on the
  // session, so it stays set for later sessions of the same user.
  std::shared_ptr<TKXContext> NewSession(const std::shared_ptr<TKVLUserObject>& user, bool console = false) {
    auto context = std::make_shared<TKXContext>(++next_id_, "10.0.0.9", 4000, std::make_shared<test::RecordingConnection>());
    Server().Sessions().Add(context);
    context->FClientType = console ? kRequestServerManagerLogin : kRequestMirrorLogin;
    Server().Sessions().SetClient(*context, user);
    if (console) {
      MonitorGuard guard(t_.Settings().Monitor());
      user->SetControlPanel(true);
    }
    return context;
  }

  // The dispatcher holds the stores around every request but the file transfer.
  MirrorAnswer Run(Handler handler, const std::shared_ptr<TKXContext>& session, std::uint32_t code,
             const std::string& text = {}, const std::string& data = {}, const std::string& data2 = {}) {
    // The optional lives until the handler has answered. For the file transfer it stays empty:
    // that handler takes the shared hold itself and drops it before ReloadStores, which needs the
    // stores exclusively and could not get them while this thread still held them here.
    std::optional<StoresReadLock> stores;
    if (code != kRequestMirrorReceiveFile) stores.emplace(Server().Stores());
    return test::RunOnPacket(handler, Server(), *session, test::RequestPacket(code, text, data, data2));
  }

  // Sends one item as a principal would: the description goes in Text, the file's bytes in Data.
  // Empty data suits folders and deletions, while a present file is refused without content.
  MirrorAnswer Receive(const std::string& item, const std::string& data = {}) {
    return Run(HandleMirrorReceiveFiles, NewSession(backup_), kRequestMirrorReceiveFile, item, data);
  }

  // Gives null when the name is not in the mirror's list.
  const TSyncFileObject* Listed(const std::string& name) {
    StoresReadLock stores(Server().Stores());
    return Server().Stores().SyncFileContainer().SyncFileObjects.Find(name);
  }

  // Every path below the home but the logs, to show that a refused request changed nothing.
  std::vector<std::string> Tree() {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(t_.Home())) {
      if (entry.path().string().find("/Logs") != std::string::npos) continue;
      // A regular file's bytes are added to its path, so a file overwritten in place shows up as
      // well as one added or removed.
      out.push_back(entry.path().string() + (entry.is_regular_file() ? ":" + test::ReadFileBytes(entry.path()) : ""));
    }
    // Directory iteration has no fixed order, so two listings can be compared only once sorted.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before the user pointers, so it is built before them and destroyed after them.
  test::DatabaseTestServer t_;
  std::shared_ptr<TKVLUserObject> admin_, plain_, backup_;
  std::uint64_t next_id_ = 0;
};

// ---- who may ask ------------------------------------------------------------------------------

TEST_F(MirrorRequests, OnlyTheBackupServiceAccountMayUseTheLinkRequests) {
  const std::pair<Handler, std::uint32_t> requests[] = {
      {HandleMirrorStatus, kRequestMirrorStatus},
      {HandleMirrorReceiveFiles, kRequestMirrorReceiveFile},
      {HandleMirrorGetObject, kRequestMirrorGetObject},
  };
  for (const auto& [handler, code] : requests) {
    // Both users log in as console users with the control panel right, which must not help: the
    // guard compares the user ID with the backup account's and makes no exception for the
    // administrator.
    for (const auto& user : {admin_, plain_}) {
      const MirrorAnswer answer = Run(handler, NewSession(user, true), code, Item("x.dbp", 1));
      EXPECT_FALSE(answer.ok) << std::hex << code;
      EXPECT_EQ(answer.result, kStatusFailed);
      EXPECT_EQ(answer.text, Denied());
    }
  }
  // The item sent above describes a valid new folder, so it would exist now if the receive handler
  // had acted before checking the caller.
  EXPECT_FALSE(fs::exists(Server().StorageDir() / "x.dbp"));
  const MirrorAnswer status = Run(HandleMirrorStatus, NewSession(backup_), kRequestMirrorStatus);
  EXPECT_TRUE(status.ok) << status.text;
}

TEST_F(MirrorRequests, StatusAnswersTheRoleTheListAndTheVersion) {
  ASSERT_TRUE(Receive(Item("Team.dbp", kSyncTypeDatabaseFolder)).ok);
  const MirrorAnswer answer = Run(HandleMirrorStatus, NewSession(backup_), kRequestMirrorStatus);
  ASSERT_TRUE(answer.ok) << answer.text;
  // The fixture's mirror role as decimal text; the JSON in Data2 repeats it.
  EXPECT_EQ(answer.text, "2");
  const auto status = nlohmann::json::parse(answer.data2);
  EXPECT_EQ(status["role"], "2");
  EXPECT_TRUE(status["version"].is_string());
  // Data carries the list in its stream form, so loading it into an empty container shows what a
  // principal would see.
  TSyncFileContainer list;
  MemoryStream stream(answer.data);
  list.LoadFromStream(stream);
  const TSyncFileObject* item = list.SyncFileObjects.Find("Team.dbp");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Type_, kSyncTypeDatabaseFolder);
  EXPECT_DOUBLE_EQ(item->Modified, 46000.5);
}

// ---- the settings ---------------------------------------------------------------------------

TEST_F(MirrorRequests, SettingsAreReadAsFiveStringsAndNeedAServerAdministrator) {
  // All five values differ, so an answer that mixed up two members would not match the expected
  // text.
  Server().Options().Update([](ServerOptions& o) {
    o.MirrorRole = kMirrorRolePrincipal;
    o.PrincipalAddress = "p.example";
    o.PrincipalPort = 25016;
    o.MirrorAddress = "m.example";
    o.MirrorPort = 25017;
  });
  const MirrorAnswer refused = Run(HandleGetMirrorSettings, NewSession(plain_, true), kRequestGetMirrorSettings);
  EXPECT_EQ(refused.text, Denied());
  const MirrorAnswer answer = Run(HandleGetMirrorSettings, NewSession(admin_, true), kRequestGetMirrorSettings);
  ASSERT_TRUE(answer.ok) << answer.text;
  // Compared as raw text: the member order and the quoted numbers are part of what is checked.
  EXPECT_EQ(answer.data,
            R"({"mirror_role":"1","principal_address":"p.example","principal_port":"25016",)"
            R"("mirror_address":"m.example","mirror_port":"25017"})");
  EXPECT_EQ(answer.text, Server().MirrorStatusText());
  // This request allows zero bytes in each part, so a single byte of Text is already a length
  // error.
  EXPECT_EQ(Run(HandleGetMirrorSettings, NewSession(admin_, true), kRequestGetMirrorSettings, "x").text,
            SysErrorMessage(ERROR_BAD_LENGTH));
}

TEST_F(MirrorRequests, ASettingsFaultChangesNothing) {
  // The four middle members, shared by the cases below. Each case puts a role in front and, except
  // the first, a port behind, so that one thing at a time is wrong.
  const std::string valid = R"("principal_address":"p","principal_port":"1","mirror_address":"m")";
  const std::string cases[] = {
      R"({"mirror_role":"0",)" + valid + "}",                             // no mirror_port
      R"({"mirror_role":"0",)" + valid + R"(,"mirror_port":"70000"})",   // port out of range
      R"({"mirror_role":"3",)" + valid + R"(,"mirror_port":"2"})",       // no such role
      R"({"mirror_role":0,)" + valid + R"(,"mirror_port":"2"})",         // not a string
      "not json",
  };
  // A copy of the values, not the pointer, so the later comparison is with the options as they
  // were.
  const auto before = *Server().CurrentOptions();
  // With the file gone beforehand, its presence afterwards would prove that a refused request had
  // written it.
  fs::remove(t_.Home() / "kxserver.ini");
  for (const auto& data : cases) {
    const MirrorAnswer answer = Run(HandleSetMirrorSettings, NewSession(admin_, true), kRequestSetMirrorSettings, "", data);
    EXPECT_EQ(answer.result, kStatusFailed) << data;
  }
  EXPECT_EQ(*Server().CurrentOptions(), before);
  EXPECT_FALSE(fs::exists(t_.Home() / "kxserver.ini"));
}

TEST_F(MirrorRequests, SettingsAreStoredAndTheIniWrittenAlsoWhenNothingChanged) {
  const std::string data =
      R"({"mirror_role":"2","principal_address":"10.1.1.1","principal_port":"25016","mirror_address":"",)"
      R"("mirror_port":"25016"})";
  fs::remove(t_.Home() / "kxserver.ini");
  MirrorAnswer answer = Run(HandleSetMirrorSettings, NewSession(admin_, true), kRequestSetMirrorSettings, "", data);
  ASSERT_TRUE(answer.ok) << answer.text;
  // The handler replaces Text and clears Data2 but leaves Data alone, so the request's own
  // document comes back.
  EXPECT_EQ(answer.data, data);
  EXPECT_EQ(Server().CurrentOptions()->PrincipalAddress, "10.1.1.1");
  EXPECT_EQ(answer.text, "The server has been configured as Mirror.");
  EXPECT_NE(test::ReadFileBytes(t_.Home() / "kxserver.ini").find("PrincipalAddress=10.1.1.1"), std::string::npos);
  fs::remove(t_.Home() / "kxserver.ini");
  // The same document again: no option differs this time, yet the file removed just above must
  // reappear.
  answer = Run(HandleSetMirrorSettings, NewSession(admin_, true), kRequestSetMirrorSettings, "", data);
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(fs::exists(t_.Home() / "kxserver.ini"));
}

// ---- receiving ------------------------------------------------------------------------------

TEST_F(MirrorRequests, RefusedNamesAnswer9AndTouchNothing) {
  // The link's target also lies below the home, so Tree would show a file written through the
  // link.
  fs::create_directories(t_.Home() / "elsewhere");
  fs::create_symlink(t_.Home() / "elsewhere", Server().StorageDir() / "linked.dbp");
  const auto before = Tree();
  // The names fail at different checks. "/etc/x.dbp" splits into an empty first part, "C:x.dbp"
  // holds a forbidden colon, "a.dbp\b\c" has three parts where a type 2 name needs two, and
  // "Data\kxserver.ini" is well formed but not an accepted store file. The "linked.dbp" names pass
  // the name checks and are stopped by the link check on disk. The explicit length 7 keeps the
  // zero byte and what follows it in the string.
  const std::pair<std::string, int> names[] = {
      {"/etc/x.dbp", 1},
      {"..", 1},
      {"..\\x.dbp", 1},
      {"a.dbp\\..\\..\\x", 2},
      {"a.dbp/../x", 2},
      {"C:x.dbp", 1},
      {std::string("a\0b.dbp", 7), 1},
      {"a\x01.dbp", 1},
      {"a?.dbp", 1},
      {"linked.dbp\\f", 2},
      {"linked.dbp", 1},
      {"Data\\kxserver.ini", 0},
      {"Data\\..\\kvl_srv.cfg", 0},
      {"a.dbp\\b\\c", 2},
  };
  for (const auto& [name, type] : names) {
    // 0 is a present item and 1 a deletion. Name and link checks come before the two part ways, so
    // a deletion must be refused just as a write is.
    for (int action : {0, 1}) {
      const MirrorAnswer answer = Receive(Item(name, type, action), "content");
      EXPECT_EQ(answer.result, kStatusFailed) << name << " " << action;
    }
  }
  EXPECT_EQ(Tree(), before);
  // A file item needs content.
  EXPECT_EQ(Receive(Item("a.dbp\\f", 2), "").result, kStatusFailed);
  // The content is taken from the packet before the parent folder is made, so the refusal leaves
  // no empty folder behind.
  EXPECT_FALSE(fs::exists(Server().StorageDir() / "a.dbp"));
}

TEST_F(MirrorRequests, FoldersFilesAndDeletionsArriveAndAreListed) {
  ASSERT_TRUE(Receive(Item("Team.dbp", 1)).ok);
  EXPECT_TRUE(fs::is_directory(Server().StorageDir() / "Team.dbp"));
  const MirrorAnswer file = Receive(Item("Team.dbp\\0123abc", 2), "attachment bytes");
  ASSERT_TRUE(file.ok) << file.text;
  // The handler does not touch Text on success, so the item comes back exactly as sent, while Data
  // is cleared.
  EXPECT_EQ(file.text, Item("Team.dbp\\0123abc", 2));
  EXPECT_TRUE(file.data.empty());
  // The backslash in the item's name separates folder and file; on disk they become two path
  // steps.
  const fs::path path = Server().StorageDir() / "Team.dbp" / "0123abc";
  EXPECT_EQ(test::ReadFileBytes(path), "attachment bytes");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_NE(Listed("Team.dbp\\0123abc"), nullptr);

  // A deletion of something that is not there succeeds and is recorded.
  ASSERT_TRUE(Receive(Item("Gone.dbp", 1, 1)).ok);
  // Removing a missing path reports no error and a count of zero, so the handler skips the folder
  // flush and goes on to record the item.
  ASSERT_NE(Listed("Gone.dbp"), nullptr);
  EXPECT_EQ(Listed("Gone.dbp")->Action, kSyncActionDeleted);

  // The folder still holds the file received above, so this deletion has to remove a whole tree.
  // The later time shows that the entry for the name was updated.
  ASSERT_TRUE(Receive(Item("Team.dbp", 1, 1, "46001")).ok);
  EXPECT_FALSE(fs::exists(Server().StorageDir() / "Team.dbp"));
  EXPECT_EQ(Listed("Team.dbp")->Action, kSyncActionDeleted);
  EXPECT_DOUBLE_EQ(Listed("Team.dbp")->Modified, 46001);

  // The list is saved for the next start, once the items pause.
  auto saved_with = [&](const std::string& name) {
    // A fresh container each time, so the result depends on the file alone and not on an earlier
    // attempt.
    TSyncFileContainer saved;
    saved.LoadFromFile(t_.Home() / "Data" / "sync_srv.cfg");
    return saved.SyncFileObjects.Find(name) != nullptr;
  };
  // The handler merely asks for a save soon, so the file is polled every 20 ms for up to 30
  // seconds. The check after the loop decides, whichever way the loop ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!saved_with("Gone.dbp") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(saved_with("Gone.dbp"));
}

TEST_F(MirrorRequests, AReceivedDocumentReleasesTheLoadedCopyOfItsDatabaseOnly) {
  auto team = t_.AddDatabase("Team.kvbe", test::DatabaseTestServer::Document(1).get());
  auto other = t_.AddDatabase("Other.kvbe", test::DatabaseTestServer::Document(1).get());
  // Both databases are loaded first; otherwise an empty FileData later would prove nothing.
  Server().OpenFileObject(*team);
  Server().OpenFileObject(*other);
  ASSERT_TRUE(Receive(Item("Team.dbp\\0123abc", 2), "attachment").ok);
  {
    MonitorGuard guard(team->Monitor());
    EXPECT_NE(team->FileData, nullptr);  // only the document itself counts
  }
  // Four entries against one in the loaded document, so the count at the end tells which of the
  // two was read.
  auto fresh = test::DatabaseTestServer::Document(4);
  MemoryStream stream;
  SavePassFileToStream(stream, *fresh, t_.AdminKey());
  // The handler derives the database from the folder: "Team.dbp" loses its last four characters
  // and gains ".kvbe", giving "Team.kvbe". Other.kvbe therefore keeps its loaded copy.
  const MirrorAnswer answer = Receive(Item("Team.dbp\\_database.kvbd", 2), stream.ToString());
  ASSERT_TRUE(answer.ok) << answer.text;
  {
    MonitorGuard guard(team->Monitor());
    EXPECT_EQ(team->FileData, nullptr);
  }
  {
    MonitorGuard guard(other->Monitor());
    EXPECT_NE(other->FileData, nullptr);
  }
  // The next use reads the received document.
  Server().OpenFileObject(*team);
  MonitorGuard guard(team->Monitor());
  EXPECT_EQ(team->FileData->Passwords.Count(), 4u);
}

TEST_F(MirrorRequests, TheCertificateStoreIsAcknowledgedButNeverWritten) {
  const fs::path certs = t_.Home() / "Data" / "certs.cfg";
  // The test holds whether or not the home has a certificate store: a missing file must stay
  // missing and an existing one keep its bytes.
  const bool existed = fs::exists(certs);
  const std::string before = existed ? test::ReadFileBytes(certs) : "";
  const MirrorAnswer answer = Receive(Item("Data\\certs.cfg", 0), "the principal's pass phrases");
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(fs::exists(certs), existed);
  if (existed) EXPECT_EQ(test::ReadFileBytes(certs), before);
  // The item is still recorded, so the list the principal fetches shows it as received.
  EXPECT_NE(Listed("Data\\certs.cfg"), nullptr);
}

TEST_F(MirrorRequests, AReceivedSettingsFileReplacesTheStoresAndADamagedOneIsPutBack) {
  // A second home serves to produce a valid settings file that differs from the server's own by
  // one user.
  test::TempDir other;
  test::SeedSettingsFile(other.Path(), [](TKVLServerSettingsStorage& s) {
    test::AddPasswordUser(s, "newcomer", SecureString("pw"));
  });
  const std::string settings = test::ReadFileBytes(other.Path() / "Data" / "kvl_srv.cfg");
  // Opened before the transfer, so that it lives through the reload.
  const auto console = NewSession(admin_, true);

  const MirrorAnswer answer = Receive(Item("Data\\kvl_srv.cfg", 0), settings);
  ASSERT_TRUE(answer.ok) << answer.text;
  {
    StoresReadLock stores(Server().Stores());
    MonitorGuard guard(t_.Settings().Monitor());
    EXPECT_NE(t_.Settings().Users.FindByName("newcomer"), nullptr);
    // The open console session now refers to the reloaded administrator.
    EXPECT_EQ(console->Client().get(), t_.Settings().Users.FindByID(kAdminUserID));
  }
  const fs::path file = t_.Home() / "Data" / "kvl_srv.cfg";
  EXPECT_EQ(test::ReadFileBytes(file), settings);
  ASSERT_NE(Listed("Data\\kvl_srv.cfg"), nullptr);
  // The number is copied because the next request could change the entry that the pointer refers
  // to.
  const double listed = Listed("Data\\kvl_srv.cfg")->Modified;

  // The damaged file does get written before the reload fails. The handler then restores the bytes
  // it had read beforehand and rethrows before recording the item, so both the file and the listed
  // time stay as they were, and 46009 never reaches the list.
  const MirrorAnswer damaged = Receive(Item("Data\\kvl_srv.cfg", 0, 0, "46009"), "not a settings file");
  EXPECT_EQ(damaged.result, kStatusFailed);
  EXPECT_EQ(test::ReadFileBytes(file), settings);
  EXPECT_DOUBLE_EQ(Listed("Data\\kvl_srv.cfg")->Modified, listed);
  EXPECT_FALSE(Server().Stores().Failed());
}

// ---- sending --------------------------------------------------------------------------------

TEST_F(MirrorRequests, GetObjectAnswersTheOwnItemWithItsFile) {
  ASSERT_TRUE(Receive(Item("Team.dbp", 1)).ok);
  ASSERT_TRUE(Receive(Item("Team.dbp\\_database.kvbd", 2), "document").ok);
  const auto session = NewSession(backup_);

  // Asked for in other letter case. The lookup finds the item, and the handler builds the path and
  // the answer from the listed entry, so the file is found under its stored spelling and Text
  // carries that spelling too.
  MirrorAnswer answer = Run(HandleMirrorGetObject, session, kRequestMirrorGetObject, Item("TEAM.DBP\\_database.kvbd", 2));
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.data, "document");
  EXPECT_EQ(answer.text, Item("Team.dbp\\_database.kvbd", 2));

  answer = Run(HandleMirrorGetObject, session, kRequestMirrorGetObject, Item("Team.dbp", 1));
  ASSERT_TRUE(answer.ok) << answer.text;
  // A folder has no content to send; its description in Text is the whole answer.
  EXPECT_TRUE(answer.data.empty());

  // The name has a valid shape but was never recorded. The list is consulted before any path is
  // built, so the request ends there.
  answer = Run(HandleMirrorGetObject, session, kRequestMirrorGetObject, Item("Other.dbp", 1));
  EXPECT_EQ(answer.result, kStatusFailed);
  EXPECT_EQ(answer.text, "Object not found.");
}

}  // namespace
}  // namespace kx
