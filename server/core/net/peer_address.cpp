#include "server/core/net/peer_address.h"

#include <cstdio>
#include <optional>

namespace kx {

namespace {

// The first groups of bytes (two each) of an IPv6 address as lower-case hexadecimal, without
// leading zeros, joined by ':'.
std::string HexGroups(const boost::asio::ip::address_v6::bytes_type& bytes, std::size_t groups) {
  std::string text;
  for (std::size_t i = 0; i < groups * 2; i += 2) {
    char group[8];
    std::snprintf(group, sizeof group, "%x", static_cast<unsigned>(bytes[i] << 8 | bytes[i + 1]));
    if (i > 0) text += ':';
    text += group;
  }
  return text;
}

// The IPv4 address an address is, or carries as an IPv4-mapped IPv6 address.
std::optional<boost::asio::ip::address_v4> AsV4(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4();
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6);
  return std::nullopt;
}

}  // namespace

std::string PeerAddressText(const boost::asio::ip::address& address) {
  if (const auto v4 = AsV4(address)) return v4->to_string();
  return HexGroups(address.to_v6().to_bytes(), 8);
}

std::string PeerAddressGroup(const boost::asio::ip::address& address) {
  if (const auto v4 = AsV4(address)) return v4->to_string();
  return HexGroups(address.to_v6().to_bytes(), 4) + "::/64";
}

}  // namespace kx
