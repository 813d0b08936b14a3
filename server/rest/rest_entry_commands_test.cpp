// The REST entry commands against the real server core (no listener): what each user sees in
// lists and searches, reads behind second passwords, adds and changes that check before they
// change, deletes and moves that stop at the first refusal, and the pushes that the binary
// sessions with the database open receive.

#include "server/rest/rest_entry_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/deployment.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/entry_changes.h"
#include "server/core/net/kx_context.h"
#include "server/rest/rest_errors.h"
#include "tests/support/database_test_server.h"
#include "tests/support/login_users.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

using json = nlohmann::ordered_json;

// Listen sets this key on a session and Pushes decodes the recorded frames with it, so both must
// keep using the same one.
const TKey256 kSessionKey{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                           13, 14, 15, 16}};
// Leaves out kRightSecondPass on purpose: carl gets exactly these rights, and the tests rely on
// his being refused when he sets a second password. SetUp adds the missing right for ann only.
constexpr std::uint32_t kAll = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;

// An answer, or the refusal raised instead.
struct Result {
  // Stays 200 unless Call catches an EKXRestError; then body is empty and error holds the text
  // raised.
  int status = 200;
  std::string error;
  std::string body;
  // Parsing an empty body throws, so call this only on an answer that succeeded and has content.
  json Json() const { return json::parse(body); }
};

// Keeps the order of the answer, so comparing with a list of names also checks the sorting. An
// entry without "name" throws and fails the test.
std::vector<std::string> Names(const json& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.at("name").get<std::string>());
  return names;
}

// Gives the hash expected in an answer and drops the key that comes with it. The comparisons work
// only because the same password gives the same hash each time.
std::string HashOf(const char* password) {
  std::string hash;
  TKey128 key{};
  HashSecondPassword(SecureString(password), hash, key);
  return hash;
}

// Team: "Web" (w1, w2, "Deep" (d1)), "Ops" (o1), "Vault" (sealed for ann: v1), root r1; Safe:
// a database second password "dbpw" and an entry s1 with its own "own". Ann may do everything
// (carl too, but not delete w2 and o1 denied), rita only read; ivy only issued a permission;
// gus is in a disabled group.
class RestEntryCommandsTest : public testing::Test {
protected:
  void SetUp() override {
    {
      MonitorGuard guard(t_.Settings().Monitor());
      TKVLPolicyObject& policy = t_.Settings().DefaultPolicy();
      // Every field is cleared first so that no built-in default shows in the list answer. Only
      // the two set below have values; a null field such as the one behind "policyincludeatleast"
      // is expected as "0".
      for (std::size_t f = 0; f < kPolicyFieldCount; ++f) policy.SetField(static_cast<TPolicyField>(f), Variant::Null());
      policy.SetField(pfPolicyMinLength, Variant(std::int64_t{12}));
      // The list answer writes this true as "-1".
      policy.SetField(pfPolicyForce, Variant(true));
    }
    auto team = std::make_unique<TPassFile>();
    team->EncType = TEncryptionType::etAES_CBC;
    TInfo2Item& web = Folder(team->Passwords, "Web");
    Keep(web.SubItems(), "w1").SetLogin("alice@web");
    Keep(web.SubItems(), "w2");
    TInfo2Item& deep = Folder(web.SubItems(), "Deep");
    Keep(deep.SubItems(), "d1").Comment.clear();
    TInfo2Item& ops = Folder(team->Passwords, "Ops");
    Keep(ops.SubItems(), "o1");
    TInfo2Item& vault = Folder(team->Passwords, "Vault");
    Keep(vault.SubItems(), "v1");
    Keep(team->Passwords, "r1");
    team->Loaded();
    // Only a raw pointer is passed and the unique_ptr frees this tree when SetUp ends. Tests must
    // therefore find entries through FileData by fingerprint and must not keep references such as
    // web or deep.
    team_ = t_.AddDatabase("Team.kvbe", team.get());

    auto safe = std::make_unique<TPassFile>();
    safe->EncType = TEncryptionType::etAES_CBC;
    safe->Hash = HashOf("dbpw");
    TInfo2Item& s1 = Keep(safe->Passwords, "s1");
    s1.Hash.clear();
    // The password goes in before the second password is put on the entry; the read test then
    // expects "secret-s1" back for "own" and a 403 for "dbpw".
    s1.SetPass("secret-s1");
    ASSERT_TRUE(s1.ModifySecondKey(nullptr, SecureString("own")));
    safe->Loaded();
    safe_ = t_.AddDatabase("Safe.kvbe", safe.get());

    // Registered without a document; the lines below put text in its place that cannot be read as
    // one. The list must still show this database to ann, with an empty hash.
    damaged_ = t_.AddDatabase("Damaged.kvbe");
    // The folder has to exist before the stream opens the file, because a failed open would go
    // unnoticed here. The stream is a temporary, so the file is written and closed at the end of
    // its statement.
    std::filesystem::create_directories(DatabaseFolder(t_.StorageDir(), "Damaged.kvbe"));
    std::ofstream(DatabaseDocument(DatabaseFolder(t_.StorageDir(), "Damaged.kvbe"))) << "no document";

    ann_ = AddUser("ann");
    carl_ = AddUser("carl");
    rita_ = AddUser("rita");
    ivy_ = AddUser("ivy");
    gus_ = AddUser("gus");
    constexpr std::uint32_t kAllSecond = kAll | kRightSecondPass;
    // Ann's is the first permission on Team. The order in which Team's permissions are added
    // matters, since a later test picks one by its index.
    for (const auto& file : {team_, safe_, damaged_}) Permit(file, ann_->ID(), kAllSecond);
    // The vault is sealed for ann by a permission someone else issued.
    TKVLAccessRights& seal = Permit(team_, ann_->ID(), kRightAccess | kRightRead);
    seal.Issuer = rita_->ID();
    seal.SealStatus = 1;
    // 8193 is 0x2001, so it contains 0x2000, the bit an item needs to show. The line names the
    // vault for ann, yet the seal status must keep it and v1 hidden from her.
    seal.ItemAllowRights.Lines = {fp_["Vault"] + "=8193"};
    // The two lines deny different things: 8 takes away only the deletion of w2, which carl still
    // sees, while 8193 (0x2001) includes 0x2000 and so hides o1 from him altogether.
    Permit(team_, carl_->ID(), kAll).ItemDenyRights.Lines = {fp_["w2"] + "=8", fp_["o1"] + "=8193"};
    // Must stay the fourth permission on Team (ann, ann's seal, carl, rita), because the folder
    // list test changes it as Items(3).
    Permit(team_, rita_->ID(), kRightAccess | kRightRead);
    Permit(team_, "someone-else", kAll).Issuer = ivy_->ID();
    {
      MonitorGuard guard(t_.Settings().Monitor());
      auto group = std::make_shared<TKVLGroupObject>();
      group->SetName("Old team");
      group->SetDisabled(true);
      t_.Settings().Groups.Add(group);
      gus_->MemberOfGroups.Add(group->ID());
      // The block already holds the settings monitor, so Permit is told not to take it. This group
      // is gus's only way to Team, which makes the disabled flag decide whether he sees anything.
      Permit(team_, group->ID(), kAll, false);
    }
  }

  // Adds an item whose ID becomes the "name" of the REST answers and records the fingerprint that
  // Add gave it. The ids share one map for both documents, so a second item with the same id would
  // replace the first one's fingerprint.
  TInfo2Item& Keep(TInfo2Items& items, const std::string& id) {
    TInfo2Item& item = items.Add();
    item.ID = id;
    fp_[id] = item.FingerPrint;
    return item;
  }
  TInfo2Item& Folder(TInfo2Items& items, const std::string& id) {
    TInfo2Item& item = Keep(items, id);
    item.IsGroup = true;
    return item;
  }

  std::shared_ptr<TKVLUserObject> AddUser(const std::string& name) {
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLUserObject& user = test::AddPasswordUser(t_.Settings(), name, SecureString("pw"), 0);
    // The shared handle is what Call puts in the request context and what Listen binds to a
    // session.
    return t_.Settings().Users.SharedOf(&user);
  }

  // The principal may be a user or a group, since both are stored as UserID. Pass lock as false
  // only when the caller already holds the settings monitor.
  TKVLAccessRights& Permit(const std::shared_ptr<TKVLFileObject>& file, const std::string& principal,
                           std::uint32_t allow, bool lock = true) {
    // An optional lets the lock be skipped and, when it is taken, keeps it until the function
    // returns.
    std::optional<MonitorGuard> guard;
    if (lock) guard.emplace(t_.Settings().Monitor());
    TKVLAccessRights& rights = file->AccessUsers.Add();
    rights.UserID = principal;
    rights.Attr = allow;
    return rights;
  }

  // Runs one command directly, without the router and its authorization. The query goes into the
  // target unchanged, so callers must pass text that can stand in a URL as it is.
  Result Call(const std::shared_ptr<TKVLUserObject>& user, const std::string& command,
              const std::string& query, const std::string& body = "") {
    StoresReadLock stores(t_.Server().Stores());
    RestRequest request;
    request.method = "POST";
    request.target = "/v1.0/" + command + "?" + query;
    request.body = body;
    // The read test expects this address in the logged event.
    request.remote_address = "10.9.8.7";
    // The context is new for each call and is not added to the server's sessions, so the caller
    // does not become a receiver of pushes. Sessions that should receive them come from Listen.
    auto kx_context = std::make_shared<TKXContext>(0, request.remote_address, 0,
                                                   std::make_shared<test::RecordingConnection>());
    TRestContext context{*kx_context, user, user->Name()};
    RestResponse response;
    Result result;
    try {
      // False would mean the command name is not known. That has to fail here, as the result would
      // otherwise look like a success with an empty body.
      EXPECT_TRUE(commands_.Run(command, context, request, response));
      result.body = response.has_content ? response.body : "";
    } catch (const EKXRestError& e) {
      // Only the REST refusals are turned into a result. Any other exception leaves Call and fails
      // the test.
      result.status = e.Status();
      result.error = e.what();
    }
    return result;
  }

  std::string Db(const std::shared_ptr<TKVLFileObject>& file) { return "db=" + file->ID(); }

  // A binary session of the user with Team open.
  struct Listener {
    std::shared_ptr<test::RecordingConnection> connection;
    std::shared_ptr<TKXContext> context;
    // Decodes everything recorded since the session began, not just what is new. Counts therefore
    // add up over a test: after two changes that rita may see, the size is 2 and the latest one is
    // back().
    std::vector<TCSDataPacket> Pushes() const {
      std::vector<TCSDataPacket> packets;
      for (const auto& frame : connection->Frames()) packets.push_back(test::DecodeFrame(frame, kSessionKey));
      return packets;
    }
  };
  Listener Listen(const std::shared_ptr<TKVLUserObject>& user) {
    auto connection = std::make_shared<test::RecordingConnection>();
    // Numbers start at 1, which keeps them apart from the 0 of the contexts made in Call.
    auto context = std::make_shared<TKXContext>(++next_id_, "10.0.0.1", 4000, connection);
    t_.Server().Sessions().Add(context);
    context->SetTransportKey(kSessionKey, true);
    context->FClientType = kRequestClientLogin;
    t_.Server().Sessions().SetClient(*context, user);
    // Pushes go to sessions with the changed database open, so this session hears of changes in
    // Team and not of those in Safe.
    context->SetOpenDatabase(team_, "Team.kvbe", Now());
    return {connection, context};
  }

  template <class Fn>
  auto WithTeam(Fn&& fn) {
    // The document is opened before its monitor is taken and FileData is dereferenced, since a
    // test may come here before any command has loaded it. The callback runs under the monitor, so
    // pointers to items should not be kept after it returns.
    StoresReadLock stores(t_.Server().Stores());
    t_.Server().OpenFileObject(*team_);
    MonitorGuard guard(team_->Monitor());
    return fn(*team_->FileData);
  }

  // Returns the events since the fixture was set up, duplicates included, so that tests can count
  // them.
  std::vector<std::uint16_t> EventIDs() {
    std::vector<std::uint16_t> ids;
    for (const auto& e : t_.SysLogEvents()) ids.push_back(e.event_id);
    return ids;
  }

  test::DatabaseTestServer t_;
  // Needs t_ to be declared above it, because members are built in order and this one takes a
  // reference to the server inside t_.
  RestEntryCommands commands_{t_.Server()};
  std::uint64_t next_id_ = 0;
  // Tests read it with [], which gives an empty string for a misspelt id instead of failing; in
  // "&folder=" that could pass for the root.
  std::map<std::string, std::string> fp_;
  std::shared_ptr<TKVLFileObject> team_, safe_, damaged_;
  std::shared_ptr<TKVLUserObject> ann_, carl_, rita_, ivy_, gus_;
};

// Refusals are compared by their text, which is the system's own message for the error code, so
// the tests do not depend on the system's language.
const std::string kDenied = SysErrorMessage(ERROR_ACCESS_DENIED);
const std::string kUnknown = SysErrorMessage(ERROR_INVALID_NAME);

// ---- list and search ----------------------------------------------------------------------------

TEST_F(RestEntryCommandsTest, DatabaseListShowsAccessibleDatabasesWithRightsAndPolicy) {
  // Besides a missing parameter, the texts "undefined", "NULL" and "null" must count as no
  // database and bring the database list rather than an unknown name error.
  for (const char* db : {"", "db=undefined", "db=NULL", "db=null"}) {
    SCOPED_TRACE(db);
    const Result result = Call(ann_, "list", db);
    ASSERT_EQ(result.status, 200) << result.error;
    const json answer = result.Json();
    // Team, Safe and Damaged: a document that cannot be read does not take its database off the
    // list.
    ASSERT_EQ(answer.at("databases").size(), 3u);
    std::map<std::string, json> by_name;
    for (const auto& d : answer.at("databases")) by_name[d.at("name")] = d;
    EXPECT_EQ(by_name.at("Safe.kvbe").at("hash"), HashOf("dbpw"));
    EXPECT_EQ(by_name.at("Team.kvbe").at("hash"), "");
    EXPECT_EQ(by_name.at("Damaged.kvbe").at("hash"), "");
    EXPECT_EQ(by_name.at("Team.kvbe").at("fingerprint"), team_->ID());
    EXPECT_EQ(by_name.at("Team.kvbe").at("rights").get<std::string>().size(), 15u);
    EXPECT_EQ(by_name.at("Team.kvbe").at("reasondelete"), "0");
    EXPECT_EQ(answer.at("policyforce"), "-1");
    EXPECT_EQ(answer.at("policyminlength"), "12");
    EXPECT_EQ(answer.at("policyincludeatleast"), "0");
    EXPECT_EQ(answer.at("infoclasses").get<std::string>().size(), 8u);
  }
  // The json alias keeps keys in the order of the answer, so this comparison checks their order as
  // well as their names.
  std::vector<std::string> keys;
  const json listed = Call(ann_, "list", "").Json();
  for (const auto& [key, value] : listed.at("databases")[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "fingerprint", "date", "rights", "reasondelete", "hash"}));
  // Rita sees Team only; an issued-only permission and a disabled group show nothing.
  EXPECT_EQ(Names(Call(rita_, "list", "").Json().at("databases")), std::vector<std::string>{"Team.kvbe"});
  EXPECT_TRUE(Call(ivy_, "list", "").Json().at("databases").empty());
  EXPECT_TRUE(Call(gus_, "list", "").Json().at("databases").empty());
  const auto ids = EventIDs();
  // Four calls in the loop, one for the keys and one each for rita, ivy and gus make 8, so a list
  // that comes out empty is logged too.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 103), 8);
}

TEST_F(RestEntryCommandsTest, FolderListsFollowRightsDenyLinesAndSeals) {
  struct Case {
    const char* name;
    std::shared_ptr<TKVLUserObject> user;
    std::string folder;
    std::vector<std::string> shown;
  };
  // Carl: o1 denied, so "Ops" has nothing to show... but Carl keeps access to the folder itself.
  const Case cases[] = {
      {"ann at the root: the sealed vault hidden", ann_, "", {"Web", "Ops", "r1"}},
      {"ann in Web", ann_, fp_["Web"], {"w1", "w2", "Deep"}},
      {"carl in Ops", carl_, fp_["Ops"], {}},
      {"rita at the root", rita_, "", {"Web", "Ops", "Vault", "r1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whichever client exported the document last, sealed items stay hidden.
    WithTeam([](TPassFile& d) { d.ClientType = kRequestClientLogin; });
    // An empty folder in the case leaves the parameter out, which asks for the root.
    const Result result = Call(c.user, "list", Db(team_) + (c.folder.empty() ? "" : "&folder=" + c.folder));
    ASSERT_EQ(result.status, 200) << result.error;
    EXPECT_EQ(Names(result.Json().at("entries")), c.shown);
  }
  const json web = Call(ann_, "list", Db(team_) + "&folder=" + fp_["Web"]).Json();
  EXPECT_EQ(web.at("name"), "Web");
  // Web lies at the root, and the root is written as an empty parent.
  EXPECT_EQ(web.at("parent"), "");
  const json first = web.at("entries")[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "fingerprint", "rights", "itemclass", "login", "url", "importance",
                                            "date", "icon", "secondeye", "hash"}));
  // One letter each for read, modify, insert and delete. Ann also holds the second password right,
  // which adds no letter.
  EXPECT_EQ(first.at("rights"), "RMID");
  EXPECT_EQ(first.at("login"), "alice@web");
  EXPECT_EQ(first.at("icon"), "ico0.png");
  // Index 2 is "Deep"; a folder is told from an entry by its own icon and by the item class "-1".
  EXPECT_EQ(web.at("entries")[2].at("icon"), "ico3.png");
  EXPECT_EQ(web.at("entries")[2].at("itemclass"), "-1");

  // Access to the database without reading it: a folder shows only as the way to what an
  // allow line opens inside it.
  {
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLAccessRights& rights = team_->AccessUsers.Items(3);  // rita's
    rights.Attr = kRightAccess;
    rights.ItemAllowRights.Lines = {fp_["Deep"] + "=8193"};
  }
  // Rita now has 0x2000 on Deep only. Web appears because it leads there, while Ops, Vault and r1
  // drop out; inside Web, w1 and w2 stay hidden as well.
  EXPECT_EQ(Names(Call(rita_, "list", Db(team_)).Json().at("entries")), std::vector<std::string>{"Web"});
  EXPECT_EQ(Names(Call(rita_, "list", Db(team_) + "&folder=" + fp_["Web"]).Json().at("entries")),
            std::vector<std::string>{"Deep"});
  // The refusals.
  EXPECT_EQ(Call(ann_, "list", Db(team_) + "&folder=" + fp_["Vault"]).status, 500);
  // A database that does not exist is reported as an invalid name, whereas an existing one without
  // a usable permission is an access refusal.
  EXPECT_EQ(Call(ann_, "list", "db=nosuch").error, kUnknown);
  EXPECT_EQ(Call(ivy_, "list", Db(team_)).status, 403);
  EXPECT_EQ(Call(gus_, "list", Db(team_)).error, kDenied);
}

TEST_F(RestEntryCommandsTest, SearchFindsReadableMatchesContentsFirst) {
  // Puts the word into four different fields, one per item, and in two letter cases, so one query
  // shows that tags, comment, name and URL are searched without regard to case.
  WithTeam([&](TPassFile& d) {
    d.FindItem(fp_["Deep"])->Tags = "needle";
    d.FindItem(fp_["d1"])->SetComment("a NEEDLE here");
    // This changes the name only; fp_ still knows the entry as "v1".
    d.FindItem(fp_["v1"])->ID = "needle in the vault";
    d.FindItem(fp_["o1"])->SetURL("https://needle.example");
  });
  const json answer = Call(ann_, "search", Db(team_) + "&query=Needle").Json();
  EXPECT_EQ(answer.at("name"), "Search results");
  // Hits inside a folder come before the folder itself, hence d1 ahead of Deep. The vault's entry
  // matches too but is sealed for ann; carl sees it below and misses o1 instead, which is denied
  // to him.
  EXPECT_EQ(Names(answer.at("entries")), (std::vector<std::string>{"d1", "Deep", "o1"}));
  EXPECT_EQ(Names(Call(carl_, "search", Db(team_) + "&query=needle").Json().at("entries")),
            (std::vector<std::string>{"d1", "Deep", "needle in the vault"}));
  // An empty query finds nothing; it does not match everything.
  EXPECT_TRUE(Call(ann_, "search", Db(team_) + "&query=").Json().at("entries").empty());
  EXPECT_EQ(Call(ivy_, "search", Db(team_) + "&query=needle").status, 403);
}

// ---- read ---------------------------------------------------------------------------------------

TEST_F(RestEntryCommandsTest, ReadChecksSecondPasswords) {
  // When entry is the database's own ID, the command checks the database's second password and
  // answers with just the name. For an entry only its own second password counts, so "dbpw" does
  // not open s1.
  struct Case {
    const char* name;
    std::string entry, secondeye;
    int status;
    std::string pass;  // on success
  };
  const std::string s1 = fp_["s1"];
  const Case cases[] = {
      {"database, right", safe_->ID(), "dbpw", 200, ""},
      {"database, wrong", safe_->ID(), "own", 403, ""},
      {"database, missing", safe_->ID(), "", 403, ""},
      {"entry, its own", s1, "own", 200, "secret-s1"},
      {"entry, the database's", s1, "dbpw", 403, ""},
      {"entry, missing", s1, "", 403, ""},
      {"unknown entry", "0BAD0BAD-0000-0000-0000-000000000000", "own", 500, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = Call(ann_, "read", Db(safe_) + "&entry=" + c.entry + "&secondeye=" + c.secondeye);
    EXPECT_EQ(result.status, c.status) << result.error;
    if (c.status == 403) {
      // A wrong and a missing second password give the same text.
      EXPECT_EQ(result.error, "Invalid second password");
    }
    if (c.status == 200 && c.entry == safe_->ID()) {
      EXPECT_EQ(result.Json(), (json{{"name", "Safe.kvbe"}}));
    }
    if (c.status == 200 && c.entry == s1) {
      const json entry = result.Json();
      EXPECT_EQ(entry.at("pass"), c.pass);
      EXPECT_EQ(entry.at("hash"), HashOf("own"));
      // The second password itself is not sent back; only its hash shows that there is one.
      EXPECT_EQ(entry.at("secondpass"), "");
      EXPECT_EQ(entry.at("expirydate"), "");
    }
  }
  // An entry without a second password reads whatever secondeye says; the sealed one never.
  EXPECT_EQ(Call(ann_, "read", Db(team_) + "&entry=" + fp_["w1"] + "&secondeye=whatever").status, 200);
  EXPECT_EQ(Call(ann_, "read", Db(team_) + "&entry=" + fp_["v1"]).error, kDenied);
  EXPECT_EQ(Call(carl_, "read", Db(team_) + "&entry=" + fp_["o1"]).error, kDenied);
  const auto events = t_.SysLogEvents();
  // Takes the first such event. The successful check of the database password ran before s1 was
  // read, so finding "s1" here also shows that the check is not logged as a read.
  const auto read = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.event_id == 305; });
  ASSERT_NE(read, events.end());
  EXPECT_EQ(read->object_name, "s1");
  EXPECT_EQ(read->database, safe_->ID());
  EXPECT_EQ(read->ip, "10.9.8.7");
}

// ---- add and modify -----------------------------------------------------------------------------

TEST_F(RestEntryCommandsTest, AddChecksFirstAndKeepsOnlyNewFingerprints) {
  // The variable is called bob, but the session belongs to rita, who can read all of Team.
  const Listener bob = Listen(rita_);
  const std::string fresh = "12345678-ABCD-ABCD-ABCD-1234567890AB";
  struct Case {
    const char* name;
    std::string query, body;
    int status;
    std::string parent_path;  // where the entry lands
    // Expected only for the fresh GUID. A body without a fingerprint gets a new one, and so does
    // a2, which asks for the fingerprint w1 already has.
    bool keeps_fingerprint = false;
  };
  const Case cases[] = {
      {"unknown parent: the root", "&parent=nosuch", R"({"name":"a1","login":"l"})", 200, ""},
      {"under Web", "&parent=" + fp_["Web"], R"({"name":"a2","fingerprint":")" + fp_["w1"] + "\"}", 200, "Web\\"},
      {"a fresh GUID is kept", "", R"({"name":"a3","fingerprint":")" + fresh + "\"}", 200, "", true},
      {"not an object", "", "[]", 400, ""},
      {"not JSON", "", "{", 400, ""},
      {"a second password without 0x80000", "", R"({"name":"a4","hash":"x","secondpass":"p"})", 403, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = WithTeam([](TPassFile& d) { return d.EntriesCount(); });
    // The user is picked by the text of the case name, so renaming that case means changing it
    // here too. Ann has the second password right and would not be refused.
    const Result result = Call(c.name == std::string("a second password without 0x80000") ? carl_ : ann_, "add",
                               Db(team_) + c.query, c.body);
    ASSERT_EQ(result.status, c.status) << result.error;
    const auto after = WithTeam([](TPassFile& d) { return d.EntriesCount(); });
    if (c.status != 200) {
      // A refused body must be turned down before anything is inserted, so the count stays as it
      // was.
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(after, before + 1);
    const json answer = result.Json();
    const std::string fp = answer.at("fingerprint");
    EXPECT_EQ(fp == fresh, c.keeps_fingerprint);
    EXPECT_NE(fp, fp_["w1"]);
    EXPECT_EQ(answer.at("icon"), "ico0.png");
    WithTeam([&](TPassFile& d) {
      const TInfo2Item* added = d.FindItem(fp);
      ASSERT_NE(added, nullptr);
      // For a2 this is "Web\" plus "a2"; an entry at the root has its bare name as path.
      EXPECT_EQ(added->FullPath(), c.parent_path + answer.at("name").get<std::string>());
    });
  }
  // One push for each of the three accepted adds and none for the refusals. The second belongs to
  // a2 and carries the fingerprint of its new parent.
  EXPECT_EQ(bob.Pushes().size(), 3u);
  for (const auto& push : bob.Pushes()) EXPECT_EQ(push.dwRequestType, 0x16102u);
  EXPECT_EQ(bob.Pushes()[1].GetData2(), fp_["Web"]);
  // Under a protected folder with a wrong second password nothing is left behind.
  const std::string before_safe = Call(ann_, "list", Db(safe_)).body;
  EXPECT_EQ(Call(ann_, "add", Db(safe_) + "&secondeye=wrong", R"({"name":"x"})").error, "Invalid second password");
  // Compares the whole answer, so a leftover entry or a changed date would show.
  EXPECT_EQ(Call(ann_, "list", Db(safe_)).body, before_safe);
  EXPECT_EQ(Call(ann_, "add", Db(safe_) + "&secondeye=dbpw", R"({"name":"x","pass":"p"})").status, 200);
  // A mirror changes nothing.
  t_.Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  const Result mirror = Call(ann_, "add", Db(team_), R"({"name":"m"})");
  EXPECT_EQ(mirror.status, 403);
  EXPECT_EQ(mirror.error, SysErrorMessage(ERROR_NOT_SUPPORTED));
}

TEST_F(RestEntryCommandsTest, ModifyRoundTripsAndGuardsTheSecondPassword) {
  const Listener rita = Listen(rita_);
  const Listener carl = Listen(carl_);
  const std::string query = Db(safe_) + "&entry=" + fp_["s1"] + "&secondeye=own";
  json entry = Call(ann_, "read", query).Json();
  entry["name"] = "s1 renamed";
  // Taken from another entry on purpose: the fingerprint in the body must be ignored, and s1 keeps
  // its own.
  entry["fingerprint"] = fp_["w1"];
  entry["expirydate"] = "";
  entry["fields"] = json::array({{{"name", "IDS_LicensePurchaseDate"}, {"value", "2024-02-29T00:00:00.000Z"}}});
  // The amount is sent with a decimal comma and is expected back as "12.50".
  entry["tans"] = json::array({{{"number", "1"}, {"value", "T1"}, {"used", ""}, {"amount", "12,50"}}});
  // Sent back unchanged but with an empty "secondpass": the second password goes.
  ASSERT_EQ(Call(ann_, "modify", query, entry.dump()).status, 200);
  // Reads without secondeye, which works only if the second password is really gone. The password
  // must still come out readable after that change.
  const json read = Call(ann_, "read", Db(safe_) + "&entry=" + fp_["s1"]).Json();
  EXPECT_EQ(read.at("name"), "s1 renamed");
  EXPECT_EQ(read.at("fingerprint"), fp_["s1"]);
  EXPECT_EQ(read.at("hash"), "");
  EXPECT_EQ(read.at("pass"), "secret-s1");
  EXPECT_EQ(read.at("expirydate"), "");
  EXPECT_EQ(read.at("fields")[0].at("value"), "2024-02-29T00:00:00.000Z");
  EXPECT_EQ(read.at("tans")[0].at("amount"), "12.50");
  {
    MonitorGuard guard(safe_->Monitor());
    // An empty expiry date in the body is stored as the never expires value and read back as
    // empty.
    EXPECT_EQ(safe_->FileData->FindItem(fp_["s1"])->EDate, kNeverExpires);
  }
  // Without 0x80000 a new second password is refused and nothing changes.
  const std::string w1 = Db(team_) + "&entry=" + fp_["w1"];
  const Result refused = Call(carl_, "modify", w1, R"({"name":"changed","hash":"","secondpass":"new"})");
  EXPECT_EQ(refused.error, kDenied);
  EXPECT_EQ(Call(ann_, "read", w1).Json().at("name"), "w1");
  // An entry without one changes whatever secondeye says.
  ASSERT_EQ(Call(carl_, "modify", w1 + "&secondeye=x", R"({"name":"w1 new","hash":"","secondpass":""})").status, 200);
  // Rita hears of it with the entry as a binary update carries it; Carl too, but not of o1.
  ASSERT_EQ(rita.Pushes().size(), 1u);
  EXPECT_EQ(rita.Pushes()[0].dwRequestType, 0x16101u);
  EXPECT_EQ(rita.Pushes()[0].GetData2(), fp_["w1"]);
  // The pushed data is a small document of its own holding just the changed entry. It has its own
  // encryption under the deployment's initial transport key, inside the frame that Pushes has
  // already decoded with the session key.
  MemoryStream stream(rita.Pushes()[0].GetData());
  EXPECT_EQ(LoadPassFileFromStream(stream, Deployment().initial_transport_key)->Passwords.Items(0).ID, "w1 new");
  ASSERT_EQ(Call(ann_, "modify", Db(team_) + "&entry=" + fp_["o1"], R"({"comment":"c"})").status, 200);
  // Still 1 from the change of w1, which carl made himself over REST: his own binary session is
  // told as well. The change of o1 is left out because that entry is denied to him.
  EXPECT_EQ(carl.Pushes().size(), 1u);
  EXPECT_EQ(rita.Pushes().size(), 2u);
  EXPECT_EQ(Call(ann_, "modify", Db(team_) + "&entry=nosuch", "{}").error, kUnknown);
  EXPECT_EQ(Call(rita_, "modify", w1, "{}").error, kDenied);
}

// ---- delete and move ----------------------------------------------------------------------------

TEST_F(RestEntryCommandsTest, DeleteStopsAtTheFirstRefusal) {
  const Listener rita = Listen(rita_);
  // The entries are worked through from the last to the first: r1 goes, w2 is refused because of
  // carl's deny line, and w1 is not reached.
  const json body = {{"reason", "tidy"}, {"entries", {fp_["w1"], fp_["w2"], fp_["r1"]}}};
  const Result result = Call(carl_, "delete", Db(team_), body.dump());
  EXPECT_EQ(result.status, 403);
  EXPECT_EQ(result.error, kDenied);
  WithTeam([&](TPassFile& d) {
    EXPECT_EQ(d.FindItem(fp_["r1"]), nullptr);
    EXPECT_NE(d.FindItem(fp_["w2"]), nullptr);
    EXPECT_NE(d.FindItem(fp_["w1"]), nullptr);
    // What was deleted before the refusal stays deleted, so the database must count as modified
    // even though the answer is 403.
    EXPECT_TRUE(team_->DataModified());
  });
  ASSERT_EQ(rita.Pushes().size(), 1u);
  EXPECT_EQ(rita.Pushes()[0].dwRequestType, 0x16105u);
  EXPECT_EQ(rita.Pushes()[0].GetData(), "tidy");
  // A folder with an item carl may not delete goes not at all.
  const json web = {{"entries", {fp_["Web"]}}};
  EXPECT_EQ(Call(carl_, "delete", Db(team_), web.dump()).error, kDenied);
  // The check covers the whole folder before anything goes, so w1, which carl could delete alone,
  // survives with w2.
  WithTeam([&](TPassFile& d) { EXPECT_NE(d.FindItem(fp_["w1"]), nullptr); });
  ASSERT_EQ(Call(ann_, "delete", Db(team_), web.dump()).status, 200);
  WithTeam([&](TPassFile& d) { EXPECT_EQ(d.FindItem(fp_["d1"]), nullptr); });
  // Deleting a folder is pushed with another request type than deleting an entry, which was
  // 0x16105 above.
  EXPECT_EQ(rita.Pushes().back().dwRequestType, 0x16106u);
  // The bodies and the database-level refusals.
  struct Case {
    std::shared_ptr<TKVLUserObject> user;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {ann_, "[]", 400},
      {ann_, R"({"reason":"x"})", 400},
      {ann_, R"({"entries":"x"})", 400},
      {ann_, R"({"reason":1,"entries":[]})", 400},
      {ann_, R"({"entries":["0BAD0BAD-0000-0000-0000-000000000000"]})", 500},
      {ivy_, R"({"entries":[]})", 500},
  };
  // The first four bodies have a wrong shape: not an object, no entries, entries that are no
  // array, a reason that is no string. Ivy gets 500 here for a database she has no permission on,
  // although the same lack gives 403 for "list".
  for (const Case& c : cases) EXPECT_EQ(Call(c.user, "delete", Db(team_), c.body).status, c.status) << c.body;
  {
    MonitorGuard guard(t_.Settings().Monitor());
    team_->ReasonDelete = true;
  }
  const json no_reason = {{"reason", ""}, {"entries", {fp_["o1"]}}};
  // Once the database demands a reason, an empty one is refused like a missing one.
  EXPECT_EQ(Call(ann_, "delete", Db(team_), no_reason.dump()).error, "No reason to delete specified");
}

TEST_F(RestEntryCommandsTest, MoveChecksTargetsAndRights) {
  const Listener rita = Listen(rita_);
  struct Case {
    const char* name;
    std::shared_ptr<TKVLUserObject> user;
    std::string target;
    std::vector<std::string> entries;
    int status;
  };
  // The cases share one document and run in this order, so the refused moves must leave everything
  // in place for the last two. An unknown target means the root, as it does for the parent in
  // "add".
  const Case cases[] = {
      {"into its own folder", ann_, fp_["Web"], {fp_["w1"]}, 400},
      {"below itself", ann_, fp_["Deep"], {fp_["Web"]}, 400},
      {"without 0x2000 on the entry", carl_, "", {fp_["o1"]}, 403},
      {"unknown entry", ann_, "", {"0BAD0BAD-0000-0000-0000-000000000000"}, 500},
      {"to the root", ann_, "nosuch", {fp_["w1"]}, 200},
      {"into Deep", ann_, fp_["Deep"], {fp_["r1"], fp_["o1"]}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json body = {{"target", c.target}, {"entries", c.entries}};
    EXPECT_EQ(Call(c.user, "move", Db(team_), body.dump()).status, c.status);
  }
  WithTeam([&](TPassFile& d) {
    EXPECT_EQ(d.FindItem(fp_["w1"])->FullPath(), "w1");
    EXPECT_EQ(d.FindItem(fp_["r1"])->FullPath(), "Web\\Deep\\r1");
    EXPECT_EQ(d.FindItem(fp_["o1"])->FullPath(), "Web\\Deep\\o1");
  });
  const auto pushes = rita.Pushes();
  // One push for w1 and two for the move into Deep. Each holds the target's fingerprint first,
  // empty for the root, and the moved entry's second.
  ASSERT_EQ(pushes.size(), 3u);
  EXPECT_EQ(pushes[0].dwRequestType, 0x16109u);
  EXPECT_EQ(pushes[0].GetData(), "");
  EXPECT_EQ(pushes[1].GetData(), fp_["Deep"]);
  // Although r1 is listed first, o1 is pushed first, since the entries are taken from the last to
  // the first.
  EXPECT_EQ(pushes[1].GetData2(), fp_["o1"]);
  std::vector<SessionLogEvent> moves;
  for (const auto& e : t_.SysLogEvents()) {
    if (e.event_id == 307) moves.push_back(e);
  }
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[1].database, "Team.kvbe");
  EXPECT_EQ(moves[1].object_id, team_->ID());
  // The event keeps the path before the move as the object name and the path after it as the new
  // object. Its database field holds the name, while the read event has the ID there.
  EXPECT_EQ(moves[1].object_name, "Ops\\o1");
  EXPECT_EQ(moves[1].new_object, "Web\\Deep\\o1");
  // A missing target is a bad request; only one that is present may be empty or unknown and then
  // mean the root.
  EXPECT_EQ(Call(ann_, "move", Db(team_), R"({"entries":[]})").status, 400);
  EXPECT_EQ(Call(ivy_, "move", Db(team_), R"({"target":"","entries":[]})").status, 500);
}

TEST_F(RestEntryCommandsTest, EntriesADesktopUserEditsStayUntouched) {
  const Listener carl = Listen(carl_);
  const EntryLockView view = MakeEntryLockView(t_.Server(), *carl.context);
  // Marks w1 as being edited by carl in his binary session, with the address that the refusals
  // show to others.
  WithTeam([&](TPassFile& d) { SetEntryLock(*d.FindItem(fp_["w1"]), view, "10.0.0.1"); });
  const std::string w1 = Db(team_) + "&entry=" + fp_["w1"];
  const Result modify = Call(ann_, "modify", w1, R"({"name":"mine"})");
  EXPECT_EQ(modify.status, 403);
  // The refusal names where the entry is being edited, so the caller can tell who is in the way.
  EXPECT_NE(modify.error.find("10.0.0.1"), std::string::npos) << modify.error;
  const json web = {{"reason", "x"}, {"entries", {fp_["Web"]}}};
  // The lock on w1 alone is enough to keep the folder around it from being deleted.
  EXPECT_EQ(Call(ann_, "delete", Db(team_), web.dump()).status, 403);
  const json move = {{"target", ""}, {"entries", {fp_["w1"]}}};
  EXPECT_EQ(Call(ann_, "move", Db(team_), move.dump()).status, 403);
  WithTeam([&](TPassFile& d) { EXPECT_EQ(d.FindItem(fp_["w1"])->FullPath(), "Web\\w1"); });
  // The lock holder himself changes it.
  EXPECT_EQ(Call(carl_, "modify", w1, R"({"name":"carl's"})").status, 200);
}

}  // namespace
}  // namespace kx
