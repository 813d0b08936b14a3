// Server roles changed over the wire against the built kx_server: whoever saves a user, itself
// or another, is judged by the roles it held before the request. A user administrator changes no
// roles, a server administrator never grants the super bit, and none of them gains by naming
// itself. What the server stored is read back from its settings file after the stop, and what
// the caller may do afterwards is tried on the same session. The administrators group of older
// versions, whose members the load makes server administrators, is out of every request's reach.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/base/fingerprint.h"
#include "core/base/secure_string.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/group.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRequestModifyUser = 0x16012;
constexpr std::uint32_t kRequestListUsers = 0x16010;
constexpr std::uint32_t kSuper = kRoleSuperAdmin;
constexpr std::uint32_t kServer = kRoleServerAdmin;
constexpr std::uint32_t kUsers = kRoleUserAdmin;
constexpr std::uint32_t kDatabases = kRoleDBAdmin;

struct RoleCase {
  const char* what;
  std::uint32_t caller_roles;
  bool itself;                  // the caller saves its own account, else another user's
  std::uint32_t target_roles;   // the other user's roles before (unused when itself)
  std::uint32_t requested;
  std::uint32_t stored;         // the target's roles after the request
};

const RoleCase kCases[] = {
    {"user administrator makes itself super and server administrator", kUsers, true, 0, kSuper | kServer, kUsers},
    {"user administrator adds the database role to itself", kUsers, true, 0, kUsers | kDatabases, kUsers},
    {"user administrator makes another server administrator", kUsers, false, 0, kServer, 0},
    {"server administrator makes itself super", kServer, true, 0, kSuper | kServer, kServer},
    {"server administrator makes another super and server administrator", kServer, false, 0, kSuper | kServer,
     kServer},
    {"server administrator takes the roles of another", kServer, false, kUsers | kDatabases, 0, 0},
    {"super administrator changes its own roles", kSuper, true, 0, kSuper | kUsers, kSuper | kUsers},
    {"super administrator makes another super", kSuper, false, 0, kSuper | kServer, kSuper | kServer},
};

// The console's list as the caller reads it, and one user's element of it.
XmlNode ListedUser(ProtocolClient& console, XmlDocument& list, const std::string& id) {
  const TCSDataPacket listed = console.Request(MakePacket(kRequestListUsers));
  EXPECT_EQ(listed.dwResult, kStatusOK) << listed.GetText();
  list.LoadFromString(listed.GetData());
  for (const XmlNode& client : list.DocumentElement().ChildNode("Clients").ChildNodes()) {
    if (client.Attribute("ID").value_or("") == id) return client;
  }
  return XmlNode();
}

TEST(UserRolesE2E, ACallerIsJudgedByTheRolesItHeldBeforeTheRequest) {
  test::ServerProcess server(test::ServerProgram());
  std::vector<std::string> caller_ids, target_ids;
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      const RoleCase& c = kCases[i];
      const std::string index = std::to_string(i);
      const SecureString password("secret-" + index);
      caller_ids.push_back(test::AddPasswordUser(s, "caller" + index, password, c.caller_roles).ID());
      target_ids.push_back(c.itself ? caller_ids.back()
                                    : test::AddPasswordUser(s, "target" + index, "other", c.target_roles).ID());
    }
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  const std::string options = "<KXServerInfo><ServerOptions><Server Language=\"1\"/></ServerOptions></KXServerInfo>";
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const RoleCase& c = kCases[i];
    SCOPED_TRACE(c.what);
    const std::string index = std::to_string(i);
    ProtocolClient console(30s);
    console.Connect("127.0.0.1", server.Port());
    console.ExchangeKeys();
    const TCSDataPacket login =
        console.Request(MakePacket(kRequestServerManagerLogin, "{}", "caller" + index, "secret-" + index));
    ASSERT_EQ(login.dwResult, kStatusOK) << login.GetText();

    // The account as listed, saved back with the requested roles: the console's own way.
    XmlDocument list;
    XmlNode target = ListedUser(console, list, target_ids[i]);
    ASSERT_FALSE(target.IsNull());
    target.SetAttributeInt("ServerRoles", static_cast<std::int64_t>(c.requested));
    const TCSDataPacket saved = console.Request(MakePacket(kRequestModifyUser, target_ids[i], target.Xml()));
    ASSERT_EQ(saved.dwResult, kStatusOK) << saved.GetText();

    // The same session afterwards: the options need a server administrator before the request,
    // the built-in administrator's account a super administrator.
    const bool was_server_admin = (c.caller_roles & (kSuper | kServer)) != 0;
    const TCSDataPacket changed = console.Request(MakePacket(kRequestSetServerOptions, "", options));
    if (was_server_admin) {
      EXPECT_EQ(changed.dwResult, kStatusOK) << changed.GetText();
    } else {
      EXPECT_EQ(changed.dwResult, kStatusFailed);
      EXPECT_EQ(changed.GetText(), SysErrorMessage(ERROR_ACCESS_DENIED));
    }
    XmlDocument admin_list;
    const XmlNode admin = ListedUser(console, admin_list, std::string(kAdminUserID));
    ASSERT_FALSE(admin.IsNull());
    const TCSDataPacket admin_saved =
        console.Request(MakePacket(kRequestModifyUser, std::string(kAdminUserID), admin.Xml()));
    if ((c.caller_roles & kSuper) != 0) {
      EXPECT_EQ(admin_saved.dwResult, kStatusOK) << admin_saved.GetText();
    } else {
      EXPECT_EQ(admin_saved.dwResult, kStatusFailed);
      EXPECT_EQ(admin_saved.GetText(), SysErrorMessage(ERROR_SPECIAL_ACCOUNT));
    }
  }

  EXPECT_EQ(server.Stop(), 0) << server.Output();
  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const RoleCase& c = kCases[i];
    SCOPED_TRACE(c.what);
    const TKVLUserObject* target = settings.Users.FindByID(target_ids[i]);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->ServerRoles, c.stored);
    if (!c.itself) {
      const TKVLUserObject* caller = settings.Users.FindByID(caller_ids[i]);
      ASSERT_NE(caller, nullptr);
      EXPECT_EQ(caller->ServerRoles, c.caller_roles);
    }
  }
}

// ---- the administrators group of older versions ------------------------------------------------

constexpr std::string_view kOptionsXml =
    "<KXServerInfo><ServerOptions><Server Language=\"1\"/></ServerOptions></KXServerInfo>";

// A console session of the user name, whose password is "<name>-secret".
std::unique_ptr<ProtocolClient> ConsoleOf(std::uint16_t port, const std::string& name) {
  auto console = std::make_unique<ProtocolClient>(30s);
  console->Connect("127.0.0.1", port);
  console->ExchangeKeys();
  const TCSDataPacket login = console->Request(MakePacket(kRequestServerManagerLogin, "{}", name, name + "-secret"));
  EXPECT_EQ(login.dwResult, kStatusOK) << name << ": " << login.GetText();
  return console;
}

// A user's XML with its groups replaced by the ones given.
std::string WithGroups(const std::string& user_xml, const std::vector<std::string>& groups) {
  XmlDocument document;
  document.LoadFromString(user_xml);
  XmlNode user = document.DocumentElement();
  if (const XmlNode old = user.ChildNode("MemberOfGroups")) user.RemoveChild(old);
  XmlNode member_of = user.AddChild("MemberOfGroups");
  for (const auto& group : groups) member_of.AddChild("GroupObject").SetAttribute("ID", group);
  return user.Xml();
}

// The user's XML as the console lists it, naming the groups given (and only them).
std::string ListedWithGroups(ProtocolClient& console, const std::string& id, const std::vector<std::string>& groups) {
  XmlDocument list;
  const XmlNode user = ListedUser(console, list, id);
  EXPECT_FALSE(user.IsNull()) << id;
  return user.IsNull() ? std::string() : WithGroups(user.Xml(), groups);
}

std::uint32_t StoredRoles(const TKVLServerSettingsStorage& settings, const std::string& id) {
  const TKVLUserObject* user = settings.Users.FindByID(id);
  EXPECT_NE(user, nullptr) << id;
  return user != nullptr ? user->ServerRoles : 0xFFFFFFFF;
}

// Two user administrators try both ways into the old administrators group, and the identifiers
// of the built-in accounts as groups: each request is refused with its reason and changes
// nothing. After a restart nobody holds a role more than before, and a user administrator is
// still refused the server's options.
TEST(UserRolesE2E, NoRequestLeadsIntoTheOldAdministratorsGroup) {
  test::ServerProcess server(test::ServerProgram());
  std::string ulla, uma, paul, staff;
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    ulla = test::AddPasswordUser(s, "ulla", SecureString("ulla-secret"), kUsers).ID();
    uma = test::AddPasswordUser(s, "uma", SecureString("uma-secret"), kUsers).ID();
    paul = test::AddPasswordUser(s, "paul", SecureString("paul-secret")).ID();
    TKVLGroupObject& group = s.Groups.Add();
    group.SetName("Staff");
    staff = group.ID();
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  const std::string old_group(kOldAdminGroupID);
  const std::string lower_old_group = "8085b0a7-c56d-46f9-83d7-b2ef5ea6f11a";
  {
    auto by_ulla = ConsoleOf(server.Port(), "ulla");
    auto by_uma = ConsoleOf(server.Port(), "uma");
    struct Refused {
      const char* what;
      ProtocolClient* console;
      TCSDataPacket request;
    };
    const auto group_with_id = [](const std::string& id) { return "<Group ID=\"" + id + "\"/>"; };
    const Refused refused[] = {
        {"a group with the old identifier, the caller its member", by_ulla.get(),
         MakePacket(kRequestAddGroup, "Old admins", group_with_id(old_group), ulla + "\r\n")},
        {"the same in lower case", by_ulla.get(),
         MakePacket(kRequestAddGroup, "Old admins", group_with_id(lower_old_group), ulla + "\r\n")},
        {"a group with the built-in administrator's identifier", by_ulla.get(),
         MakePacket(kRequestAddGroup, "Admins", group_with_id(std::string(kAdminUserID)), ulla)},
        {"a group with the backup account's identifier", by_ulla.get(),
         MakePacket(kRequestAddGroup, "Backup", group_with_id(std::string(kBackupUserID)), ulla)},
        {"a change of the old group", by_ulla.get(), MakePacket(kRequestModifyGroup, old_group, "<Group/>", ulla)},
        {"the old group among the caller's own groups", by_uma.get(),
         MakePacket(kRequestModifyUser, uma, ListedWithGroups(*by_uma, uma, {staff, old_group}))},
        {"the old group among a plain user's groups", by_uma.get(),
         MakePacket(kRequestModifyUser, paul, ListedWithGroups(*by_uma, paul, {lower_old_group}))},
        {"a new user in the old group", by_uma.get(),
         MakePacket(kRequestAddUser, "newcomer", WithGroups(test::NewUserXml("newcomer-secret"), {old_group}))},
    };
    for (const Refused& r : refused) {
      SCOPED_TRACE(r.what);
      const TCSDataPacket answer = r.console->Request(r.request);
      EXPECT_EQ(answer.dwResult, kStatusFailed);
      EXPECT_EQ(answer.GetText(), SysErrorMessage(ERROR_SPECIAL_GROUP));
    }
    // A group that does not exist is left out of the user's groups, one that exists is kept.
    const TCSDataPacket saved = by_uma->Request(
        MakePacket(kRequestModifyUser, paul, ListedWithGroups(*by_uma, paul, {CreateFingerPrint(), staff})));
    EXPECT_EQ(saved.dwResult, kStatusOK) << saved.GetText();
  }

  ASSERT_EQ(server.Stop(), 0) << server.Output();
  ASSERT_TRUE(server.Start()) << server.Output();
  for (const char* name : {"ulla", "uma"}) {
    SCOPED_TRACE(name);
    auto console = ConsoleOf(server.Port(), name);
    const TCSDataPacket options = console->Request(MakePacket(kRequestSetServerOptions, "", std::string(kOptionsXml)));
    EXPECT_EQ(options.dwResult, kStatusFailed);
    EXPECT_EQ(options.GetText(), SysErrorMessage(ERROR_ACCESS_DENIED));
  }
  ASSERT_EQ(server.Stop(), 0) << server.Output();

  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  EXPECT_EQ(StoredRoles(settings, ulla), kUsers);
  EXPECT_EQ(StoredRoles(settings, uma), kUsers);
  EXPECT_EQ(StoredRoles(settings, paul), 0u);
  EXPECT_EQ(settings.Users.FindByName("newcomer"), nullptr);
  ASSERT_EQ(settings.Groups.Count(), 1u);
  EXPECT_EQ(settings.Groups.Items(0).ID(), staff);
  const TKVLUserObject* stored_paul = settings.Users.FindByID(paul);
  ASSERT_NE(stored_paul, nullptr);
  EXPECT_EQ(stored_paul->MemberOfGroups.Texts(), std::vector<std::string>{staff});
}

// A group's member list changes each account it adds or drops as a direct change of that account
// would: a list that adds or drops an account the caller may not manage is refused whole and
// nothing is stored; one that leaves such an account's membership as it is goes through.
TEST(UserRolesE2E, AMemberListChangesOnlyAccountsTheCallerMayManage) {
  test::ServerProcess server(test::ServerProgram());
  std::string ulla, wendy, paul, staff;
  const std::string admin(kAdminUserID);
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    ulla = test::AddPasswordUser(s, "ulla", SecureString("ulla-secret"), kUsers).ID();
    wendy = test::AddPasswordUser(s, "wendy", SecureString("wendy-secret"), kServer).ID();
    paul = test::AddPasswordUser(s, "paul", SecureString("paul-secret")).ID();
    TKVLGroupObject& group = s.Groups.Add();
    group.SetName("Staff");
    staff = group.ID();
    s.Users.FindByID(kAdminUserID)->MemberOfGroups.Add(staff);
  });
  ASSERT_TRUE(server.Start()) << server.Output();
  {
    auto by_ulla = ConsoleOf(server.Port(), "ulla");
    auto by_wendy = ConsoleOf(server.Port(), "wendy");
    struct Case {
      const char* what;
      ProtocolClient* console;
      TCSDataPacket request;
      bool accepted;
    };
    const Case cases[] = {
        {"a user administrator puts the super administrator into a new group", by_ulla.get(),
         MakePacket(kRequestAddGroup, "Sneaky", "<Group/>", admin + "\r\n" + paul), false},
        {"a user administrator drops the super administrator from a group", by_ulla.get(),
         MakePacket(kRequestModifyGroup, staff, "<Group/>", paul), false},
        {"a user administrator puts a server administrator into a new group", by_ulla.get(),
         MakePacket(kRequestAddGroup, "Servers", "<Group/>", wendy), false},
        {"a server administrator puts the super administrator into a new group", by_wendy.get(),
         MakePacket(kRequestAddGroup, "Wendy's", "<Group/>", admin), false},
        {"a user administrator adds a plain user and keeps the super administrator", by_ulla.get(),
         MakePacket(kRequestModifyGroup, staff, "<Group/>", admin + "\r\n" + paul), true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const TCSDataPacket answer = c.console->Request(c.request);
      if (c.accepted) {
        EXPECT_EQ(answer.dwResult, kStatusOK) << answer.GetText();
      } else {
        EXPECT_EQ(answer.dwResult, kStatusFailed);
        EXPECT_EQ(answer.GetText(), SysErrorMessage(ERROR_ACCESS_DENIED));
      }
    }
  }
  ASSERT_EQ(server.Stop(), 0) << server.Output();

  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  ASSERT_EQ(settings.Groups.Count(), 1u) << "a refused list adds no group";
  const auto groups_of = [&](const std::string& id) { return settings.Users.FindByID(id)->MemberOfGroups.Texts(); };
  EXPECT_EQ(groups_of(admin), std::vector<std::string>{staff});
  EXPECT_EQ(groups_of(paul), std::vector<std::string>{staff});
  EXPECT_TRUE(groups_of(wendy).empty());
  EXPECT_TRUE(groups_of(ulla).empty());
}

// Settings holding the old administrators group with members, as the requests above once could
// leave them: in data of the current version the membership grants nothing; in data of an older
// version it is what the group meant and becomes the server administrator role. Either way the
// running server shows neither the group nor the membership.
TEST(UserRolesE2E, TheOldAdministratorsGroupGrantsTheRoleOnlyInOlderData) {
  struct Case {
    std::int32_t version;
    std::uint32_t roles_after;  // of the member, a user administrator before
  };
  for (const Case c : {Case{kCurrentSettingsVersion, kUsers}, Case{15, kUsers | kServer}}) {
    SCOPED_TRACE(c.version);
    test::ServerProcess server(test::ServerProgram());
    std::string ulla;
    test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
      s.Version = c.version;
      TKVLGroupObject& group = s.Groups.Add();
      group.SetID(std::string(kOldAdminGroupID));
      group.SetName("Old admins");
      TKVLUserObject& member = test::AddPasswordUser(s, "ulla", SecureString("ulla-secret"), kUsers);
      member.MemberOfGroups.Add(kOldAdminGroupID);
      ulla = member.ID();
    });
    ASSERT_TRUE(server.Start()) << server.Output();
    auto console = ConsoleOf(server.Port(), "ulla");
    XmlDocument list;
    const XmlNode listed = ListedUser(*console, list, ulla);
    ASSERT_FALSE(listed.IsNull());
    EXPECT_EQ(listed.IntAttribute("ServerRoles").value_or(0), static_cast<std::int64_t>(c.roles_after));
    EXPECT_EQ(listed.Xml().find("8085B0A7"), std::string::npos) << listed.Xml();
    const TCSDataPacket groups = console->Request(MakePacket(kRequestGetGroups));
    ASSERT_EQ(groups.dwResult, kStatusOK) << groups.GetText();
    EXPECT_EQ(groups.GetData().find("8085B0A7"), std::string::npos) << groups.GetData();
    const TCSDataPacket options = console->Request(MakePacket(kRequestSetServerOptions, "", std::string(kOptionsXml)));
    EXPECT_EQ(options.dwResult == kStatusOK, (c.roles_after & kServer) != 0) << options.GetText();
    console.reset();
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

}  // namespace
}  // namespace kx
