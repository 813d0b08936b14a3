#include "server/rest/identity_services.h"

#include <algorithm>

#include "core/base/text_case.h"
#include "platform/graph/graph_http_connector.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/unavailable_services.h"
#include "server/rest/kerberos_account_check.h"
#include "server/rest/keytab_file.h"
#include "server/rest/negotiate_authenticator.h"
#include "server/rest/pam_account_check.h"

namespace kx {

namespace {

void MarkAvailable(NeighbourServices& services, std::string_view name) {
  std::erase(services.unavailable, std::string(name));
}

}  // namespace

NeighbourServices CreateNeighbourServices(const ServerOptions& options, ServerEventLog& log) {
  NeighbourServices services = UnavailableServices();
  // One constant copy is shared by the factory and the account check, which may outlive the
  // caller's options.
  auto kerberos = std::make_shared<const KerberosOptions>(options.Kerberos);

  const std::string keytab_problem = KeytabKeyProblem(kerberos->Keytab, kerberos->ServiceName, kerberos->DefaultRealm);
  if (keytab_problem.empty()) {
    services.sspi = [kerberos] {
      return std::unique_ptr<TSSPIAuthenticator>(std::make_unique<NegotiateAuthenticator>(kerberos));
    };
    MarkAvailable(services, kNegotiateServiceName);
  } else {
    log.Warning(keytab_problem, kCategoryConfiguration);
  }

  if (SameIdentifier(kerberos->Backend, "pam")) {
    services.account_check = std::make_shared<PamAccountCheck>(kerberos);
    MarkAvailable(services, kAccountCheckServiceName);
  } else if (SameIdentifier(kerberos->Backend, "kerberos")) {
    // No warning is needed in the other case: the keytab problem was logged above, and a second
    // entry would repeat it.
    if (keytab_problem.empty()) {
      services.account_check = std::make_shared<KerberosAccountCheck>(kerberos);
      MarkAvailable(services, kAccountCheckServiceName);
    }
  } else {
    // An unknown back end affects the account check alone; Negotiate stays available if the keytab
    // was usable.
    log.Warning("kxserver.ini: the Kerberos Backend \"" + kerberos->Backend +
                    "\" is neither kerberos nor pam; Windows account passwords are refused.",
                kCategoryConfiguration);
  }

  // Microsoft Graph: the Azure AD log-ins and the synchronisation each get their own connector.
  GraphEndpoints endpoints;
  endpoints.IdentityRoot = options.Graph.IdentityRoot;
  endpoints.GraphRoot = options.Graph.GraphRoot;
  endpoints.CAFile = options.Graph.CAFile;
  // The endpoints are captured by value because the factory runs after this function has returned.
  services.graph = [endpoints] {
    return std::unique_ptr<TKXGraphConnector>(std::make_unique<GraphHttpConnector>(endpoints));
  };
  MarkAvailable(services, kGraphServiceName);
  return services;
}

}  // namespace kx
