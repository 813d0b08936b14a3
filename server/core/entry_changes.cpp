/*
 * Spreads entry changes to other sessions and keeps the rules for edit locks and deletion. For a
 * push, PushCandidates chooses the sessions, CollectListeners adds each user's rights, Recipients
 * keeps those whose rights cover the item, and PushEntryChange sends. Lock checks work on an
 * EntryLockView taken once beforehand, so they need no further look at the settings or the
 * sessions. Settings shared between sessions are read and changed under the storage's monitor.
 */
#include "server/core/entry_changes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <chrono>
#include <exception>
#include <filesystem>

#include "core/base/date_time.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/debug_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/text_format.h"
#include "server/core/databases/database_files.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"

namespace kx {

// Accepts the plain form of 8-4-4-4-12 hex digits in either case, without braces. The cast to
// unsigned char is needed because isxdigit is undefined for negative values, which a plain char
// can hold.
bool IsGUIDText(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// ---- rights and pushes ---------------------------------------------------------------------------

RightsCopy::RightsCopy(std::shared_ptr<const TRightsInputs> inputs)
    : shared_(std::move(inputs)), principal_(shared_->principal), enabled_(shared_->enabled_groups),
      database_(ComputeDatabase()) {}

// For a user other than the one in the inputs: principal and groups are his own, while
// permissions, policy and date stay shared. ComputeDatabase reads the other members, so database_
// must be declared after them.
RightsCopy::RightsCopy(std::shared_ptr<const TRightsInputs> shared, TRightsPrincipal principal,
                       std::vector<std::string> enabled)
    : shared_(std::move(shared)), principal_(std::move(principal)), enabled_(std::move(enabled)),
      database_(ComputeDatabase()) {}

// A disabled principal gets no rights at all, whatever the database or the entry would grant.
std::uint32_t RightsCopy::Entry(const TInfo2Item& item) const {
  return principal_.Disabled ? 0 : GetEntryRights(database_, EntryPath(item));
}

// The callback answers whether a group counts; IDs are compared without regard to ASCII case, and
// a group missing from enabled_ gives nothing.
TDatabaseRights RightsCopy::ComputeDatabase() const {
  return GetDatabaseRights(
      principal_, shared_->permissions,
      [this](std::string_view id) {
        return std::any_of(enabled_.begin(), enabled_.end(), [&](const std::string& g) { return SameTextAscii(g, id); });
      },
      *shared_->default_policy, shared_->today);
}

std::vector<PushCandidate> PushCandidates(HandlerServices& server, const TKXContext* sender, std::string_view database) {
  std::vector<PushCandidate> candidates;
  // Works on a snapshot, so sessions may come and go during the walk, which runs from the last one
  // to the first.
  const auto sessions = server.SessionSnapshot();
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    const auto& other = *it;
    if (other.get() == sender) continue;
    // Fetched once and carried along in the candidate, so a log-out in the meantime cannot leave
    // the later steps with a null user.
    auto user = other->Client();
    if (!user || user->Disabled() || !other->TransportKeyUpdated()) continue;
    const std::uint32_t type = other->FClientType;
    if (type != kRequestClientLogin && type != kRequestQuillLogin) continue;
    if (!SameTextAscii(other->OpenDatabase().name, database)) continue;
    candidates.emplace_back(other, std::move(user));
  }
  return candidates;
}

std::vector<EntryListener> CollectListeners(HandlerServices& server, const TKXContext* sender,
                                            const std::shared_ptr<const TRightsInputs>& shared,
                                            std::string_view database) {
  auto candidates = PushCandidates(server, sender, database);
  std::vector<EntryListener> listeners;
  if (candidates.empty()) return listeners;
  // One RightsCopy per user object: a user with three sessions has his rights worked out once, and
  // his listeners share the result.
  std::map<const TKVLUserObject*, std::shared_ptr<const RightsCopy>> copies;
  TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
  // Held while principals and groups are read. The finished copies no longer depend on the
  // storage, so Recipients can run without the monitor.
  MonitorGuard guard(storage.Monitor());
  for (auto& [context, user] : candidates) {
    auto& rights = copies[user.get()];
    if (!rights) {
      TRightsPrincipal principal = PrincipalOf(*user);
      std::vector<std::string> enabled;
      for (const std::string& id : principal.Groups) {
        const TKVLGroupObject* group = storage.Groups.FindByID(id);
        // A group that no longer exists, or is disabled, gives its members no rights.
        if (group != nullptr && !group->Disabled()) enabled.push_back(id);
      }
      rights = std::make_shared<const RightsCopy>(shared, std::move(principal), std::move(enabled));
    }
    listeners.push_back({context, rights});
  }
  return listeners;
}

std::vector<std::shared_ptr<TKXContext>> Recipients(const std::vector<EntryListener>& listeners, const TInfo2Item& item,
                                                    std::uint32_t rights) {
  std::vector<std::shared_ptr<TKXContext>> to;
  for (const EntryListener& l : listeners) {
    // Every requested bit must be present: asking for 6 passes over a listener who has only 2.
    // Asking for 0 lets every listener through.
    if ((l.rights->Entry(item) & rights) == rights) to.push_back(l.context);
  }
  return to;
}

void PushEntryChange(HandlerServices& server, const std::vector<std::shared_ptr<TKXContext>>& to,
                     TCSDataPacket& packet) {
  // Changes the caller's own packet, which afterwards carries the code without its extra bits.
  packet.dwRequestType &= kRequestCodeMask;
  for (const auto& context : to) {
    try {
      // Each recipient gets a newly built packet, so nothing that sending does to one can reach
      // the next or the caller's. An error in one session is logged and the loop goes on.
      TCSDataPacket push;
      push.dwRequestType = packet.dwRequestType;
      push.dwResult = packet.dwResult;
      push.SetText(packet.GetText());
      push.SetData(packet.GetData());
      push.SetData2(packet.GetData2());
      server.SendDataPacket(*context, push);
    } catch (const std::exception& e) {
      // The connection is closing; its session goes away by itself.
      server.Log().Debug().Write(std::string("TdmServer.UpdateConnectedClients 1: ") + e.what());
    }
  }
}

void MarkDocumentChanged(TKVLFileObject& file) { file.SetDataModified(); }

// Updates the file's record under the settings monitor; MarkDocumentChanged sets the data flag
// without taking it.
void MarkDatabaseChanged(HandlerServices& server, TKVLFileObject& file) {
  const TDateTime now = Now();
  TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  file.SetLastModified(now);
  file.SetModified(true);
}

// ---- edit locks --------------------------------------------------------------------------------

std::int64_t EntryLockClock() {
  // The monotonic clock keeps a change of the system time from ending or stretching a lock. The
  // milliseconds mean something only against other values from this function.
  return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicNow().time_since_epoch()).count();
}

EntryLockView MakeEntryLockView(HandlerServices& server, const TKXContext& context) {
  return MakeEntryLockView(server, context.Client());
}

EntryLockView MakeEntryLockView(HandlerServices& server, std::shared_ptr<TKVLUserObject> user) {
  EntryLockView view;
  view.user = std::move(user);
  view.now_ms = EntryLockClock();
  {
    TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    // The setting counts minutes, so 10 becomes 600,000 ms. It is widened to 64 bits before the
    // multiplication, which therefore cannot overflow an int.
    view.timeout_ms = std::int64_t{storage.LockEntryTimeout} * 60'000;
    if (view.user) {
      view.user_id = view.user->ID();
      view.user_name = view.user->Name();
    }
  }
  // Runs after the block above has released the monitor. A user with several sessions is listed
  // several times, which does not matter to the search in IsEntryLockedByOther.
  for (const auto& session : server.SessionSnapshot()) {
    const auto client = session->Client();
    if (client) view.connected_user_ids.push_back(client->ID());
  }
  return view;
}

// Overwrites any earlier holder without asking, so CheckEntryLock has to come first. The time is
// read anew and not taken from the view, so work done since then does not shorten the lock.
void SetEntryLock(TInfo2Item& entry, const EntryLockView& view, std::string_view address) {
  entry.LockedClient = view.user;
  entry.LockedUserID = view.user_id;
  entry.LockedBy = view.user_name;
  entry.LockedIP = std::string(address);
  entry.LockedAt = EntryLockClock();
}

void ClearEntryLock(TInfo2Item& entry) {
  entry.LockedClient.reset();
  // An empty LockedUserID is what marks an entry as unlocked; the other fields only describe the
  // holder.
  entry.LockedUserID.clear();
  entry.LockedBy.clear();
  entry.LockedIP.clear();
  entry.LockedAt = 0;
}

// Takes the entry as non-const because it also removes stale locks. With a timeout of 600,000 ms,
// a lock aged 599,999 still stands and one aged 600,000 is cleared, even when it is the user's
// own. After that the user's own lock never blocks him, and a lock whose holder has no session
// left is cleared.
bool IsEntryLockedByOther(TInfo2Item& entry, const EntryLockView& view) {
  if (entry.LockedUserID.empty()) return false;
  if (view.now_ms - entry.LockedAt >= view.timeout_ms) {
    ClearEntryLock(entry);
    return false;
  }
  if (SameTextAscii(entry.LockedUserID, view.user_id)) return false;
  const bool connected = std::any_of(view.connected_user_ids.begin(), view.connected_user_ids.end(),
                                     [&](const std::string& id) { return SameTextAscii(id, entry.LockedUserID); });
  if (!connected) {
    ClearEntryLock(entry);
    return false;
  }
  return true;
}

void CheckEntryLock(HandlerServices& server, TInfo2Item& entry, const EntryLockView& view) {
  if (IsEntryLockedByOther(entry, view)) {
    throw Exception(FormatText(server.Text("IDS_189"), {entry.LockedBy, entry.LockedIP}));
  }
}

// Visits the item itself first and then its children in list order, down through all levels.
void ForEachItemBelow(const TInfo2Item& item, const std::function<void(const TInfo2Item&)>& visit) {
  visit(item);
  for (std::size_t i = 0; i < item.SubItems().Count(); ++i) ForEachItemBelow(item.SubItems().Items(i), visit);
}

// Counts every recorded lock, including the user's own and expired ones, and clears none.
bool AnyEntryLockBelow(const TInfo2Item& item) {
  bool locked = false;
  ForEachItemBelow(item, [&](const TInfo2Item& i) { locked = locked || !i.LockedUserID.empty(); });
  return locked;
}

// Stops at the first lock that blocks; stale locks met before it are cleared on the way.
bool AnyEntryLockedByOtherBelow(TInfo2Item& item, const EntryLockView& view) {
  if (IsEntryLockedByOther(item, view)) return true;
  for (std::size_t i = 0; i < item.SubItems().Count(); ++i) {
    if (AnyEntryLockedByOtherBelow(item.SubItems().Items(i), view)) return true;
  }
  return false;
}

// The folder itself and everything in it must allow deletion, so one protected entry deep inside
// keeps the whole subtree.
bool CanDeleteSubtree(const TRightsInputs& rights, const TInfo2Item& item) {
  bool allowed = true;
  ForEachItemBelow(item, [&](const TInfo2Item& i) { allowed = allowed && (rights.EntryRights(i) & kRightDelete) != 0; });
  return allowed;
}

// ---- removing items ----------------------------------------------------------------------------

void IntDeleteInfoItem(HandlerServices& server, const std::string& user_name, TKVLFileObject& file,
                       std::string_view database, TInfo2Item& item, const std::string& reason) {
  // Removes the item with all that lies below it, children first, and logs each one. Afterwards
  // the item is out of its list, so the caller must not go on using the reference.
  SessionLogEvent line;
  line.facility = kFacilityUser;
  line.user = user_name;
  line.database = std::string(database);
  line.object_id = item.FingerPrint;
  line.object_name = item.FullPath();
  line.reason = reason;
  TPassFile* document = file.FileData.get();
  try {
    if (item.IsGroup) {
      TInfo2Items& children = item.SubItems();
      while (children.Count() > 0) {
        // Each call takes its own item out of this list, even when it throws, so Count falls every
        // time and the loop ends. Starting from the back means no remaining child changes its
        // index.
        IntDeleteInfoItem(server, user_name, file, database, children.Items(children.Count() - 1), reason);
      }
      line.event_id = kEventFolderDeleted;
      server.SysLog(line);
    } else {
      // Any item with a stored document loses it; only a proper stored name touches a file.
      std::string stored;
      try {
        stored = item.GetDocumentNameInDB();
      } catch (const std::exception&) {
        stored.clear();
      }
      const auto folder = DatabaseFolder(server.StorageDir(), database);
      const auto path = folder / stored;
      if (!stored.empty() && std::filesystem::is_regular_file(path)) {
        // A copy, so an error in removing the file marks only the document's event and not the
        // entry's own. Such an error does not keep the entry from being deleted.
        SessionLogEvent doc_line = line;
        doc_line.event_id = kEventDocumentDeleted;
        try {
          std::filesystem::remove(path);
          server.Stores().SyncFileContainer().DeleteLocal(StoredRelativeName(server.StorageDir(), path));
        } catch (const std::exception& e) {
          doc_line.severity = kSeverityError;
          doc_line.reason = e.what();
        }
        server.SysLog(doc_line);
      }
      line.event_id = kEventEntryDeleted;
      server.SysLog(line);
    }
  } catch (...) {
    // Even after an error the item leaves the index and then its list, in that order, because the
    // index is given the item's address. The normal way out below does the same.
    if (document != nullptr) document->DeleteFromIndex(&item);
    if (TInfo2Items* items = item.Items()) items->Delete(static_cast<std::size_t>(item.Index()));
    throw;
  }
  if (document != nullptr) document->DeleteFromIndex(&item);
  if (TInfo2Items* items = item.Items()) items->Delete(static_cast<std::size_t>(item.Index()));
}

}  // namespace kx
