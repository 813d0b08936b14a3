#pragma once
// What every path that changes entries of a database shares, the binary requests and the REST
// entry commands alike: the edit locks of entries, whether a user may delete a whole subtree,
// and the removal of an item with its stored documents.
//
// Lock order: these run while the caller holds the database's lock, so everything they need of
// the settings storage (the lock time-out, the rights) is copied before that lock is taken.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/effective_rights.h"

namespace kx {

class HandlerServices;
class TInfo2Item;
struct TCSDataPacket;
class TKVLFileObject;
class TKVLUserObject;
class TKXContext;

// Server-log events of removals.
inline constexpr std::uint16_t kEventEntryDeleted = 306;
inline constexpr std::uint16_t kEventFolderDeleted = 406;
inline constexpr std::uint16_t kEventDocumentDeleted = 503;

// A fingerprint as this server makes them: a GUID 8-4-4-4-12 without braces. Only such names
// may become stored files and rights lines.
bool IsGUIDText(std::string_view text);

// A user's rights on one database, copied before the database's lock; the database level is
// worked out once, so that each item costs only its path. The permissions and the policy are
// copied once per request: the listeners share the requester's copy.
class RightsCopy {
public:
  explicit RightsCopy(std::shared_ptr<const TRightsInputs> inputs);
  RightsCopy(std::shared_ptr<const TRightsInputs> shared, TRightsPrincipal principal, std::vector<std::string> enabled);
  RightsCopy(const RightsCopy&) = delete;
  RightsCopy& operator=(const RightsCopy&) = delete;

  std::uint32_t Entry(const TInfo2Item& item) const;
  // The database level.
  std::uint32_t Database() const { return principal_.Disabled ? 0 : database_.Result(); }
  // The requester's inputs (for a listener: the requester's, not its own).
  const TRightsInputs& RequesterInputs() const { return *shared_; }
  const std::shared_ptr<const TRightsInputs>& Shared() const { return shared_; }

private:
  TDatabaseRights ComputeDatabase() const;

  std::shared_ptr<const TRightsInputs> shared_;  // owns the permissions database_ points into
  TRightsPrincipal principal_;
  std::vector<std::string> enabled_;
  TDatabaseRights database_;
};

// A session that hears of changes of a database, with its user's rights.
struct EntryListener {
  std::shared_ptr<TKXContext> context;
  // Shared by the sessions of one user.
  std::shared_ptr<const RightsCopy> rights;
};

// The sessions other than sender (nullptr: none is left out) that may receive a push of the
// database: a client application with the database open (by name), an enabled user and an
// agreed key; the newest first, each with its user.
using PushCandidate = std::pair<std::shared_ptr<TKXContext>, std::shared_ptr<TKVLUserObject>>;
std::vector<PushCandidate> PushCandidates(HandlerServices& server, const TKXContext* sender, std::string_view database);

// The push candidates with each user's rights. Takes the settings storage's lock: call it before the
// database's.
std::vector<EntryListener> CollectListeners(HandlerServices& server, const TKXContext* sender,
                                            const std::shared_ptr<const TRightsInputs>& shared,
                                            std::string_view database);
// The listeners whose rights on the item hold every bit of rights. The caller holds the
// database's lock (the item's path is read).
std::vector<std::shared_ptr<TKXContext>> Recipients(const std::vector<EntryListener>& listeners, const TInfo2Item& item,
                                                    std::uint32_t rights);
// Sends the packet as it is now to each recipient; the code loses the offline marker, in the
// caller's packet too. A session that cannot take it does not hold up the others.
void PushEntryChange(HandlerServices& server, const std::vector<std::shared_ptr<TKXContext>>& to,
                     TCSDataPacket& packet);

// After a change: the document is saved by the next auto-save (under the database's lock)...
void MarkDocumentChanged(TKVLFileObject& file);
// ...and the database's record shows when (takes the settings storage's lock; call it after the
// database's lock is released).
void MarkDatabaseChanged(HandlerServices& server, TKVLFileObject& file);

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
// The view of a session's user (takes the settings storage's lock).
EntryLockView MakeEntryLockView(HandlerServices& server, const TKXContext& context);
// The same for a user without a session of its own (a REST request).
EntryLockView MakeEntryLockView(HandlerServices& server, std::shared_ptr<TKVLUserObject> user);
// Milliseconds of the monotonic clock, as edit locks record them.
std::int64_t EntryLockClock();

// Records the view's user as the entry's lock holder, from address, now.
void SetEntryLock(TInfo2Item& entry, const EntryLockView& view, std::string_view address);
void ClearEntryLock(TInfo2Item& entry);
// True when another user holds a live lock on the entry. A lock that expired, or whose holder
// has no session any more, is cleared on the way. The caller holds the database's lock.
bool IsEntryLockedByOther(TInfo2Item& entry, const EntryLockView& view);
// Raises IDS_189 with the holder's name and address when IsEntryLockedByOther holds.
void CheckEntryLock(HandlerServices& server, TInfo2Item& entry, const EntryLockView& view);
// Whether anything in the subtree has a lock holder at all (expired or the requester's too).
bool AnyEntryLockBelow(const TInfo2Item& item);
// Whether the item or anything below it is locked by another (IsEntryLockedByOther).
bool AnyEntryLockedByOtherBelow(TInfo2Item& item, const EntryLockView& view);

// Visits the item and everything below it, each item before its children.
void ForEachItemBelow(const TInfo2Item& item, const std::function<void(const TInfo2Item&)>& visit);

// Whether rights allow deleting the item with everything below it (bit 0x8 on each). The
// caller holds the database's lock.
bool CanDeleteSubtree(const TRightsInputs& rights, const TInfo2Item& item);

// Removes the item and its subtree from the database's document for good: stored documents
// deleted and marked deleted in the mirror's list, each removal logged without an address (406
// folders after their children, last child first; 503 stored documents; 306 every other item),
// each item taken out of the index, also when a step fails. The caller holds the database's lock.
void IntDeleteInfoItem(HandlerServices& server, const std::string& user_name, TKVLFileObject& file,
                       std::string_view database, TInfo2Item& item, const std::string& reason);

}  // namespace kx
