#pragma once
// The neighbouring services of the server that this library provides, for the programs to hand
// to TdmServer: the integrated Windows log-in (Negotiate) and the Windows account check, set up
// from the [Kerberos] section. The REST API and Microsoft Graph stay stand-ins until they exist.

#include "server/core/neighbour_services.h"

namespace kx {

struct ServerOptions;
class ServerEventLog;

// Negotiate needs a usable keytab that holds the key of ServiceName (KeytabKeyProblem); so does
// the account check with the kerberos back end, while the pam back end does not. A service that
// cannot be set up stays a stand-in that refuses every request, and the reason goes to the event
// log as a warning.
NeighbourServices CreateNeighbourServices(const ServerOptions& options, ServerEventLog& log);

}  // namespace kx
