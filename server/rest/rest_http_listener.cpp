// The one translation unit of the REST API that includes Beast and Asio SSL.

#include "server/rest/rest_http_listener.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "core/base/exceptions.h"
#include "server/core/net/peer_address.h"

namespace kx {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// What a connection's slot and the slots' books share, guarded by the slots' mutex.
struct SlotState {
  bool taken_over = false;  // a newcomer has its place; the connection is being closed
  bool headers_in = false;
};

// A connection that holds a slot and still waits for its headers, and what closes it.
struct WaitingConnection {
  std::shared_ptr<SlotState> state;
  std::function<void()> close;
};

// The connections one client holds slots with (an IPv6 client: its /64, PeerAddressGroup), and
// those of them still waiting for their headers, by arrival.
struct Holder {
  std::size_t open = 0;
  std::map<std::uint64_t, WaitingConnection> waiting;
};

struct Shared {
  Shared(RestHttpListener::Handler h, RestHttpListener::Refuse r, RestHttpListener::Authorizer a,
         RestListenerLimits l)
      : handler(std::move(h)), refuse(std::move(r)), authorizer(std::move(a)), limits(l), pool(l.handler_threads) {}
  RestHttpListener::Handler handler;
  RestHttpListener::Refuse refuse;
  RestHttpListener::Authorizer authorizer;
  RestListenerLimits limits;
  asio::thread_pool pool;
  std::shared_ptr<asio::ssl::context> tls;
  // The connections being served, in all and by client.
  std::mutex slots_mutex;
  std::size_t open = 0;
  std::uint64_t arrivals = 0;
  std::unordered_map<std::string, Holder> holders;
  // The connections that only wait for their headers to be told 503.
  std::atomic<std::size_t> refused{0};
  // The bytes of the bodies being read.
  std::atomic<std::size_t> body_bytes_held{0};
  // Set when the listener stops: answers are then left to the I/O threads, which drop them.
  std::atomic<bool> stopping{false};
};

// A connection's place among the open ones (or among the refused ones), given back when the
// connection ends. While it waits for its headers, a newcomer may take it over when every place
// is held (see Take); the connection is then closed and gives nothing back.
class ConnectionSlot {
public:
  ConnectionSlot(ConnectionSlot&& other) noexcept
      : shared_(std::move(other.shared_)), client_(std::move(other.client_)), arrival_(other.arrival_),
        refused_(other.refused_), state_(std::move(other.state_)) {}
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (!shared_) return;
    if (refused_) {
      --shared_->refused;
      return;
    }
    std::lock_guard lock(shared_->slots_mutex);
    if (state_->taken_over) return;
    --shared_->open;
    const auto it = shared_->holders.find(client_);
    if (it == shared_->holders.end()) return;
    it->second.waiting.erase(arrival_);
    if (--it->second.open == 0) shared_->holders.erase(it);
  }

  // A slot for a new connection from client: served while both caps leave room, else refused
  // (answered 503 after its headers); nullopt when even the refused ones are at the cap. When
  // every slot is held, a client under its own cap that holds fewer connections than the largest
  // holder of a connection still waiting for its headers takes that holder's oldest such slot:
  // one host cannot keep the others out by filling the slots with idle connections.
  static std::optional<ConnectionSlot> Take(const std::shared_ptr<Shared>& shared, const std::string& client) {
    const auto& limits = shared->limits;
    {
      std::lock_guard lock(shared->slots_mutex);
      auto& holders = shared->holders;
      Holder& mine = holders[client];
      bool admitted = false;
      std::function<void()> close_taken;
      if (limits.connections_per_address == 0 || mine.open < limits.connections_per_address) {
        if (shared->open < limits.connections) {
          ++shared->open;
          admitted = true;
        } else if (const auto largest = LargestWaitingHolder(holders);
                   largest != holders.end() && mine.open < largest->second.open) {
          const auto oldest = largest->second.waiting.begin();
          oldest->second.state->taken_over = true;
          close_taken = std::move(oldest->second.close);
          largest->second.waiting.erase(oldest);
          // Never mine, which holds fewer: erasing it leaves mine in place.
          if (--largest->second.open == 0) holders.erase(largest);
          admitted = true;
        }
      }
      if (admitted) {
        ++mine.open;
        // Closing only posts to the taken connection's strand: nothing waits on the mutex held.
        if (close_taken) close_taken();
        return ConnectionSlot(shared, client, ++shared->arrivals, false);
      }
      if (mine.open == 0) holders.erase(client);
    }
    if (++shared->refused > limits.connections) {
      --shared->refused;
      return std::nullopt;
    }
    return ConnectionSlot(shared, client, 0, true);
  }

  bool Refused() const { return refused_; }

  // Lets a newcomer take the slot over while the connection waits for its headers; close then
  // ends the connection (called from any thread).
  void WaitForHeaders(std::function<void()> close) {
    if (refused_) return;
    std::lock_guard lock(shared_->slots_mutex);
    if (state_->taken_over || state_->headers_in) return;
    shared_->holders[client_].waiting.emplace(arrival_, WaitingConnection{state_, std::move(close)});
  }
  // The headers are in: the slot is the connection's for good. False when it was taken over.
  bool HeadersIn() {
    if (refused_) return true;
    std::lock_guard lock(shared_->slots_mutex);
    if (state_->taken_over) return false;
    state_->headers_in = true;
    if (const auto it = shared_->holders.find(client_); it != shared_->holders.end()) it->second.waiting.erase(arrival_);
    return true;
  }

private:
  ConnectionSlot(std::shared_ptr<Shared> shared, std::string client, std::uint64_t arrival, bool refused)
      : shared_(std::move(shared)), client_(std::move(client)), arrival_(arrival), refused_(refused),
        state_(std::make_shared<SlotState>()) {}

  // The holder with the most connections among those with one waiting for its headers; of equal
  // ones, the one whose waiting connection came first. Called with the slots' mutex held.
  static std::unordered_map<std::string, Holder>::iterator LargestWaitingHolder(
      std::unordered_map<std::string, Holder>& holders) {
    auto largest = holders.end();
    for (auto it = holders.begin(); it != holders.end(); ++it) {
      const Holder& holder = it->second;
      if (holder.waiting.empty()) continue;
      if (largest == holders.end() || holder.open > largest->second.open ||
          (holder.open == largest->second.open &&
           holder.waiting.begin()->first < largest->second.waiting.begin()->first)) {
        largest = it;
      }
    }
    return largest;
  }

  std::shared_ptr<Shared> shared_;
  std::string client_;
  std::uint64_t arrival_;
  bool refused_;
  std::shared_ptr<SlotState> state_;
};

// Bytes of the body budget held for one request's body.
class BodyReservation {
public:
  BodyReservation() = default;
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;
  ~BodyReservation() { Release(); }

  bool Take(std::atomic<std::size_t>& held, std::size_t bytes, std::size_t budget) {
    Release();
    std::size_t now = held.load();
    do {
      if (now > budget || bytes > budget - now) return false;
    } while (!held.compare_exchange_weak(now, now + bytes));
    held_ = &held;
    bytes_ = bytes;
    return true;
  }
  void Release() {
    if (held_ != nullptr) held_->fetch_sub(bytes_);
    held_ = nullptr;
    bytes_ = 0;
  }

private:
  std::atomic<std::size_t>* held_ = nullptr;
  std::size_t bytes_ = 0;
};

// Neither a reason phrase nor a header value may end the line it stands on.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
  return out;
}

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
  Session(Stream stream, std::shared_ptr<Shared> shared, std::string remote, ConnectionSlot slot)
      : stream_(std::move(stream)),
        shared_(std::move(shared)),
        remote_(std::move(remote)),
        slot_(std::move(slot)),
        start_(std::chrono::steady_clock::now()) {}

  void Run() {
    // Until its headers are in, a newcomer may take this connection's slot and close it, on
    // the connection's own strand.
    slot_.WaitForHeaders([weak = this->weak_from_this(), executor = stream_.get_executor()] {
      asio::post(executor, [weak] {
        if (const auto self = weak.lock()) self->CloseSocket();
      });
    });
    // The handshake and the headers share the short deadline.
    beast::get_lowest_layer(stream_).expires_at(start_ +
                                                std::min(shared_->limits.header_time, shared_->limits.request_time));
    if constexpr (kTls) {
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Close();
                                self->Read();
                              });
    } else {
      Read();
    }
  }

private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  // The largest body that RespondHere sends from the handler pool.
  static constexpr std::size_t kSmallAnswer = 16 * 1024;

  void Read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.header_bytes));
    // A declared length beyond the largest body is refused with the headers.
    parser_->body_limit(shared_->limits.body_bytes);
    http::async_read_header(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec,
                                                                                         std::size_t) {
      self->OnHeader(ec);
    });
  }

  void OnHeader(beast::error_code ec) {
    if (!slot_.HeadersIn()) return CloseSocket();
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      return Respond(Refused(413, "Request too large."));
    }
    if (ec) return Close();
    if (slot_.Refused()) return Respond(Refused(503, "Too many connections."));
    beast::get_lowest_layer(stream_).expires_at(start_ + shared_->limits.request_time);
    if (parser_->is_done()) return OnRead({});
    const auto declared = parser_->content_length();
    const std::size_t small = std::min(shared_->limits.anonymous_body_bytes, shared_->limits.body_bytes);
    if ((declared && *declared <= small) || !shared_->authorizer) return ReadBody(small);
    // A larger body, or one of unknown length: the authorizer decides on the pool, where it may
    // wait for the stores; nothing of the body is read meanwhile.
    auto head = std::make_shared<RestRequest>(Head());
    asio::post(shared_->pool, [self = this->shared_from_this(), head] {
      bool authorized = false;
      try {
        authorized = self->shared_->authorizer(*head);
      } catch (...) {
      }
      asio::post(self->stream_.get_executor(), [self, authorized] {
        self->ReadBody(authorized ? self->shared_->limits.body_bytes
                                  : std::min(self->shared_->limits.anonymous_body_bytes,
                                             self->shared_->limits.body_bytes));
      });
    });
  }

  // Reads a body of at most limit bytes, once the budget holds it (its declared length, or the
  // limit for one of unknown length).
  void ReadBody(std::size_t limit) {
    const auto declared = parser_->content_length();
    if (declared && *declared > limit) return Respond(Refused(413, "Request too large."));
    const std::size_t bytes = declared ? static_cast<std::size_t>(*declared) : limit;
    if (!reservation_.Take(shared_->body_bytes_held, bytes, shared_->limits.body_budget)) {
      return Respond(Refused(503, "Server busy."));
    }
    parser_->body_limit(limit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  RestRequest Head() const {
    RestRequest request;
    const auto& message = parser_->get();
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.remote_address = remote_;
    return request;
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      return Respond(Refused(413, "Request too large."));
    }
    if (ec) return Close();
    auto request = std::make_shared<RestRequest>(Head());
    request->body = std::move(parser_->get().body());
    parser_.reset();
    beast::get_lowest_layer(stream_).expires_never();
    asio::post(shared_->pool, [self = this->shared_from_this(), request] {
      RestResponse response;
      try {
        response = self->shared_->handler(*request);
      } catch (const std::exception& e) {
        response = self->Refused(500, e.what());
      }
      if (self->RespondHere(response)) return;
      asio::post(self->stream_.get_executor(),
                 [self, response = std::move(response)]() mutable { self->Respond(std::move(response)); });
    });
  }

  // On the handler pool, once the request is handled: a small answer over plain TCP goes out
  // from here when the socket takes it whole at once, and the connection closes here, so that
  // the I/O thread need not be woken for it. Nothing else uses the connection meanwhile: its read
  // is done and its deadline cancelled. Whatever the socket does not take, the I/O thread sends.
  // False when the answer is left to the I/O thread whole (TLS, a large answer, the listener
  // stopping).
  bool RespondHere(RestResponse& answer) {
    if constexpr (kTls) {
      return false;
    } else {
      if (answer.body.size() > kSmallAnswer || shared_->stopping.load()) return false;
      reservation_.Release();
      parser_.reset();
      Prepare(std::move(answer));
      unsent_.clear();
      http::serializer<false, http::string_body> serializer(response_);
      beast::error_code ec;
      do {
        serializer.next(ec, [&](beast::error_code&, const auto& buffers) {
          for (const auto buffer : beast::buffers_range_ref(buffers)) {
            unsent_.append(static_cast<const char*>(buffer.data()), buffer.size());
          }
          serializer.consume(beast::buffer_bytes(buffers));
        });
      } while (!ec && !serializer.is_done());
      if (ec) {
        asio::post(stream_.get_executor(), [self = this->shared_from_this()] { self->WriteResponse(); });
        return true;
      }
      auto& socket = beast::get_lowest_layer(stream_).socket();
      const ssize_t sent = ::send(socket.native_handle(), unsent_.data(), unsent_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent == static_cast<ssize_t>(unsent_.size())) {
        CloseSocket();
        return true;
      }
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        CloseSocket();
        return true;
      }
      unsent_.erase(0, sent > 0 ? static_cast<std::size_t>(sent) : 0);
      asio::post(stream_.get_executor(), [self = this->shared_from_this()] { self->SendUnsent(); });
      return true;
    }
  }

  void SendUnsent() {
    beast::get_lowest_layer(stream_).expires_after(shared_->limits.request_time);
    asio::async_write(stream_, asio::buffer(unsent_),
                      [self = this->shared_from_this()](beast::error_code, std::size_t) { self->Close(); });
  }

  RestResponse Refused(int status, std::string_view message) {
    try {
      return shared_->refuse(status, message);
    } catch (...) {
      RestResponse response;
      SetErrorResponse(response, status, message);
      return response;
    }
  }

  void Respond(RestResponse answer) {
    // The body has been handled (or refused): its bytes leave the budget.
    reservation_.Release();
    parser_.reset();
    Prepare(std::move(answer));
    WriteResponse();
  }

  void WriteResponse() {
    beast::get_lowest_layer(stream_).expires_after(shared_->limits.request_time);
    http::async_write(stream_, response_,
                      [self = this->shared_from_this()](beast::error_code, std::size_t) { self->Close(); });
  }

  void Prepare(RestResponse answer) {
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(answer.status));
    response_.reason(OneLine(answer.reason));
    for (const auto& [name, value] : answer.headers) response_.insert(OneLine(name), OneLine(value));
    response_.set(http::field::content_type, OneLine(answer.content_type));
    response_.body() = answer.WireBody();
    response_.keep_alive(false);
    response_.prepare_payload();
  }

  void Close() {
    if constexpr (kTls) {
      if (!closing_) {
        closing_ = true;
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
        stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->CloseSocket(); });
        return;
      }
    }
    CloseSocket();
  }

  void CloseSocket() {
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(stream_).socket();
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
  }

  Stream stream_;
  std::shared_ptr<Shared> shared_;
  std::string remote_;
  ConnectionSlot slot_;
  std::chrono::steady_clock::time_point start_;
  BodyReservation reservation_;
  bool closing_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  std::string unsent_;  // what RespondHere's send left over
};

std::shared_ptr<asio::ssl::context> MakeTlsContext(const RestTlsSettings& tls) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3);
  SSL_CTX_clear_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_set_min_proto_version(native, tls.min_version) != 1 ||
      SSL_CTX_set_max_proto_version(native, tls.max_version) != 1) {
    throw kx::Exception("The TLS version range is refused.");
  }
  try {
    context->use_certificate_chain_file(tls.certificate.string());
    // The pass phrase is handed to OpenSSL only while the key is read.
    SSL_CTX_set_default_passwd_cb_userdata(native, const_cast<SecureString*>(&tls.pass_phrase));
    SSL_CTX_set_default_passwd_cb(native, [](char* buffer, int size, int, void* data) -> int {
      const auto* pass = static_cast<const SecureString*>(data);
      const int length = static_cast<int>(std::min<std::size_t>(pass->size(), static_cast<std::size_t>(size)));
      std::memcpy(buffer, pass->data(), static_cast<std::size_t>(length));
      return length;
    });
    beast::error_code ec;
    context->use_private_key_file(tls.key.string(), asio::ssl::context::pem, ec);
    SSL_CTX_set_default_passwd_cb(native, nullptr);
    SSL_CTX_set_default_passwd_cb_userdata(native, nullptr);
    if (ec) throw boost::system::system_error(ec);
    if (SSL_CTX_check_private_key(native) != 1) throw kx::Exception("The key does not belong to the certificate.");
    if (!tls.ca.empty()) {
      context->load_verify_file(tls.ca.string());
      // A client certificate is verified when one is offered; none is demanded.
      context->set_verify_mode(asio::ssl::verify_peer);
      static const unsigned char kSessionContext[] = "kx_rest";
      SSL_CTX_set_session_id_context(native, kSessionContext, sizeof(kSessionContext) - 1);
    }
  } catch (const boost::system::system_error& e) {
    throw kx::Exception(e.code().message());
  }
  return context;
}

}  // namespace

int OpenSSLProtocolVersion(int setting) {
  switch (setting) {
    case 1: return SSL3_VERSION;
    case 2: return TLS1_VERSION;
    case 3: return TLS1_1_VERSION;
    case 4: return TLS1_2_VERSION;
    case 5: return TLS1_3_VERSION;
    default: return 0;
  }
}

struct RestHttpListener::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::shared_ptr<Shared> shared;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;
  std::uint16_t port = 0;

  void Accept() {
    acceptor->async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      if (!ec) Serve(std::move(socket));
      Accept();
    });
  }

  void Serve(tcp::socket socket) {
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec) return;
    // The answer and the TLS close notice go out at once, not held back for the peer's ACK.
    socket.set_option(tcp::no_delay(true), ec);
    const std::string address = PeerAddressText(remote.address());
    auto slot = ConnectionSlot::Take(shared, PeerAddressGroup(remote.address()));
    if (!slot) {
      socket.close(ec);
      return;
    }
    if (shared->tls) {
      using TlsStream = beast::ssl_stream<beast::tcp_stream>;
      std::make_shared<Session<TlsStream>>(TlsStream(beast::tcp_stream(std::move(socket)), *shared->tls), shared, address,
                                           std::move(*slot))
          ->Run();
    } else {
      std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), shared, address,
                                                   std::move(*slot))
          ->Run();
    }
  }
};

RestHttpListener::RestHttpListener(Handler handler, Refuse refuse, RestListenerLimits limits, Authorizer authorizer)
    : handler_(std::move(handler)), refuse_(std::move(refuse)), authorizer_(std::move(authorizer)), limits_(limits) {}

void RestHttpListener::SetConnectionsPerAddress(std::size_t connections) {
  limits_.connections_per_address = connections;
}

RestHttpListener::~RestHttpListener() { Stop(); }

void RestHttpListener::Start(std::uint16_t port, const RestTlsSettings* tls, bool loopback_only) {
  Stop();
  auto impl = std::make_unique<Impl>();
  impl->shared = std::make_shared<Shared>(handler_, refuse_, authorizer_, limits_);
  if (tls != nullptr) impl->shared->tls = MakeTlsContext(*tls);
  beast::error_code ec;
  auto open = [&](const tcp::endpoint& endpoint, bool dual_stack) {
    tcp::acceptor acceptor(impl->io);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return false;
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (dual_stack) acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return false;
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return false;
    impl->acceptor.emplace(std::move(acceptor));
    return true;
  };
  bool bound = false;
  if (loopback_only) {
    bound = open(tcp::endpoint(asio::ip::address_v4::loopback(), port), false);
  } else {
    bound = open(tcp::endpoint(tcp::v6(), port), true);
    // Without IPv6 the listener takes every IPv4 address.
    if (!bound && (ec == asio::error::address_family_not_supported || ec == asio::error::no_protocol_option ||
                   ec == asio::error::no_descriptors || ec == asio::error::invalid_argument)) {
      bound = open(tcp::endpoint(tcp::v4(), port), false);
    }
  }
  if (!bound) throw kx::Exception("The REST listener cannot use port " + std::to_string(port) + ": " + ec.message());
  impl->port = impl->acceptor->local_endpoint().port();
  impl->Accept();
  for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.io_threads); ++i) {
    impl->threads.emplace_back([io = &impl->io] { io->run(); });
  }
  impl_ = std::move(impl);
}

void RestHttpListener::Stop() noexcept {
  if (!impl_) return;
  try {
    // The I/O threads end first, so nothing touches the sockets while they close; requests on
    // the handler pool finish, and their answers are dropped with their connections.
    impl_->shared->stopping = true;
    impl_->io.stop();
    for (auto& thread : impl_->threads) thread.join();
    beast::error_code ignored;
    if (impl_->acceptor) impl_->acceptor->close(ignored);
    impl_->shared->pool.join();
  } catch (...) {
  }
  impl_.reset();
}

bool RestHttpListener::Active() const { return impl_ != nullptr; }

std::uint16_t RestHttpListener::Port() const { return impl_ ? impl_->port : 0; }

}  // namespace kx
