#pragma once
// Who may manage whom among the console's users: the server checks it on every change of a user,
// and the console greys out what the server would refuse.

#include <cstdint>

namespace kx {

class TKVLUserObject;

// The role rule for acting on a user that holds target_roles: only a super administrator acts on
// another super administrator; a server administrator acts on everyone else; any other caller
// only on users whose roles are all among its own. The caller's roles are read under the
// settings storage's monitor.
bool MayManage(const TKVLUserObject& caller, std::uint32_t target_roles);

}  // namespace kx
