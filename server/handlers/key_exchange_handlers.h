#pragma once
// The two requests that open every connection: the transport mode (0x16601), which announces
// the client's mode and fetches the server's curve and public key, and the key exchange
// (0x16602), which delivers the client's public key. The exchange's "OK" still travels under
// the key in force; only after it has been queued does the session switch to the key derived
// from the shared secret. A failure answers status 9 and closes the connection.

#include <cstdint>

namespace kx {

class HandlerServices;
class TKXContext;
class RouteTable;
struct TCSDataPacket;

bool HandleTransportMode(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleKeyExchange(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// Registers both requests.
void AddKeyExchangeRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
