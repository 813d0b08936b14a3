/*
 * Builds the server's dispatch table by passing one empty RouteTable and the shared services
 * through the registration function of each handler group, then returning the filled table by
 * value. A group's requests enter this table through its call here, so a new group needs both its
 * header and its own call.
 */
#include "server/handlers/default_routes.h"

#include "server/handlers/alert_tenant_handlers.h"
#include "server/handlers/category_icon_handlers.h"
#include "server/handlers/database_admin_handlers.h"
#include "server/handlers/certificate_handlers.h"
#include "server/handlers/database_read_handlers.h"
#include "server/handlers/document_handlers.h"
#include "server/handlers/entry_handlers.h"
#include "server/handlers/key_exchange_handlers.h"
#include "server/handlers/login_handlers.h"
#include "server/handlers/mirror_handlers.h"
#include "server/handlers/permission_handlers.h"
#include "server/handlers/seal_handlers.h"
#include "server/handlers/server_control_handlers.h"
#include "server/handlers/server_options_handlers.h"
#include "server/handlers/user_group_handlers.h"

namespace kx {

RouteTable DefaultRoutes(HandlerServices& server) {
  RouteTable routes;
  AddKeyExchangeRoutes(routes, server);
  AddLoginRoutes(routes, server);
  AddDatabaseReadRoutes(routes, server);
  AddEntryRoutes(routes, server);
  // Adds the document upload and download codes, which AddDocumentRoutes registers through
  // AddSessionHandlers with this same services reference.
  AddDocumentRoutes(routes, server);
  AddCategoryIconRoutes(routes, server);
  AddSealRoutes(routes, server);
  AddUserRoutes(routes, server);
  AddDatabaseAdminRoutes(routes, server);
  AddMirrorRoutes(routes, server);
  AddCertificateRoutes(routes, server);
  AddPermissionRoutes(routes, server);
  AddAlertTenantRoutes(routes, server);
  AddServerControlRoutes(routes, server);
  AddServerOptionsRoutes(routes, server);
  return routes;
}

}  // namespace kx
