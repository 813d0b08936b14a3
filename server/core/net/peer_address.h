#pragma once
// Peer addresses as the system writes them: IPv4 dotted, an IPv4-mapped IPv6 address as the
// IPv4 address it carries, any other IPv6 address as eight uncompressed lower-case groups
// ("0:0:0:0:0:0:0:1"). The local-host and address-range rules compare these texts.

#include <string>

#include <boost/asio/ip/address.hpp>

namespace kx {

std::string PeerAddressText(const boost::asio::ip::address& address);

// The client a connection is counted against where one host must not pass for many: an IPv4
// address whole (also when an IPv4-mapped IPv6 address carries it), any other IPv6 address by its
// /64 prefix, which a single host commonly holds whole ("2001:db8:0:7::/64").
std::string PeerAddressGroup(const boost::asio::ip::address& address);

}  // namespace kx
