#pragma once
// For tests and load drivers that need client addresses the machine does not have (several IPv6
// hosts of one /64, beside hosts of another): the calling thread moves into a network namespace
// of its own whose loopback interface is up and carries the IPv6 addresses asked for, besides
// 127.0.0.0/8 and ::1. The sockets the thread opens, the threads it starts and the processes it
// forks afterwards live in that namespace; the thread returns to its former one when the object
// goes. It needs the right to make namespaces (root, or CAP_SYS_ADMIN): where the machine refuses,
// Enter says why and the caller skips.

#include <memory>
#include <string>
#include <vector>

namespace kx::test {

class PrivateNetwork {
public:
  // The namespace, or nullptr with why_not set.
  static std::unique_ptr<PrivateNetwork> Enter(const std::vector<std::string>& ipv6_addresses, std::string& why_not);
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

private:
  struct Token {};

public:
  PrivateNetwork(Token, int former) : former_(former) {}

private:
  int former_;  // the thread's namespace before
};

}  // namespace kx::test
