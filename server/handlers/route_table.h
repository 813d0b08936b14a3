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

struct SessionRoute {
  RequestHandler handler;
  // False for requests that get no answer at all.
  bool answers = true;
};

class RouteTable {
public:
  void AddPreLogin(std::uint32_t code, RequestHandler handler);
  // code is taken without its top four bits.
  void AddSession(std::uint32_t code, RequestHandler handler, bool answers = true);

  const RequestHandler* FindPreLogin(std::uint32_t code) const;
  // Looks the code up without its top four bits.
  const SessionRoute* FindSession(std::uint32_t code) const;

private:
  std::unordered_map<std::uint32_t, RequestHandler> pre_login_;
  std::unordered_map<std::uint32_t, SessionRoute> session_;
};

}  // namespace kx
