// Server roles changed over the wire against the built kx_server: whoever saves a user, itself
// or another, is judged by the roles it held before the request. A user administrator changes no
// roles, a server administrator never grants the super bit, and none of them gains by naming
// itself. What the server stored is read back from its settings file after the stop, and what
// the caller may do afterwards is tried on the same session.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/base/secure_string.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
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

}  // namespace
}  // namespace kx
