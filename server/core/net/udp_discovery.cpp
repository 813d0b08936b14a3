/*
 * Answers UDP datagrams with a JSON text that a callback supplies anew for each one. Start binds
 * one DiscoverySocket per IP version, arms their receives and runs a single thread on the
 * io_context; from then on the sockets are used on that thread alone. Stop posts the closing to
 * that thread, joins it and drops the Impl, so a non-null impl_ is what marks discovery as active.
 */
#include "server/core/net/udp_discovery.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/base/exceptions.h"
#include "platform/debug_log.h"

namespace kx {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using boost::system::error_code;

// ordered_json keeps the members in the order they are assigned here, which makes the answer's
// bytes predictable. Numbers and the flag are turned into strings first: ipv 2 becomes "2",
// use_ssl true becomes "1".
std::string DiscoveryAnswer(const DiscoveryInfo& info) {
  nlohmann::ordered_json answer;
  answer["server_version"] = info.server_version;
  answer["use_ssl"] = info.use_ssl ? "1" : "0";
  answer["min_client_version"] = kMinClientVersion;
  answer["ipv"] = std::to_string(info.ipv);
  if (info.mirror_role != 0) {
    answer["mirror_address"] = info.mirror_address;
    answer["mirror_port"] = std::to_string(info.mirror_port);
  }
  // Compact, ASCII only; a text that is not UTF-8 is written with replacement characters.
  return answer.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The largest datagram read; larger ones are cut, which does not matter: the content is unused.
constexpr std::size_t kReceiveBuffer = 2048;

// Keeps one receive pending at a time. buffer_ and sender_ are members because the receive fills
// them after Receive has returned; the next receive starts only after Answer, so sender_ still
// names the peer being answered.
class DiscoverySocket {
public:
  DiscoverySocket(asio::io_context& io, DebugLog& debug, const std::function<std::string()>& answer)
      : socket_(io), debug_(debug), answer_(answer) {}

  void Open(const udp::endpoint& endpoint) {
    error_code ec;
    socket_.open(endpoint.protocol(), ec);
    // Must be set before bind. It keeps the IPv6 socket off IPv4 traffic, so an IPv4 socket can
    // hold the same port beside it.
    if (!ec && endpoint.address().is_v6()) socket_.set_option(asio::ip::v6_only(true), ec);
    if (!ec) socket_.bind(endpoint, ec);
    if (ec) {
      throw Exception("Could not bind socket " + endpoint.address().to_string() + ":" +
                      std::to_string(endpoint.port()) + ". " + ec.message());
    }
  }

  void Receive() {
    socket_.async_receive_from(asio::buffer(buffer_), sender_, [this](const error_code& ec, std::size_t) {
      // Close cancels the pending receive, which ends up here; not renewing it lets io.run() run
      // out of work.
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // An ICMP error of an earlier answer and the like: report it and go on listening.
        debug_.Write("TdmServer.IdUDPServer1UDPException: " + ec.message());
      } else {
        Answer();
      }
      Receive();
    });
  }

  void Close() {
    error_code ignored;
    socket_.close(ignored);
  }

private:
  void Answer() {
    // An exception from the callback is logged here; if it left the handler, it would leave
    // io.run() and end the process.
    try {
      const std::string text = answer_();
      error_code ec;
      // One datagram to the sender, from the socket (and so the IP version) that received it.
      socket_.send_to(asio::buffer(text), sender_, 0, ec);
      if (ec) throw Exception(ec.message());
    } catch (const std::exception& e) {
      debug_.Write(std::string("TdmServer.IdUDPServer1UDPRead: ") + e.what());
    }
  }

  udp::socket socket_;
  DebugLog& debug_;
  // Refers to Impl::answer, so the Impl must outlive the socket.
  const std::function<std::string()>& answer_;
  std::array<char, kReceiveBuffer> buffer_{};
  udp::endpoint sender_;
};

}  // namespace

// io is declared before sockets, so the sockets are destroyed while their io_context still exists.
struct UdpDiscovery::Impl {
  asio::io_context io;
  std::function<std::string()> answer;
  std::vector<std::unique_ptr<DiscoverySocket>> sockets;
  std::thread thread;
  bool v4 = false;
  bool v6 = false;
};

UdpDiscovery::UdpDiscovery(DebugLog& debug) : debug_(debug) {}

UdpDiscovery::~UdpDiscovery() { Stop(); }

void UdpDiscovery::Start(std::uint16_t port, int ip_version, bool loopback_only, std::function<std::string()> answer) {
  // A second start is ignored, even with other arguments.
  if (impl_) return;
  auto impl = std::make_unique<Impl>();
  impl->answer = std::move(answer);
  std::vector<udp::endpoint> endpoints;
  if (ip_version == 0 || ip_version == 1) {
    endpoints.emplace_back(loopback_only ? asio::ip::address(asio::ip::address_v4::loopback())
                                         : asio::ip::address(asio::ip::address_v4::any()),
                           port);
    impl->v4 = true;
  }
  if (ip_version == 0 || ip_version == 2) {
    endpoints.emplace_back(loopback_only ? asio::ip::address(asio::ip::address_v6::loopback())
                                         : asio::ip::address(asio::ip::address_v6::any()),
                           port);
    impl->v6 = true;
  }
  // Reached for an ip_version other than 0, 1 or 2; impl_ is still empty, so a later Start can
  // succeed.
  if (endpoints.empty()) throw Exception("No IP version to listen on.");
  for (const auto& endpoint : endpoints) {
    auto socket = std::make_unique<DiscoverySocket>(impl->io, debug_, impl->answer);
    socket->Open(endpoint);  // a failure drops the sockets opened so far with impl
    impl->sockets.push_back(std::move(socket));
  }
  // Armed before the thread starts: run() returns at once when it has no work.
  for (auto& socket : impl->sockets) socket->Receive();
  // The thread refers to the Impl itself, whose address stays the same when the unique_ptr is
  // moved into impl_.
  Impl& d = *impl;
  impl->thread = std::thread([&d] { d.io.run(); });
  impl_ = std::move(impl);
}

void UdpDiscovery::Stop() {
  if (!impl_) return;
  // The sockets are closed on the discovery thread because their handlers run there. Call Stop
  // from another thread, since a thread cannot join itself.
  asio::post(impl_->io, [d = impl_.get()] {
    for (auto& socket : d->sockets) socket->Close();
  });
  impl_->thread.join();
  impl_.reset();
}

bool UdpDiscovery::Active() const { return impl_ != nullptr; }

bool UdpDiscovery::ListensOnIPv4() const { return impl_ && impl_->v4; }

bool UdpDiscovery::ListensOnIPv6() const { return impl_ && impl_->v6; }

}  // namespace kx
