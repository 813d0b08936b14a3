/*
 * Takes a decoded request through the route lookup, the session and key checks and its handler,
 * which leaves the answer in the same packet. Pre-login routes come first and end in
 * FinishPreLogin, which sends for itself. Session bodies are wrapped by SessionHandler, so their
 * exceptions turn into answers through AnswerFailure, and the catch blocks here see failures from
 * outside such a body.
 */
#include "server/handlers/request_dispatcher.h"

#include <optional>

#include "core/base/exceptions.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_event_log.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"

namespace kx {

void RequestDispatcher::ProcessDataPacket(TKXContext& context, TCSDataPacket& packet) {
  try {
    // The store objects a handler reaches stay alive until its answer is sent.
    std::optional<StoresReadLock> stores;
    // Unknown codes take the lock too; only a route registered without the hold skips it.
    if (routes_.HoldsStores(packet.dwRequestType)) stores.emplace(server_.Stores());
    context.Touch();
    if (const RequestHandler* handler = routes_.FindPreLogin(packet.dwRequestType)) {
      (*handler)(context, packet);
      return;
    }
    if (!server_.CheckSession(&context, packet)) return;
    server_.CheckTransportKey(context);
    const SessionRoute* route = routes_.FindSession(packet.dwRequestType);
    if (!route) throw EOSError(ERROR_INVALID_PARAMETER, server_.Language());
    route->handler(context, packet);
    // A request may close its own session (a user disconnecting itself): nothing is answered.
    if (route->answers && context.Connection().Connected()) server_.SendDataPacket(context, packet);
  } catch (const std::exception& e) {
    server_.Log().Error(e.what(), kCategoryConfiguration);
  } catch (...) {
    server_.Log().Error("Unknown failure.", kCategoryConfiguration);
  }
}

void AnswerFailure(TCSDataPacket& packet, std::string_view message) {
  packet.dwResult = kStatusFailed;
  packet.SetText(message);
  packet.ClearData();
  packet.ClearData2();
}

void FinishPreLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, bool succeeded) {
  try {
    server.SendDataPacket(context, packet);
  } catch (...) {
    // Dropped before rethrowing, because a failed request must close the connection even if its
    // answer could not be sent. After a successful one the connection stays and the dispatcher
    // logs the error.
    if (!succeeded) server.DropConnection(context, false);
    throw;
  }
  if (!succeeded) server.DropConnection(context, false);
}

RequestHandler SessionHandler(RequestHandler body) {
  // Exceptions not derived from std::exception pass through to the dispatcher, which logs them
  // without answering.
  return [body = std::move(body)](TKXContext& context, TCSDataPacket& packet) {
    try {
      body(context, packet);
    } catch (const std::exception& e) {
      AnswerFailure(packet, e.what());
    }
  };
}

}  // namespace kx
