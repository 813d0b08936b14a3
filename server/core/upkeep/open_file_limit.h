#pragma once
// Each session holds a socket, so the default limit of 1,024 descriptors caps the sessions
// long before memory does.

#include <cstdint>

namespace kx {

// Raises the soft RLIMIT_NOFILE to the hard limit and returns the soft limit now in force.
std::uint64_t RaiseOpenFileLimit() noexcept;

}  // namespace kx
