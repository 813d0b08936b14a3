#pragma once
// UDP discovery: any datagram to the server's port is answered with a short JSON description of
// the server. One socket per IP version as the option IPv says, on the TCP listener's port; one
// thread of its own serves them. Every datagram is answered, whatever it holds.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kx {

class DebugLog;

// What the answer tells.
struct DiscoveryInfo {
  std::string server_version;  // "major.minor.release"
  bool use_ssl = false;        // TLS really in use on the TCP listener
  int ipv = 0;
  int mirror_role = 0;  // 0 none: the two mirror members are left out
  std::string mirror_address;
  int mirror_port = 25016;
};

// The lowest client version the server accepts, as the answer states it.
inline constexpr std::string_view kMinClientVersion = "16.0.7";

// The compact JSON object, members in the order "server_version", "use_ssl",
// "min_client_version", "ipv" and, when mirroring is configured, "mirror_address" and
// "mirror_port"; every value a string; ASCII only (other characters as \u escapes).
std::string DiscoveryAnswer(const DiscoveryInfo& info);

class UdpDiscovery {
public:
  explicit UdpDiscovery(DebugLog& debug);
  ~UdpDiscovery();
  UdpDiscovery(const UdpDiscovery&) = delete;
  UdpDiscovery& operator=(const UdpDiscovery&) = delete;

  // Binds port for IPv4 when ip_version is 0 or 1 and for IPv6 (IPv6 only) when it is 0 or 2,
  // on every address or, with loopback_only, on 127.0.0.1 and ::1; then answers each datagram
  // with the text that answer gives at that moment. Raises kx::Exception when a socket cannot
  // be bound; nothing stays bound then.
  void Start(std::uint16_t port, int ip_version, bool loopback_only, std::function<std::string()> answer);
  // Closes the sockets and ends the thread. Nothing when not active.
  void Stop();
  bool Active() const;
  // The families bound: for tests and the start's report.
  bool ListensOnIPv4() const;
  bool ListensOnIPv6() const;

  struct Impl;

private:
  DebugLog& debug_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
