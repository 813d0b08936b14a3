/*
 * Gives session handlers their guards and the frame they run in. A guard refuses by throwing, so a
 * handler body can call one after another and stop at the first that fails; RunSessionHandler
 * catches the exception and turns it into the failure answer and log line. Body and frame share
 * one HandlerCall, which the body fills in as it goes. Databases are looked up under the settings
 * storage's lock but come back as shared pointers, so they outlive it.
 */
#include "server/handlers/handler_frame.h"

#include <exception>
#include <string>

#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/request_dispatcher.h"
#include "server/handlers/route_table.h"

namespace kx {

// The limits are inclusive: with text = 255 a Text of 255 bytes passes and one of 256 is refused.
void CheckPartSizes(HandlerServices& server, const TCSDataPacket& packet, std::uint32_t text, std::uint32_t data,
                    std::uint32_t data2) {
  if (packet.dwTextSize > text || packet.dwDataSize > data || packet.dwDataSize2 > data2) {
    throw EOSError(ERROR_BAD_LENGTH, server.Language());
  }
}

void RefuseOnMirror(HandlerServices& server) {
  if (server.CurrentOptions()->MirrorRole == kMirrorRoleMirror) {
    throw EOSError(ERROR_NOT_SUPPORTED, server.Language());
  }
}

// FindByName and SharedOf run under one lock, so no other holder of that lock can remove the entry
// between its being found and its becoming shared.
std::shared_ptr<TKVLFileObject> DatabaseByName(HandlerServices& server, std::string_view name) {
  auto file = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
    return s.FileObjects.SharedOf(s.FileObjects.FindByName(name));
  });
  if (!file) throw EOSError(ERROR_FILE_NOT_FOUND, server.Language());
  return file;
}

std::shared_ptr<TKVLFileObject> DatabaseByID(HandlerServices& server, std::string_view id) {
  auto file = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
    return s.FileObjects.SharedOf(s.FileObjects.FindByID(id));
  });
  if (!file) throw EOSError(ERROR_FILE_NOT_FOUND, server.Language());
  return file;
}

std::shared_ptr<TKVLUserObject> SessionUser(HandlerServices& server, const TKXContext& context) {
  auto user = context.Client();
  if (!user) throw EOSError(ERROR_ACCESS_DENIED, server.Language());
  return user;
}

bool HasServerAdminRole(HandlerServices& server, const TKVLUserObject& user) {
  return UnderStorage(server, [&](TKVLServerSettingsStorage&) { return user.RoleServerAdmin(); });
}

// One common bit is enough: ServerRoles 0x4 against roles 0x6 leaves 0x4 and passes. With roles 0
// the check refuses everyone.
void RequireRole(HandlerServices& server, const TKVLUserObject& user, std::uint32_t roles) {
  const bool held = UnderStorage(server, [&](TKVLServerSettingsStorage&) {
    if ((roles & kRoleServerAdmin) != 0 && user.RoleServerAdmin()) return true;
    return (user.ServerRoles & roles) != 0;
  });
  if (!held) throw EOSError(ERROR_ACCESS_DENIED, server.Language());
}

void RequireRights(HandlerServices& server, const TKVLUserObject& user, const TKVLFileObject& file,
                   std::uint32_t rights) {
  // Every requested bit must be present, unlike in RequireRole: effective rights 0x1 against
  // rights 0x3 leave 0x1, which is not 0x3, so the user is refused.
  if ((server.GetEffectiveRights(&user, file, nullptr) & rights) != rights) {
    throw EOSError(ERROR_ACCESS_DENIED, server.Language());
  }
}

RequestedDatabase NamedDatabase(HandlerServices& server, const TKXContext& context, const TCSDataPacket& packet,
                                HandlerCall& call, std::uint32_t rights) {
  RequestedDatabase requested;
  requested.name = packet.GetText();
  // Noted before the lookup so that the failure line still names the database when DatabaseByName
  // or a later guard throws.
  call.event.database = requested.name;
  requested.file = DatabaseByName(server, requested.name);
  requested.user = SessionUser(server, context);
  RequireRights(server, *requested.user, *requested.file, rights);
  return requested;
}

std::shared_ptr<TKVLUserObject> ConsoleCaller(HandlerServices& server, TKXContext& context, std::uint32_t roles) {
  server.CheckServerManagerAccess(context);
  auto caller = SessionUser(server, context);
  RequireRole(server, *caller, roles);
  return caller;
}

void Refuse(HandlerServices& server, std::uint32_t code) { throw EOSError(code, server.Language()); }

void ClearAll(TCSDataPacket& packet) {
  packet.ClearText();
  packet.ClearData();
  packet.ClearData2();
}

void NotifyOnSuccess(HandlerServices& server, HandlerCall& call, const std::shared_ptr<TKVLUserObject>& user,
                     const std::shared_ptr<TKVLFileObject>& file, TAlertType type, std::string message,
                     std::string entry_id) {
  // The closure keeps its own references to user and file, since it runs after the body has
  // returned; server is captured by reference and must still exist then. A second call replaces
  // the first notification instead of adding to it.
  call.notify = [&server, user, file, type, message = std::move(message), entry_id = std::move(entry_id)] {
    server.EnumAlerts(user.get(), type, message, file.get(), entry_id, "");
  };
}

void AnswerText(TCSDataPacket& packet, std::string_view text) {
  packet.SetText(text);
  packet.ClearData();
  packet.ClearData2();
}

bool RunSessionHandler(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, const HandlerLog& log,
                       const std::function<void(HandlerCall&)>& body) {
  // Declared outside the try so that what the body filled in before throwing is still there for
  // the failure line.
  HandlerCall call;
  call.event.event_id = log.event;
  call.event.facility = log.facility;
  try {
    body(call);
  } catch (const std::exception& e) {
    AnswerFailure(packet, e.what());
    if (log.log_failure) {
      call.event.severity = log.failure_severity;
      if (log.failure_facility != 0) call.event.facility = log.failure_facility;
      call.event.user = context.UserName();
      call.event.ip = context.PeerAddress;
      call.event.reason = e.what();
      server.SysLog(call.event);
    }
    // A notification the body had already set is dropped here, as the request it belongs to
    // failed.
    return false;
  }
  if (log.log_success) {
    call.event.severity = kSeverityInformational;
    call.event.user = context.UserName();
    call.event.ip = context.PeerAddress;
    server.SysLog(call.event);
  }
  // Notifications never undo the answer: EnumAlerts does not raise.
  if (call.notify) call.notify();
  return true;
}

void AddSessionHandlers(RouteTable& routes, HandlerServices& server, std::span<const SessionHandlerRoute> table) {
  for (const auto& [code, handler] : table) {
    // The function pointer is copied into the closure, so table need not outlive this call, but
    // server must outlive the routes. The handler's bool is discarded.
    routes.AddSession(
        code, [&server, handler](TKXContext& context, TCSDataPacket& packet) { handler(server, context, packet); });
  }
}

}  // namespace kx
