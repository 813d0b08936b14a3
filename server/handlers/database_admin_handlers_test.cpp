// The database administration requests against the real server (no listener): names that cannot
// become files, new databases built whole, installation, re-keying all or nothing, renaming,
// deletion, and a client's change of the database's values pushed to the others.

#include "server/handlers/database_admin_handlers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/base/stream.h"
#include "core/base/xml_node.h"
#include "core/model/sync_list.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "tests/support/database_test_server.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/handler_database_fixture.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::DatabaseTestServer;

// Asks without a language where the handlers pass the server's, so the comparisons need both to
// give the same text.
std::string ErrorText(std::uint32_t code) { return SysErrorMessage(code); }

// A document in the transfer form the console and the clients send.
std::string TransferDocument(const std::string& hash, const std::string& comments, int entries = 0) {
  // The hint is built from the comments, so "new comments" comes with "hint of new comments". The
  // entries, "sent 0", "sent 1" and so on, are there for tests that check whether entries arrive.
  TPassFile document;
  document.Hash = hash;
  document.Comments = comments;
  document.Hint = "hint of " + comments;
  for (int i = 0; i < entries; ++i) document.Passwords.Add().ID = "sent " + std::to_string(i);
  MemoryStream stream;
  document.SaveToStream(stream, false, TKey256{});
  return stream.ToString();
}

// Writes "keytype" as a JSON number. The text form is covered by TheKeyTypeIsANumberOrDecimalText,
// which builds its own JSON.
std::string KeyChangeJSON(const std::string& old_password, const std::string& new_password, int key_type) {
  return nlohmann::json{{"oldpass", old_password}, {"newpass", new_password}, {"keytype", key_type}}.dump();
}

// Must match DatabaseKeyOf in the handlers argument for argument, 4096 included, since that
// function cannot be reached from here. Opening a stored document with this key shows which
// password it was written under.
TKey256 PasswordKey(const std::string& password) {
  return DeriveFileKey(SecureString(password), nullptr, kdfLMD, {}, 4096);
}

// A server administrator, a database administrator and a user without roles; no database yet.
class DatabaseAdmin : public test::HandlerDatabaseFixture {
protected:
  // Only roles are given here. Rights on a database are granted by each test through Permit, so a
  // refusal can be tried first.
  DatabaseAdmin() {
    admin_ = AddUser("sa", kRoleServerAdmin);
    dba_ = AddUser("dba", kRoleDBAdmin);
    ann_ = AddUser("ann");
  }

  fs::path Storage() { return t_.StorageDir(); }

  // With no database open: these requests name the database they concern.
  Session NewSession(const std::shared_ptr<TKVLUserObject>& user) {
    return HandlerDatabaseFixture::NewSession(user, "10.0.0.1", false);
  }
  // The database's name or ID comes in Text.
  Answer Run(Handler handler, const Session& session, std::uint32_t code, std::string_view text,
             std::string_view data = {}, std::string_view data2 = {}) {
    // The base fixture takes the text last; here it comes before the data, because these requests
    // name their database in it.
    return HandlerDatabaseFixture::Run(handler, session, code, data, data2, text);
  }
  Answer Create(const std::string& name, std::string_view data = {}, std::string_view data2 = {},
                std::uint32_t code = kRequestCreateDatabase) {
    // Each call gets a new session of the server administrator, so nothing carries over from one
    // creation to the next.
    return Run(HandleCreateDatabase, NewSession(admin_), code, name, data, data2);
  }

  // Takes the settings monitor for the count, as the handlers reach the collection through
  // UnderStorage.
  std::size_t DatabaseCount() {
    MonitorGuard guard(t_.Settings().Monitor());
    return t_.Settings().FileObjects.Count();
  }
  std::vector<std::string> StorageEntries() {
    // The names come in the order the directory yields them. That is enough for the tests, which
    // compare an untouched folder with itself or expect a single entry.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Storage())) names.push_back(entry.path().filename().string());
    return names;
  }
  // A database made by the create request.
  std::shared_ptr<TKVLFileObject> Created(const std::string& name) {
    const Answer answer = Create(name);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. The
    // lookup uses the answered name, which has the extension.
    EXPECT_TRUE(answer.ok) << answer.text;
    return t_.FindDatabase(answer.text);
  }
  std::string IdOf(const TKVLFileObject& file) {
    MonitorGuard guard(t_.Settings().Monitor());
    return file.ID();
  }

  std::shared_ptr<TKVLUserObject> admin_, dba_, ann_;
};

// ---- names -------------------------------------------------------------------------------------

TEST_F(DatabaseAdmin, NamesThatAreNoSingleFileNameAreRefusedEverywhereWithNothingMade) {
  // Gives the rename cases a database to act on; its name and the folder listing are compared
  // again at the end.
  auto existing = Created("Existing");
  const std::string existing_id = IdOf(*existing);
  const auto before = StorageEntries();
  // 252 letters pass the size limit of Text, so the refusal must come from the name check: with
  // the five characters of the extension the stored name would have 257.
  const std::string too_long_stored(252, 'n');  // with ".kvbe" above 255 bytes
  // The zero byte needs the explicit length 3; without it the string would end after "a", which is
  // a good name.
  const std::vector<std::string> names = {".", "..", "a/b", "a\\b", "", std::string("a\0b", 3), "x:y", too_long_stored};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ExpectRefused(Create(name), ErrorText(ERROR_INVALID_NAME));
    // The document sent along is readable, so the name is the only reason left for the refusal.
    ExpectRefused(Run(HandleInstallDatabase, NewSession(admin_), kRequestInstallDatabase, name,
                      TransferDocument("", "installed")),
                  ErrorText(ERROR_INVALID_NAME));
    if (name.find('\0') != std::string::npos) continue;  // an XML attribute cannot carry it
    XmlDocument xml;
    XmlNode root = xml.CreateDocumentElement("PasswordFile");
    root.SetAttribute("Name", name);
    root.SetAttribute("ID", existing_id);
    ExpectRefused(
        Run(HandleModifyDatabase, NewSession(admin_), kRequestModifyDatabase, existing_id, xml.DocumentElement().Xml()),
        ErrorText(ERROR_INVALID_NAME));
  }
  // A rename's name may be longer than the Text limit: the name check refuses it too.
  XmlDocument xml;
  XmlNode root = xml.CreateDocumentElement("PasswordFile");
  root.SetAttribute("Name", std::string(256, 'r'));
  ExpectRefused(
      Run(HandleModifyDatabase, NewSession(admin_), kRequestModifyDatabase, existing_id, xml.DocumentElement().Xml()),
      ErrorText(ERROR_INVALID_NAME));
  // The count covers the collection and the listing covers the disk; a refusal must leave both
  // alone.
  EXPECT_EQ(DatabaseCount(), 1u);
  EXPECT_EQ(StorageEntries(), before);
  MonitorGuard guard(t_.Settings().Monitor());
  EXPECT_EQ(existing->Name(), "Existing.kvbe");
}

TEST_F(DatabaseAdmin, ANameIsStoredWithItsExtensionAndTakenOnlyOnceIgnoringCase) {
  const Answer answer = Create("Finance", "Money matters");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "Finance.kvbe");
  EXPECT_EQ(answer.data, "");
  // The folder takes the name without ".kvbe" and with ".dbp", while the document inside has the
  // same name in every database.
  EXPECT_TRUE(fs::is_regular_file(Storage() / "Finance.dbp" / "_database.kvbd"));
  const auto file = t_.FindDatabase("Finance.kvbe");
  ASSERT_TRUE(file);
  {
    MonitorGuard guard(t_.Settings().Monitor());
    EXPECT_EQ(file->Description(), "Money matters");
    // Settings first and database second, the same lock order as in the handlers.
    MonitorGuard database(file->Monitor());
    EXPECT_TRUE(file->FileData);  // left open
  }
  // The three spellings cover another case with the extension, another case without it, and the
  // extension ".kvbd", which is replaced. Each one comes out as "Finance.kvbe" when case is
  // ignored.
  for (const char* again : {"finance.kvbe", "FINANCE", "finance.kvbd"}) {
    SCOPED_TRACE(again);
    ExpectRefused(Create(again), ErrorText(ERROR_FILE_EXISTS));
  }
  EXPECT_EQ(DatabaseCount(), 1u);
  // One event and one alert in all: the refused attempts above count as no success.
  ASSERT_EQ(Successes(kEventDatabaseAdded).size(), 1u);
  EXPECT_EQ(Successes(kEventDatabaseAdded)[0].facility, kFacilityNotice);
  ASSERT_EQ(Alerts(taFileAdded).size(), 1u);
  EXPECT_EQ(Alerts(taFileAdded)[0].message, "New database \"Finance.kvbe\" has been installed.");
}

TEST_F(DatabaseAdmin, OnAMirrorEveryChangeIsRefusedAfterTheSizeChecks) {
  // Must come before SetMirror, after which a creation is refused too.
  auto file = Created("Team");
  const std::string id = IdOf(*file);
  SetMirror();
  struct Case {
    Handler handler;
    std::uint32_t code;
    std::string text;
    std::string data;
  };
  // Each request is good apart from the mirror, so no other check can be the cause. Create and
  // install give a new name, the last case the existing name, and the rest the identifier.
  const std::vector<Case> cases = {
      {HandleCreateDatabase, kRequestCreateDatabase, "New", ""},
      {HandleInstallDatabase, kRequestInstallDatabase, "New", TransferDocument("", "x")},
      {HandleDeleteDatabase, kRequestDeleteDatabase, id, ""},
      {HandleModifyDatabase, kRequestModifyDatabase, id, "<PasswordFile Name=\"Other\"/>"},
      {HandleChangeDatabasePassword, kRequestChangeDatabaseKey, id, KeyChangeJSON("", "x", 0)},
      {HandleUpdateDatabaseProperties, kRequestDatabaseProperties, "Team.kvbe", TransferDocument("", "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The text is within its limit here, so the sizes pass and the mirror check answers.
    ExpectRefused(Run(c.handler, NewSession(admin_), c.code, c.text, c.data), ErrorText(ERROR_NOT_SUPPORTED));
    // The sizes come first.
    ExpectRefused(Run(c.handler, NewSession(admin_), c.code, std::string(256, 't'), c.data), ErrorText(ERROR_BAD_LENGTH));
  }
  EXPECT_EQ(DatabaseCount(), 1u);
}

// ---- creating ----------------------------------------------------------------------------------

TEST_F(DatabaseAdmin, APrivateDatabaseBelongsToItsOwnerWhenThereIsOne) {
  // With this request code Data is the owner's identifier, not a description.
  const Answer known = Create("AnnPrivate", ann_->ID(), {}, kRequestCreatePrivateDatabase);
  ASSERT_TRUE(known.ok) << known.text;
  // An identifier that finds nobody is no error; the database is made all the same.
  const Answer unknown = Create("Nobody", "no such user", {}, kRequestCreatePrivateDatabase);
  ASSERT_TRUE(unknown.ok) << unknown.text;
  MonitorGuard guard(t_.Settings().Monitor());
  const auto ann_db = t_.FindDatabase("AnnPrivate.kvbe");
  // The link is kept on the user's side: PrivateDB holds the database's identifier, not its name.
  EXPECT_EQ(ann_->PrivateDB, ann_db->ID());
  EXPECT_EQ(ann_db->Description(), "Private DB for ann");
  EXPECT_EQ(t_.FindDatabase("Nobody.kvbe")->Description(), "");
}

TEST_F(DatabaseAdmin, PermissionsComeWithTheNewDatabaseAndABadDocumentLeavesNothing) {
  // The creation form names the user in "UserID", while the installation form uses "ID"; the two
  // are read by different functions.
  const std::string permissions = "<KXServerInfo><AccessRights><Client UserID=\"" + ann_->ID() +
                                  "\" Attr=\"8193\"/><Client UserID=\"" + dba_->ID() +
                                  "\" Attr=\"4096\"/></AccessRights></KXServerInfo>";
  const Answer answer = Create("Shared", "", permissions);
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto file = t_.FindDatabase("Shared.kvbe");
  {
    MonitorGuard guard(t_.Settings().Monitor());
    ASSERT_EQ(file->AccessUsers.Count(), 2u);
    EXPECT_EQ(file->AccessUsers.Items(0).UserID, ann_->ID());
    EXPECT_EQ(file->AccessUsers.Items(0).Attr, 8193u);
    EXPECT_EQ(file->AccessUsers.Items(1).UserID, dba_->ID());
  }
  // The first text breaks off and fails in the XML parser. The second is well formed but has an
  // Attr that is no number, so it fails when the permission is read.
  for (const char* bad : {"<KXServerInfo><AccessRights>", "<r><AccessRights><C Attr=\"many\"/></AccessRights></r>"}) {
    SCOPED_TRACE(bad);
    const Answer refused = Create("Broken", "", bad);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.result, kStatusFailed);
    // Permissions are read before the files are made, so the folder must never have come into
    // being.
    EXPECT_FALSE(fs::exists(Storage() / "Broken.dbp"));
    EXPECT_FALSE(t_.FindDatabase("Broken.kvbe"));
  }
  // The one success is that of "Shared"; neither bad document added another.
  EXPECT_EQ(Successes(kEventDatabaseAdded).size(), 1u);
}

TEST_F(DatabaseAdmin, OnlyAServerAdministratorCreatesInstallsOrDeletes) {
  auto file = Created("Team");
  // One user with the wrong role and one with none; both must fail at the role check. The delete
  // request therefore gives a real identifier, so that an unknown database cannot be the cause.
  for (const auto& user : {dba_, ann_}) {
    ExpectRefused(Run(HandleCreateDatabase, NewSession(user), kRequestCreateDatabase, "X"),
                  ErrorText(ERROR_ACCESS_DENIED));
    ExpectRefused(Run(HandleInstallDatabase, NewSession(user), kRequestInstallDatabase, "X", TransferDocument("", "x")),
                  ErrorText(ERROR_ACCESS_DENIED));
    ExpectRefused(Run(HandleDeleteDatabase, NewSession(user), kRequestDeleteDatabase, IdOf(*file)),
                  ErrorText(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(DatabaseCount(), 1u);
}

// ---- installing --------------------------------------------------------------------------------

TEST_F(DatabaseAdmin, AnInstalledDocumentBecomesAFolderDatabaseWithItsPermissions) {
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // With this second role the installing administrator gets a permission too, the first of the
    // three counted below.
    admin_->SetRoleDBAdmin(true);
  }
  // The first entry sets every attribute, with -1 as the signed text for all 32 bits. The second
  // has only its ID, which shows the values a new permission starts with.
  const std::string permissions = "<I><AccessRights><P ID=\"" + ann_->ID() +
                                  "\" Attr=\"-1\" AttrDeny=\"4\" ExpiryDate=\"50000\"/><P ID=\"" + dba_->ID() +
                                  "\"/></AccessRights></I>";
  // The name comes with the document's extension on purpose; it must be replaced, not extended to
  // "Imported.kvbd.kvbe".
  const Answer answer = Run(HandleInstallDatabase, NewSession(admin_), kRequestInstallDatabase, "Imported.kvbd",
                            TransferDocument("", "brought in", 2), permissions);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "Imported.kvbe");
  const auto file = t_.FindDatabase("Imported.kvbe");
  ASSERT_TRUE(file);
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // The caller's own permission comes first, then those of the document in their order.
    ASSERT_EQ(file->AccessUsers.Count(), 3u);
    EXPECT_EQ(file->AccessUsers.Items(0).UserID, admin_->ID());
    EXPECT_EQ(file->AccessUsers.Items(0).Attr, 0xFFFFFFFFu);
    EXPECT_EQ(file->AccessUsers.Items(1).Attr, 0xFFFFFFFFu);
    EXPECT_EQ(file->AccessUsers.Items(1).AttrDeny, 4u);
    EXPECT_EQ(file->AccessUsers.Items(1).ExpiryDate, 50000);
    EXPECT_EQ(file->AccessUsers.Items(2).UserID, dba_->ID());
    EXPECT_EQ(file->AccessUsers.Items(2).Attr, kNewPermissionAttr);
  }
  // The document is stored under the admin key; no container is left beside the folder.
  const auto stored = LoadPassFileFromFile(Storage() / "Imported.dbp" / "_database.kvbd", t_.AdminKey());
  EXPECT_EQ(stored->Comments, "brought in");
  EXPECT_EQ(stored->Passwords.Count(), 2u);
  // Comparing the whole listing would also show a stray temporary file.
  EXPECT_EQ(StorageEntries(), std::vector<std::string>{"Imported.dbp"});
  // The mirror receives the folder and the document.
  auto& sync = Server().Stores().SyncFileContainer();
  const auto folder_entry = sync.SyncFileObjects.Find("Imported.dbp");
  // The list separates folder and document by a backslash, so the name is written that way here
  // and not built from a path.
  const auto document_entry = sync.SyncFileObjects.Find("Imported.dbp\\_database.kvbd");
  ASSERT_TRUE(folder_entry);
  ASSERT_TRUE(document_entry);
  EXPECT_EQ(folder_entry->Type_, kSyncTypeDatabaseFolder);
  EXPECT_EQ(document_entry->Type_, kSyncTypeDatabaseFile);

  // Fails while the document is read, before a folder exists, so the collection still holds just
  // the imported database.
  const Answer garbage = Run(HandleInstallDatabase, NewSession(admin_), kRequestInstallDatabase, "Garbage",
                             "not a document");
  EXPECT_FALSE(garbage.ok);
  EXPECT_EQ(garbage.result, kStatusFailed);
  EXPECT_FALSE(fs::exists(Storage() / "Garbage.dbp"));
  EXPECT_EQ(DatabaseCount(), 1u);
}

// ---- re-keying ---------------------------------------------------------------------------------

TEST_F(DatabaseAdmin, TheKeyChangesToAnOwnKeyAndBackAndAWrongCurrentPasswordTouchesNothing) {
  auto file = Created("Vault");
  const std::string id = IdOf(*file);
  const fs::path document = Storage() / "Vault.dbp" / "_database.kvbd";

  // A new database is under the server's key, so any old password will do, as the word "ignored"
  // shows.
  Answer answer = Run(HandleChangeDatabasePassword, NewSession(admin_), kRequestChangeDatabaseKey, id,
                      KeyChangeJSON("ignored", "s3cret", 1));
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "Admin password for the database \"Vault.kvbe\" has been changed.");
  // Read from the disk, this proves the file itself was written under the new key; the next block
  // checks that the object in memory agrees.
  EXPECT_NO_THROW(LoadPassFileFromFile(document, PasswordKey("s3cret")));
  {
    MonitorGuard guard(t_.Settings().Monitor());
    EXPECT_EQ(file->KeyType, kDatabaseKeyOwn);
    EXPECT_TRUE(file->Key() == PasswordKey("s3cret"));
  }
  // A change that went through is logged as a modification with the security facility, not as the
  // failure the handler's log starts with.
  ASSERT_EQ(Events(kEventDatabaseModified).size(), 1u);
  EXPECT_EQ(Events(kEventDatabaseModified)[0].facility, kFacilitySecurity);

  // The write time shows that a refused change does not even rewrite the document under the old
  // key.
  const auto before = fs::last_write_time(document);
  ExpectRefused(Run(HandleChangeDatabasePassword, NewSession(admin_), kRequestChangeDatabaseKey, id,
                    KeyChangeJSON("wrong", "other", 1)),
                ErrorText(ERROR_WRONG_PASSWORD));
  EXPECT_EQ(fs::last_write_time(document), before);
  EXPECT_NO_THROW(LoadPassFileFromFile(document, PasswordKey("s3cret")));
  ASSERT_EQ(Events(kEventDatabaseKeyChangeFailed).size(), 1u);
  EXPECT_EQ(Events(kEventDatabaseKeyChangeFailed)[0].facility, kFacilitySecurity);

  // Without "keytype" nothing is read further.
  const Answer missing = Run(HandleChangeDatabasePassword, NewSession(admin_), kRequestChangeDatabaseKey, id,
                             R"({"oldpass":"s3cret","newpass":"x"})");
  // The JSON reader's own message is answered here, so only the status is checked and not a text.
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.result, kStatusFailed);

  // Going back to the server's key still takes the current own password; the new one has no
  // effect.
  answer = Run(HandleChangeDatabasePassword, NewSession(admin_), kRequestChangeDatabaseKey, id,
               KeyChangeJSON("s3cret", "ignored", 0));
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_NO_THROW(LoadPassFileFromFile(document, t_.AdminKey()));
  MonitorGuard guard(t_.Settings().Monitor());
  EXPECT_EQ(file->KeyType, kDatabaseKeyServer);
}

// The console sends "keytype" as decimal text; scripts send a number. Nothing else is a key type.
TEST_F(DatabaseAdmin, TheKeyTypeIsANumberOrDecimalText) {
  auto file = Created("Vault");
  const std::string id = IdOf(*file);
  const fs::path document = Storage() / "Vault.dbp" / "_database.kvbd";
  // Takes the key type as JSON, so that it reaches the handler as the number, text, null or array
  // the row holds.
  const auto change = [](const std::string& old_password, const std::string& new_password, nlohmann::json key_type) {
    return nlohmann::json{{"oldpass", old_password}, {"newpass", new_password}, {"keytype", key_type}}.dump();
  };
  // A wrong key makes the load throw, which is turned into false so that both keys can be tried in
  // one row.
  const auto opens_with = [&](const TKey256& key) {
    try {
      LoadPassFileFromFile(document, key);
      return true;
    } catch (const Exception&) {
      return false;
    }
  };

  // One accepted key type, with the passwords that fit the state of the database at that row.
  struct Accepted {
    nlohmann::json key_type;
    std::string old_password, new_password;
  };
  // The rows build on each other, so their order matters. The first starts from the server's key
  // and needs no old password; "first" then proves the second row and "second" the third. The
  // third returns to the server's key, so the fourth again needs none.
  const Accepted accepted[] = {
      {1, "", "first"},
      {"1", "first", "second"},
      {0, "second", "unused"},
      {"0", "", "unused"},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.key_type.dump());
    const Answer answer = Run(HandleChangeDatabasePassword, NewSession(admin_), kRequestChangeDatabaseKey, id,
                              change(c.old_password, c.new_password, c.key_type));
    ASSERT_TRUE(answer.ok) << answer.text;
    const bool own = c.key_type == 1 || c.key_type == "1";
    // Checked in both directions: after a return to the server's key the password "unused" must
    // not open the document, and the admin key must.
    EXPECT_EQ(opens_with(PasswordKey(c.new_password)), own);
    EXPECT_EQ(opens_with(t_.AdminKey()), !own);
    MonitorGuard guard(t_.Settings().Monitor());
    EXPECT_EQ(file->KeyType, own ? kDatabaseKeyOwn : kDatabaseKeyServer);
  }

  // Every file of the folder is compared by its bytes, so a leftover from a half-done key change
  // would show as well.
  const auto folder_bytes = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(Storage() / "Vault.dbp")) {
      files[entry.path().filename().string()] = test::ReadFileBytes(entry.path());
    }
    return files;
  };
  const auto before = folder_bytes();
  // Each value is one way to be no key type: a wrong JSON type, no digits at all, a sign, or
  // characters before or after the number. 1.5 is refused both as a number and as text.
  const nlohmann::json refused[] = {"x", "", "1.5", "-1", " 1", "1 ", true, nullptr, 1.5, nlohmann::json::array()};
  for (const nlohmann::json& key_type : refused) {
    SCOPED_TRACE(key_type.dump());
    // The rows above ended on the server's key, so the empty old password is fine and only the key
    // type can be refused.
    const Answer answer = Run(HandleChangeDatabasePassword, NewSession(admin_), kRequestChangeDatabaseKey, id,
                              change("", "other", key_type));
    ExpectRefused(answer, ErrorText(ERROR_INVALID_DATA));
    EXPECT_TRUE(folder_bytes() == before);
    EXPECT_TRUE(opens_with(t_.AdminKey()));
    MonitorGuard guard(t_.Settings().Monitor());
    EXPECT_EQ(file->KeyType, kDatabaseKeyServer);
  }
}

TEST_F(DatabaseAdmin, AFailedReEncryptionAnswersWithItsReasonAndKeepsTheOldKey) {
  auto file = Created("Vault");
  // Raises an error when the re-encryption reaches the Written step, as if the disk had filled up.
  Server().Databases().SetReencryptTestHook([](const std::string&, TReencryptStep step, std::size_t) {
    if (step == TReencryptStep::Written) throw EFileError("no space left");
  });
  const Answer answer = Run(HandleChangeDatabasePassword, NewSession(admin_), kRequestChangeDatabaseKey, IdOf(*file),
                            KeyChangeJSON("", "new", 1));
  // Taken out before the checks, so that nothing after this meets the made-up error.
  Server().Databases().SetReencryptTestHook({});
  // The reason inside the exception appears in the answer, set into the text together with the
  // database's name.
  ExpectRefused(answer, "Could not change admin password for the database \"Vault.kvbe\": no space left.");
  // The file on the disk must still open with the old key, just as the object below still has the
  // old key type.
  EXPECT_NO_THROW(LoadPassFileFromFile(Storage() / "Vault.dbp" / "_database.kvbd", t_.AdminKey()));
  // 605 with the reason, then the failure line 624.
  const auto failed = Events(kEventDatabaseModified);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].severity, kSeverityError);
  EXPECT_EQ(Events(kEventDatabaseKeyChangeFailed).size(), 1u);
  MonitorGuard guard(t_.Settings().Monitor());
  EXPECT_EQ(file->KeyType, kDatabaseKeyServer);
}

TEST_F(DatabaseAdmin, ADatabaseAdministratorNeedsTheRightToManagePermissions) {
  auto file = Created("Team");
  const std::string id = IdOf(*file);
  // The name stays the same, so the request changes only the description and moves no folder.
  const std::string xml = "<PasswordFile Name=\"Team\" Description=\"changed\"/>";
  // This user has a role that ConsoleCaller accepts but no right on the database yet; the user
  // without a role, further down, fails one step earlier.
  ExpectRefused(Run(HandleModifyDatabase, NewSession(dba_), kRequestModifyDatabase, id, xml),
                ErrorText(ERROR_ACCESS_DENIED));
  ExpectRefused(
      Run(HandleChangeDatabasePassword, NewSession(dba_), kRequestChangeDatabaseKey, id, KeyChangeJSON("", "x", 1)),
      ErrorText(ERROR_ACCESS_DENIED));
  ExpectRefused(Run(HandleModifyDatabase, NewSession(ann_), kRequestModifyDatabase, id, xml),
                ErrorText(ERROR_ACCESS_DENIED));
  // The same request passes once kRightGrant is there, so the missing right was the only obstacle.
  Permit(*file, dba_->ID(), kRightGrant | kRightRead);
  const Answer answer = Run(HandleModifyDatabase, NewSession(dba_), kRequestModifyDatabase, id, xml);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, id);
}

// ---- modifying ---------------------------------------------------------------------------------

TEST_F(DatabaseAdmin, ARenameMovesTheFolderAndKeepsWhatOnlyTheServerChanges) {
  auto file = Created("Team");
  const std::string id = IdOf(*file);
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // Set by hand to values a freshly read object would not have, so a reset through the XML would
    // be noticed.
    file->KeyType = kDatabaseKeyOwn;
    file->Size = 1234;
  }
  // Sends a size, a count and an opener as a client might. None of them may reach the object,
  // because the handler restores the server's values after reading.
  const std::string xml = "<PasswordFile Name=\"Crew\" ID=\"" + id +
                          "\" Description=\"renamed\" EntriesCount=\"77\" Size=\"5\"><RWUsers><User ID=\"x\"/>"
                          "</RWUsers></PasswordFile>";
  const Answer answer = Run(HandleModifyDatabase, NewSession(admin_), kRequestModifyDatabase, id, xml);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, id);
  EXPECT_FALSE(fs::exists(Storage() / "Team.dbp"));
  // The document moved along with its folder and was not written anew under another name.
  EXPECT_TRUE(fs::is_regular_file(Storage() / "Crew.dbp" / "_database.kvbd"));
  {
    MonitorGuard guard(t_.Settings().Monitor());
    EXPECT_EQ(file->Name(), "Crew.kvbe");
    EXPECT_EQ(file->Description(), "renamed");
    // The comparison with the value set above would fail if the key type were taken from the XML.
    EXPECT_EQ(file->KeyType, kDatabaseKeyOwn);  // absent from the XML, kept all the same
    EXPECT_EQ(file->Size, 1234);
    EXPECT_TRUE(file->RWUsers.Lines.empty());
  }
  // A later save writes into the new folder, never the old one.
  DatabaseTestServer::Touch(*file);
  Server().Databases().SaveFileObjects();
  EXPECT_FALSE(fs::exists(Storage() / "Team.dbp"));
  // An unchanged name succeeds and moves nothing.
  const Answer same = Run(HandleModifyDatabase, NewSession(admin_), kRequestModifyDatabase, id,
                          "<PasswordFile Name=\"Crew.kvbe\" Description=\"again\"/>");
  EXPECT_TRUE(same.ok) << same.text;
  // One event for the rename and one for the request with the unchanged name, which is a
  // modification too.
  ASSERT_EQ(Events(kEventDatabaseModified).size(), 2u);
  EXPECT_EQ(Events(kEventDatabaseModified)[0].database, "Crew.kvbe");
  ASSERT_EQ(Alerts(taFileModified).size(), 2u);
  EXPECT_EQ(Alerts(taFileModified)[0].message, "Database \"Crew.kvbe\" has been modified.");
}

// Forces one exact order on two threads: a save serialises the document, the rename moves the
// folder, and only then may the save go on to write.
TEST_F(DatabaseAdmin, ASaveSerialisedBeforeARenameNeverBringsBackTheOldFolder) {
  auto file = Created("Team");
  const std::string id = IdOf(*file);
  // Adds an entry that is not yet on the disk, which gives the save something to write and the end
  // of the test something to look for.
  DatabaseTestServer::Touch(*file, "pending");
  // The first promise tells the test that the save has serialised; the second lets it go on after
  // the rename.
  std::promise<void> paused;
  std::promise<void> resume;
  // The hook may be called again for a later serialisation, and a second set_value on the same
  // promise would throw.
  bool once = true;
  Server().Databases().SetTestHook([&](DatabaseStore::TestPoint point, TKVLFileObject&) {
    if (point != DatabaseStore::TestPoint::Serialised || !once) return;
    once = false;
    paused.set_value();
    resume.get_future().wait();
  });
  // The save needs a thread of its own, because the hook blocks it until the rename has been
  // answered.
  std::thread pass([&] { Server().Databases().SaveFileObjects(); });
  paused.get_future().wait();
  // Can only finish because the waiting save holds none of the locks the rename takes; otherwise
  // this call would hang.
  const Answer answer = Run(HandleModifyDatabase, NewSession(admin_), kRequestModifyDatabase, id,
                            "<PasswordFile Name=\"Crew\"/>");
  resume.set_value();
  // Joined before the hook is taken out, since the save runs through the hook and uses this
  // function's variables.
  pass.join();
  Server().Databases().SetTestHook({});
  // Comes after the join on purpose: a failed ASSERT returns at once, and destroying a thread that
  // is still joinable ends the whole program.
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_FALSE(fs::exists(Storage() / "Team.dbp"));
  // The change the outdated save held is still to be saved, and goes into the new folder.
  Server().Databases().SaveFileObjects();
  EXPECT_FALSE(fs::exists(Storage() / "Team.dbp"));
  const auto stored = LoadPassFileFromFile(Storage() / "Crew.dbp" / "_database.kvbd", t_.AdminKey());
  bool found = false;
  // Searches every entry for the pending one, so the test does not depend on its position in the
  // list.
  for (std::size_t i = 0; i < stored->Passwords.Count(); ++i) found |= stored->Passwords.Items(i).ID == "pending";
  EXPECT_TRUE(found);
}

TEST_F(DatabaseAdmin, ARenameOntoAnotherDatabaseOrAnExistingFolderChangesNothing) {
  auto file = Created("Team");
  Created("Other");
  // A folder that belongs to no database passes the check of the collection, so only the move
  // itself can refuse this name.
  fs::create_directory(Storage() / "Empty.dbp");
  const std::string id = IdOf(*file);
  struct Case {
    std::string name;
    std::uint32_t code;
  };
  // "other" shows that case is ignored. Code 0 marks the case whose text is not compared, because
  // it comes from the failed move.
  for (const Case& c : {Case{"other", ERROR_FILE_EXISTS}, Case{"Other.kvbe", ERROR_FILE_EXISTS}, Case{"Empty", 0}}) {
    SCOPED_TRACE(c.name);
    const Answer answer = Run(HandleModifyDatabase, NewSession(admin_), kRequestModifyDatabase, id,
                              "<PasswordFile Name=\"" + c.name + "\" Description=\"lost\"/>");
    EXPECT_FALSE(answer.ok);
    if (c.code != 0) EXPECT_EQ(answer.text, ErrorText(c.code));
    EXPECT_TRUE(fs::is_regular_file(Storage() / "Team.dbp" / "_database.kvbd"));
    MonitorGuard guard(t_.Settings().Monitor());
    EXPECT_EQ(file->Name(), "Team.kvbe");
    // The description sent along is lost with the name: the handler reads into a copy and drops it
    // when the rename fails.
    EXPECT_EQ(file->Description(), "");
  }
  // The folder in the way is neither filled nor removed.
  EXPECT_TRUE(fs::is_empty(Storage() / "Empty.dbp"));
}

// ---- deleting ----------------------------------------------------------------------------------

TEST_F(DatabaseAdmin, DeletingRemovesTheSingleFileAndTheFolderAndTellsTheMirror) {
  auto file = Created("Team");
  const std::string id = IdOf(*file);
  { std::ofstream(Storage() / "Team.kvbe") << "an older single file"; }
  const Session viewer = NewSession(ann_);
  // Another user's session has the database open, to show that deletion does not wait for it.
  viewer.context->SetOpenDatabase(file, "Team.kvbe", 1);
  const Answer answer = Run(HandleDeleteDatabase, NewSession(admin_), kRequestDeleteDatabase, id);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "");
  EXPECT_FALSE(fs::exists(Storage() / "Team.kvbe"));
  EXPECT_FALSE(fs::exists(Storage() / "Team.dbp"));
  EXPECT_EQ(DatabaseCount(), 0u);
  // The session was detached, so it no longer names a database that is gone.
  EXPECT_EQ(viewer.context->OpenDatabase().name, "");
  auto& sync = Server().Stores().SyncFileContainer();
  // (The list holds no single-file names: only the folder is the mirror's to delete.)
  ASSERT_TRUE(sync.SyncFileObjects.Find("Team.dbp"));
  EXPECT_TRUE(sync.SyncFileObjects.Find("Team.dbp")->Action == kSyncActionDeleted);
  const auto deleted = Events(kEventDatabaseDeleted);
  ASSERT_EQ(deleted.size(), 1u);
  // Logged under the single-file path, which here is a real file beside the folder.
  EXPECT_EQ(deleted[0].database, (Storage() / "Team.kvbe").string());
  EXPECT_EQ(deleted[0].object_id, id);
  ASSERT_EQ(Alerts(taFileDeleted).size(), 1u);
  EXPECT_EQ(Alerts(taFileDeleted)[0].message,
            "Deleting Database \"" + (Storage() / "Team.kvbe").string() + "\" - " + ErrorText(ERROR_SUCCESS));
  // The identifier finds nothing any more, so a repeated request is refused and does not succeed a
  // second time.
  ExpectRefused(Run(HandleDeleteDatabase, NewSession(admin_), kRequestDeleteDatabase, id),
                ErrorText(ERROR_FILE_NOT_FOUND));
}

TEST_F(DatabaseAdmin, DeletingNeverFollowsALinkInThePlaceOfTheFolder) {
  auto file = Created("Team");
  const fs::path outside = t_.Home() / "outside";
  fs::create_directory(outside);
  { std::ofstream(outside / "keep") << "not the server's"; }
  // The real folder gives way to a link that leads out of the storage, so a removal that went
  // through the link would delete the file outside.
  fs::remove_all(Storage() / "Team.dbp");
  fs::create_directory_symlink(outside, Storage() / "Team.dbp");
  const Answer answer = Run(HandleDeleteDatabase, NewSession(admin_), kRequestDeleteDatabase, IdOf(*file));
  EXPECT_TRUE(answer.ok) << answer.text;
  // The file behind the link is still there, while the request succeeds and the database leaves
  // the collection.
  EXPECT_TRUE(fs::is_regular_file(outside / "keep"));
  EXPECT_EQ(DatabaseCount(), 0u);
}

// ---- a client's change of the database's values ------------------------------------------------

TEST_F(DatabaseAdmin, ValuesChangeWithTheModifyRightAndANewHashNeedsTheSecondPasswordRight) {
  auto file = Created("Team");
  // The three users differ in one right each time: this one may modify, the next may only access
  // and read, and the last may read but lacks kRightAccess.
  Permit(*file, ann_->ID(), kRightAccess | kRightRead | kRightModify);
  auto bob = AddUser("bob");
  auto carl = AddUser("carl");
  Permit(*file, bob->ID(), kRightAccess | kRightRead);
  Permit(*file, carl->ID(), kRightRead);
  const Session ann = NewSession(ann_);
  const Session bob_session = NewSession(bob);
  const Session carl_session = NewSession(carl);
  // All three have the database open, so who receives the change depends on the sender and on the
  // rights alone.
  for (const Session* s : {&ann, &bob_session, &carl_session}) s->context->SetOpenDatabase(file, "Team.kvbe", 1);

  // Extra entries in the sender's document go nowhere.
  const std::string sent = TransferDocument("", "new comments", 3);
  // The "x" in Data2 has no use for the handler; it shows that the answer returns each part as it
  // was sent.
  const Answer answer = Run(HandleUpdateDatabaseProperties, ann, kRequestDatabaseProperties, "Team.kvbe", sent, "x");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.result, 0u);
  EXPECT_EQ(answer.text, "Team.kvbe");
  EXPECT_EQ(answer.data, sent);
  EXPECT_EQ(answer.data2, "x");
  {
    MonitorGuard guard(file->Monitor());
    EXPECT_EQ(file->FileData->Comments, "new comments");
    EXPECT_EQ(file->FileData->Hint, "hint of new comments");
    // Three entries were sent and none may arrive, since only the document's properties are
    // copied.
    EXPECT_EQ(file->FileData->Passwords.Count(), 0u);
    // The change is in memory only and marked, so that a later save writes it.
    EXPECT_TRUE(file->DataModified());
  }
  const auto pushes = bob_session.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].dwRequestType, kRequestDatabaseProperties);
  EXPECT_EQ(pushes[0].GetText(), "Team.kvbe");
  EXPECT_EQ(pushes[0].GetData2(), "");
  MemoryStream pushed(pushes[0].GetData());
  // The push is a complete document in transfer form and loads like a sent one, but holds just the
  // applied values.
  const auto values = LoadPassFileFromStream(pushed, TKey256{});
  EXPECT_EQ(values->Comments, "new comments");
  EXPECT_EQ(values->Passwords.Count(), 0u);
  EXPECT_TRUE(carl_session.Pushes().empty());  // no 0x2000
  EXPECT_TRUE(ann.Pushes().empty());
  ASSERT_EQ(Events(kEventDatabasePropertiesChanged).size(), 1u);
  ASSERT_EQ(Alerts(taFileModified).size(), 1u);
  EXPECT_EQ(Alerts(taFileModified)[0].message, "Updating database \"Team.kvbe\" properties.");

  // The stored Hash is empty, so this one differs, and the modify right alone no longer suffices.
  ExpectRefused(Run(HandleUpdateDatabaseProperties, ann, kRequestDatabaseProperties, "Team.kvbe",
                    TransferDocument("new hash", "c")),
                ErrorText(ERROR_ACCESS_DENIED));
  // Here the Hash is unchanged, so the missing modify right is what refuses the request.
  ExpectRefused(Run(HandleUpdateDatabaseProperties, bob_session, kRequestDatabaseProperties, "Team.kvbe",
                    TransferDocument("", "c")),
                ErrorText(ERROR_ACCESS_DENIED));
  // The rights given at the start still count beside this one: the request that follows needs the
  // modify right as well as the second-password right.
  Permit(*file, ann_->ID(), kRightSecondPass);
  EXPECT_TRUE(Run(HandleUpdateDatabaseProperties, ann, kRequestDatabaseProperties, "Team.kvbe",
                  TransferDocument("new hash", "c"))
                  .ok);
  MonitorGuard guard(file->Monitor());
  EXPECT_EQ(file->FileData->Hash, "new hash");
}

}  // namespace
}  // namespace kx
