#pragma once
// A raw peer of the binary protocol on a loopback port, driven by the test step by step with
// blocking calls: accept one connection (plain or TLS with a given certificate and highest
// version), read whole frames, write bytes, close. Every blocking call gives up after a minute,
// so that a fault fails the test instead of hanging it. Header-only: the tests that use it link
// the protocol client (Boost.Asio and OpenSSL) anyway.

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/storage/protocol/frame_assembler.h"
#include "core/storage/protocol/packet.h"

namespace kx::test {

class LoopbackPeer {
public:
  // Listens on 127.0.0.1, or ::1 with v6 (raises std::system_error when the machine has no IPv6
  // loopback).
  explicit LoopbackPeer(bool v6 = false)
      : acceptor_(io_, boost::asio::ip::tcp::endpoint(
                           v6 ? boost::asio::ip::make_address("::1") : boost::asio::ip::make_address("127.0.0.1"), 0)) {}

  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

  // The next accepted connection speaks TLS up to max_version (TLS1_2_VERSION, TLS1_3_VERSION).
  void UseTls(const std::filesystem::path& certificate, const std::filesystem::path& key, int max_version) {
    tls_context_ = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(tls_context_->native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(tls_context_->native_handle(), max_version);
    tls_context_->use_certificate_chain_file(certificate.string());
    tls_context_->use_private_key_file(key.string(), boost::asio::ssl::context::pem);
  }

  // Accepts one connection (and does the TLS handshake). False when the handshake failed.
  bool Accept() {
    acceptor_.accept(socket_);
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      const timeval limit{60, 0};
      setsockopt(socket_.native_handle(), SOL_SOCKET, option, &limit, sizeof limit);
    }
    if (!tls_context_) return true;
    tls_ = std::make_unique<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>>(socket_, *tls_context_);
    boost::system::error_code ec;
    tls_->handshake(boost::asio::ssl::stream_base::server, ec);
    return !ec;
  }
  // The peer's address of the accepted connection.
  boost::asio::ip::address RemoteAddress() const { return socket_.remote_endpoint().address(); }

  // Reads one whole frame; its body stands at the flags word. Empty when the connection ended.
  std::optional<MemoryStream> ReadFrame() {
    FrameAssembler assembler(LimitsFor(ConnectionPhase::LoggedIn).frame_length);
    for (;;) {
      if (begin_ < end_) {
        begin_ += assembler.Feed(std::span<const Byte>(buffer_ + begin_, end_ - begin_));
      }
      if (assembler.Status() == FrameStatus::Complete) return assembler.TakeBody();
      if (assembler.Status() != FrameStatus::NeedMore) throw std::runtime_error("not a frame");
      boost::system::error_code ec;
      const std::size_t got = tls_ ? tls_->read_some(boost::asio::buffer(buffer_), ec)
                                   : socket_.read_some(boost::asio::buffer(buffer_), ec);
      if (ec) return std::nullopt;
      begin_ = 0;
      end_ = got;
    }
  }

  void Write(std::string_view bytes) {
    if (tls_) {
      boost::asio::write(*tls_, boost::asio::buffer(bytes.data(), bytes.size()));
    } else {
      boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()));
    }
  }
  void Send(const TCSDataPacket& packet, const TKey256& key, std::uint32_t flags = kPacketFlagCBC) {
    MemoryStream frame;
    packet.SaveToStream(frame, key, flags);
    Write(std::string_view(reinterpret_cast<const char*>(frame.Memory()), frame.Size()));
  }

  void Close() {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::socket socket_{io_};
  std::unique_ptr<boost::asio::ssl::context> tls_context_;
  std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
  Byte buffer_[64 * 1024] = {};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kx::test
