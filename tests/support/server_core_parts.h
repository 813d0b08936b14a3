#pragma once
// For tests and benchmarks (header only): what the services of the server core are built over, in
// a temporary home folder: the event log in memory, the debug log, the server's event log over
// both, the default options for that home and the translator; ServerCoreParts adds the stores
// (not loaded). Fixtures derive from one of them and declare the services that use the parts
// after it, so that the services go first.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/stores/stores.h"
#include "tests/support/event_messages.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

// The parts without the stores, for fixtures that open (and reopen) the stores themselves.
class ServerCoreBasics {
public:
  ServerCoreBasics() : log_(events_, debug_), options_(DefaultServerOptions(home_.Path())) {}
  ServerCoreBasics(const ServerCoreBasics&) = delete;
  ServerCoreBasics& operator=(const ServerCoreBasics&) = delete;

  const std::filesystem::path& Home() const { return home_.Path(); }
  MemoryEventLog& Events() { return events_; }
  const MemoryEventLog& Events() const { return events_; }
  DebugLog& Debug() { return debug_; }
  ServerEventLog& Log() { return log_; }
  ServerOptionsStore& Options() { return options_; }
  ServerTranslator& Translator() { return translator_; }
  const ServerTranslator& Translator() const { return translator_; }
  // The messages of the event log, in order.
  std::vector<std::string> EventMessages() const { return MessagesOf(events_); }

protected:
  TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  ServerEventLog log_;
  ServerOptionsStore options_;
  ServerTranslator translator_;
};

// The parts with the stores over them.
class ServerCoreParts : public ServerCoreBasics {
public:
  ServerCoreParts() : stores_(home_.Path(), options_, translator_, log_) {}

  ServerStores& Stores() { return stores_; }

protected:
  ServerStores stores_;
};

}  // namespace kx::test
