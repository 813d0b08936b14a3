/*
 * Answers 0 whatever the command line or flags, with no side effect.
 */
#include "platform/restart_registration.h"

namespace kx {

int RegisterForRestart(std::string_view, std::uint32_t) noexcept { return 0; }

}  // namespace kx
