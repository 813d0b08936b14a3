#pragma once
// For tests of the listener (header only): connection events that do nothing, for a test to
// override the few it watches; the settings of a listener on a port of its own on IPv4 loopback;
// and a blocking connection to it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/core/net/tcp_listener.h"

namespace kx::test {

class IgnoringConnectionEvents : public ConnectionEvents {
public:
  void ContextCreated(TKXContext&) override {}
  void Connect(TKXContext&) override {}
  void Execute(TKXContext&, MemoryStream&) override {}
  void FrameRefused(TKXContext&, FrameStatus, std::uint32_t) override {}
  void Exception(TKXContext&, const std::string&) override {}
  void Disconnect(TKXContext&) override {}
  void ListenException(const std::string&) override {}
  void StopWaitExpired(std::size_t) override {}
};

inline ListenerSettings LoopbackListenerSettings() {
  ListenerSettings settings;
  settings.port = 0;
  settings.ip_version = 1;
  settings.loopback_only = true;
  return settings;
}

inline boost::asio::ip::tcp::socket ConnectLoopback(boost::asio::io_context& io, std::uint16_t port) {
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port});
  return socket;
}

}  // namespace kx::test
