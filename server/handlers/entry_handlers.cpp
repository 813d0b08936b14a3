/*
 * Serves the session requests that add, change, move, lock, delete or import the entries and
 * folders of a database, and the report that an entry was accessed. Each handler runs inside
 * RunSessionHandler and first fills an EntryRequest with file, user, copied rights, lock view and,
 * where others are to be told, listeners. Then it takes the database's monitor, finds the item by
 * fingerprint, checks rights and changes the document. Pushes to other sessions and alerts follow
 * after the monitor is released, so paths and recipients are collected while it is still held. A
 * refusal is an exception thrown out of the handler's lambda.
 */
#include "server/handlers/entry_handlers.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/deployment.h"
#include "core/base/fingerprint.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/classlib/string_helpers.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/debug_log.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/text_format.h"
#include "server/core/entry_changes.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

// The kMax values up to the fingerprint list are limits given to CheckPartSizes. The one for Data
// depends on the request: 262140 for an entry's document, 0x100000 (1048576) for an import, 255
// where Data is a reason, a name or a target.
constexpr std::uint32_t kMaxName = 255;
constexpr std::uint32_t kMaxEntryDocument = 262140;
constexpr std::uint32_t kMaxPackage = 0x100000;
constexpr std::uint32_t kMaxFolderDocument = 0xFFFF;
constexpr std::uint32_t kMaxFingerprintList = 0xFFFF;
// TrimHistory keeps this many states and drops the ones at the front.
constexpr std::size_t kMaxHistoryStates = 7;
// The comparison is strict: 10 deletions in one request raise no summary alert, 11 do.
constexpr std::size_t kBulkNoticeAbove = 10;

// Every bit in rights must be held, not just one of them: held 0110 passes for 0010 but fails for
// 0011, because 0110 & 0011 gives 0010.
void Require(HandlerServices& server, std::uint32_t held, std::uint32_t rights) {
  if ((held & rights) != rights) throw EOSError(ERROR_ACCESS_DENIED, server.Language());
}

// Reads the item, so it has to be called under the database's lock and, in the delete handlers,
// before the item is removed.
std::string OfflineReason(const TInfo2Item& item) { return "OFFLINE MODE: " + DateTimeToText(item.CDate()); }

// What a request knows before it takes the database's lock.
struct EntryRequest {
  std::string name;         // as the request names it: for texts and log lines
  std::string stored_name;  // as the database is stored: its folder on a case-sensitive disk
  std::shared_ptr<TKVLFileObject> file;
  std::shared_ptr<TKVLUserObject> user;
  // A copy taken before the lock. Handlers evaluate it per item under the lock, and
  // CollectListeners is given the same shared inputs.
  std::shared_ptr<const RightsCopy> rights;
  // Rights on the database itself; they stand in for a folder's rights when the parent or target
  // is the root.
  std::uint32_t database_rights = 0;
  // Also carries the user_name that the deletions pass to IntDeleteInfoItem.
  EntryLockView locks;
  // Stays empty when the request was begun with with_listeners false.
  std::vector<EntryListener> listeners;
  std::string finger_print;  // the item a request on one item names (Data2)
};

// Must run before the caller takes the database's monitor, since it opens the file and goes to the
// settings storage. The event gets the database name before the lookup, so a failed lookup still
// leaves an event that says which name was asked for.
EntryRequest BeginEntryRequest(HandlerServices& server, TKXContext& context, const TCSDataPacket& packet,
                               HandlerCall& call, bool with_listeners = true) {
  EntryRequest r;
  r.name = packet.GetText();
  call.event.database = r.name;
  r.file = DatabaseByName(server, r.name);
  // Copied out here so that a deletion can use the name later without going to the settings
  // storage while it holds the database's monitor.
  r.stored_name = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return r.file->Name(); });
  r.user = SessionUser(server, context);
  server.OpenFileObject(*r.file);
  r.rights = std::make_shared<const RightsCopy>(
      std::make_shared<const TRightsInputs>(server.CopyRightsInputs(*r.user, *r.file)));
  // The null item asks for the rights on the database as a whole.
  r.database_rights = server.GetEffectiveRights(r.user.get(), *r.file, nullptr);
  r.locks = MakeEntryLockView(server, context);
  if (with_listeners) r.listeners = CollectListeners(server, &context, r.rights->Shared(), r.name);
  return r;
}

// The start of a request on one item: the parts' sizes (Data up to max_data), no change on a
// mirror, the item's fingerprint (Data2) as the event's object and, with data_is_reason, Data as
// its reason; then what BeginEntryRequest finds.
EntryRequest BeginItemRequest(HandlerServices& server, TKXContext& context, const TCSDataPacket& packet,
                              HandlerCall& call, std::uint32_t max_data, bool data_is_reason,
                              bool with_listeners = true) {
  // Sizes and the mirror are checked before any part is copied or any database is looked up, so an
  // oversized or forbidden request stops here.
  CheckPartSizes(server, packet, kMaxName, max_data, kMaxName);
  RefuseOnMirror(server);
  std::string finger_print = packet.GetData2();
  // Set before BeginEntryRequest, which may throw, so the event already names the item by then.
  call.event.object_id = finger_print;
  if (data_is_reason) call.event.reason = packet.GetData();
  EntryRequest r = BeginEntryRequest(server, context, packet, call, with_listeners);
  r.finger_print = std::move(finger_print);
  return r;
}

// The open document; the caller holds the database's lock.
TPassFile& OpenDocument(HandlerServices& server, TKVLFileObject& file) {
  // The file was opened before the lock was taken, so the pointer is tested again by each caller
  // that now holds it. The returned reference is meant for use under that same lock.
  if (!file.FileData) throw EOSError(ERROR_FILE_NOT_FOUND, server.Language());
  return *file.FileData;
}

TInfo2Item& FindEntry(HandlerServices& server, TPassFile& document, std::string_view finger_print) {
  // An empty fingerprint is an error here, whereas FindFolder takes it as the root.
  TInfo2Item* item = finger_print.empty() ? nullptr : document.FindItem(finger_print);
  if (item == nullptr) throw EOSError(RPC_S_ENTRY_NOT_FOUND, server.Language());
  return *item;
}

// The folder a request names as parent or target; nullptr for the root. An unknown one, or an
// item that is no folder, is refused with 1911.
TInfo2Item* FindFolder(HandlerServices& server, TPassFile& document, std::string_view finger_print) {
  // Callers must handle the null result: they then use document.Passwords as the collection and
  // database_rights as the rights.
  if (finger_print.empty()) return nullptr;
  TInfo2Item* item = document.FindItem(finger_print);
  if (item == nullptr || !item->IsGroup) throw EOSError(ERROR_TARGET_FOLDER_NOT_FOUND, server.Language());
  return item;
}

// An entry document: a whole document under the initial transport key; its first root item.
std::unique_ptr<TPassFile> ReadEntryDocument(const TCSDataPacket& packet) {
  // The view borrows the packet's bytes, so lpData must not change while the stream is being read.
  MemoryStream stream(std::string_view(reinterpret_cast<const char*>(packet.lpData.data()), packet.lpData.size()));
  return LoadPassFileFromStream(stream, Deployment().initial_transport_key);
}

TInfo2Item& FirstItem(HandlerServices& server, TPassFile& document) {
  // A document without items is refused as invalid data. The returned item belongs to the
  // document, which has to outlive the reference; further root items are not looked at.
  if (document.Passwords.Count() == 0) throw EOSError(ERROR_INVALID_DATA, server.Language());
  return document.Passwords.Items(0);
}

// With 9 states the loop deletes index 0 twice and leaves 7; with 7 or fewer it does nothing.
void TrimHistory(TInfo2Item& item) {
  TInfo2Items& history = item.HistoryItems();
  while (history.Count() > kMaxHistoryStates) history.Delete(0);
}

// Makes the items of a subtree moved in from another document belong to this one.
void Adopt(TPassFile& document, TInfo2Item& item) {
  // The item must already sit in its new collection, because this sets the owner of the
  // collections below it and not of the one that holds it. Leaving out the call would keep the
  // subtree tied to the document it came from, which the add and import handlers destroy when they
  // return.
  item.SubItems().SetPassFile(&document);
  item.HistoryItems().SetPassFile(&document);
  // A folder is indexed before its children. The recursion goes as deep as the folders are nested.
  document.AddToIndex(item);
  for (std::size_t i = 0; i < item.SubItems().Count(); ++i) Adopt(document, item.SubItems().Items(i));
}

// A change of the request's item: under the database's lock the item is found, its path becomes
// the event's object, change (document, item) makes the change and answers whom to tell; the
// document and the database are marked changed and the packet is pushed to them. Answers the
// item's path before the change.
template <class Change>
std::string ChangeItem(HandlerServices& server, TCSDataPacket& packet, HandlerCall& call, const EntryRequest& r,
                       Change&& change) {
  // Declared outside the guarded block because both are needed after the monitor is released: the
  // push to other sessions must not hold up the database.
  std::vector<std::shared_ptr<TKXContext>> to;
  std::string path;
  {
    MonitorGuard guard(r.file->Monitor());
    TPassFile& document = OpenDocument(server, *r.file);
    TInfo2Item& item = FindEntry(server, document, r.finger_print);
    // Taken before the change, since a rename or move alters the path and a deletion removes the
    // item.
    path = item.FullPath();
    call.event.object_name = path;
    // The callback may delete the item, so item must not be used after this call; that is why the
    // callback itself works out the recipients. If it throws, the document is not marked changed
    // and nothing is pushed.
    to = change(document, item);
    MarkDocumentChanged(*r.file);
  }
  MarkDatabaseChanged(server, *r.file);
  // The request packet itself is what gets pushed, so its result is set first. Callers that want a
  // different reply must alter the packet after ChangeItem returns.
  packet.dwResult = 0;
  PushEntryChange(server, to, packet);
  return path;
}

std::string TrimText(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text that is empty or all blanks gives an empty string; without this test the substr below
  // would start at npos and throw.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// ---- entries -----------------------------------------------------------------------------------

bool HandleUpdateEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  // Data2 names the stored entry and Data holds its new state as a document. Rights and lock are
  // judged on the stored entry, not on what was sent.
  return RunSessionHandler(server, context, packet, {kEventEntryUpdated}, [&](HandlerCall& call) {
    const bool offline = (packet.dwRequestType & kOfflineBit) != 0;
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxEntryDocument, false);
    // Parsed before ChangeItem takes the lock, so a malformed document is refused without holding
    // the database.
    const auto incoming = ReadEntryDocument(packet);
    std::string new_path, reason;
    const std::string old_path = ChangeItem(server, packet, call, r, [&](TPassFile&, TInfo2Item& entry) {
      Require(server, r.rights->Entry(entry), kRightModify);
      CheckEntryLock(server, entry, r.locks);
      TInfo2Item& state = FirstItem(server, *incoming);
      // The sent state must carry the fingerprint it is to replace, compared without regard to
      // ASCII case, so an update cannot give an entry another identity.
      if (!SameTextAscii(state.FingerPrint, entry.FingerPrint)) throw EOSError(ERROR_INVALID_DATA, server.Language());
      // Changing the hash needs a right beyond kRightModify; a state with the same hash passes
      // without it.
      if (state.Hash != entry.Hash) Require(server, r.rights->Entry(entry), kRightSecondPass);
      if (entry.IsGroup) {
        // A folder keeps its children, attachments and history, also those the sender cannot see.
        state.CopyPropsTo(entry);
        call.event.event_id = kEventFolderUpdated;
      } else {
        // Trimmed before the copy, so a sender cannot store more than kMaxHistoryStates in the
        // entry.
        TrimHistory(state);
        state.AssignTo(entry);
      }
      // Set after the copy so that the server's time stands, whatever the sent state held.
      entry.LastAccessed = Now();
      new_path = entry.FullPath();
      if (offline) reason = OfflineReason(entry);
      // Worked out after the change, so listeners are judged on the entry's new state. They need
      // both rights, because the pushed packet contains the entry's content.
      return Recipients(r.listeners, entry, kRightAccess | kRightRead);
    });
    // Filled in only if the update altered the path; otherwise it stays empty.
    call.event.new_object = new_path != old_path ? new_path : "";
    call.event.reason = reason;
    NotifyOnSuccess(server, call, r.user, r.file, taPasswordModified,
                    FormatText(server.Text("IDS_117"), {r.name, old_path}), r.finger_print);
  });
}

bool HandleAddEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  // Here Data2 names the parent folder, or the root if empty, and the item does not exist yet.
  // ChangeItem needs an existing item, so this handler does the locking, marking and pushing
  // itself in the same order.
  return RunSessionHandler(server, context, packet, {kEventEntryAdded}, [&](HandlerCall& call) {
    const bool offline = (packet.dwRequestType & kOfflineBit) != 0;
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxEntryDocument, false);
    // Refuses an empty document, and one whose buffer is shorter than the size the packet
    // announces, before anything is parsed.
    if (packet.dwDataSize == 0 || packet.lpData.size() < packet.dwDataSize) {
      throw EOSError(ERROR_INVALID_DATA, server.Language());
    }
    const auto incoming = ReadEntryDocument(packet);
    std::vector<std::shared_ptr<TKXContext>> to;
    std::string path, reason;
    {
      MonitorGuard guard(r.file->Monitor());
      TPassFile& document = OpenDocument(server, *r.file);
      TInfo2Item* parent = FindFolder(server, document, r.finger_print);
      const std::uint32_t rights = parent != nullptr ? r.rights->Entry(*parent) : r.database_rights;
      Require(server, rights, kRightAccess | kRightInsert);
      TInfo2Item& state = FirstItem(server, *incoming);
      // An item with the same hash as its parent, or as the document when it goes to the root,
      // needs just access and insert. A different hash needs kRightSecondPass on that parent as
      // well.
      const std::string parent_hash = parent != nullptr ? parent->Hash : document.Hash;
      if (state.Hash != parent_hash) Require(server, rights, kRightSecondPass);
      // Fingerprints name stored files and rights lines: only new GUIDs are taken.
      std::set<std::string> seen;
      // The set holds upper-case forms, so two items of the sent subtree whose GUIDs differ only
      // in letter case count as duplicates. All checks come before MoveItem, and a refusal leaves
      // the stored document as it was.
      ForEachItemBelow(state, [&](const TInfo2Item& i) {
        if (i.FingerPrintRenewed || !IsGUIDText(i.FingerPrint) || document.FindItem(i.FingerPrint) != nullptr ||
            !seen.insert(AsciiUpper(i.FingerPrint)).second) {
          throw EOSError(ERROR_INVALID_DATA, server.Language());
        }
      });
      TInfo2Items& target = parent != nullptr ? parent->SubItems() : document.Passwords;
      incoming->Passwords.MoveItem(0, target);
      // MoveItem puts the item at the end of target, which is how it is found again. An insertion
      // at another position would make this line pick the wrong item.
      TInfo2Item& added = target.Items(target.Count() - 1);
      Adopt(document, added);
      MarkDocumentChanged(*r.file);
      // The full path depends on the new parent, so it is read after the move.
      path = added.FullPath();
      if (offline) reason = OfflineReason(added);
      to = Recipients(r.listeners, added, kRightAccess | kRightRead);
    }
    MarkDatabaseChanged(server, *r.file);
    packet.dwResult = 0;
    PushEntryChange(server, to, packet);
    call.event.object_name = path;
    call.event.reason = reason;
    NotifyOnSuccess(server, call, r.user, r.file, taPasswordAdded, FormatText(server.Text("IDS_90"), {r.name, path}),
                    "");
  });
}

namespace {

// The lock and unlock requests: no change of the document, no push.
bool HandleEntryLock(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, bool lock) {
  return RunSessionHandler(server, context, packet, {lock ? kEventEntryLocked : kEventEntryUnlocked},
                           [&](HandlerCall& call) {
    // Data is the reason for the event. Listeners are not collected, as no one is told of a lock.
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxName, true, false);
    bool log_access = false;
    std::string entry_id;
    {
      MonitorGuard guard(r.file->Monitor());
      TPassFile& document = OpenDocument(server, *r.file);
      TInfo2Item& entry = FindEntry(server, document, r.finger_print);
      call.event.object_name = entry.FullPath();
      Require(server, r.rights->Entry(entry), kRightAccess);
      // Applies to unlocking too: a lock that bars this requester from the entry cannot be cleared
      // by the same requester.
      CheckEntryLock(server, entry, r.locks);
      if (lock) {
        SetEntryLock(entry, r.locks, context.PeerAddress);
      } else {
        ClearEntryLock(entry);
      }
      // Copied because the entry must not be read once the monitor is released.
      entry_id = entry.ID;
    }
    // Read after the monitor is released, so the storage is not entered while the database is
    // held. An unlock leaves the flag false.
    if (lock) log_access = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return r.file->LogAccess; });
    packet.dwResult = 0;
    if (log_access) {
      const std::string text = FormatText(server.Text("strSEntryAccessed"), {r.name, entry_id});
      // Locking also counts as an access if the database logs those. The second event starts as a
      // copy of the first, keeping its database, path and reason, and then gets its own id, text,
      // user and address.
      SessionLogEvent access = call.event;
      access.event_id = kEventEntryAccessed;
      access.object_id = text;
      access.user = context.UserName();
      access.ip = context.PeerAddress;
      access.severity = kSeverityInformational;
      NotifyOnSuccess(server, call, r.user, r.file, taPasswordAccessed, text, r.finger_print);
      // NotifyOnSuccess has just set call.notify. It is moved out and wrapped, so the access event
      // is written first and the alert follows. The lambda outlives this scope and therefore holds
      // the event and the old callback by value.
      auto notify = std::move(call.notify);
      call.notify = [&server, access, notify] {
        server.SysLog(access);
        notify();
      };
    }
  });
}

}  // namespace

bool HandleLockEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return HandleEntryLock(server, context, packet, true);
}

bool HandleUnlockEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return HandleEntryLock(server, context, packet, false);
}

bool HandleDeleteEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  // Data2 names the entry and Data gives the reason. Folders are refused, as they have their own
  // request that checks the whole subtree.
  return RunSessionHandler(server, context, packet, {kEventEntryDeleted}, [&](HandlerCall& call) {
    const bool offline = (packet.dwRequestType & kOfflineBit) != 0;
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxName, true);
    const std::string path = ChangeItem(server, packet, call, r, [&](TPassFile&, TInfo2Item& entry) {
      Require(server, r.rights->Entry(entry), kRightDelete);
      CheckEntryLock(server, entry, r.locks);
      if (entry.IsGroup) throw EOSError(ERROR_BAD_COMMAND, server.Language());
      // Replaces the reason taken from Data. Like the recipients below, it has to be worked out
      // before IntDeleteInfoItem removes the entry.
      if (offline) call.event.reason = OfflineReason(entry);
      auto to = Recipients(r.listeners, entry, kRightAccess);
      IntDeleteInfoItem(server, r.locks.user_name, *r.file, r.stored_name, entry, "");
      return to;
    });
    // Cleared after ChangeItem has pushed the packet; doing it earlier would push a deletion
    // without the fingerprint of the deleted entry.
    packet.ClearData();
    packet.ClearData2();
    NotifyOnSuccess(server, call, r.user, r.file, taPasswordDeleted, FormatText(server.Text("IDS_193"), {path, r.name}),
                    r.finger_print);
  });
}

bool HandleMoveEntry(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  // Data2 names the item to move and Data the target folder, empty for the root. The item needs
  // four rights at its old place, the target just kRightModify.
  return RunSessionHandler(server, context, packet, {kEventEntryMoved}, [&](HandlerCall& call) {
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxName, false);
    std::string new_path;
    ChangeItem(server, packet, call, r, [&](TPassFile& document, TInfo2Item& entry) {
      Require(server, r.rights->Entry(entry), kRightAccess | kRightRead | kRightDelete | kRightModify);
      TInfo2Item* target = FindFolder(server, document, packet.GetData());
      Require(server, target != nullptr ? r.rights->Entry(*target) : r.database_rights, kRightModify);
      CheckEntryLock(server, entry, r.locks);
      TInfo2Items& collection = target != nullptr ? target->SubItems() : document.Passwords;
      // Asked before anything is altered, so a move the item cannot make leaves the document
      // unchanged.
      if (!entry.CanMoveTo(collection)) throw EOSError(ERROR_CANNOT_COMPLETE, server.Language());
      // Recipients are judged at the old place, by the rights that hold there, while the new path
      // can be read only after MoveTo.
      auto to = Recipients(r.listeners, entry, kRightAccess);
      entry.MoveTo(collection);
      new_path = entry.FullPath();
      return to;
    });
    // The old path is already in the event as object_name, set by ChangeItem, so its return value
    // is not needed.
    call.event.new_object = new_path;
  });
}

namespace {

// Merges item into collection: a folder into a folder of the same name, anything else added
// with its subtree. Fingerprints that are no GUID or are taken get new ones.
void MergeItem(HandlerServices& server, TPassFile& document, TInfo2Item& item, TInfo2Items& collection,
               std::set<std::string>& taken) {
  if (item.IsGroup) {
    // The match is by ID within this one collection. The existing folder keeps its own properties,
    // and just the children of the imported one go on into it.
    if (TInfo2Item* same = collection.Find(item.ID)) {
      TInfo2Items& children = item.SubItems();
      // The condition tests i and then lowers it, so 3 children are visited as 2, 1, 0 and an
      // empty folder is skipped without the unsigned index wrapping.
      for (std::size_t i = children.Count(); i-- > 0;) MergeItem(server, document, children.Items(i), same->SubItems(), taken);
      return;
    }
  }
  TInfo2Item& added = collection.Add();
  // The item is copied and the package keeps its own, so the package's collections do not change
  // while the callers loop over them.
  item.AssignTo(added);
  ForEachItemBelow(added, [&](const TInfo2Item& constant) {
    // ForEachItemBelow hands out const items. Casting that away is allowed because added is not a
    // const object.
    auto& i = const_cast<TInfo2Item&>(constant);
    const TInfo2Item* found = IsGUIDText(i.FingerPrint) ? document.FindItem(i.FingerPrint) : nullptr;
    // A new fingerprint is given in three cases: it is no GUID, another item of the document has
    // it, or this import has used it already. If a package holds the same GUID twice, the first
    // item keeps it and the second gets a new one.
    if (!IsGUIDText(i.FingerPrint) || (found != nullptr && found != &i) || taken.count(AsciiUpper(i.FingerPrint)) != 0) {
      const std::string old = i.FingerPrint;
      i.FingerPrint = CreateFingerPrint();
      server.Log().Information("An imported item's fingerprint \"" + old + "\" was replaced by " + i.FingerPrint + ".",
                               kCategoryDatabases);
    }
    taken.insert(AsciiUpper(i.FingerPrint));
  });
  // Comes after the loop, so the items enter the index under their final fingerprints.
  Adopt(document, added);
}

// What an import needs: 0x2000 and 0x4 on every folder it merges into, 0x80000 for an item whose
// hash differs from its new parent's.
void CheckImport(HandlerServices& server, const RightsCopy& rights, const TPassFile& document, TInfo2Item& item,
                 TInfo2Items& collection, std::uint32_t collection_rights, const std::string& collection_hash) {
  // Follows the same path as MergeItem but changes nothing, so the two must be kept in step: a
  // case merged there and not checked here would go in without its rights.
  if (item.IsGroup) {
    if (TInfo2Item* same = collection.Find(item.ID)) {
      const std::uint32_t held = rights.Entry(*same);
      if (same->IsGroup) Require(server, held, kRightAccess | kRightInsert);
      TInfo2Items& children = item.SubItems();
      for (std::size_t i = 0; i < children.Count(); ++i) {
        // The matched folder becomes the new parent. If its hash is H1, a child with H1 needs no
        // extra right, and a child with H2 needs kRightSecondPass on that folder.
        CheckImport(server, rights, document, children.Items(i), same->SubItems(), held, same->Hash);
      }
      // The folder's own hash is not compared, since a merge does not copy its properties.
      return;
    }
  }
  if (item.Hash != collection_hash) Require(server, collection_rights, kRightSecondPass);
}

}  // namespace

bool HandleImportEntries(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventEntryUpdated};
  log.log_success = false;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    // Data is the package and Data2 the target folder, empty for the root. No listeners are
    // collected and nothing is pushed.
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxPackage, false, false);
    const auto package = ReadEntryDocument(packet);
    {
      MonitorGuard guard(r.file->Monitor());
      TPassFile& document = OpenDocument(server, *r.file);
      TInfo2Item* target = FindFolder(server, document, r.finger_print);
      const std::uint32_t rights = target != nullptr ? r.rights->Entry(*target) : r.database_rights;
      Require(server, rights, kRightAccess | kRightModify | kRightInsert);
      TInfo2Items& collection = target != nullptr ? target->SubItems() : document.Passwords;
      const std::string hash = target != nullptr ? target->Hash : document.Hash;
      // The whole package is checked before the first item is merged. With both steps in one loop,
      // a refusal at a later item would leave half an import in the document.
      for (std::size_t i = 0; i < package->Passwords.Count(); ++i) {
        CheckImport(server, *r.rights, document, package->Passwords.Items(i), collection, rights, hash);
      }
      // Shared by all MergeItem calls, so duplicates are also found between different root items
      // of the package.
      std::set<std::string> taken;
      for (std::size_t i = 0; i < package->Passwords.Count(); ++i) {
        MergeItem(server, document, package->Passwords.Items(i), collection, taken);
      }
      MarkDocumentChanged(*r.file);
    }
    MarkDatabaseChanged(server, *r.file);
    packet.dwResult = 0;
  });
}

bool HandleDeleteEntries(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventEntryDeleted, kFacilityUser, false},
                           [&](HandlerCall& call) {
    // Data2 is a list with one fingerprint per line, so it gets the larger limit and
    // BeginItemRequest, which expects a single one, is not used.
    CheckPartSizes(server, packet, kMaxName, kMaxName, kMaxFingerprintList);
    RefuseOnMirror(server);
    const bool offline = (packet.dwRequestType & kOfflineBit) != 0;
    // Read now because the reply overwrites Data with the error lines.
    const std::string data = packet.GetData();
    EntryRequest r = BeginEntryRequest(server, context, packet, call);
    std::vector<std::string> lines = SplitLines(TrimText(packet.GetData2()));
    std::string errors;
    std::vector<std::pair<std::string, std::string>> notices;  // message, fingerprint
    // Per listener, the fingerprints it could see.
    std::vector<std::vector<std::string>> seen(r.listeners.size());
    {
      MonitorGuard guard(r.file->Monitor());
      TPassFile& document = OpenDocument(server, *r.file);
      for (std::size_t n = lines.size(); n-- > 0;) {
        const std::string finger_print = TrimText(lines[n]);
        if (finger_print.empty()) continue;
        // Starts as the fingerprint so that an error line has a name even when the item is not
        // found; from then on it is the full path.
        std::string name = finger_print;
        try {
          TInfo2Item* item = document.Passwords.FindByFinger(finger_print, true);
          if (item == nullptr) throw EOSError(RPC_S_ENTRY_NOT_FOUND, server.Language());
          name = item->FullPath();
          // The item may be a folder, so the right to delete is needed for everything below it.
          if (!CanDeleteSubtree(r.rights->RequesterInputs(), *item)) throw EOSError(ERROR_ACCESS_DENIED, server.Language());
          // Locks held by others stop the deletion, the requester's own do not. HandleDeleteFolder
          // is stricter and stops at any lock.
          if (AnyEntryLockedByOtherBelow(*item, r.locks)) throw Exception(server.Text("IDS_178"));
          const std::string reason = offline ? OfflineReason(*item) : data;
          // Collected before the deletion, because the listeners' rights are evaluated on the item
          // itself.
          for (std::size_t l = 0; l < r.listeners.size(); ++l) {
            if ((r.listeners[l].rights->Entry(*item) & kRightAccess) != 0) seen[l].push_back(lines[n]);
          }
          IntDeleteInfoItem(server, r.locks.user_name, *r.file, r.stored_name, *item, reason);
          notices.emplace_back(FormatText(server.Text("IDS_93"), {r.name, name}), finger_print);
        } catch (const std::exception& e) {
          // One failure does not stop the rest: the line leaves the list, goes into the error text
          // as name=message and is logged as an event of its own.
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(n));
          errors += name + "=" + e.what() + "\r\n";
          SessionLogEvent failure;
          failure.event_id = kEventEntryDeleted;
          failure.severity = kSeverityError;
          failure.user = context.UserName();
          failure.ip = context.PeerAddress;
          failure.database = r.name;
          failure.object_id = finger_print;
          failure.object_name = name;
          failure.reason = e.what();
          server.SysLog(failure);
        }
      }
      MarkDocumentChanged(*r.file);
    }
    MarkDatabaseChanged(server, *r.file);
    std::string remaining;
    // The reply returns the lines that did not fail in Data2 and the error lines in Data.
    for (const std::string& line : lines) remaining += line + "\r\n";
    packet.SetText(r.name);
    packet.SetData(TrimText(errors));
    packet.SetData2(remaining);
    const std::size_t count = lines.size();
    // Each listener hears only of what it could see, without the error lines.
    packet.dwRequestType &= kRequestCodeMask;
    for (std::size_t l = 0; l < r.listeners.size(); ++l) {
      if (seen[l].empty()) continue;
      // A packet per listener, since each may see a different part of the list; pushing the reply
      // would reveal fingerprints the listener has no right to.
      TCSDataPacket push;
      push.dwRequestType = packet.dwRequestType;
      push.dwResult = packet.dwResult;
      push.SetText(r.name);
      std::string list;
      // The list was filled from the last line to the first, so reading it backwards restores the
      // order of the request.
      for (auto it = seen[l].rbegin(); it != seen[l].rend(); ++it) list += *it + "\r\n";
      push.SetData2(list);
      try {
        server.SendDataPacket(*r.listeners[l].context, push);
      } catch (const std::exception& e) {
        server.Log().Debug().Write(std::string("TdmServer.UpdateConnectedClients 1: ") + e.what());
      }
    }
    // The callback outlives this scope, so everything but server is captured by value. It raises
    // one alert per deleted item and, above kBulkNoticeAbove, one more for the whole request.
    call.notify = [&server, user = r.user, file = r.file, notices, count, name = r.name] {
      for (const auto& [message, finger_print] : notices) {
        server.EnumAlerts(user.get(), taPasswordDeleted, message, file.get(), finger_print, "");
      }
      if (count > kBulkNoticeAbove) {
        const std::string number = std::to_string(count);
        server.EnumAlerts(user.get(), taMultipleDeletion, FormatText(server.Text("IDS_233"), {number, name}),
                          file.get(), "", number);
      }
    };
  });
}

bool HandleLogEntryAccess(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventEntryAccessed}, [&](HandlerCall& call) {
    // BeginItemRequest is not used here, as it would refuse the request on a mirror.
    CheckPartSizes(server, packet, kMaxName, kMaxName, kMaxName);
    const std::string finger_print = packet.GetData2();
    call.event.reason = packet.GetData();
    EntryRequest r = BeginEntryRequest(server, context, packet, call, false);
    std::string entry_id;
    {
      MonitorGuard guard(r.file->Monitor());
      TPassFile& document = OpenDocument(server, *r.file);
      TInfo2Item& entry = FindEntry(server, document, finger_print);
      call.event.object_name = entry.FullPath();
      Require(server, r.rights->Entry(entry), kRightRead);
      // Changes the entry in memory without calling MarkDocumentChanged or MarkDatabaseChanged, so
      // an access report alone does not flag the database as changed.
      entry.LastAccessed = Now();
      ++entry.UsageCount;
      entry_id = entry.ID;
    }
    const std::string text = FormatText(server.Text("strSEntryAccessed"), {r.name, entry_id});
    // The event's object is the message text here, not the fingerprint as in the other handlers
    // for one item.
    call.event.object_id = text;
    NotifyOnSuccess(server, call, r.user, r.file, taPasswordAccessed, text, finger_print);
  });
}

// ---- folders -----------------------------------------------------------------------------------

bool HandleDeleteFolder(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventFolderDeleted};
  log.log_success = false;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxName, false);
    const std::string path = ChangeItem(server, packet, call, r, [&](TPassFile&, TInfo2Item& item) {
      Require(server, r.rights->Entry(item), kRightDelete);
      // The right on the folder itself is not enough: one item below that may not be deleted
      // refuses the whole request, and nothing is removed.
      if (!CanDeleteSubtree(r.rights->RequesterInputs(), item)) throw EOSError(ERROR_ACCESS_DENIED, server.Language());
      // Any lock below stops it, even the requester's own or an expired one.
      if (AnyEntryLockBelow(item)) throw Exception(server.Text("IDS_178"));
      auto to = Recipients(r.listeners, item, kRightAccess);
      // Data is the reason and is passed along with the deletion. The recipients above had to be
      // found first, while the folder still existed.
      IntDeleteInfoItem(server, r.locks.user_name, *r.file, r.stored_name, item, packet.GetData());
      return to;
    });
    NotifyOnSuccess(server, call, r.user, r.file, taFolderDeleted, FormatText(server.Text("IDS_91"), {path, r.name}),
                    r.finger_print);
  });
}

bool HandleRenameFolder(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventFolderUpdated}, [&](HandlerCall& call) {
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxName, false);
    std::string new_path;
    const std::string old_path = ChangeItem(server, packet, call, r, [&](TPassFile&, TInfo2Item& item) {
      Require(server, r.rights->Entry(item), kRightModify);
      // Recipients are judged before the rename, and the new path is read after it.
      auto to = Recipients(r.listeners, item, kRightAccess);
      // Data is the new name. The fingerprint stays the same, so later requests still find the
      // folder.
      item.ID = packet.GetData();
      new_path = item.FullPath();
      return to;
    });
    call.event.new_object = new_path;
    NotifyOnSuccess(server, call, r.user, r.file, taFolderModified,
                    FormatText(server.Text("IDS_96"), {old_path, r.name}), "");
  });
}

bool HandleUpdateFolder(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventFolderUpdated}, [&](HandlerCall& call) {
    const EntryRequest r = BeginItemRequest(server, context, packet, call, kMaxFolderDocument, false);
    const auto incoming = ReadEntryDocument(packet);
    std::string new_path;
    const std::string old_path = ChangeItem(server, packet, call, r, [&](TPassFile&, TInfo2Item& item) {
      Require(server, r.rights->Entry(item), kRightModify);
      CheckEntryLock(server, item, r.locks);
      TInfo2Item& state = FirstItem(server, *incoming);
      // As with entries, a changed hash needs kRightSecondPass in addition to kRightModify.
      if (state.Hash != item.Hash) Require(server, r.rights->Entry(item), kRightSecondPass);
      // The sent state need not carry the folder's fingerprint, unlike in HandleUpdateEntry. The
      // stored one is put back after the copy, so the folder keeps the identity by which it is
      // found.
      const std::string kept = item.FingerPrint;
      state.CopyPropsTo(item);
      item.FingerPrint = kept;
      new_path = item.FullPath();
      return Recipients(r.listeners, item, kRightAccess | kRightRead);
    });
    call.event.new_object = new_path != old_path ? new_path : "";
    NotifyOnSuccess(server, call, r.user, r.file, taFolderModified,
                    FormatText(server.Text("IDS_117"), {r.name, old_path}), r.finger_print);
  });
}

void AddEntryRoutes(RouteTable& routes, HandlerServices& server) {
  // Both add codes lead to the same handler. kRequestLogEntryAccess is left out because it is
  // registered separately below, without a reply.
  const SessionHandlerRoute table[] = {
      {kRequestUpdateEntry, HandleUpdateEntry},     {kRequestAddEntry, HandleAddEntry},
      {kRequestAddEntry2, HandleAddEntry},          {kRequestLockEntry, HandleLockEntry},
      {kRequestUnlockEntry, HandleUnlockEntry},     {kRequestDeleteEntry, HandleDeleteEntry},
      {kRequestMoveEntry, HandleMoveEntry},         {kRequestImportEntries, HandleImportEntries},
      {kRequestDeleteEntries, HandleDeleteEntries}, {kRequestDeleteFolder, HandleDeleteFolder},
      {kRequestRenameFolder, HandleRenameFolder},   {kRequestUpdateFolder, HandleUpdateFolder},
  };
  AddSessionHandlers(routes, server, table);
  // The access report is never answered, not even a failure.
  routes.AddSession(
      kRequestLogEntryAccess,
      [&server](TKXContext& context, TCSDataPacket& packet) {
        // The handler's result is ignored and the packet is finalized either way. The lambda holds
        // server by reference, so server must outlive the route table.
        HandleLogEntryAccess(server, context, packet);
        packet.Finalize();
      },
      false);
}

}  // namespace kx
