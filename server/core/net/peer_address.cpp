#include "server/core/net/peer_address.h"

#include <cstdio>

namespace kx {

std::string PeerAddressText(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_string();
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  const auto bytes = v6.to_bytes();
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char group[8];
    std::snprintf(group, sizeof group, "%x", static_cast<unsigned>(bytes[i] << 8 | bytes[i + 1]));
    if (i > 0) text += ':';
    text += group;
  }
  return text;
}

}  // namespace kx
