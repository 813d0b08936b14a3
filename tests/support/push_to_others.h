#pragma once
// A push of a change every listener may see, along the path the handlers take: the database's
// push candidates other than the sender, each sent the packet.

#include <memory>
#include <string_view>
#include <vector>

#include "core/storage/protocol/packet.h"
#include "server/core/entry_changes.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"

namespace kx::test {

inline void PushToOthers(HandlerServices& server, const TKXContext* sender, TCSDataPacket& packet,
                         std::string_view database) {
  std::vector<std::shared_ptr<TKXContext>> to;
  for (auto& candidate : PushCandidates(server, sender, database)) to.push_back(candidate.first);
  PushEntryChange(server, to, packet);
}

}  // namespace kx::test
