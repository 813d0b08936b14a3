#pragma once
// The request codes and their handlers. Pre-login requests (transport mode, key exchange,
// log-ins) are matched on the full 32-bit code and send their own answers; session requests
// are matched on the command bits (code AND 0x0FFFFFFF: the offline bit and the bits above it
// do not route) and the dispatcher sends the answer the handler left in the packet.

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "core/storage/protocol/request_codes.h"

namespace kx {

class TKXContext;
struct TCSDataPacket;

using RequestHandler = std::function<void(TKXContext&, TCSDataPacket&)>;

// Whether the dispatcher holds the stores shared around a request. Only a route that reloads
// the stores itself (the mirror's file transfer) runs without: a reload waits for every holder.
enum class StoresHold : std::uint8_t { Shared, None };

struct SessionRoute {
  RequestHandler handler;
  // False for requests that get no answer at all.
  bool answers = true;
  StoresHold stores = StoresHold::Shared;
};

class RouteTable {
public:
  void AddPreLogin(std::uint32_t code, RequestHandler handler);
  // code is taken without its top four bits.
  void AddSession(std::uint32_t code, RequestHandler handler, bool answers = true,
                  StoresHold stores = StoresHold::Shared);

  const RequestHandler* FindPreLogin(std::uint32_t code) const;
  // Looks the code up without its top four bits.
  const SessionRoute* FindSession(std::uint32_t code) const;
  // False only for a session route registered with StoresHold::None.
  bool HoldsStores(std::uint32_t code) const;

private:
  std::unordered_map<std::uint32_t, RequestHandler> pre_login_;
  std::unordered_map<std::uint32_t, SessionRoute> session_;
};

}  // namespace kx
