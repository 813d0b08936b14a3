#pragma once
// The server's route table: every request code with a handler so far. Request 0x16113 is left
// out on purpose: it is answered as an unknown code.

#include "server/handlers/route_table.h"

namespace kx {

class HandlerServices;

RouteTable DefaultRoutes(HandlerServices& server);

}  // namespace kx
