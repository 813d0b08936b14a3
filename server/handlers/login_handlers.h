#pragma once
// The log-in requests: the password log-in of each client kind, the console (Server Manager)
// log-in, the log-in of a principal server on its mirror, the two steps of integrated Windows
// authentication and the Azure AD access-token log-in. Each answers by itself and closes the
// connection when it fails: status 1 with the message, 21 when a second factor is needed or
// wrong, 22 when the user has yet to set one up (with its QR code and secret).
//
// A log-in checks everything first and changes the user, other sessions and the session only
// once every check passed (HandlerServices::CompleteLogin); only a wrong password changes
// something before (it is counted).

#include <cstdint>

namespace kx {

class HandlerServices;
class RouteTable;
class TKVLUserObject;
class TKXContext;
struct TCSDataPacket;

// Each returns True when the session is logged in.
bool HandleClientLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleServerManagerLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleMirrorLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
// The challenge names the user and answers the server's first token; nothing of the user or of
// other sessions changes until the log-in step succeeds.
bool HandleSSPIChallenge(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSSPILogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleAzureLogin(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// The answer that asks a user to set up the authenticator app: Data the QR code (PNG) of the
// provisioning link of the user's secret, Data2 the secret. A failure leaves what was set.
void AddTwoFactorQRCode(HandlerServices& server, const TKVLUserObject& user, TCSDataPacket& packet);

// Registers every log-in request.
void AddLoginRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
