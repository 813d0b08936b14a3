#pragma once
// What every session handler is made of: the part-size guards, finding a database by name or
// identifier, the console, role and rights guards, the common answers, and the run of a handler
// body with its log line and notifications on success and the failure answer (status 9) with its
// log line otherwise; and the registration of a family's handlers. Refusals are EOSError in the
// server's active language.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/alert_type.h"
#include "server/core/base/session_log_event.h"

namespace kx {

class HandlerServices;
class RouteTable;
class TKVLFileObject;
class TKVLServerSettingsStorage;
class TKVLUserObject;
class TKXContext;
struct HandlerCall;
struct TCSDataPacket;

// Raises code 24 when a part is longer than its limit (0: the part must be empty).
void CheckPartSizes(HandlerServices& server, const TCSDataPacket& packet, std::uint32_t text, std::uint32_t data,
                    std::uint32_t data2);
// Raises code 50 on a mirror: a mirror saves nothing, so every request that would change a
// database or the settings is refused there (after the size checks).
void RefuseOnMirror(HandlerServices& server);

// The first database whose name (or identifier) equals the text, ignoring case; raises code 2
// when there is none. Takes the settings storage's lock.
std::shared_ptr<TKVLFileObject> DatabaseByName(HandlerServices& server, std::string_view name);
std::shared_ptr<TKVLFileObject> DatabaseByID(HandlerServices& server, std::string_view id);

// The database the request's Text names, noted as the log line's database (code 2 when there is
// none), with the session's user (code 5 without one), who must hold rights on it (code 5).
struct RequestedDatabase {
  std::string name;
  std::shared_ptr<TKVLFileObject> file;
  std::shared_ptr<TKVLUserObject> user;
};
RequestedDatabase NamedDatabase(HandlerServices& server, const TKXContext& context, const TCSDataPacket& packet,
                                HandlerCall& call, std::uint32_t rights);

// The session's user; raises code 5 when the session has none.
std::shared_ptr<TKVLUserObject> SessionUser(HandlerServices& server, const TKXContext& context);
// Raises code 5 unless the user holds one of the role bits (RoleServerAdmin counts the super
// administrator too). Takes the settings storage's lock.
void RequireRole(HandlerServices& server, const TKVLUserObject& user, std::uint32_t roles);
bool HasServerAdminRole(HandlerServices& server, const TKVLUserObject& user);
// Raises code 5 unless the user's effective rights on the database hold every bit of rights.
void RequireRights(HandlerServices& server, const TKVLUserObject& user, const TKVLFileObject& file,
                   std::uint32_t rights);
// The user of a console (Server Manager) session who holds one of the role bits: raises as
// CheckServerManagerAccess, SessionUser and RequireRole do, in that order.
std::shared_ptr<TKVLUserObject> ConsoleCaller(HandlerServices& server, TKXContext& context, std::uint32_t roles);

// Raises the system message of code in the server's active language.
[[noreturn]] void Refuse(HandlerServices& server, std::uint32_t code);
// Empties the answer's three parts.
void ClearAll(TCSDataPacket& packet);
// The answer's Text, with both data parts empty.
void AnswerText(TCSDataPacket& packet, std::string_view text);

// Runs read on the settings storage under its lock (the caller holds the stores).
template <class Read>
auto UnderStorage(HandlerServices& server, Read&& read);

// How a handler logs: its event, facility, and whether success and failure are logged (the
// failure line has severity 3 unless the handler gives its own).
struct HandlerLog {
  std::uint16_t event = 0;
  int facility = kFacilityUser;
  bool log_success = true;
  bool log_failure = true;
  int failure_severity = kSeverityError;
  int failure_facility = 0;  // 0: the success line's facility
};

// What a body hands to the frame as it goes: the log line's fields (user and address are the
// frame's), and the notifications to raise after the success line.
struct HandlerCall {
  SessionLogEvent event;
  std::function<void()> notify;
};

// The notification raised after the success line: from the user (none: the server), about the
// database (none) and the entry (empty), of the type, with the message.
void NotifyOnSuccess(HandlerServices& server, HandlerCall& call, const std::shared_ptr<TKVLUserObject>& user,
                     const std::shared_ptr<TKVLFileObject>& file, TAlertType type, std::string message,
                     std::string entry_id = {});

// Runs body in the shape of a session handler. True on success; after a failure the packet is
// the failure answer and False is returned. Never raises.
bool RunSessionHandler(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, const HandlerLog& log,
                       const std::function<void(HandlerCall&)>& body);

// The session handlers of a family, each registered for its code: answered, the stores held.
using HandlerFunction = bool (*)(HandlerServices&, TKXContext&, TCSDataPacket&);
struct SessionHandlerRoute {
  std::uint32_t code;
  HandlerFunction handler;
};
void AddSessionHandlers(RouteTable& routes, HandlerServices& server, std::span<const SessionHandlerRoute> table);

}  // namespace kx

#include "core/model/settings_storage.h"
#include "server/core/handler_services.h"
#include "server/core/stores/stores.h"

namespace kx {

template <class Read>
auto UnderStorage(HandlerServices& server, Read&& read) {
  TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  return read(storage);
}

}  // namespace kx
