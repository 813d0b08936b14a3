#include "server/core/base/syslog_sender.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <optional>

#include "core/base/code_page.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"

namespace kx {

namespace asio = boost::asio;
using asio::ip::udp;

std::string DatagramBytes(std::string_view utf8_line) {
  std::string bytes;
  bytes.reserve(utf8_line.size());
  std::size_t pos = 0;
  while (pos < utf8_line.size()) {
    const char32_t cp = DecodeUtf8(utf8_line, pos);
    bytes.push_back(cp <= 0xFF ? char(static_cast<unsigned char>(cp)) : '?');
  }
  return bytes;
}

struct SyslogSender::Impl {
  asio::io_context io;
  udp::socket socket{io};
  std::string host = "127.0.0.1";
  int port = 514;
  int ip_version = 0;
  std::optional<udp::endpoint> target;
  int socket_family = 0;

  udp Protocol() const { return ip_version == 1 ? udp::v6() : udp::v4(); }

  const udp::endpoint& Target() {
    if (!target) {
      udp::resolver resolver(io);
      boost::system::error_code ec;
      const auto results = resolver.resolve(Protocol(), host, IntToText(port),
                                            udp::resolver::numeric_service | udp::resolver::v4_mapped, ec);
      if (ec || results.empty()) {
        throw Exception("Cannot resolve syslog receiver \"" + host + "\": " + ec.message());
      }
      target = results.begin()->endpoint();
    }
    return *target;
  }
};

SyslogSender::SyslogSender() : impl_(std::make_unique<Impl>()) {}
SyslogSender::~SyslogSender() = default;

void SyslogSender::SetTarget(std::string host, int port, int ip_version) {
  std::lock_guard lock(mutex_);
  impl_->host = std::move(host);
  impl_->port = port;
  impl_->ip_version = ip_version;
  impl_->target.reset();
}

void SyslogSender::Send(std::string_view utf8_line) {
  const std::string bytes = DatagramBytes(utf8_line);
  std::lock_guard lock(mutex_);
  const udp::endpoint target = impl_->Target();
  boost::system::error_code ec;
  if (impl_->socket.is_open() && impl_->socket_family != target.protocol().family()) impl_->socket.close(ec);
  if (!impl_->socket.is_open()) {
    impl_->socket.open(target.protocol(), ec);
    if (ec) throw Exception("Cannot open the syslog socket: " + ec.message());
    impl_->socket_family = target.protocol().family();
  }
  impl_->socket.send_to(asio::buffer(bytes), target, 0, ec);
  if (ec) throw Exception("Cannot send to the syslog receiver: " + ec.message());
}

}  // namespace kx
