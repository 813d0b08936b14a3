#include "core/model/user_management.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/model/user.h"

namespace kx {
namespace {

TEST(MayManage, FollowsTheCallersRoles) {
  struct Case {
    std::uint32_t caller;
    std::uint32_t target;
    bool allowed;
  };
  const Case cases[] = {
      {kRoleSuperAdmin, kRoleSuperAdmin | kRoleServerAdmin, true},
      {kRoleServerAdmin, kRoleSuperAdmin, false},
      {kRoleServerAdmin, kRoleServerAdmin | kRoleDBAdmin | kRoleLogReader, true},
      {kRoleUserAdmin, 0, true},
      {kRoleUserAdmin, kRoleUserAdmin, true},
      {kRoleUserAdmin | kRoleDBAdmin, kRoleDBAdmin, true},
      {kRoleUserAdmin, kRoleDBAdmin, false},
      {kRoleUserAdmin, kRoleServerAdmin, false},
      {kRoleUserAdmin, kRoleUserAdmin | kRoleLogReader, false},
  };
  for (const Case& c : cases) {
    TKVLUserObject caller;
    caller.ServerRoles = c.caller;
    EXPECT_EQ(MayManage(caller, c.target), c.allowed) << "caller " << c.caller << ", target " << c.target;
  }
}

}  // namespace
}  // namespace kx
