#pragma once
// The requests with which clients change the entries and folders of a shared database: add,
// update, lock, unlock, delete (one or many), move, import a package, report an access; and for
// folders delete, rename and update. Each change is made under the database's lock and then
// pushed to the other sessions that have the database open and may see the item.
//
// Lock order: the settings storage's lock is never waited for while a database lock is held, so
// everything a handler needs of the settings (the requester's and the listeners' rights, the
// lock time-out) is copied before it takes the database's lock.

#include <cstdint>

#include "core/storage/document/access_rights.h"
#include "server/core/entry_changes.h"

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

// Server-log events of these requests (the removals' are in entry_changes.h).
inline constexpr std::uint16_t kEventEntryLocked = 301;
inline constexpr std::uint16_t kEventEntryUnlocked = 302;
inline constexpr std::uint16_t kEventEntryUpdated = 303;
inline constexpr std::uint16_t kEventEntryAdded = 304;
inline constexpr std::uint16_t kEventEntryAccessed = 305;
inline constexpr std::uint16_t kEventEntryMoved = 307;
inline constexpr std::uint16_t kEventFolderUpdated = 403;

bool HandleUpdateEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleAddEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleLockEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleUnlockEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleMoveEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleImportEntries(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteEntries(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleLogEntryAccess(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteFolder(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleRenameFolder(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleUpdateFolder(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// Registers these requests.
void AddEntryRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
