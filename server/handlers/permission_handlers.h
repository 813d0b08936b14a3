#pragma once
// The requests on a database's permissions: add and change one (its JSON form), delete some by
// ID, and withdraw the shares of some entries.
//
// Who may do what. A permission administrator of the database (a server administrator, or a
// database administrator whose rights on it include grant, 0x1000) manages any permission. Any
// other caller with access (0x2000) to the database is a sharer: it shares single entries on
// which it holds read, modify, delete and share (and seal for a sealed permission), grants no
// bit it lacks itself, issues every permission it adds, and deletes only what it issued.
//
// Locks: the document is opened first; the checks and the change then run under the settings
// storage's lock and the database's, in that order. Log lines and notifications follow once the
// locks are released.

#include <cstdint>

#include "core/storage/protocol/request_codes.h"

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

inline constexpr std::uint16_t kEventPermissionDeleted = 622;
inline constexpr std::uint16_t kEventPermissionSaved = 623;

// Each returns True on success; after a failure the packet holds the failure answer.
bool HandleSavePermission(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeletePermission(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteEntryPermissions(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

void AddPermissionRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
