/*
 * Passes state lines to systemd through sd_notify and builds the one-line status text.
 */
#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

namespace kx {

bool NotifyServiceManager(std::string_view state) noexcept {
  try {
    // sd_notify needs a terminated string, which a string_view does not promise; the copy can
    // throw, hence the try.
    const std::string text(state);
    return ::sd_notify(0, text.c_str()) > 0;
  } catch (...) {
    return false;
  }
}

std::string ServiceStatus(std::string_view text) {
  std::string status = "STATUS=";
  for (const char c : text) status.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return status;
}

}  // namespace kx
