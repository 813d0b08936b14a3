#pragma once
// For notification tests and benchmarks (header only): a NotificationCenter with the few parts it
// uses over a temporary home: the stores (an empty settings storage until LoadInfo reads a seeded
// file), the default options, the translator, and the event log in memory. No e-mail sender until
// CreateEmailSender; tests may put a queue of their own in its place.

#include <filesystem>
#include <utility>

#include "core/model/settings_storage.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/mail/notification_center.h"
#include "server/core/stores/stores.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

class NotificationTestCenter {
public:
  NotificationTestCenter()
      : log_(events_, debug_),
        options_(DefaultServerOptions(home_.Path())),
        stores_(home_.Path(), options_, translator_, log_),
        center_(stores_, translator_, log_, debug_) {}

  NotificationCenter& Center() { return center_; }
  ServerStores& Stores() { return stores_; }
  ServerTranslator& Translator() { return translator_; }
  MemoryEventLog& Events() { return events_; }
  const MemoryEventLog& Events() const { return events_; }
  const std::filesystem::path& Home() const { return home_.Path(); }
  // Where the server keeps its logs when no log folder is configured.
  std::filesystem::path LogFolder() const { return home_ / "Logs"; }

  // Runs edit on the settings storage under the stores and the storage's lock.
  template <class Edit>
  auto EditSettings(Edit&& edit) {
    StoresReadLock stores(stores_);
    TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    return std::forward<Edit>(edit)(storage);
  }

  // The e-mail sender as the server's creation makes it: its log in the log folder, the SMTP
  // settings from the storage. Raises when the log cannot be opened.
  void CreateEmailSender() {
    std::filesystem::create_directories(LogFolder());
    center_.CreateEmailSender(LogFolder());
  }

private:
  TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  ServerEventLog log_;
  ServerOptionsStore options_;
  ServerTranslator translator_;
  ServerStores stores_;
  NotificationCenter center_;
};

}  // namespace kx::test
