#pragma once
// The messages an in-memory event log holds, for tests that compare what was reported.

#include <string>
#include <vector>

#include "platform/event_log.h"

namespace kx::test {

// The messages of the log's entries, in order.
inline std::vector<std::string> MessagesOf(const MemoryEventLog& events) {
  std::vector<std::string> messages;
  for (const auto& entry : events.Entries()) messages.push_back(entry.message);
  return messages;
}

}  // namespace kx::test
