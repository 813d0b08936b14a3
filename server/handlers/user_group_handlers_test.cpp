// The console's user and group requests against the real server (no listener): who may change
// whom, what a change keeps, the built-in administrator's password, the close of a deleted or
// disconnected user's sessions, the directory re-reads, the member lists and the two lists.

#include "server/handlers/user_group_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/deployment.h"
#include "core/base/text_case.h"
#include "core/base/xml_node.h"
#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "tests/support/database_test_server.h"
#include "tests/support/handler_answer.h"
#include "tests/support/login_users.h"
#include "tests/support/recording_directory_resync.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

using Handler = bool (*)(HandlerServices&, TKXContext&, TCSDataPacket&);

const TKey256 kUserGroupSessionKey{
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5}};

std::string UserGroupText(const char* id) { return std::string(ServerTexts(kLanguageEnglish).Text(id)); }
std::string SystemText(std::uint32_t code) { return SysErrorMessage(code, 1); }

using UserGroupAnswer = test::HandlerAnswer;

struct UserGroupSession {
  std::shared_ptr<test::RecordingConnection> connection;
  std::shared_ptr<TKXContext> context;
};

// The user's XML as the console sends it back (password material included when set).
std::string UserXml(const TKVLUserObject& user, const std::function<void(XmlNode&)>& edit = {}) {
  XmlDocument document;
  XmlNode node = document.CreateDocumentElement("Client");
  user.SaveToXML(node);
  if (edit) edit(node);
  return node.Xml();
}

std::string GroupXml(const std::string& description, const std::function<void(XmlNode&)>& edit = {}) {
  XmlDocument document;
  XmlNode node = document.CreateDocumentElement("Group");
  node.SetAttribute("Description", description);
  if (edit) edit(node);
  return node.Xml();
}

class UserGroupRequests : public testing::Test {
protected:
  UserGroupRequests() { t_.Server().SetDirectoryResync(std::make_unique<test::RecordingDirectoryResync>(resync_)); }
  ~UserGroupRequests() override { t_.Server().SetDirectoryResync(nullptr); }

  TKVLServerSettingsStorage& Settings() { return t_.Settings(); }

  std::shared_ptr<TKVLUserObject> AddUser(const std::string& name, std::uint32_t roles = 0,
                                          const SecureString& password = "pw") {
    MonitorGuard guard(Settings().Monitor());
    TKVLUserObject& user = test::AddPasswordUser(Settings(), name, password, roles);
    return Settings().Users.SharedOf(&user);
  }
  std::shared_ptr<TKVLUserObject> Admin() {
    MonitorGuard guard(Settings().Monitor());
    return Settings().Users.SharedOf(Settings().Users.FindByID(kAdminUserID));
  }
  std::shared_ptr<TKVLGroupObject> AddGroup(const std::string& name) {
    MonitorGuard guard(Settings().Monitor());
    TKVLGroupObject& group = Settings().Groups.Add();
    group.SetName(name);
    return Settings().Groups.SharedOf(&group);
  }
  std::shared_ptr<TKVLUserObject> FindUser(const std::string& name) {
    MonitorGuard guard(Settings().Monitor());
    return Settings().Users.SharedOf(Settings().Users.FindByName(name));
  }

  std::string GroupState(const TKVLGroupObject& group) {
    MonitorGuard guard(Settings().Monitor());
    XmlDocument document;
    XmlNode node = document.CreateDocumentElement("Group");
    group.SaveToXML(node);
    return node.Xml();
  }

  // Everything a request could change on a user, as text.
  std::string Snapshot(const TKVLUserObject& user) {
    MonitorGuard guard(Settings().Monitor());
    return UserXml(user) + " failed=" + std::to_string(user.FailedAttempts) + " secret=" + user.TwoFactorSecret +
           " tokens=" + std::to_string(user.TwoFactorTokens.Count());
  }

  UserGroupSession NewSession(const std::shared_ptr<TKVLUserObject>& user, const std::string& peer = "127.0.0.1") {
    auto connection = std::make_shared<test::RecordingConnection>();
    auto context = std::make_shared<TKXContext>(++next_id_, peer, 4000, connection);
    t_.Server().Sessions().Add(context);
    context->SetTransportKey(kUserGroupSessionKey, true);
    context->FClientType = kRequestServerManagerLogin;
    if (user) {
      t_.Server().Sessions().SetClient(*context, user);
      user->SetConnected(true);
    }
    return {connection, context};
  }
  UserGroupSession Console(std::uint32_t roles) { return NewSession(AddUser("caller" + std::to_string(++callers_), roles)); }
  UserGroupSession SuperConsole() { return NewSession(Admin()); }

  UserGroupAnswer Run(Handler handler, const UserGroupSession& session, std::uint32_t code, std::string_view text = {},
             std::string_view data = {}, std::string_view data2 = {}) {
    StoresReadLock stores(t_.Server().Stores());
    return test::RunOnPacket(handler, t_.Server(), *session.context, test::RequestPacket(code, text, data, data2));
  }
  UserGroupAnswer Modify(const UserGroupSession& s, const TKVLUserObject& user, const std::string& xml) {
    return Run(HandleSaveUser, s, kRequestModifyUser, user.ID(), xml);
  }

  std::vector<SessionLogEvent> Events(std::uint16_t id) {
    std::vector<SessionLogEvent> found;
    for (const auto& e : t_.SysLogEvents()) {
      if (e.event_id == id) found.push_back(e);
    }
    return found;
  }

  test::DatabaseTestServer t_;
  std::shared_ptr<test::RecordingDirectoryResync::Script> resync_ =
      std::make_shared<test::RecordingDirectoryResync::Script>();
  std::uint64_t next_id_ = 0;
  int callers_ = 0;
};

using test::ExpectRefused;

// ---- password material ---------------------------------------------------------------------------

TEST_F(UserGroupRequests, ClientsListCarriesNoPasswordMaterialAndMarksLiveUsers) {
  const auto ann = AddUser("ann");
  const auto bob = AddUser("bob");
  {
    MonitorGuard guard(Settings().Monitor());
    ann->SetPassword("ann-secret");
    bob->SetConnected(true);  // stale: no session of bob lives
  }
  const UserGroupSession ann_session = NewSession(ann);
  const UserGroupAnswer list = Run(HandleGetClients, Console(kRoleDBAdmin), kRequestGetClients, "x", "y", "z");
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_EQ(list.text, "");
  EXPECT_EQ(list.data2, "");
  EXPECT_EQ(list.data.rfind("<KXServerInfo><Clients><Client ", 0), 0u) << list.data;
  EXPECT_EQ(list.data.find("PassHash"), std::string::npos);
  EXPECT_EQ(list.data.find("Password"), std::string::npos);
  XmlDocument document;
  document.LoadFromString(list.data);
  int users = 0;
  for (const XmlNode& client : document.DocumentElement().ChildNode("Clients").ChildNodes()) {
    ++users;
    const std::string name = *client.Attribute("Name");
    EXPECT_EQ(client.Attribute("Connected").has_value(), name == "ann" || name.rfind("caller", 0) == 0) << name;
  }
  EXPECT_EQ(users, static_cast<int>(Settings().Users.Count()));
  EXPECT_TRUE(Events(kEventClients).empty()) << "only a failure is logged";
}

TEST_F(UserGroupRequests, ModifyWithoutPasswordKeepsItAndWithOneSetsIt) {
  const auto ann = AddUser("ann", 0, "first");
  const UserGroupSession admin = Console(kRoleServerAdmin);
  XmlDocument document;
  XmlNode node = document.CreateDocumentElement("Client");
  {
    MonitorGuard guard(Settings().Monitor());
    ann->SaveToXML(node, TUserXmlParts::WithoutPassword);
  }
  node.SetAttribute("FullName", "Ann Smith");
  ASSERT_TRUE(Modify(admin, *ann, node.Xml()).ok);
  EXPECT_EQ(ann->PassHash, PasswordHash("first"));
  EXPECT_EQ(ann->FullName, "Ann Smith");

  node.SetAttribute("PassHash", PasswordHash("second"));
  node.SetAttribute("Password", ProtectString("second"));
  const UserGroupAnswer set = Modify(admin, *ann, node.Xml());
  ASSERT_TRUE(set.ok) << set.text;
  EXPECT_EQ(set.text, ann->ID());
  EXPECT_EQ(ann->PassHash, PasswordHash("second"));
}

TEST_F(UserGroupRequests, BuiltInAdministratorsPassword) {
  const auto admin_user = Admin();
  const UserGroupSession super = SuperConsole();
  const TKey256 key_before = t_.AdminKey();
  const std::string hash_before = Settings().AdminHash;
  auto document = test::DatabaseTestServer::Document(2);
  t_.AddDatabase("One.kvbe", document.get());
  const auto stored = [&] { return DatabaseDocument(DatabaseFolder(t_.StorageDir(), "One.kvbe")); };

  // Saved from the list (no hash): nothing re-keyed.
  std::string listed;
  {
    MonitorGuard guard(Settings().Monitor());
    XmlDocument document;
    XmlNode node = document.CreateDocumentElement("Client");
    admin_user->SaveToXML(node, TUserXmlParts::WithoutPassword);
    node.SetAttribute("Disabled", "true");
    listed = node.Xml();
  }
  ASSERT_TRUE(Modify(super, *admin_user, listed).ok);
  EXPECT_EQ(t_.AdminKey(), key_before);
  EXPECT_EQ(Settings().AdminHash, hash_before);
  EXPECT_FALSE(admin_user->Disabled()) << "the built-in administrator is always enabled";
  // Nor can it lose the super administrator's role.
  ASSERT_TRUE(
      Modify(super, *admin_user, UserXml(*admin_user, [](XmlNode& n) { n.SetAttribute("ServerRoles", "2"); })).ok);
  EXPECT_EQ(admin_user->ServerRoles, kRoleSuperAdmin | kRoleServerAdmin);

  // A new hash without its password, or with another password: refused, nothing changed.
  const std::string new_hash = PasswordHash("n3w-admin-pass");
  const char* const wrong[] = {nullptr, "", "other-pass"};
  for (const char* password : wrong) {
    const std::string before = Snapshot(*admin_user);
    const std::string xml = UserXml(*admin_user, [&](XmlNode& node) {
      node.SetAttribute("PassHash", new_hash);
      if (password != nullptr) node.SetAttribute("Password", ProtectString(password));
      node.SetAttribute("FullName", "changed");
    });
    ExpectRefused(Modify(super, *admin_user, xml), SystemText(ERROR_WRONG_PASSWORD));
    EXPECT_EQ(Snapshot(*admin_user), before) << (password ? password : "(none)");
    EXPECT_EQ(t_.AdminKey(), key_before);
    EXPECT_EQ(Settings().AdminHash, hash_before);
    EXPECT_EQ(LoadPassFileFromFile(stored(), key_before)->Passwords.Count(), 2u) << "no database touched";
  }

  // The matching password: the new key and hash are stored and the password is gone.
  const std::string xml = UserXml(*admin_user, [&](XmlNode& node) {
    node.SetAttribute("PassHash", new_hash);
    node.SetAttribute("Password", ProtectString("n3w-admin-pass"));
  });
  const UserGroupAnswer changed = Modify(super, *admin_user, xml);
  ASSERT_TRUE(changed.ok) << changed.text;
  EXPECT_EQ(Settings().AdminHash, new_hash);
  EXPECT_EQ(t_.AdminKey(), DeriveFileKey("n3w-admin-pass", nullptr, kdfLMD, {}, 4096));
  EXPECT_EQ(admin_user->Key(), t_.AdminKey());
  EXPECT_EQ(admin_user->ProtectedPassword, "");
  EXPECT_EQ(Settings().BackupClient().PassHash, new_hash) << "the mirror account follows the administrator";
  EXPECT_EQ(Settings().BackupClient().Key(), t_.AdminKey());
  EXPECT_EQ(LoadPassFileFromFile(stored(), t_.AdminKey())->Passwords.Count(), 2u) << "re-keyed";
  EXPECT_THROW(LoadPassFileFromFile(stored(), key_before), Exception);
}

// ---- roles ---------------------------------------------------------------------------------------

enum class Action { Modify, Delete, Reset };

TEST_F(UserGroupRequests, RoleTable) {
  struct Case {
    std::uint32_t caller;  // kRoleSuperAdmin: the built-in administrator
    std::uint32_t target;
    bool allowed;
  };
  const Case cases[] = {
      {kRoleSuperAdmin, 0, true},
      {kRoleSuperAdmin, kRoleUserAdmin, true},
      {kRoleSuperAdmin, kRoleServerAdmin, true},
      {kRoleSuperAdmin, kRoleSuperAdmin, true},
      {kRoleServerAdmin, 0, true},
      {kRoleServerAdmin, kRoleUserAdmin, true},
      {kRoleServerAdmin, kRoleServerAdmin, true},
      {kRoleServerAdmin, kRoleSuperAdmin, false},
      {kRoleUserAdmin, 0, true},
      {kRoleUserAdmin, kRoleUserAdmin, true},
      {kRoleUserAdmin, kRoleServerAdmin, false},
      {kRoleUserAdmin, kRoleSuperAdmin, false},
  };
  for (const Action action : {Action::Modify, Action::Delete, Action::Reset}) {
    for (const Case& c : cases) {
      const UserGroupSession caller = c.caller == kRoleSuperAdmin ? SuperConsole() : Console(c.caller);
      const auto target = AddUser("target" + std::to_string(next_id_), c.target);
      {
        MonitorGuard guard(Settings().Monitor());
        target->TwoFactorSecret = "SECRET";
      }
      const std::string before = Snapshot(*target);
      const std::string label = "action " + std::to_string(static_cast<int>(action)) + " caller " +
                                std::to_string(c.caller) + " target " + std::to_string(c.target);
      UserGroupAnswer answer;
      switch (action) {
        case Action::Modify:
          answer = Modify(caller, *target, UserXml(*target, [](XmlNode& n) { n.SetAttribute("FullName", "X"); }));
          break;
        case Action::Delete: answer = Run(HandleDeleteUser, caller, kRequestDeleteUser, target->ID()); break;
        case Action::Reset: answer = Run(HandleResetTwoFactor, caller, kRequestResetTwoFactor, target->ID()); break;
      }
      if (c.allowed) {
        EXPECT_TRUE(answer.ok) << label << ": " << answer.text;
        continue;
      }
      ExpectRefused(answer, SystemText(ERROR_ACCESS_DENIED));
      EXPECT_EQ(Snapshot(*target), before) << label;
      EXPECT_NE(FindUser(target->Name()), nullptr) << label;
    }
  }
}

TEST_F(UserGroupRequests, RoleChangesByRole) {
  struct Case {
    std::uint32_t caller;
    std::uint32_t before, requested, after;
  };
  const Case cases[] = {
      // A user administrator's role changes are dropped.
      {kRoleUserAdmin, 0, kRoleServerAdmin, 0},
      {kRoleUserAdmin, kRoleUserAdmin, 0, kRoleUserAdmin},
      // A server administrator changes every role but the super administrator's bit.
      {kRoleServerAdmin, 0, kRoleServerAdmin | kRoleLogReader, kRoleServerAdmin | kRoleLogReader},
      {kRoleServerAdmin, 0, kRoleSuperAdmin | kRoleDBAdmin, kRoleDBAdmin},
      // The super administrator changes all.
      {kRoleSuperAdmin, 0, kRoleSuperAdmin, kRoleSuperAdmin},
      {kRoleSuperAdmin, kRoleSuperAdmin | kRoleDBAdmin, kRoleDBAdmin, kRoleDBAdmin},
  };
  for (const Case& c : cases) {
    const UserGroupSession caller = c.caller == kRoleSuperAdmin ? SuperConsole() : Console(c.caller);
    const auto target = AddUser("target" + std::to_string(next_id_), c.before);
    const std::string xml = UserXml(*target,
                                    [&](XmlNode& n) { n.SetAttribute("ServerRoles", std::to_string(c.requested)); });
    const UserGroupAnswer answer = Modify(caller, *target, xml);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(target->ServerRoles, c.after) << c.caller << " " << c.requested;
  }
  // An add by a user administrator gets no roles.
  const UserGroupAnswer added = Run(HandleSaveUser, Console(kRoleUserAdmin), kRequestAddUser, "newbie",
                           GroupXml("", [](XmlNode& n) { n.SetAttribute("ServerRoles", "2"); }));
  ASSERT_TRUE(added.ok) << added.text;
  EXPECT_EQ(FindUser("newbie")->ServerRoles, 0u);
}

// ---- identity, the built-in administrator, refusals ----------------------------------------------

TEST_F(UserGroupRequests, IdentityAndBuiltInAdministrator) {
  const auto ann = AddUser("Ann");
  const auto group = AddGroup("Team");
  const UserGroupSession admin = Console(kRoleServerAdmin);

  // A changed ID on modify is ignored.
  const std::string id = ann->ID();
  ASSERT_TRUE(Modify(admin, *ann, UserXml(*ann, [](XmlNode& n) { n.SetAttribute("ID", "OTHER-ID"); })).ok);
  EXPECT_EQ(ann->ID(), id);

  // An add with an ID that a user or a group has answers 13; a fresh one is taken.
  for (const std::string& taken : {id, group->ID()}) {
    ExpectRefused(Run(HandleSaveUser, admin, kRequestAddUser, "bob",
                      GroupXml("", [&](XmlNode& n) { n.SetAttribute("ID", taken); })),
                  SystemText(ERROR_INVALID_DATA));
    EXPECT_EQ(FindUser("bob"), nullptr);
  }
  const UserGroupAnswer added = Run(HandleSaveUser, admin, kRequestAddUser, "bob",
                           GroupXml("", [](XmlNode& n) { n.SetAttribute("ID", "B0B-ID"); }));
  ASSERT_TRUE(added.ok) << added.text;
  EXPECT_EQ(added.text, "B0B-ID");
  EXPECT_EQ(FindUser("bob")->ID(), "B0B-ID");

  // A name taken in other case.
  const std::size_t users = Settings().Users.Count();
  ExpectRefused(Run(HandleSaveUser, admin, kRequestAddUser, "aNN", "<Client/>"), SystemText(ERROR_USER_EXISTS));
  EXPECT_EQ(Settings().Users.Count(), users);

  // A server administrator who is not the super administrator neither saves nor deletes the
  // built-in administrator; nobody deletes it.
  const auto builtin = Admin();
  const UserGroupSession super = SuperConsole();
  const std::string before = Snapshot(*builtin);
  ExpectRefused(Modify(admin, *builtin, UserXml(*builtin, [](XmlNode& n) { n.SetAttribute("FullName", "x"); })),
                SystemText(ERROR_SPECIAL_ACCOUNT));
  ExpectRefused(Run(HandleDeleteUser, admin, kRequestDeleteUser, builtin->ID()), SystemText(ERROR_SPECIAL_ACCOUNT));
  ExpectRefused(Run(HandleDeleteUser, super, kRequestDeleteUser, builtin->ID()), SystemText(ERROR_SPECIAL_ACCOUNT));
  EXPECT_EQ(Snapshot(*builtin), before);
}

// Names are looked up without regard to case: a rename may not take another's name.
TEST_F(UserGroupRequests, RenameOntoAnotherNameIsRefused) {
  const auto ann = AddUser("ann");
  const auto bob = AddUser("bob");
  const auto team = AddGroup("Team");
  const auto ops = AddGroup("Ops");
  const UserGroupSession admin = Console(kRoleServerAdmin);
  const auto renamed = [](const std::string& name) { return [name](XmlNode& n) { n.SetAttribute("Name", name); }; };

  struct Case {
    const char* name;
    bool group;
    std::uint32_t refusal;  // 0: accepted
  };
  const Case cases[] = {
      {"ANN", false, ERROR_USER_EXISTS},   // bob onto ann's name
      {"ann", false, ERROR_USER_EXISTS},   // the very same spelling
      {"BOB", false, 0},                   // its own name in other case
      {"Team", false, 0},                  // a group's name is no user's
      {"tEAM", true, ERROR_GROUP_EXISTS},  // ops onto team's name
      {"OPS", true, 0},                    // its own name in other case
      {"ann", true, 0},                    // a user's name is no group's
  };
  for (const Case& c : cases) {
    const std::string before = c.group ? GroupState(*ops) : Snapshot(*bob);
    const UserGroupAnswer answer =
        c.group ? Run(HandleSaveGroup, admin, kRequestModifyGroup, ops->ID(), GroupXml("d", renamed(c.name)))
                : Modify(admin, *bob, UserXml(*bob, renamed(c.name)));
    if (c.refusal == 0) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << answer.text;
      EXPECT_EQ(c.group ? ops->Name() : bob->Name(), c.name);
      continue;
    }
    ExpectRefused(answer, SystemText(c.refusal));
    EXPECT_EQ(c.group ? GroupState(*ops) : Snapshot(*bob), before) << c.name;
  }
  EXPECT_EQ(ann->Name(), "ann");
  EXPECT_EQ(team->Name(), "Team");
}

// The password log-in takes a name with "\" as domain and account: an account of its own
// credentials never gets such a name, a directory account keeps it.
TEST_F(UserGroupRequests, BackslashNamesOnlyForDirectoryAccounts) {
  const UserGroupSession admin = Console(kRoleServerAdmin);
  const auto mode = [](std::uint32_t auth_mode) {
    return [auth_mode](XmlNode& n) { n.SetAttributeInt("AuthMode", static_cast<std::int32_t>(auth_mode)); };
  };
  const std::size_t users = Settings().Users.Count();
  for (const std::uint32_t own : {kAuthModeOwn, kAuthModeOwn | kAuthModeWindowsAccount}) {
    ExpectRefused(Run(HandleSaveUser, admin, kRequestAddUser, "dom\\ann", GroupXml("", mode(own))),
                  SystemText(ERROR_INVALID_NAME));
  }
  EXPECT_EQ(Settings().Users.Count(), users);
  const UserGroupAnswer directory =
      Run(HandleSaveUser, admin, kRequestAddUser, "dom\\ann", GroupXml("", mode(kAuthModeWindowsAccount)));
  ASSERT_TRUE(directory.ok) << directory.text;
  const auto dom_ann = FindUser("dom\\ann");
  ASSERT_NE(dom_ann, nullptr);
  EXPECT_EQ(dom_ann->AuthMode(), kAuthModeWindowsAccount);

  // At a save: neither a rename of an own-credentials user nor a switch to own credentials.
  const auto carl = AddUser("carl");
  for (const auto& [user, edit] : {std::pair{carl, std::function<void(XmlNode&)>([](XmlNode& n) {
                                               n.SetAttribute("Name", "dom\\carl");
                                             })},
                                   std::pair{dom_ann, std::function<void(XmlNode&)>(mode(kAuthModeOwn))}}) {
    const std::string before = Snapshot(*user);
    ExpectRefused(Modify(admin, *user, UserXml(*user, edit)), SystemText(ERROR_INVALID_NAME));
    EXPECT_EQ(Snapshot(*user), before);
  }
  EXPECT_TRUE(Modify(admin, *dom_ann, UserXml(*dom_ann, [](XmlNode& n) { n.SetAttribute("FullName", "Ann"); })).ok);
}

TEST_F(UserGroupRequests, TheBuiltInAdministratorKeepsItsOwnCredentials) {
  const auto admin_user = Admin();
  const UserGroupSession super = SuperConsole();
  for (const char* auth_mode : {"8", "2", "0"}) {
    const UserGroupAnswer saved =
        Modify(super, *admin_user, UserXml(*admin_user, [&](XmlNode& n) { n.SetAttribute("AuthMode", auth_mode); }));
    ASSERT_TRUE(saved.ok) << auth_mode << ": " << saved.text;
    EXPECT_EQ(admin_user->AuthMode(), kAuthModeOwn) << auth_mode;
  }
}

TEST_F(UserGroupRequests, BadInputChangesNothing) {
  const auto ann = AddUser("ann");
  const UserGroupSession admin = Console(kRoleServerAdmin);
  const std::string before = Snapshot(*ann);
  const std::size_t users = Settings().Users.Count();
  for (const std::string xml : {"not xml", "<Client ServerRoles=\"admin\" FullName=\"x\"/>", ""}) {
    const UserGroupAnswer changed = Modify(admin, *ann, xml);
    EXPECT_EQ(changed.result, kStatusFailed) << xml;
    EXPECT_EQ(Snapshot(*ann), before) << xml;
    const UserGroupAnswer added = Run(HandleSaveUser, admin, kRequestAddUser, "zed", xml);
    EXPECT_EQ(added.result, kStatusFailed) << xml;
    EXPECT_EQ(Settings().Users.Count(), users) << xml;
  }
}

TEST_F(UserGroupRequests, ANewUserGetsItsPrivateDatabaseWhenTheSettingsAskForIt) {
  {
    MonitorGuard guard(Settings().Monitor());
    Settings().AutoCreatePrivateDB = true;
  }
  const UserGroupAnswer added = Run(HandleSaveUser, Console(kRoleUserAdmin), kRequestAddUser, "eve", "<Client AuthMode=\"1\"/>");
  ASSERT_TRUE(added.ok) << added.text;
  const auto eve = FindUser("eve");
  ASSERT_NE(eve, nullptr);
  MonitorGuard guard(Settings().Monitor());
  const TKVLFileObject* file = Settings().FileObjects.FindByID(eve->PrivateDB);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->AccessUsers.Count(), 1u);
  EXPECT_EQ(file->AccessUsers.Items(0).UserID, eve->ID());
}

TEST_F(UserGroupRequests, SaveResetsFailedAttemptsOnlyOfAnEnabledUser) {
  const auto ann = AddUser("ann");
  const UserGroupSession admin = Console(kRoleServerAdmin);
  ann->FailedAttempts = 4;
  ASSERT_TRUE(Modify(admin, *ann, UserXml(*ann, [](XmlNode& n) { n.SetAttribute("Disabled", "true"); })).ok);
  EXPECT_EQ(ann->FailedAttempts, 4);
  ASSERT_TRUE(Modify(admin, *ann, UserXml(*ann, [](XmlNode& n) { n.SetAttribute("Disabled", "false"); })).ok);
  EXPECT_EQ(ann->FailedAttempts, 0);
  const auto events = Events(kEventUserSaved);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().object_id, ann->ID());
  EXPECT_EQ(events.back().object_name, "ann");
  EXPECT_EQ(events.back().facility, 1);
}

TEST_F(UserGroupRequests, MirrorAndSizeGuards) {
  const auto ann = AddUser("ann");
  const auto group = AddGroup("Team");
  const UserGroupSession admin = Console(kRoleServerAdmin);
  // Data is refused where none is allowed; 0x16008 does not read it.
  ExpectRefused(Run(HandleDisconnectUser, admin, kRequestDisconnectUser, ann->ID(), "x"), SystemText(ERROR_BAD_LENGTH));
  ExpectRefused(Run(HandleDeleteGroup, admin, kRequestDeleteGroup, group->ID(), "x"), SystemText(ERROR_BAD_LENGTH));
  ExpectRefused(Run(HandleSaveUser, admin, kRequestAddUser, std::string(256, 'n'), "<Client/>"),
                SystemText(ERROR_BAD_LENGTH));

  t_.Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  const std::pair<Handler, std::uint32_t> refused[] = {
      {HandleSaveUser, kRequestModifyUser},
      {HandleDeleteUser, kRequestDeleteUser},
      {HandleResetTwoFactor, kRequestResetTwoFactor},
      {HandleSyncUser, kRequestSyncUser},
  };
  for (const auto& [handler, code] : refused) {
    ExpectRefused(Run(handler, admin, code, ann->ID(), code == kRequestModifyUser ? UserXml(*ann) : ""),
                  SystemText(ERROR_NOT_SUPPORTED));
  }
  ExpectRefused(Run(HandleDeleteGroup, admin, kRequestDeleteGroup, group->ID()), SystemText(ERROR_NOT_SUPPORTED));
  ExpectRefused(Run(HandleSyncGroup, admin, kRequestSyncGroup, group->ID()), SystemText(ERROR_NOT_SUPPORTED));
  // The lists and the disconnect run on a mirror.
  EXPECT_TRUE(Run(HandleGetClients, admin, kRequestGetClients).ok);
  EXPECT_TRUE(Run(HandleGetGroups, admin, kRequestGetGroups).ok);
  EXPECT_TRUE(Run(HandleDisconnectUser, admin, kRequestDisconnectUser, ann->ID()).ok);
  EXPECT_NE(FindUser("ann"), nullptr);
}

TEST_F(UserGroupRequests, OnlyManagersAreServed) {
  const auto ann = AddUser("ann");
  const UserGroupSession plain = NewSession(AddUser("plain"));
  const UserGroupSession log_reader = Console(kRoleLogReader);
  const UserGroupSession db_admin = Console(kRoleDBAdmin);
  ExpectRefused(Run(HandleGetClients, plain, kRequestGetClients), SystemText(ERROR_ACCESS_DENIED));
  ExpectRefused(Run(HandleGetGroups, log_reader, kRequestGetGroups), SystemText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Run(HandleGetGroups, db_admin, kRequestGetGroups).ok);
  ExpectRefused(Modify(db_admin, *ann, UserXml(*ann)), SystemText(ERROR_ACCESS_DENIED));
  ExpectRefused(Run(HandleSaveGroup, db_admin, kRequestAddGroup, "G", "<Group/>"), SystemText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Events(kEventClients).size(), 1u) << "the failure is logged";
}

// ---- sessions ------------------------------------------------------------------------------------

TEST_F(UserGroupRequests, DeletingAConnectedUserClosesEachOfItsSessionsAfterTheNotice) {
  const auto ann = AddUser("ann");
  const UserGroupSession first = NewSession(ann, "127.0.0.2");
  const UserGroupSession second = NewSession(ann, "127.0.0.3");
  const UserGroupSession other = NewSession(AddUser("bob"));
  const UserGroupSession admin = Console(kRoleUserAdmin);
  // The console may send the user's XML along: it is not read.
  const UserGroupAnswer answer = Run(HandleDeleteUser, admin, kRequestDeleteUser, ann->ID(), "<Client/>");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "");
  EXPECT_EQ(answer.data, "");
  for (const UserGroupSession* s : {&first, &second}) {
    ASSERT_EQ(s->connection->Frames().size(), 1u);
    const TCSDataPacket notice = test::DecodeFrame(s->connection->Frames()[0], kUserGroupSessionKey);
    EXPECT_EQ(notice.dwRequestType, kRequestDisconnectUser);
    EXPECT_EQ(notice.GetText(), ann->ID());
    EXPECT_FALSE(s->connection->Connected());
  }
  EXPECT_TRUE(other.connection->Connected());
  EXPECT_EQ(FindUser("ann"), nullptr);
  ASSERT_EQ(Events(kEventUserDeleted).size(), 1u);
  EXPECT_EQ(Events(kEventUserDeleted)[0].object_name, "ann");
  bool raised = false;
  for (const auto& alert : t_.Alerts()) raised |= alert.type == taUserDeleted;
  EXPECT_TRUE(raised);
}

TEST_F(UserGroupRequests, DisconnectClosesEverySessionAndKeepsTheUser) {
  const auto ann = AddUser("ann");
  const UserGroupSession first = NewSession(ann);
  const UserGroupSession second = NewSession(ann);
  {
    MonitorGuard guard(Settings().Monitor());
    ann->SetConnected(false);  // the flag does not matter
  }
  const UserGroupSession admin = Console(kRoleUserAdmin);
  const UserGroupAnswer answer = Run(HandleDisconnectUser, admin, kRequestDisconnectUser, ann->ID());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, ann->ID());
  EXPECT_FALSE(first.connection->Connected());
  EXPECT_FALSE(second.connection->Connected());
  EXPECT_NE(FindUser("ann"), nullptr);
  EXPECT_EQ(Events(kEventUserDisconnected).size(), 1u);
  ExpectRefused(Run(HandleDisconnectUser, admin, kRequestDisconnectUser, "no-such-id"), SystemText(ERROR_NO_SUCH_USER));
}

TEST_F(UserGroupRequests, ResetTwoFactorMakesANewSecretThatIsNotSent) {
  const auto ann = AddUser("ann");
  {
    MonitorGuard guard(Settings().Monitor());
    ann->TwoFactorSecret = "OLDSECRET";
    ann->TwoFactorSecretActivated = true;
    ann->TwoFactorEmailActivated = true;
    ann->TwoFactorTokens.AddToken("device", "phone");
  }
  const UserGroupAnswer answer = Run(HandleResetTwoFactor, Console(kRoleUserAdmin), kRequestResetTwoFactor, ann->ID());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, ann->ID());
  EXPECT_EQ(answer.data + answer.data2, "");
  EXPECT_EQ(ann->TwoFactorTokens.Count(), 0u);
  EXPECT_FALSE(ann->TwoFactorSecretActivated);
  EXPECT_FALSE(ann->TwoFactorEmailActivated);
  EXPECT_NE(ann->TwoFactorSecret, "OLDSECRET");
  EXPECT_FALSE(ann->TwoFactorSecret.empty());
  ASSERT_EQ(Events(kEventTwoFactorReset).size(), 1u);
  EXPECT_EQ(Events(kEventTwoFactorReset)[0].facility, kFacilitySecurity);
}

// ---- re-synchronising ----------------------------------------------------------------------------

TEST_F(UserGroupRequests, ResynchroniseByAuthMode) {
  const auto own = AddUser("own");
  const auto ad = AddUser("ad");
  const auto azure = AddUser("azure");
  const auto orphan = AddUser("orphan");
  const auto ad_group = AddGroup("ad group");
  {
    MonitorGuard guard(Settings().Monitor());
    ad->SetAuthMode(kAuthModeDirectory);
    azure->SetAuthMode(kAuthModeAzure);
    azure->SetTenantId("TENANT-1");
    orphan->SetAuthMode(kAuthModeAzure);
    orphan->SetTenantId("removed");
    ad_group->SetAuthMode(kAuthModeDirectory);
    Settings().AzureTenants.Add().TenantId = "tenant-1";
  }
  const UserGroupSession admin = Console(kRoleUserAdmin);
  ExpectRefused(Run(HandleSyncUser, admin, kRequestSyncUser, own->ID()), SystemText(ERROR_CANNOT_COMPLETE));
  ExpectRefused(Run(HandleSyncUser, admin, kRequestSyncUser, orphan->ID()), UserGroupText("IDS_488"));
  resync_->ad_running = true;
  ExpectRefused(Run(HandleSyncUser, admin, kRequestSyncUser, ad->ID()), UserGroupText("IDS_486"));
  ExpectRefused(Run(HandleSyncGroup, admin, kRequestSyncGroup, ad_group->ID()), UserGroupText("IDS_486"));
  resync_->ad_running = false;
  resync_->azure_running = true;
  ExpectRefused(Run(HandleSyncUser, admin, kRequestSyncUser, azure->ID()), UserGroupText("IDS_487"));
  resync_->azure_running = false;
  EXPECT_TRUE(resync_->calls.empty());

  const UserGroupAnswer synced = Run(HandleSyncUser, admin, kRequestSyncUser, ad->ID());
  ASSERT_TRUE(synced.ok) << synced.text;
  EXPECT_EQ(synced.text, "");
  ASSERT_TRUE(Run(HandleSyncGroup, admin, kRequestSyncGroup, ad_group->ID()).ok);
  ASSERT_TRUE(Run(HandleSyncUser, admin, kRequestSyncUser, azure->ID()).ok);
  // Without a token nothing is re-read, and the request succeeds.
  resync_->token = false;
  ASSERT_TRUE(Run(HandleSyncUser, admin, kRequestSyncUser, azure->ID()).ok);
  using Call = test::RecordingDirectoryResync::Call;
  EXPECT_EQ(resync_->calls,
            (std::vector<Call>{
                {"user AD", ad->ID(), ""}, {"group AD", ad_group->ID(), ""}, {"user Azure", azure->ID(), "tenant-1"}}));
  const auto events = Events(kEventDirectoryResync);
  ASSERT_EQ(events.size(), 9u) << "five refusals, four successes";
  EXPECT_EQ(events.back().facility, 3);
  EXPECT_EQ(events.back().severity, kSeverityInformational);
  EXPECT_EQ(events.back().object_name, "azure");
}

// ---- groups --------------------------------------------------------------------------------------

class GroupMembers : public UserGroupRequests {
protected:
  void SetUp() override {
    group_ = AddGroup("Team");
    for (const char* name : {"ann", "bob", "cid"}) users_.push_back(AddUser(name));
    MonitorGuard guard(Settings().Monitor());
    users_[0]->MemberOfGroups.Add(group_->ID());
    users_[1]->MemberOfGroups.Add(group_->ID());
  }
  std::vector<std::string> Members() {
    MonitorGuard guard(Settings().Monitor());
    std::vector<std::string> names;
    for (const TKVLUserObject& user : Settings().Users) {
      if (user.MemberOfGroups.Contains(group_->ID())) names.push_back(user.Name());
    }
    return names;
  }
  UserGroupAnswer Save(const std::string& data2) {
    return Run(HandleSaveGroup, admin_, kRequestModifyGroup, group_->ID(), GroupXml("d"), data2);
  }

  std::shared_ptr<TKVLGroupObject> group_;
  std::vector<std::shared_ptr<TKVLUserObject>> users_;
  UserGroupSession admin_ = Console(kRoleUserAdmin);
};

TEST_F(GroupMembers, MemberListTable) {
  const std::string ann = users_[0]->ID(), bob = users_[1]->ID(), cid = users_[2]->ID();
  struct Case {
    std::string data2;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"", {"ann", "bob"}},                           // empty: memberships unchanged
      {bob + "\n" + cid, {"bob", "cid"}},             // ann left, bob stays, cid joined
      {bob + "\r\n" + ann + "\r\n", {"ann", "bob"}},  // CR LF lines
      {bob + "\nNO-SUCH-ID", {"bob"}},                // an unknown ID adds nothing
      {"\t", {}},                                     // names nobody: everyone leaves
      {" " + ann, {}},                                // not trimmed
  };
  for (const Case& c : cases) {
    const UserGroupAnswer answer = Save(c.data2);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, group_->ID());
    EXPECT_EQ(Members(), c.members) << c.data2;
  }
  ASSERT_TRUE(Save(bob + "\n" + bob).ok);
  MonitorGuard guard(Settings().Monitor());
  EXPECT_EQ(users_[1]->MemberOfGroups.Texts(), std::vector<std::string>{group_->ID()}) << "a member once";
}

TEST_F(GroupMembers, AddModifyDeleteAndList) {
  // A name taken in other case.
  ExpectRefused(Run(HandleSaveGroup, admin_, kRequestAddGroup, "tEAM", GroupXml("x")), SystemText(ERROR_GROUP_EXISTS));
  ExpectRefused(Run(HandleSaveGroup, admin_, kRequestModifyGroup, "NO-ID", GroupXml("x")),
                SystemText(ERROR_NO_SUCH_GROUP));
  const UserGroupAnswer added = Run(HandleSaveGroup, admin_, kRequestAddGroup, "Ops", GroupXml("operators"),
                           users_[2]->ID() + "\n");
  ASSERT_TRUE(added.ok) << added.text;
  std::string ops_id = added.text;
  {
    MonitorGuard guard(Settings().Monitor());
    const TKVLGroupObject* ops = Settings().Groups.FindByID(ops_id);
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(ops->Name(), "Ops");
    EXPECT_EQ(ops->Description(), "operators");
    EXPECT_TRUE(users_[2]->MemberOfGroups.Contains(ops_id));
  }
  const SessionLogEvent saved = Events(kEventGroupSaved).back();
  EXPECT_EQ(saved.severity, kSeverityInformational);
  EXPECT_EQ(saved.object_name, "Ops");
  EXPECT_EQ(saved.object_id, "");

  // A changed description and ID: the description is taken, the ID kept.
  ASSERT_TRUE(Run(HandleSaveGroup, admin_, kRequestModifyGroup, group_->ID(),
                  GroupXml("new", [](XmlNode& n) { n.SetAttribute("ID", "OTHER"); }))
                  .ok);
  EXPECT_EQ(group_->Description(), "new");
  EXPECT_NE(group_->ID(), "OTHER");

  const UserGroupAnswer list = Run(HandleGetGroups, admin_, kRequestGetGroups);
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_NE(list.data.find("<Groups><Group "), std::string::npos) << list.data;
  EXPECT_NE(list.data.find("Name=\"Ops\""), std::string::npos);

  // Deleting leaves the memberships alone.
  const UserGroupAnswer deleted = Run(HandleDeleteGroup, admin_, kRequestDeleteGroup, ops_id);
  ASSERT_TRUE(deleted.ok) << deleted.text;
  MonitorGuard guard(Settings().Monitor());
  EXPECT_EQ(Settings().Groups.FindByID(ops_id), nullptr);
  EXPECT_TRUE(users_[2]->MemberOfGroups.Contains(ops_id));
  EXPECT_EQ(GetObjectNameByID(Settings(), ops_id), "<Undefined>");
  EXPECT_EQ(GetObjectNameByID(Settings(), AsciiLower(users_[0]->ID())), "ann");
  EXPECT_EQ(GetObjectNameByID(Settings(), group_->ID()), "Team");
}

}  // namespace
}  // namespace kx
