#pragma once
// TdmServer.ProcessDataPacket: decides whether a decoded request may run, routes it and sends
// the answer. Whatever reaches it (an unknown code, a key that was not agreed, a failed send)
// goes to the event log; the request then gets no answer and the connection stays open.

#include <string_view>

#include "server/core/net/packet_dispatcher.h"
#include "server/handlers/route_table.h"

namespace kx {

class HandlerServices;

class RequestDispatcher final : public PacketDispatcher {
public:
  RequestDispatcher(HandlerServices& server, RouteTable routes) : server_(server), routes_(std::move(routes)) {}

  void ProcessDataPacket(TKXContext& context, TCSDataPacket& packet) override;

private:
  HandlerServices& server_;
  RouteTable routes_;
};

// Status 9 with the message in Text and both data parts cleared: the answer of a session
// handler that failed.
void AnswerFailure(TCSDataPacket& packet, std::string_view message);

// The end of every pre-login handler: the answer goes out under the key in force, and a
// failed request closes the connection (without the close-database notice).
void FinishPreLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, bool succeeded);

// Runs a session handler body in the shape every session handler has: on any exception the
// packet becomes the failure answer (status 9) and the handler returns normally.
RequestHandler SessionHandler(RequestHandler body);

}  // namespace kx
