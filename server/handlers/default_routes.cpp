#include "server/handlers/default_routes.h"

#include "server/handlers/certificate_handlers.h"
#include "server/handlers/database_read_handlers.h"
#include "server/handlers/entry_handlers.h"
#include "server/handlers/key_exchange_handlers.h"
#include "server/handlers/login_handlers.h"
#include "server/handlers/mirror_handlers.h"

namespace kx {

RouteTable DefaultRoutes(HandlerServices& server) {
  RouteTable routes;
  AddKeyExchangeRoutes(routes, server);
  AddLoginRoutes(routes, server);
  AddDatabaseReadRoutes(routes, server);
  AddEntryRoutes(routes, server);
  AddMirrorRoutes(routes, server);
  AddCertificateRoutes(routes, server);
  return routes;
}

}  // namespace kx
