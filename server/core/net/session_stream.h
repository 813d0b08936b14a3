#pragma once
// The byte stream of one session: the accepted TCP socket, or TLS over it when the listener
// speaks TLS. The listener reads and writes through it without knowing which; only the
// handshake and closing differ. All operations run on the connection's strand (the socket's
// executor), as Asio's TLS stream requires.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace kx {

class SessionStream {
public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;

  // tls: the listener's context, or nullptr for plain TCP.
  SessionStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls) {
    if (tls != nullptr) {
      tls_ = std::make_unique<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>(std::move(socket), *tls);
    } else {
      plain_.emplace(std::move(socket));
    }
  }

  executor_type get_executor() { return Socket().get_executor(); }
  boost::asio::ip::tcp::socket& Socket() { return tls_ ? tls_->next_layer() : *plain_; }
  bool Tls() const { return tls_ != nullptr; }

  // The server side of the TLS handshake; completes at once for plain TCP.
  template <class Handler>
  void AsyncHandshake(Handler&& handler) {
    tls_->async_handshake(boost::asio::ssl::stream_base::server, std::forward<Handler>(handler));
  }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_read_some(buffers, std::forward<Handler>(handler));
    } else {
      plain_->async_read_some(buffers, std::forward<Handler>(handler));
    }
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_write_some(buffers, std::forward<Handler>(handler));
    } else {
      plain_->async_write_some(buffers, std::forward<Handler>(handler));
    }
  }

private:
  std::optional<boost::asio::ip::tcp::socket> plain_;
  std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> tls_;
};

}  // namespace kx
