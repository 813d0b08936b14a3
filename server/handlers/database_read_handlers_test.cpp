// The database read requests against the real server (no listener): what each answers to whom,
// what the refusals are, the texts of the outline, the directory and the rights list, the
// console's list of databases, and the open database kept per session.

#include "server/handlers/database_read_handlers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>

#include "core/base/deployment.h"
#include "core/base/text_case.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_texts.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/admin_documents.h"
#include "tests/support/database_test_server.h"
#include "tests/support/handler_database_fixture.h"
#include "tests/support/push_to_others.h"

namespace kx {
namespace {

using test::DatabaseTestServer;

std::string EnglishText(const char* id) { return std::string(ServerTexts(kLanguageEnglish).Text(id)); }

void Collect(const TInfo2Items& items, std::set<std::string>& ids) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    ids.insert(items.Items(i).ID);
    Collect(items.Items(i).SubItems(), ids);
  }
}

// Each test adds the databases it reads.
class DatabaseReads : public test::HandlerDatabaseFixture {
protected:
  // From the server's own machine unless told, with no database open: the fetch opens one.
  Session NewSession(const std::shared_ptr<TKVLUserObject>& user, const std::string& peer = "127.0.0.1") {
    return HandlerDatabaseFixture::NewSession(user, peer, false);
  }
  // The read handlers look at no request code; the database's name or ID comes in Text.
  Answer Run(Handler handler, const Session& session, std::string_view text = {}, std::string_view data = {},
             std::string_view data2 = {}) {
    return HandlerDatabaseFixture::Run(handler, session, 0, data, data2, text);
  }

  std::string CurrentFile(const TKVLUserObject& user) { return user.CurrentFile(); }
  std::vector<std::string> RWUsers(const TKVLFileObject& file) {
    MonitorGuard guard(t_.Settings().Monitor());
    return file.RWUsers.Lines;
  }
  bool Loaded(const TKVLFileObject& file) {
    MonitorGuard guard(file.Monitor());
    return file.FileData != nullptr;
  }
};

// ---- fetching a database filtered for its user ---------------------------------------------

// Folder "Ops" with two entries, folder "Vault" with two entries, one entry at the root. Ann may
// read everything but is denied reading "Ops"; Bob may open the database but read nothing except
// "vault-key", inside a folder he cannot read.
class FilteredFetch : public DatabaseReads {
protected:
  void SetUp() override {
    TPassFile& document = Document();
    TInfo2Item& ops = document.Passwords.Add();
    ops.IsGroup = true;
    ops.ID = "Ops";
    ops.SubItems().Add().ID = "ops-1";
    ops.SubItems().Add().ID = "ops-2";
    TInfo2Item& vault = document.Passwords.Add();
    vault.IsGroup = true;
    vault.ID = "Vault";
    TInfo2Item& key = vault.SubItems().Add();
    key.ID = "vault-key";
    vault.SubItems().Add().ID = "vault-other";
    document.Passwords.Add().ID = "root-entry";
    const std::string ops_fp = ops.FingerPrint;
    const std::string key_fp = key.FingerPrint;
    Create();
    ann_ = AddUser("ann");
    bob_ = AddUser("bob");
    carl_ = AddUser("carl");
    Permit(*file_, ann_->ID(), kRightAccess | kRightRead).ItemDenyRights.Lines = {ops_fp + "=8193"};
    Permit(*file_, bob_->ID(), kRightAccess).ItemAllowRights.Lines = {key_fp + "=8193"};
    Permit(*file_, carl_->ID(), kRightRead);
  }

  std::set<std::string> Received(const Answer& answer) {
    MemoryStream stream(answer.data);
    auto received = LoadPassFileFromStream(stream, TKey256{});
    std::set<std::string> ids;
    Collect(received->Passwords, ids);
    return ids;
  }

  std::shared_ptr<TKVLUserObject> ann_, bob_, carl_;
};

TEST_F(FilteredFetch, EachUserReceivesOnlyWhatItsRightsShow) {
  struct Case {
    std::shared_ptr<TKVLUserObject> user;
    std::set<std::string> ids;
  };
  const Case cases[] = {
      {ann_, {"Vault", "vault-key", "vault-other", "root-entry"}},
      {bob_, {"Vault", "vault-key"}},
  };
  for (const Case& c : cases) {
    const Session session = NewSession(c.user);
    const Answer answer = Run(HandleGetDatabase, session, "team.KVBE");
    ASSERT_TRUE(answer.ok) << c.user->Name() << ": " << answer.text;
    EXPECT_EQ(answer.result, kStatusOK);
    EXPECT_EQ(answer.text, "team.KVBE") << "Text keeps the name as received";
    EXPECT_EQ(Received(answer), c.ids) << c.user->Name();
    EXPECT_EQ(answer.data2, R"({"addon_port":"25109","mirror_role":"0"})");
    EXPECT_EQ(CurrentFile(*c.user), "team.KVBE");
    EXPECT_EQ(session.context->OpenDatabase().file, file_);
  }
  const auto sent = Events(kEventDatabaseSent);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].user, "ann");
  EXPECT_EQ(sent[0].ip, "127.0.0.1");
  EXPECT_EQ(sent[0].database, "team.KVBE");
  EXPECT_EQ(sent[0].severity, kSeverityInformational);
  EXPECT_EQ(sent[0].facility, kFacilityUser);
  const auto alerts = t_.Alerts();
  EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(), [](const TRaisedAlert& a) {
    return a.type == taFileSent && a.message == "Database \"team.KVBE\" sent in RW mode.";
  }));
  const auto rw = RWUsers(*file_);
  EXPECT_EQ(rw.size(), 2u);
}

TEST_F(FilteredFetch, WithoutTheOpenRightNothingIsSentOrRecorded) {
  const Session session = NewSession(carl_);
  const Answer answer = Run(HandleGetDatabase, session, "Team.kvbe");
  ExpectRefused(answer, SysErrorMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CurrentFile(*carl_), "");
  EXPECT_FALSE(session.context->OpenDatabase().file);
  EXPECT_TRUE(RWUsers(*file_).empty());
  EXPECT_FALSE(Loaded(*file_));
  const auto failed = Events(kEventDatabaseSent);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].severity, kSeverityError);
  EXPECT_EQ(failed[0].reason, SysErrorMessage(ERROR_ACCESS_DENIED));
}

TEST_F(FilteredFetch, ADocumentThatCannotBeReadAnswersIDS34AndTheSessionGoesOn) {
  std::filesystem::remove_all(DatabaseFolder(t_.StorageDir(), "Team.kvbe"));
  const Session session = NewSession(ann_);
  ExpectRefused(Run(HandleGetDatabase, session, "Team.kvbe"), EnglishText("IDS_34"));
  EXPECT_TRUE(session.connection->Connected());
  EXPECT_EQ(CurrentFile(*ann_), "");
}

// ---- guards, over every code ---------------------------------------------------------------

class Guards : public DatabaseReads {
protected:
  void SetUp() override {
    auto team = DatabaseTestServer::Document(2);
    team_ = t_.AddDatabase("Team.kvbe", team.get());
    TKey256 own_key{};
    for (std::size_t i = 0; i < own_key.size(); ++i) own_key[i] = static_cast<Byte>(0xA0 + i);
    auto own = DatabaseTestServer::Document(1);
    own_ = t_.AddDatabase("Own.kvbe", own.get(), &own_key);
    {
      MonitorGuard guard(t_.Settings().Monitor());
      own_->KeyType = kDatabaseKeyOwn;
    }
    for (std::size_t i = 0; i < own_key.size(); ++i) {
      static const char* digits = "0123456789abcdef";
      own_hex_ += digits[own_key[i] >> 4];
      own_hex_ += digits[own_key[i] & 0xF];
    }
    client_ = AddUser("client");
    dba_ = AddUser("dba", kRoleDBAdmin);
    dbm_ = AddUser("dbm", kRoleDBAdmin);
    sa_ = AddUser("sa", kRoleServerAdmin);
    ua_ = AddUser("ua", kRoleUserAdmin);
    Permit(*team_, client_->ID(), kRightAccess | kRightRead);
    Permit(*team_, dba_->ID(), kRightAccess | kRightRead);
    Permit(*team_, dbm_->ID(), kRightAccess | kRightRead | kRightGrant);
    Permit(*own_, dbm_->ID(), kRightAccess | kRightRead | kRightGrant);
  }

  std::shared_ptr<TKVLFileObject> team_, own_;
  std::string own_hex_;
  std::shared_ptr<TKVLUserObject> client_, dba_, dbm_, sa_, ua_;
};

TEST_F(Guards, EachRefusalInItsOrder) {
  const std::string bad_length = SysErrorMessage(ERROR_BAD_LENGTH);
  const std::string no_file = SysErrorMessage(ERROR_FILE_NOT_FOUND);
  const std::string denied = SysErrorMessage(ERROR_ACCESS_DENIED);
  const std::string long_text(256, 'n');
  const std::string longest_text(255, 'n');
  const std::string team_id = team_->ID();
  const std::string own_id = own_->ID();
  std::string upper_hex = own_hex_;
  for (char& c : upper_hex) c = AsciiUpperChar(c);
  struct Case {
    const char* name;
    Handler handler;
    std::shared_ptr<TKVLUserObject> user;
    std::string text, data, data2;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"rights list with text", HandleGetDatabaseRights, client_, "x", "", "", bad_length},
      {"rights list with data", HandleGetDatabaseRights, client_, "", "x", "", bad_length},
      {"directory with data2", HandleGetDirectory, client_, "", "", "x", bad_length},
      {"user list with text", HandleGetUserList, client_, "x", "", "", bad_length},
      {"fetch: 256 bytes", HandleGetDatabase, client_, long_text, "", "", bad_length},
      {"fetch: 255 bytes, unknown", HandleGetDatabase, client_, longest_text, "", "", no_file},
      {"fetch with data", HandleGetDatabase, client_, "Team.kvbe", "x", "", bad_length},
      {"fetch unknown", HandleGetDatabase, client_, "Nope.kvbe", "", "", no_file},
      {"fetch, name in other case", HandleGetDatabase, client_, "TEAM.KVBE", "", "", ""},
      {"close with data", HandleCloseDatabase, client_, "Team.kvbe", "x", "", bad_length},
      {"close unknown", HandleCloseDatabase, client_, "Nope.kvbe", "", "", ""},
      {"exported: 256 bytes", HandleEntriesExported, client_, long_text, "", "", bad_length},
      {"exported: reason 256 bytes", HandleEntriesExported, client_, "Team.kvbe", long_text, "", bad_length},
      {"printed with data2", HandleEntriesPrinted, client_, "Team.kvbe", "", "x", bad_length},
      {"printed unknown", HandleEntriesPrinted, client_, "Nope.kvbe", "", "", no_file},
      {"printed without rights", HandleEntriesPrinted, ua_, "Team.kvbe", "", "", denied},
      {"console list: a client", HandleGetDatabases, client_, "", "", "", denied},
      {"console list: user administrator", HandleGetDatabases, ua_, "", "", "", denied},
      {"console list: database administrator", HandleGetDatabases, dba_, "", "", "", ""},
      {"console list: server administrator", HandleGetDatabases, sa_, "", "", "", ""},
      {"record: user administrator", HandleGetDatabaseXML, ua_, team_id, "", "", denied},
      {"record: DA without 0x1000", HandleGetDatabaseXML, dba_, team_id, "", "", denied},
      {"record: DA with 0x1000", HandleGetDatabaseXML, dbm_, team_id, "ignored", "", ""},
      {"record: SA unchecked", HandleGetDatabaseXML, sa_, team_id, "", "", ""},
      {"record: unknown ID", HandleGetDatabaseXML, sa_, "{nope}", "", "", no_file},
      {"record: 256 bytes of key", HandleGetDatabaseXML, sa_, team_id, long_text, "", bad_length},
      {"record: data2", HandleGetDatabaseXML, sa_, team_id, "", "x", bad_length},
      {"record: own key, lower case", HandleGetDatabaseXML, dbm_, own_id, own_hex_, "", ""},
      {"record: own key, upper case", HandleGetDatabaseXML, sa_, own_id, upper_hex, "", ""},
      {"record: own key, wrong", HandleGetDatabaseXML, sa_, own_id, std::string(64, '0'), "", EnglishText("IDS_305")},
      {"record: own key, missing", HandleGetDatabaseXML, sa_, own_id, "", "", EnglishText("IDS_305")},
  };
  for (const Case& c : cases) {
    const Session session = NewSession(c.user);
    const Answer answer = Run(c.handler, session, c.text, c.data, c.data2);
    if (c.refusal.empty()) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << answer.text;
      EXPECT_EQ(answer.result, kStatusOK) << c.name;
    } else {
      EXPECT_FALSE(answer.ok) << c.name;
      EXPECT_EQ(answer.result, kStatusFailed) << c.name;
      EXPECT_EQ(answer.text, c.refusal) << c.name;
      EXPECT_EQ(answer.data + answer.data2, "") << c.name;
    }
    EXPECT_TRUE(session.connection->Connected()) << c.name;
  }
}

TEST_F(Guards, TheNoticesCheckRightsBeforeTheyLoadTheDatabase) {
  const Session outsider = NewSession(ua_);
  ExpectRefused(Run(HandleEntriesExported, outsider, "Team.kvbe", "why"), SysErrorMessage(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(Loaded(*team_));

  const Session member = NewSession(client_);
  const Answer exported = Run(HandleEntriesExported, member, "team.kvbe", "for the audit", "");
  ASSERT_TRUE(exported.ok) << exported.text;
  EXPECT_EQ(exported.text, "team.kvbe");
  EXPECT_EQ(exported.data + exported.data2, "");
  EXPECT_TRUE(Loaded(*team_));
  const Answer printed = Run(HandleEntriesPrinted, member, "Team.kvbe", "paper");
  ASSERT_TRUE(printed.ok) << printed.text;
  const auto exported_events = Events(kEventEntriesExported);
  ASSERT_EQ(exported_events.size(), 2u);
  EXPECT_EQ(exported_events[1].object_id, "Entries of database team.kvbe have been exported");
  EXPECT_EQ(exported_events[1].reason, "for the audit");
  EXPECT_EQ(exported_events[1].database, "team.kvbe");
  const auto printed_events = Events(kEventEntriesPrinted);
  ASSERT_EQ(printed_events.size(), 1u);
  EXPECT_EQ(printed_events[0].object_id, "Entries of database Team.kvbe have been printed");
}

TEST_F(Guards, TheRecordFailureIsLoggedWithTheIDAsReceived) {
  const Session session = NewSession(sa_);
  Run(HandleGetDatabaseXML, session, own_->ID(), "bad");
  const auto events = Events(kEventDatabaseXML);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].object_id, own_->ID());
  EXPECT_EQ(events[0].severity, kSeverityError);
  EXPECT_EQ(events[0].reason, EnglishText("IDS_305"));
  EXPECT_TRUE(Run(HandleGetDatabaseXML, session, own_->ID(), own_hex_).ok);
  EXPECT_EQ(Events(kEventDatabaseXML).size(), 1u) << "success is not logged";
}

// ---- golden texts ------------------------------------------------------------------------------

TEST_F(DatabaseReads, TheOutlineNamesEntriesAndFoldersAndNothingSecret) {
  auto document = std::make_unique<TPassFile>();
  TInfo2Item& plain = document->Passwords.Add();
  plain.ID = "  a<b & \"c\" ";
  plain.Pass = "secret";
  TInfo2Item& folder = document->Passwords.Add();
  folder.IsGroup = true;
  folder.ID = "F'G";
  TInfo2Item& card = folder.SubItems().Add();
  card.ID = "card";
  card.SetInfoClass(static_cast<TInfoClass>(2));
  card.SetLogin("me>you");
  card.SetURL("https://x.test/?a=1&b=2");
  TInfo2Item& sub = folder.SubItems().Add();
  sub.IsGroup = true;
  sub.ID = "Sub";
  TInfo2Item& deep = sub.SubItems().Add();
  deep.ID = "deep";
  deep.SetLogin("only-login");
  document->Loaded();
  const std::string fp[] = {plain.FingerPrint, folder.FingerPrint, card.FingerPrint, sub.FingerPrint,
                            deep.FingerPrint};
  auto file = t_.AddDatabase("Outline.kvbe", document.get());
  auto admin = AddUser("admin", kRoleServerAdmin);

  const Answer answer = Run(HandleGetDatabaseXML, NewSession(admin), file->ID());
  ASSERT_TRUE(answer.ok) << answer.text;
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><passwordfile xmlns=\"" + std::string(deployment::kDocumentNamespace) +
      "\"><data><passwords>"
      "<item><description>a&lt;b &amp; &quot;c&quot;</description><fingerprint>" + fp[0] + "</fingerprint></item>"
      "<group name=\"F&apos;G\" fingerprint=\"" + fp[1] + "\">"
      "<item><description>card</description><type>2</type><username>me&gt;you</username>"
      "<url>https://x.test/?a=1&amp;b=2</url><fingerprint>" + fp[2] + "</fingerprint></item>"
      "<group name=\"Sub\" fingerprint=\"" + fp[3] + "\">"
      "<item><description>deep</description><username>only-login</username><fingerprint>" + fp[4] +
      "</fingerprint></item></group></group>"
      "</passwords></data></passwordfile>";
  EXPECT_EQ(answer.data, expected);
  EXPECT_EQ(answer.text, file->ID());
  EXPECT_EQ(answer.data.find("secret"), std::string::npos);

  // The record: the database's attributes on a KXServerInfo root and its permissions.
  XmlDocument record;
  record.LoadFromString(answer.data2);
  EXPECT_EQ(record.DocumentElement().NodeName(), "KXServerInfo");
  EXPECT_EQ(record.DocumentElement().Attribute("Name"), "Outline.kvbe");
  EXPECT_TRUE(record.DocumentElement().ChildNode("AccessRights"));
}

TEST_F(DatabaseReads, DirectoryAndUserListAreCompactJSONInFixedOrder) {
  auto team = DatabaseTestServer::Document(1);
  auto file = t_.AddDatabase("Team.kvbe", team.get());
  t_.AddDatabase("Hidden.kvbe");
  auto user = AddUser("ann", kRoleDBAdmin);
  std::string group_id;
  {
    MonitorGuard guard(t_.Settings().Monitor());
    user->FullName = "Ann \"A\" Lee";
    user->EMail = "ann@example.test";
    user->WebSocketPort = 26000;
    TKVLGroupObject& group = t_.Settings().Groups.Add();
    group.SetName("Staff");
    group.SetDescription("All of us");
    group_id = group.ID();
  }
  Permit(*file, user->ID(), kRightAccess | kRightRead);
  Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRolePrincipal; });
  const Session session = NewSession(user);
  // A loaded database shows the comment of its document's clear header.
  Server().OpenFileObject(*file);
  std::string comments;
  {
    MonitorGuard guard(file->Monitor());
    if (file->FileInfo) comments = file->FileInfo->Comments;
  }

  std::string users;
  {
    MonitorGuard guard(t_.Settings().Monitor());
    for (const TKVLUserObject& u : t_.Settings().Users) {
      nlohmann::ordered_json one{{"name", u.Name()}, {"id", u.ID()}, {"fullname", u.FullName},
                                 {"email", u.EMail}, {"roles", std::to_string(u.ServerRoles)}};
      users += (users.empty() ? "" : ",") + one.dump();
    }
  }
  const Answer directory = Run(HandleGetDirectory, session);
  ASSERT_TRUE(directory.ok) << directory.text;
  EXPECT_EQ(directory.data, "{\"files\":[{\"name\":\"Team.kvbe\",\"id\":\"" + file->ID() + "\",\"rights\":\"" +
                                RightsToText(kRightAccess | kRightRead) + "\",\"comments\":" +
                                nlohmann::json(comments).dump() + "}],\"users\":[" + users +
                                "],\"groups\":[{\"name\":\"Staff\",\"id\":\"" + group_id +
                                "\",\"description\":\"All of us\"}],\"addon_port\":\"26000\",\"mirror_role\":\"1\"}");
  EXPECT_NE(directory.data.find(R"("fullname":"Ann \"A\" Lee")"), std::string::npos);
  EXPECT_EQ(directory.text + directory.data2, "");

  const Answer list = Run(HandleGetUserList, session);
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_EQ(list.data, "{\"users\":[" + users + "]}");
  EXPECT_EQ(Events(kEventRequest).size(), 2u);
}

TEST_F(DatabaseReads, TheRightsListHasOneCRLFLinePerOpenableNameTheLaterReplacingTheEarlier) {
  auto user = AddUser("ann");
  auto first = t_.AddDatabase("Shared.kvbe");
  auto other = t_.AddDatabase("Other.kvbe");
  auto none = t_.AddDatabase("None.kvbe");
  auto second = t_.AddDatabase("Shared.kvbe");
  Permit(*first, user->ID(), kRightAccess);
  Permit(*other, user->ID(), kRightAccess | kRightRead | kRightModify);
  Permit(*none, user->ID(), kRightRead);
  Permit(*second, user->ID(), kRightAccess | kRightRead);
  const Answer answer = Run(HandleGetDatabaseRights, NewSession(user));
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.data, "Shared.kvbe=" + RightsToText(kRightAccess | kRightRead) + "\r\nOther.kvbe=" +
                             RightsToText(kRightAccess | kRightRead | kRightModify) + "\r\n");
  EXPECT_EQ(answer.text, "");

  const Answer nothing = Run(HandleGetDatabaseRights, NewSession(AddUser("nobody")));
  ASSERT_TRUE(nothing.ok);
  EXPECT_EQ(nothing.data, "");
}

// ---- the console's list of databases ----------------------------------------------------------

TEST_F(DatabaseReads, TheConsoleListFollowsTheListingRule) {
  auto dba = AddUser("dba", kRoleDBAdmin);
  std::string group_id;
  {
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLGroupObject& group = t_.Settings().Groups.Add();
    group.SetName("Admins");
    group_id = group.ID();
    dba->MemberOfGroups.Add(group_id);
  }
  auto by_group = t_.AddDatabase("ByGroup.kvbe");
  auto denied = t_.AddDatabase("Denied.kvbe");
  auto expired = t_.AddDatabase("Expired.kvbe");
  auto read_only = t_.AddDatabase("ReadOnly.kvbe");
  auto folder = t_.AddDatabase("Folder.kvbe");
  Permit(*by_group, group_id, kRightRead | kRightGrant);
  Permit(*denied, group_id, kRightRead | kRightGrant);
  Permit(*denied, dba->ID(), kRightRead, kRightGrant);
  Permit(*expired, dba->ID(), kRightRead | kRightGrant).ExpiryDate = 2;
  Permit(*read_only, dba->ID(), kRightRead | kRightAccess);
  Permit(*folder, dba->ID(), kRightRead | kRightGrant);
  {
    MonitorGuard guard(t_.Settings().Monitor());
    folder->SetIsFolder(true);
  }
  auto names = [&](const std::shared_ptr<TKVLUserObject>& user) {
    const Answer answer = Run(HandleGetDatabases, NewSession(user));
    EXPECT_TRUE(answer.ok) << answer.text;
    XmlDocument document;
    document.LoadFromString(answer.data);
    EXPECT_EQ(document.DocumentElement().NodeName(), "KXServerInfo");
    const XmlNode section = document.DocumentElement().ChildNode("PasswordFiles");
    EXPECT_EQ(section.Attribute("IsFolder"), "true");
    std::vector<std::string> listed;
    for (const XmlNode& node : section.ChildNodes()) {
      EXPECT_EQ(node.NodeName(), "FileObject");
      EXPECT_TRUE(node.ChildNode("AccessRights"));
      listed.push_back(node.Attribute("Name").value_or(""));
    }
    return listed;
  };
  EXPECT_EQ(names(dba), (std::vector<std::string>{"ByGroup.kvbe", "Expired.kvbe"}));
  EXPECT_EQ(names(AddUser("sa", kRoleServerAdmin)),
            (std::vector<std::string>{"ByGroup.kvbe", "Denied.kvbe", "Expired.kvbe", "ReadOnly.kvbe"}));
  EXPECT_TRUE(Events(kEventDatabases).empty()) << "success is not logged";
}

// ---- the open database of each session ---------------------------------------------------------

TEST_F(DatabaseReads, OneUserOnTwoDatabasesGetsThePushesOfEachOnItsSession) {
  Server().Options().Update([](ServerOptions& o) { o.DisconnectMode = 2; });
  auto user = AddUser("ann");
  auto writer = AddUser("writer");
  auto sales_doc = DatabaseTestServer::Document(1);
  auto hr_doc = DatabaseTestServer::Document(1);
  auto sales = t_.AddDatabase("Sales.kvbe", sales_doc.get());
  auto hr = t_.AddDatabase("Hr.kvbe", hr_doc.get());
  for (const auto& file : {sales, hr}) {
    Permit(*file, user->ID(), kRightAccess | kRightRead);
    Permit(*file, writer->ID(), kRightAccess | kRightRead);
  }
  const Session on_sales = NewSession(user, "127.0.0.1");
  const Session on_hr = NewSession(user, "127.0.0.2");
  const Session sender = NewSession(writer, "127.0.0.3");
  ASSERT_TRUE(Run(HandleGetDatabase, on_sales, "Sales.kvbe").ok);
  ASSERT_TRUE(Run(HandleGetDatabase, on_hr, "Hr.kvbe").ok);

  for (const char* database : {"Sales.kvbe", "Hr.kvbe"}) {
    TCSDataPacket push;
    push.dwRequestType = 0x16101;
    push.SetText(database);
    test::PushToOthers(Server(), sender.context.get(), push, database);
  }
  auto pushes = [](const Session& s) {
    std::vector<std::string> texts;
    for (const auto& push : s.Pushes()) texts.push_back(push.GetText());
    return texts;
  };
  EXPECT_EQ(pushes(on_sales), std::vector<std::string>{"Sales.kvbe"});
  EXPECT_EQ(pushes(on_hr), std::vector<std::string>{"Hr.kvbe"});

  // The console list shows the user on both databases, from the live sessions.
  {
    StoresReadLock stores(Server().Stores());
    XmlDocument document = NewServerInfoDocument();
    BuildDatabasesXML(Server(), document.DocumentElement(), nullptr);
  }
  for (const auto& file : {sales, hr}) {
    const auto lines = RWUsers(*file);
    ASSERT_EQ(lines.size(), 1u) << file->Name();
    EXPECT_EQ(lines[0].substr(0, user->ID().size() + 1), user->ID() + "=");
  }
}

TEST_F(DatabaseReads, ClosingKeepsTheUsersLineWhileAnotherOfItsSessionsHasTheDatabaseOpen) {
  auto user = AddUser("ann");
  auto doc = DatabaseTestServer::Document(1);
  auto file = t_.AddDatabase("Sales.kvbe", doc.get());
  Permit(*file, user->ID(), kRightAccess | kRightRead);
  const Session first = NewSession(user, "127.0.0.1");
  const Session second = NewSession(user, "127.0.0.2");
  ASSERT_TRUE(Run(HandleGetDatabase, first, "Sales.kvbe").ok);
  ASSERT_TRUE(Run(HandleGetDatabase, second, "Sales.kvbe").ok);
  ASSERT_EQ(RWUsers(*file).size(), 1u);

  const Answer closed = Run(HandleCloseDatabase, first, "sales.kvbe");
  ASSERT_TRUE(closed.ok) << closed.text;
  EXPECT_EQ(closed.text + closed.data + closed.data2, "");
  EXPECT_FALSE(first.context->OpenDatabase().file);
  EXPECT_EQ(RWUsers(*file).size(), 1u) << "the second session still has it open";
  EXPECT_EQ(CurrentFile(*user), "");

  ASSERT_TRUE(Run(HandleCloseDatabase, second, "Sales.kvbe").ok);
  EXPECT_TRUE(RWUsers(*file).empty());
  const auto events = Events(kEventDatabaseClosed);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].database, "sales.kvbe");
  EXPECT_EQ(events[0].ip, "127.0.0.1");
}

}  // namespace
}  // namespace kx
