#pragma once
// The console's view of the server and its options: the server information (0x16020), the full
// fetch after a log-in (0x16021, the sections the user's roles allow), the options (0x16028);
// the default security policy (0x16110, 0x16111); the client local policy that managed clients
// fetch (0x16501, 0x16502) and the console replaces (0x16503).
//
// 0x16028 reads the whole ServerOptions element into a staged copy and checks it first
// (integers readable, ports 1 to 65535, the clamps and the credentials rule): a bad value
// changes nothing. Folders are tested then; one that fails keeps its old value. Only then are
// the values committed and applied. Passwords come as the placeholder when the console did not
// change them, which keeps the stored value.

#include <cstdint>

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

bool HandleGetServerInfo(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetServerConfig(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSetServerOptions(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetPolicies(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSetPolicies(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetLocalPolicy(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSetLocalPolicy(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

void AddServerOptionsRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
