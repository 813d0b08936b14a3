#pragma once
// For handler tests (header only): a request packet as a client sends it, and what a handler
// left in the packet as its answer.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

class TKXContext;

namespace test {

// A request of the code with its three parts.
inline TCSDataPacket RequestPacket(std::uint32_t code, std::string_view text, std::string_view data = {},
                                   std::string_view data2 = {}) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetText(text);
  packet.SetData(data);
  packet.SetData2(data2);
  return packet;
}

// What the handler returned, and the code, status and parts it left in the packet.
struct HandlerAnswer {
  bool ok = false;
  std::uint32_t code = 0;
  std::uint32_t result = 0;
  std::string text, data, data2;
};

// Runs the handler on the request as the dispatcher does; the caller holds what the dispatcher
// would around it (the stores, for most requests).
template <class Handler, class Server>
HandlerAnswer RunOnPacket(Handler&& handler, Server& server, TKXContext& context, TCSDataPacket packet) {
  HandlerAnswer answer;
  answer.ok = handler(server, context, packet);
  answer.code = packet.dwRequestType;
  answer.result = packet.dwResult;
  answer.text = packet.GetText();
  answer.data = packet.GetData();
  answer.data2 = packet.GetData2();
  return answer;
}

// A refused request: status 9 with the reason in Text, and nothing else answered.
inline void ExpectRefused(const HandlerAnswer& answer, const std::string& text) {
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.result, kStatusFailed);
  EXPECT_EQ(answer.text, text);
  EXPECT_EQ(answer.data, "");
  EXPECT_EQ(answer.data2, "");
}

}  // namespace test
}  // namespace kx
