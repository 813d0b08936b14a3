/*
 * Works out the network names and addresses this machine can offer for a certificate, from the
 * resolver and the interface list. LocalAddresses turns each interface address into text and
 * passes it through IsCertificateAddress, so the list and the rule for a single address cannot
 * drift apart. LocalDNSDomain is independent of both. Nothing is cached, and a failing system call
 * yields an empty result instead of an error.
 */
#include "console/server/machine_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace kx {

namespace {

// The numeric text of an interface address, empty for a family other than IPv4 and IPv6.
std::string NumericAddress(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return {};
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) return {};
  } else {
    return {};
  }
  return text;
}

}  // namespace

bool IsCertificateAddress(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    const std::uint32_t host = ntohl(v4.s_addr);
    const bool loopback = (host >> 24) == 127;
    const bool link_local = (host >> 16) == 0xA9FE;
    return host != 0 && !loopback && !link_local;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6)) return false;
    // An IPv4 address written as IPv6 follows the IPv4 rule.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
      return IsCertificateAddress(text);
    }
    return true;
  }
  return false;
}

QString LocalDNSDomain() {
  char host[256] = {};
  // One byte is held back so that the zeroed buffer stays terminated even when a long name is cut
  // off.
  if (::gethostname(host, sizeof host - 1) != 0) return QString();
  std::string name = host;
  // The resolver's canonical name carries the domain where the host name alone does not.
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found != nullptr) {
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> held(found, &::freeaddrinfo);
    // A canonical name without a dot is ignored, so a domain already present in the host name is
    // not lost.
    if (found->ai_canonname != nullptr && std::strchr(found->ai_canonname, '.') != nullptr) {
      name = found->ai_canonname;
    }
  }
  // Cuts at the first dot only: web.lab.example.org gives lab.example.org.
  const auto dot = name.find('.');
  if (dot == std::string::npos) return QString();
  return QString::fromStdString(name.substr(dot + 1));
}

QStringList LocalAddresses() {
  QStringList addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  // The entries walked below belong to this list, which is freed on leaving the function.
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> held(list, &::freeifaddrs);
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before
    // NumericAddress reads its family.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    const std::string address = NumericAddress(entry->ifa_addr);
    if (address.empty() || !IsCertificateAddress(address)) continue;
    const QString text = QString::fromStdString(address);
    if (!addresses.contains(text)) addresses << text;
  }
  return addresses;
}

}  // namespace kx
