#pragma once
// The machine's own address as the server names itself in syslog lines.

#include <string>

namespace kx {

// The first IPv4 address of an interface that is up and not a loopback, else the first such
// IPv6 address, else "127.0.0.1".
std::string LocalIPAddress();

}  // namespace kx
