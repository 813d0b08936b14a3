/*
 * Moves the calling thread into a new network namespace, sets up its loopback interface with ioctl
 * calls, and moves the thread back on destruction. Enter opens the former namespace before leaving
 * it; the helpers then return an empty string for success or the reason for failure. The object
 * must be destroyed on the thread that entered, because setns acts on the calling thread alone.
 */
#include "tests/support/private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/ipv6.h>

#include <cerrno>
#include <cstring>

namespace kx::test {

namespace {

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// Brings the loopback interface of the thread's namespace up; "" or why not.
std::string LoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string why_not;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    why_not = Failed("reading the flags of lo");
  } else {
    // SIOCSIFFLAGS replaces the whole set of flags, so IFF_UP is added to those just read.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) why_not = Failed("bringing lo up");
  }
  ::close(fd);
  return why_not;
}

// Puts the addresses on lo (each a /128; the loopback interface does no duplicate detection, so
// they are usable at once); "" or why not.
std::string AddAddresses(const std::vector<std::string>& addresses) {
  // Returning before the socket is opened lets a machine without IPv6 pass when no addresses are
  // asked for.
  if (addresses.empty()) return {};
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed("IPv6");
  std::string why_not;
  for (const std::string& address : addresses) {
    in6_ifreq request{};
    request.ifr6_prefixlen = 128;
    request.ifr6_ifindex = static_cast<int>(::if_nametoindex("lo"));
    if (::inet_pton(AF_INET6, address.c_str(), &request.ifr6_addr) != 1) {
      why_not = "not an IPv6 address: " + address;
      break;
    }
    if (::ioctl(fd, SIOCSIFADDR, &request) != 0) {
      why_not = Failed("adding " + address + " to lo");
      break;
    }
  }
  ::close(fd);
  return why_not;
}

}  // namespace

std::unique_ptr<PrivateNetwork> PrivateNetwork::Enter(const std::vector<std::string>& ipv6_addresses,
                                                      std::string& why_not) {
  // Namespaces belong to threads, and /proc/self would show the main thread's. The open descriptor
  // is what setns later needs to find the way back.
  const int former = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (former < 0) {
    why_not = Failed("the thread's network namespace");
    return nullptr;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    why_not = Failed("a network namespace of its own (unshare)");
    ::close(former);
    return nullptr;
  }
  // The object owns former from here on, so the returns below need no close of their own.
  auto network = std::make_unique<PrivateNetwork>(Token{}, former);
  why_not = LoopbackUp();
  if (why_not.empty()) why_not = AddAddresses(ipv6_addresses);
  if (!why_not.empty()) return nullptr;  // the destructor takes the thread back
  return network;
}

PrivateNetwork::~PrivateNetwork() {
  ::setns(former_, CLONE_NEWNET);
  ::close(former_);
}

}  // namespace kx::test
