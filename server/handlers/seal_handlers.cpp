/*
 * Answers the two requests about a sealed entry, asking for access and breaking the seal, through
 * one shared routine that differs in event id, target status and order of checks. The request's
 * text names the database, its data a permission and an entry. The entry is looked up under the
 * database's monitor, and its path, the caller's rights on it and the fingerprints up to its
 * outermost folder are copied out. The permission is then checked and changed inside UnderStorage,
 * which hands back the finished mails. Those are queued only after UnderStorage has returned.
 */
#include "server/handlers/seal_handlers.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/base/date_time.h"
#include "core/base/text_case.h"
#include "core/model/effective_rights.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/text_format.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

// Passed to CheckPartSizes as the limit for each of the three parts of a request: the database
// name, the data and the reason.
constexpr std::uint32_t kMaxName = 255;

// The break goes between lines only, so the text never ends in one: "a" and "b" give a, CRLF, b,
// and an empty list gives an empty string.
std::string JoinCRLF(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

bool SameAsAny(const std::vector<std::string>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return SameTextAscii(s, id); });
}

// Whether the permission seals the entry for this caller: a seal is on, the permission names the
// entry or one of its folders, and it is the caller's own or one of the caller's enabled groups'.
bool SealsEntryFor(const TKVLAccessRights& rights, const std::vector<std::string>& entry_and_folders,
                   const TRightsInputs& caller) {
  // Only 0 counts as no seal. A permission that is waiting (2) or broken (4) still seals the
  // entry, so a further request on it passes this check.
  if (rights.SealStatus == 0) return false;
  // The allow list holds name=value lines and only the name is looked up here. Since the caller
  // passes the parents' fingerprints too, one line for a folder covers the entries below it.
  const bool names_entry = std::any_of(entry_and_folders.begin(), entry_and_folders.end(), [&](const std::string& fp) {
    return IndexOfName(rights.ItemAllowRights.Lines, fp).has_value();
  });
  if (!names_entry) return false;
  return SameTextAscii(rights.UserID, caller.principal.ID) || SameAsAny(caller.enabled_groups, rights.UserID);
}

// Both seal requests: Data is "permission ID=entry fingerprint" (no "=": an empty ID and the
// whole text as the fingerprint), Data2 the reason.
bool RunSealRequest(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, std::uint16_t event_id,
                    std::uint8_t status) {
  // Decides when the access right is tested. A break tests it before the permission is looked up,
  // a request for access afterwards. With no access right and an unknown permission, a break
  // therefore answers access denied and a request answers target folder not found.
  const bool rights_first = status == kSealBroken;
  return RunSessionHandler(server, context, packet, {event_id}, [&](HandlerCall& call) {
    CheckPartSizes(server, packet, kMaxName, kMaxName, kMaxName);
    RefuseOnMirror(server);
    const std::string name = packet.GetText();
    const std::string data = packet.GetData();
    const std::string reason = packet.GetData2();
    // The event fields are filled as soon as each value is known, so a refusal thrown further down
    // leaves the event with what was known by then.
    call.event.database = name;
    call.event.reason = reason;
    // Splits at the first "=": "P1=F1" gives permission P1 and fingerprint F1, while "P1=" leaves
    // the fingerprint empty and ends as an unknown entry.
    const auto split = data.find('=');
    const std::string permission_id = split == std::string::npos ? std::string() : data.substr(0, split);
    const std::string finger_print = split == std::string::npos ? data : data.substr(split + 1);
    call.event.object_id = permission_id;
    const auto file = DatabaseByName(server, name);
    const auto user = SessionUser(server, context);
    server.OpenFileObject(*file);
    // This copy of the caller's rights serves both the entry check under the file's monitor and
    // the permission check inside UnderStorage.
    const TRightsInputs caller = server.CopyRightsInputs(*user, *file);
    SealEvent event;
    event.reason = reason;
    std::vector<std::string> entry_and_folders;
    std::uint32_t entry_rights = 0;
    {
      // The entry pointer is used inside this block only. What is needed later is copied out, so
      // nothing after the block touches FileData.
      MonitorGuard guard(file->Monitor());
      if (!file->FileData) throw EOSError(ERROR_FILE_NOT_FOUND, server.Language());
      const TInfo2Item* entry = finger_print.empty() ? nullptr : file->FileData->FindItem(finger_print);
      if (entry == nullptr) throw EOSError(RPC_S_ENTRY_NOT_FOUND, server.Language());
      event.entry_path = entry->FullPath();
      entry_rights = caller.EntryRights(*entry);
      // Starts with the entry and climbs to the outermost folder: for Vault\root the list is
      // root's fingerprint, then Vault's.
      for (const TInfo2Item* item = entry; item != nullptr; item = item->ParentItem()) {
        entry_and_folders.push_back(item->FingerPrint);
      }
    }
    call.event.object_name = event.entry_path;
    // The rights were worked out under the monitor; only the refusal is put off, so that it can be
    // raised at either of two points.
    const auto require_access = [&] {
      if ((entry_rights & kRightAccess) == 0) throw EOSError(ERROR_ACCESS_DENIED, server.Language());
    };
    if (rights_first) require_access();
    std::vector<SealMail> mails = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      TKVLAccessRights* rights = file->AccessUsers.FindByFingerPrint(permission_id);
      if (rights == nullptr) throw EOSError(ERROR_TARGET_FOLDER_NOT_FOUND, server.Language());
      if (!rights_first) require_access();
      if (!SealsEntryFor(*rights, entry_and_folders, caller)) throw EOSError(ERROR_ACCESS_DENIED, server.Language());
      event.database = file->Name();
      // A repeated request leaves the status alone, so comparing it before and after keeps such a
      // request from marking the server modified.
      const std::uint8_t before = rights->SealStatus;
      auto written = SendSealNotification(server, storage, *rights, *user, status, event);
      if (rights->SealStatus != before) server.SetModified();
      return written;
    });
    // A mail that cannot be queued is in the event log; the request stands.
    for (const SealMail& mail : mails) server.QueueEmail(mail.address, mail.subject, mail.body);
    // The answer to a break goes back with an empty Data2, while a request for access gets its
    // reason back.
    if (status == kSealBroken) packet.ClearData2();
  });
}

}  // namespace

std::vector<SealMail> SendSealNotification(HandlerServices& server, TKVLServerSettingsStorage& storage,
                                           TKVLAccessRights& rights, const TKVLUserObject& user,
                                           std::uint8_t status, const SealEvent& event) {
  std::vector<SealMail> mails;
  if (rights.SealStatus == status) return mails;
  rights.SealStatus = status;
  if (status != kSealWaiting && status != kSealBroken) return mails;
  const std::string user_name = user.Name();
  const std::string address_line = FormatText(server.Text("IDS_458"), {user.CurrentIP()});
  const std::string database_line = FormatText(server.Text("IDS_459"), {event.database});
  const std::string entry_line = FormatText(server.Text("IDS_460"), {event.entry_path});
  // The texts are made once, before the loop, so each approver's mail has the same subject, body
  // and server time.
  const std::string time_line = FormatText(server.Text("IDS_462"), {DateTimeToText(Now())});
  std::string subject;
  std::vector<std::string> lines;
  if (status == kSealWaiting) {
    subject = FormatText(server.Text("IDS_456"), {user_name});
    lines = {FormatText(server.Text("IDS_457"), {user_name}), address_line, database_line, entry_line,
             FormatText(server.Text("IDS_461"), {event.reason}), time_line};
  } else {
    subject = FormatText(server.Text("IDS_463"), {user_name});
    // Unlike the request's mail, this one has no reason line: five lines instead of six.
    lines = {FormatText(server.Text("IDS_464"), {user_name}), address_line, database_line, entry_line, time_line};
  }
  const std::string body = JoinCRLF(lines);
  // A reference into the permission, so an issuer added here stays in its list. Added last, the
  // issuer is mailed first: approvers D, A, B with issuer C become D, A, B, C, and the mails go to
  // C, B, A if D has no usable address.
  auto& approvers = rights.Approvers.Lines;
  if (!rights.Issuer.empty() && !SameAsAny(approvers, rights.Issuer)) approvers.push_back(rights.Issuer);
  for (auto it = approvers.rbegin(); it != approvers.rend(); ++it) {
    // An ID without a user, or a user without a usable address, is passed over. If nobody can be
    // reached the list is empty and the new status still stands.
    const TKVLUserObject* approver = storage.Users.FindByID(*it);
    if (approver == nullptr || approver->EMail.find('@') == std::string::npos) continue;
    mails.push_back({approver->EMail, subject, body});
  }
  return mails;
}

bool HandleRequestSealedAccess(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSealRequest(server, context, packet, kEventSealAccessRequested, kSealWaiting);
}

bool HandleBreakSeal(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSealRequest(server, context, packet, kEventSealBroken, kSealBroken);
}

void AddSealRoutes(RouteTable& routes, HandlerServices& server) {
  const SessionHandlerRoute table[] = {
      {kRequestSealedAccess, HandleRequestSealedAccess},
      {kRequestBreakSeal, HandleBreakSeal},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
