#pragma once
// The services of the server's neighbours that the core and the handlers use: the REST module,
// the integrated Windows log-in (Negotiate), the Windows account check and the Microsoft Graph
// connector. The programs hand them to TdmServer; until a real one exists, the program hands in
// the stand-in of unavailable_services.h, which refuses every request, and tests hand in fakes.

#include <memory>
#include <string>
#include <vector>

#include "platform/graph/graph_connector.h"
#include "server/core/net/sspi_authenticator.h"
#include "server/core/rest_module.h"
#include "server/core/windows_account_check.h"

namespace kx {

struct NeighbourServices {
  std::shared_ptr<TdmREST> rest;
  SSPIAuthenticatorFactory sspi;
  std::shared_ptr<TkxNTLMAuthenticator> account_check;
  GraphConnectorFactory graph;
  // The services above that are stand-ins refusing every request, by name; the server names
  // them in one warning when it starts.
  std::vector<std::string> unavailable;
};

}  // namespace kx
