/*
 * Serves the requests that add, change, delete and withdraw permissions on a database. Each one
 * runs inside the session handler frame, first settles who the caller is and what it may do, then
 * checks and changes the permission list in one stretch under both locks. Saving works on a copy
 * that replaces the stored permission only after the checks pass. Removals go line by line and
 * keep what was done before a line that fails. A refusal ends the request at once: the code after
 * each check relies on Refuse not returning.
 */
#include "server/handlers/permission_handlers.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "server/core/base/text_format.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"
#include "server/handlers/user_group_handlers.h"

namespace kx {

namespace {

// Upper limits handed to CheckPartSizes: kMaxText for the database ID in Text, kMaxPermissionID
// for the ID in Data when saving, kMaxList (65535) for the JSON in Data2 or a removal's lines in
// Data.
constexpr std::uint32_t kMaxText = 255;
constexpr std::uint32_t kMaxPermissionID = 255;
constexpr std::uint32_t kMaxList = 0xFFFF;
// What a sharer needs on an entry to share it (and seal, for a sealed permission).
constexpr std::uint32_t kShareRights = kRightAccess | kRightRead | kRightModify | kRightDelete | kRightShare;

// The caller and the database, after the guards every request of this family starts with.
struct PermissionCaller {
  // Held as shared pointers, so the user and database objects stay alive for the whole request,
  // including the reporting after the locks are released.
  std::shared_ptr<TKVLUserObject> user;
  std::string id;
  std::shared_ptr<TKVLFileObject> file;
  std::uint32_t rights = 0;  // on the database as a whole
  bool admin = false;        // a permission administrator of the database
  bool role_admin = false;   // a server or database administrator, whatever its rights
};

// Builds the caller record in a fixed order: part sizes and the mirror refusal come before any
// lookup, and the effective rights come before the flags, because admin depends on the grant bit
// in them.
PermissionCaller BeginPermissionRequest(HandlerServices& server, TKXContext& context, const TCSDataPacket& packet,
                                        std::uint32_t data_limit, std::uint32_t data2_limit) {
  CheckPartSizes(server, packet, kMaxText, data_limit, data2_limit);
  RefuseOnMirror(server);
  PermissionCaller c;
  c.file = DatabaseByID(server, packet.GetText());
  c.user = SessionUser(server, context);
  c.rights = server.GetEffectiveRights(c.user.get(), *c.file, nullptr);
  // The role flags and ID are copied under the storage lock, so later steps can use them without
  // reading the user object again.
  UnderStorage(server, [&](TKVLServerSettingsStorage&) {
    c.id = c.user->ID();
    c.role_admin = c.user->RoleServerAdmin() || c.user->RoleDBAdmin();
    c.admin = c.user->RoleServerAdmin() || (c.user->RoleDBAdmin() && (c.rights & kRightGrant) != 0);
  });
  // An administrator passes without the access bit. A database administrator without grant has
  // admin false and role_admin true, so it still needs access here.
  if (!c.admin && (c.rights & kRightAccess) == 0) Refuse(server, ERROR_ACCESS_DENIED);
  return c;
}

// The lines of a list part, trimmed, blank ones left out.
std::vector<std::string> ListLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(text)) {
    std::string trimmed = TrimBlanks(line);
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
  }
  return lines;
}

// The name part of a name=value line; empty when the line has no "=".
std::string LineName(const std::string& line) {
  const auto eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

// The number after the first "=": "E1=3" gives 3. A line without "=" or with text that is no
// number gives 0, which asks for no bits, though CheckGrantable still tests the entry it names.
std::uint32_t LineBits(const std::string& line) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) return 0;
  const auto number = TextToInt(std::string_view(line).substr(eq + 1));
  return number ? static_cast<std::uint32_t>(*number) : 0;
}

bool Listed(const TStrings& ids, std::string_view id) {
  for (const std::string& line : ids.Lines) {
    if (SameIdentifier(line, id)) return true;
  }
  return false;
}

// The bits a permission may carry from this caller, and the entries it may name. The caller
// holds the settings storage's lock and the database's.
void CheckGrantable(HandlerServices& server, const PermissionCaller& c, const TKVLAccessRights& permission) {
  // Any requested bit the caller lacks on the database refuses the permission. With rights 0x2000
  // and Attr 0x3000, 0x3000 & ~0x2000 leaves 0x1000, the grant bit, so the request fails.
  if (!c.admin && (permission.Attr & ~c.rights) != 0) Refuse(server, ERROR_ACCESS_DENIED);
  const std::uint32_t needed = kShareRights | (permission.SealStatus > 0 ? kRightSeal : 0);
  for (const std::string& line : permission.ItemAllowRights.Lines) {
    const std::string name = LineName(line);
    // An empty name, a document that is not loaded and an unknown entry all end as "entry not
    // found". This comes before the admin shortcut, so administrators cannot name missing entries
    // either.
    TInfo2Item* entry = name.empty() || !c.file->FileData ? nullptr : c.file->FileData->FindItem(name);
    if (entry == nullptr) Refuse(server, RPC_S_ENTRY_NOT_FOUND);
    if (c.admin) continue;
    const std::uint32_t held = server.GetEffectiveRights(c.user.get(), *c.file, entry);
    // Two separate tests: the caller must hold every bit needed for sharing on this entry, and the
    // line may not hand out a bit the caller lacks on it.
    if ((held & needed) != needed || (LineBits(line) & ~held) != 0) Refuse(server, ERROR_ACCESS_DENIED);
  }
}

// "User: name" or "Group: name" for the permission's holder (a group wins), else empty. The
// caller holds the settings storage's lock.
std::string HolderText(const TKVLServerSettingsStorage& storage, std::string_view user_id) {
  if (const TKVLGroupObject* group = storage.Groups.FindByID(user_id)) return "Group: " + group->Name();
  if (const TKVLUserObject* user = storage.Users.FindByID(user_id)) return "User: " + user->Name();
  return {};
}

// Malformed text makes parse throw; valid JSON that is not an object, such as a list, is refused.
nlohmann::json ParseObject(HandlerServices& server, const std::string& text) {
  nlohmann::json json = nlohmann::json::parse(text);
  if (!json.is_object()) Refuse(server, ERROR_INVALID_DATA);
  return json;
}

// One body for adding and changing. The document is opened only if entry lines will be checked,
// then the new state is built in a copy, checked and stored under the locks; notification and
// answer follow after them.
bool SavePermission(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, bool adding) {
  return RunSessionHandler(server, context, packet, {kEventPermissionSaved}, [&](HandlerCall& call) {
    call.event.database = packet.GetText();
    const PermissionCaller c = BeginPermissionRequest(server, context, packet, kMaxPermissionID, kMaxList);
    const std::string target_id = packet.GetData();
    const nlohmann::json json = ParseObject(server, packet.GetData2());
    // A change that leaves the entry lines out keeps the stored ones, which are checked again.
    const auto lines = json.find("ItemAllowRights");
    // Decides whether CheckGrantable will need the document. Without the key, a change checks the
    // stored lines, so the answer is true, while an add has no lines and gets false. An empty
    // array names nothing and skips the opening.
    const bool names_entries = lines == json.end() ? !adding : lines->is_array() && !lines->empty();
    if (names_entries) server.OpenFileObject(*c.file);

    std::string saved_id, holder, database_name;
    {
      TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
      MonitorGuard storage_guard(storage.Monitor());
      MonitorGuard database_guard(c.file->Monitor());
      TKVLAccessUsers& permissions = c.file->AccessUsers;
      // All edits go into this copy, so a refusal at any later check leaves the stored permission
      // and the list untouched.
      TKVLAccessRights changed;
      TKVLAccessRights* found = nullptr;
      if (adding) {
        changed.LoadFromJSON(json);
        // The ID of a new permission comes from the JSON and must be unique in the database, since
        // later changes and deletions find the permission by it.
        if (changed.ID.empty() || permissions.FindByFingerPrint(changed.ID) != nullptr) {
          Refuse(server, ERROR_INVALID_DATA);
        }
        // Overrides whatever issuer the JSON carries; the issuer decides who may later change or
        // delete the permission. An administrator's value is kept.
        if (!c.admin) changed.Issuer = c.id;
      } else {
        found = permissions.FindByFingerPrint(target_id);
        if (found == nullptr) Refuse(server, ERROR_TARGET_FOLDER_NOT_FOUND);
        // Besides the role administrators, the issuer and the listed approvers may change a
        // permission. Passing here does not lift the limits below, which depend on admin.
        if (!c.role_admin && !SameIdentifier(found->Issuer, c.id) && !Listed(found->Approvers, c.id)) {
          throw Exception(server.Text("IDS_203"));
        }
        // Keys the JSON leaves out keep their values, and the permission keeps its ID.
        changed.Assign(*found);
        changed.LoadFromJSON(json);
        changed.ID = found->ID;
        // Without admin the issuer cannot be reassigned, and only the issuer may alter the
        // approvers. An approver can therefore edit the permission but not add or drop approvers.
        if (!c.admin) {
          changed.Issuer = found->Issuer;
          if (changed.Approvers.Lines != found->Approvers.Lines && !SameIdentifier(found->Issuer, c.id)) {
            Refuse(server, ERROR_ACCESS_DENIED);
          }
        }
      }
      CheckGrantable(server, c, changed);
      if (adding) {
        permissions.Add(changed);
      } else {
        // found still points into the list because the database lock has been held since the
        // lookup.
        found->Assign(changed);
      }
      saved_id = changed.ID;
      holder = HolderText(storage, changed.UserID);
      database_name = c.file->Name();
      // Replaces the ID text set at the start; a request that fails before this point is logged
      // with that text instead.
      call.event.database = database_name;
      call.event.object_id = c.file->ID();
      call.event.reason = holder;
    }
    const TAlertType type = adding ? taPermissionAdded : taPermissionModified;
    std::string message = FormatText(server.Text(adding ? "IDS_452" : "IDS_453"), {database_name}) + "\r\n" + holder;
    NotifyOnSuccess(server, call, c.user, c.file, type, std::move(message));
    AnswerText(packet, saved_id);
    server.SetModified();
  });
}

// A permission taken off a database, for its log line and notification.
struct RemovedPermission {
  // Kept as text because the permission itself is gone by the time the removal is reported.
  std::string holder_name;
};

// Logs and notifies each removal, once the locks are released.
void ReportRemoved(HandlerServices& server, const TKXContext& context, const PermissionCaller& c,
                   const std::string& text, const std::vector<RemovedPermission>& removed) {
  if (removed.empty()) return;
  const std::string database_name = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return c.file->Name(); });
  for (const RemovedPermission& r : removed) {
    SessionLogEvent event;
    event.event_id = kEventPermissionDeleted;
    event.facility = kFacilityUser;
    event.severity = kSeverityInformational;
    event.user = context.UserName();
    event.ip = context.PeerAddress;
    event.database = database_name;
    event.object_id = text;
    event.object_name = r.holder_name;
    server.SysLog(event);
    server.EnumAlerts(nullptr, taPermissionDeleted,
                      FormatText(server.Text("IDS_318"), {r.holder_name, database_name}), c.file.get(), "", "");
  }
}

// Runs a list request's work; what it removed before a failing line stays removed, and is
// logged and notified either way.
template <class Work>
void RemoveListed(HandlerServices& server, const TKXContext& context, const PermissionCaller& c,
                  const std::string& text, Work&& work) {
  // Both live outside the try block so the handler below can still read them after a throw.
  std::vector<RemovedPermission> removed;
  bool changed = false;
  try {
    TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
    MonitorGuard storage_guard(storage.Monitor());
    MonitorGuard database_guard(c.file->Monitor());
    work(storage, removed, changed);
  } catch (...) {
    // The guards belong to the try block, so unwinding has released both locks before the
    // reporting takes the storage lock again.
    ReportRemoved(server, context, c, text, removed);
    // Tested apart from removed, because withdrawing one entry line can alter a permission without
    // deleting it.
    if (changed) server.SetModified();
    throw;
  }
  ReportRemoved(server, context, c, text, removed);
  server.SetModified();
}

// The frame of the requests that take permissions off the database Text names, one line of Data
// at a time: only failures are logged, and the answer's data parts are emptied. open_document:
// the lines name entries, looked up in the document.
template <class RemoveLine>
bool RunRemovalRequest(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, bool open_document,
                       RemoveLine&& remove_line) {
  HandlerLog log{kEventPermissionDeleted};
  // Successful removals get their own log line per permission in ReportRemoved.
  log.log_success = false;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    const std::string text = packet.GetText();
    call.event.object_id = text;
    const PermissionCaller c = BeginPermissionRequest(server, context, packet, kMaxList, 0);
    const std::vector<std::string> lines = ListLines(packet.GetData());
    // Has to precede RemoveListed, which takes the locks before the first line is handled.
    if (open_document && !lines.empty()) server.OpenFileObject(*c.file);
    RemoveListed(server, context, c, text,
                 [&](TKVLServerSettingsStorage& storage, std::vector<RemovedPermission>& removed, bool& changed) {
                   for (const std::string& line : lines) remove_line(call, c, storage, line, removed, changed);
                 });
    packet.ClearData();
    packet.ClearData2();
  });
}

}  // namespace

bool HandleSavePermission(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  // The add and change requests share this handler; the masked request code tells them apart.
  return SavePermission(server, context, packet,
                        (packet.dwRequestType & kRequestCodeMask) == kRequestAddPermission);
}

bool HandleDeletePermission(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunRemovalRequest(server, context, packet, false,
                           [&](HandlerCall& call, const PermissionCaller& c, TKVLServerSettingsStorage& storage,
                               const std::string& line, std::vector<RemovedPermission>& removed, bool& changed) {
                             call.event.object_name = line;
                             TKVLAccessRights* permission = c.file->AccessUsers.FindByFingerPrint(line);
                             // An unknown ID ends the request. With the same ID on two lines, the
                             // first deletes the permission and the second fails, and that
                             // deletion stays.
                             if (permission == nullptr) Refuse(server, ERROR_TARGET_FOLDER_NOT_FOUND);
                             // Narrower than the check for changing: an approver, or a database
                             // administrator without grant, cannot delete what another issued.
                             if (!c.admin && !SameIdentifier(permission->Issuer, c.id)) {
                               Refuse(server, ERROR_ACCESS_DENIED);
                             }
                             // The holder's name is resolved before Remove, after which the
                             // pointer must not be used.
                             removed.push_back({GetObjectNameByID(storage, permission->UserID)});
                             c.file->AccessUsers.Remove(permission);
                             changed = true;
                           });
}

bool HandleDeleteEntryPermissions(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunRemovalRequest(
      server, context, packet, true,
      [&](HandlerCall&, const PermissionCaller& c, TKVLServerSettingsStorage& storage, const std::string& finger_print,
          std::vector<RemovedPermission>& removed, bool& changed) {
        TKVLAccessUsers& permissions = c.file->AccessUsers;
        TInfo2Item* entry = c.file->FileData ? c.file->FileData->FindItem(finger_print) : nullptr;
        if (entry == nullptr) Refuse(server, RPC_S_ENTRY_NOT_FOUND);
        if (!c.admin && (server.GetEffectiveRights(c.user.get(), *c.file, entry) & kRightShare) == 0) {
          Refuse(server, ERROR_ACCESS_DENIED);
        }
        // Only the caller's own shares, last first, so removals keep the walk valid.
        for (std::size_t i = permissions.Count(); i-- > 0;) {
          TKVLAccessRights& permission = permissions.Items(i);
          // Applies to administrators too: other issuers' shares of the entry are left as they
          // are.
          if (!SameIdentifier(permission.Issuer, c.id)) continue;
          auto& allow = permission.ItemAllowRights.Lines;
          const auto index = IndexOfName(allow, finger_print);
          if (!index) continue;
          allow.erase(allow.begin() + static_cast<std::ptrdiff_t>(*index));
          changed = true;
          // A permission that still names other entries stays. With lines for E1 and E2,
          // withdrawing E1 leaves E2 in place; withdrawing E2 as well empties the list, and the
          // whole permission is deleted and reported.
          if (!allow.empty()) continue;
          removed.push_back({GetObjectNameByID(storage, permission.UserID)});
          permissions.Delete(i);
        }
      });
}

void AddPermissionRoutes(RouteTable& routes, HandlerServices& server) {
  const SessionHandlerRoute table[] = {
      {kRequestAddPermission, HandleSavePermission},
      {kRequestModifyPermission, HandleSavePermission},
      {kRequestDeletePermissions, HandleDeletePermission},
      {kRequestDeleteEntryShares, HandleDeleteEntryPermissions},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
