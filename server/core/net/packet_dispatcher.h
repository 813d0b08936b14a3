#pragma once
// The dispatcher of decoded requests, which the request handlers provide.

namespace kx {

class TKXContext;
struct TCSDataPacket;

class PacketDispatcher {
public:
  virtual ~PacketDispatcher() = default;
  // Handles one request and answers it, if at all. Never raises.
  virtual void ProcessDataPacket(TKXContext& context, TCSDataPacket& packet) = 0;
};

}  // namespace kx
