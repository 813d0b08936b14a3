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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/effective_rights.h"
#include "core/storage/document/access_rights.h"

namespace kx {

class HandlerServices;
class RouteTable;
class TInfo2Item;
class TKVLFileObject;
class TKVLUserObject;
class TKXContext;
struct TCSDataPacket;

// Server-log events of these requests.
inline constexpr std::uint16_t kEventEntryLocked = 301;
inline constexpr std::uint16_t kEventEntryUnlocked = 302;
inline constexpr std::uint16_t kEventEntryUpdated = 303;
inline constexpr std::uint16_t kEventEntryAdded = 304;
inline constexpr std::uint16_t kEventEntryAccessed = 305;
inline constexpr std::uint16_t kEventEntryDeleted = 306;
inline constexpr std::uint16_t kEventEntryMoved = 307;
inline constexpr std::uint16_t kEventFolderUpdated = 403;
inline constexpr std::uint16_t kEventFolderDeleted = 406;
inline constexpr std::uint16_t kEventDocumentDeleted = 503;

// What the edit locks are judged against, taken before the database's lock: the requesting
// user, the lock time-out, the users that have a session now, and the clock.
struct EntryLockView {
  std::shared_ptr<TKVLUserObject> user;
  std::string user_id;
  std::string user_name;
  std::int64_t timeout_ms = 5 * 60'000;
  std::int64_t now_ms = 0;
  std::vector<std::string> connected_user_ids;
};
EntryLockView MakeEntryLockView(HandlerServices& server, const TKXContext& context);
// Milliseconds of the monotonic clock, as edit locks record them.
std::int64_t EntryLockClock();

// True when another user holds a live lock on the entry. A lock that expired, or whose holder
// has no session any more, is cleared on the way. The caller holds the database's lock.
bool IsEntryLockedByOther(TInfo2Item& entry, const EntryLockView& view);
// Raises IDS_189 with the holder's name and address when IsEntryLockedByOther holds.
void CheckEntryLock(HandlerServices& server, TInfo2Item& entry, const EntryLockView& view);

// Whether rights allow deleting the item with everything below it (bit 0x8 on each). The
// caller holds the database's lock.
bool CanDeleteSubtree(const TRightsInputs& rights, const TInfo2Item& item);

// Removes the item and its subtree from the database's document for good: stored documents
// deleted and marked deleted in the mirror's list, each removal logged (406 folders, 503 stored
// documents, 306 other items), each item taken out of the index. The caller holds the
// database's lock.
void IntDeleteInfoItem(HandlerServices& server, const std::string& user_name, TKVLFileObject& file,
                       std::string_view database, TInfo2Item& item, const std::string& reason);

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
