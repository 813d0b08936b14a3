#pragma once
// The service manager's side of a service's state on Linux: systemd's notification socket
// (sd_notify). "READY=1" once the server listens, "STATUS=..." with a line for
// `systemctl status`, "STOPPING=1" when the stop begins. Outside systemd (no NOTIFY_SOCKET in the
// environment) nothing is sent.

#include <string>
#include <string_view>

namespace kx {

// Sends the newline-separated assignments; false when nothing was sent (no service manager, or
// the send failed).
bool NotifyServiceManager(std::string_view state) noexcept;

// "STATUS=" and the text, with line breaks turned into blanks (a status is one line).
std::string ServiceStatus(std::string_view text);

}  // namespace kx
