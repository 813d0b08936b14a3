#pragma once
// RegisterForRestart: the desktop server and the console ask to be started again after a system
// update or reboot. Linux has no such registration (a systemd unit's Restart= or the desktop
// session's autostart do that job), so the call is "not available" and answers 0, as the
// routine does on systems without it.

#include <cstdint>
#include <string_view>

namespace kx {

// Do not restart after a crash or a hang: the restart is for updates and reboots only.
inline constexpr std::uint32_t RESTART_NO_CRASH = 1;
inline constexpr std::uint32_t RESTART_NO_HANG = 2;

int RegisterForRestart(std::string_view command_line, std::uint32_t flags) noexcept;

}  // namespace kx
