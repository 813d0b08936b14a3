/*
 * Answers the two pre-login requests that agree a transport key. In both handlers the size checks
 * and the work run inside a try, an exception becomes the failure answer, and FinishPreLogin then
 * runs once for either outcome, outside the try, so an error raised while sending reaches the
 * caller. Both work on the one TECDH kept in the session's context.
 */
#include "server/handlers/key_exchange_handlers.h"

#include "core/base/number_text.h"
#include "core/storage/crypto/ecdh.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/request_dispatcher.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

TECDH& SessionECDH(TKXContext& context) {
  TECDH* ecdh = context.ECDH();
  if (!ecdh) throw Exception("Key agreement is not available on this connection.");
  return *ecdh;
}

}  // namespace

bool HandleTransportMode(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  bool succeeded = false;
  try {
    if (packet.dwTextSize > kMaxPreLoginTextSize || packet.dwDataSize != 0 || packet.dwDataSize2 != 0) {
      throw EOSError(ERROR_BAD_LENGTH, server.Language());
    }
    const auto parsed = TextToInt(packet.GetText());
    // The mode is a 32-bit integer; a text that is not one counts as 0.
    const bool valid = parsed && *parsed >= INT32_MIN && *parsed <= INT32_MAX;
    // "abc" and "4294967296" both end as 0 here and are refused below; "07" gives 7.
    const std::uint32_t mode = valid ? static_cast<std::uint32_t>(*parsed) : 0;
    // Stored before the check, so a refused mode leaves 0 in the session rather than the mode of
    // an earlier request.
    context.FTransportMode = mode;
    if (mode == 0) throw Exception(server.Text("IDS_210"));
    // Without the ECDH bit the request's Text goes back unchanged, and Data is already empty by
    // the size check.
    if (mode & kTransportModeECDH) {
      TECDH& ecdh = SessionECDH(context);
      packet.SetText(IntToText(ecdh.NID()));
      packet.SetData(ecdh.GetPublicKey());
    }
    packet.ClearData2();
    succeeded = true;
  } catch (const std::exception& e) {
    AnswerFailure(packet, e.what());
  }
  FinishPreLogin(server, context, packet, succeeded);
  return succeeded;
}

bool HandleKeyExchange(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  bool succeeded = false;
  SecureString secret;
  try {
    if (packet.dwTextSize > kMaxPreLoginTextSize || packet.dwDataSize > kMaxPeerKeySize || packet.dwDataSize2 != 0) {
      throw EOSError(ERROR_BAD_LENGTH, server.Language());
    }
    TECDH& ecdh = SessionECDH(context);
    // A key that cannot be used throws inside this try and ends as a failure answer, with the
    // transport key untouched.
    ecdh.SetPeerKey(packet.GetData());
    secret = ecdh.GetCommonSecret();
    packet.SetText("OK");
    packet.ClearData();
    packet.ClearData2();
    succeeded = true;
  } catch (const std::exception& e) {
    AnswerFailure(packet, e.what());
  }
  // If sending fails this throws, and the key switch below is not reached.
  FinishPreLogin(server, context, packet, succeeded);
  if (succeeded) {
    // The answer is queued under the old key; every later frame uses the new one.
    context.SetTransportKey(TransportKeyFromSecret(secret), true);
  }
  return succeeded;
}

void AddKeyExchangeRoutes(RouteTable& routes, HandlerServices& server) {
  routes.AddPreLogin(kRequestTransportMode, [&server](TKXContext& context, TCSDataPacket& packet) {
    HandleTransportMode(server, context, packet);
  });
  routes.AddPreLogin(kRequestKeyExchange, [&server](TKXContext& context, TCSDataPacket& packet) {
    HandleKeyExchange(server, context, packet);
  });
}

}  // namespace kx
