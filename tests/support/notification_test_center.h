#pragma once
// For notification tests and benchmarks (header only): a NotificationCenter with the few parts it
// uses over a temporary home: the stores (an empty settings storage until LoadInfo reads a seeded
// file), the default options, the translator, and the event log in memory. No e-mail sender until
// CreateEmailSender; tests may put a queue of their own in its place.

#include <filesystem>
#include <utility>

#include "core/model/settings_storage.h"
#include "server/core/mail/notification_center.h"
#include "server/core/stores/stores.h"
#include "tests/support/server_core_parts.h"
#include "tests/support/stored_settings.h"

namespace kx::test {

class NotificationTestCenter : public ServerCoreParts {
public:
  NotificationTestCenter() : center_(stores_, translator_, log_, debug_) {}

  NotificationCenter& Center() { return center_; }
  // Where the server keeps its logs when no log folder is configured.
  std::filesystem::path LogFolder() const { return home_ / "Logs"; }

  // Runs edit on the settings storage under the stores and the storage's lock.
  template <class Edit>
  auto EditSettings(Edit&& edit) {
    return WithStoredSettings(stores_, std::forward<Edit>(edit));
  }

  // The e-mail sender as the server's creation makes it: its log in the log folder, the SMTP
  // settings from the storage. Raises when the log cannot be opened.
  void CreateEmailSender() {
    std::filesystem::create_directories(LogFolder());
    center_.CreateEmailSender(LogFolder());
  }

private:
  NotificationCenter center_;
};

}  // namespace kx::test
