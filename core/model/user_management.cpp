#include "core/model/user_management.h"

#include "core/model/user.h"

namespace kx {

bool MayManage(const TKVLUserObject& caller, std::uint32_t target_roles) {
  if ((target_roles & kRoleSuperAdmin) != 0 && !caller.IsSuperAdmin()) return false;
  if (caller.RoleServerAdmin()) return true;
  return (target_roles & ~caller.ServerRoles) == 0;
}

}  // namespace kx
