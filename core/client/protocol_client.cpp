/*
 * Exchanges framed packets with a server over TCP, with TLS on top when a context is set. Socket
 * operations are mostly started asynchronously on a private io_context and then driven by RunFor
 * on the calling thread, so calls block yet can time out or be cancelled. Connect goes back to the
 * initial key, ExchangeKeys replaces it, and sending and reading use the current one. Incoming
 * bytes pass from the socket through one buffer and the frame assembler to a decoded packet.
 * Cancel and Wake set a flag and post a handler that runs while the client's thread drives the
 * io_context.
 */
#include "core/client/protocol_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <array>
#include <optional>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/deployment.h"
#include "core/base/number_text.h"
#include "core/storage/crypto/ecdh.h"
#include "core/storage/protocol/frame_assembler.h"

namespace kx {

namespace asio = boost::asio;
using asio::ip::tcp;

// The order of the members matters: they are destroyed in reverse, so the TLS stream goes before
// the socket it refers to, and the socket before its io_context.
struct ProtocolClient::Impl {
  asio::io_context io;
  tcp::socket socket{io};
  ClientTlsSettings tls_settings;
  std::unique_ptr<asio::ssl::context> tls_context;
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
  FrameAssembler assembler{kMaxFrameLengthBeforeKey};
  std::array<Byte, 64 * 1024> buffer{};
  // Bytes from buffered_begin up to buffered_end were received but not yet fed to the assembler;
  // equal values mean that none are waiting. They outlast a ReadFrame call, because one read may
  // bring the end of one frame and the start of the next.
  std::size_t buffered_begin = 0;
  std::size_t buffered_end = 0;
  // Set when a read fails and cleared by Connect; later reads then answer Closed without touching
  // the socket.
  bool eof = false;
  // Only on the client's thread: a WaitForFrame is under way, which Wake() may end.
  bool wakeable = false;
  // Engaged only while a name is being resolved, so that CancelOperations can reach it.
  std::optional<tcp::resolver> resolver;

  // Runs the started operation until done or until wait ends; on time-out the operation is
  // cancelled and drained so that the socket can be used again.
  // paused: time that does not count against the wait, which grows while the loop runs.
  bool RunFor(const bool& done, std::chrono::milliseconds wait,
              const std::chrono::steady_clock::duration* paused = nullptr) {
    // An io_context that has run out of work stays stopped, and later runs would return at once
    // without this.
    io.restart();
    if (wait == kNoTimeout) {
      while (!done && !io.stopped()) io.run_one();
      return done;
    }
    if (paused == nullptr) {
      io.run_for(wait);
    } else {
      const auto start = std::chrono::steady_clock::now();
      // The limit is worked out anew after each handler: with a wait of 10 s and 30 s spent in the
      // hook, it moves from start + 10 s to start + 40 s.
      while (!done && !io.stopped() && io.run_one_until(start + wait + *paused) > 0) {
      }
    }
    if (done) return true;
    boost::system::error_code ignored;
    // The handlers refer to local variables of the caller, so they must have run before this
    // returns. A cancelled operation still runs its handler, which sets done: the result can be
    // true after a time-out, and the caller then finds operation_aborted in its error code.
    socket.cancel(ignored);
    io.restart();
    io.run();
    return done;
  }

  // Ends the operations under way with operation_aborted (on the client's thread).
  void CancelOperations() {
    boost::system::error_code ignored;
    socket.cancel(ignored);
    if (resolver) resolver->cancel();
  }

  template <class Buffers, class Handler>
  void AsyncReadSome(const Buffers& buffers, Handler&& handler) {
    if (tls) {
      tls->async_read_some(buffers, std::forward<Handler>(handler));
    } else {
      socket.async_read_some(buffers, std::forward<Handler>(handler));
    }
  }

  // Completes when the whole buffer is written or an error occurs, whereas AsyncReadSome completes
  // with whatever part has arrived.
  template <class Buffers, class Handler>
  void AsyncWrite(const Buffers& buffers, Handler&& handler) {
    if (tls) {
      asio::async_write(*tls, buffers, std::forward<Handler>(handler));
    } else {
      asio::async_write(socket, buffers, std::forward<Handler>(handler));
    }
  }

  // The client side of the handshake on the connected socket, with the certificate checks.
  // Set by the owner before each handshake (the client's flag).
  const std::atomic<bool>* cancelled_flag = nullptr;

  // Needs a connected socket, a tls_context and the cancelled_flag. Failures are thrown with the
  // socket still open; Connect closes it.
  void Handshake(const std::string& host, std::chrono::milliseconds timeout) {
    tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket, *tls_context);
    SSL* ssl = tls->native_handle();
    // The hook may ask the user, who takes the time needed: that time does not count against
    // the handshake's time-out.
    auto in_hook = std::make_shared<std::chrono::steady_clock::duration>(0);
    if (tls_settings.verify_peer && tls_settings.verify) {
      // The callback stays with the TLS stream after this method returns, so it owns a copy of the
      // hook and a share of the time counter.
      tls->set_verify_callback(
          [hook = tls_settings.verify, in_hook](bool preverified, asio::ssl::verify_context& context) {
            const auto start = std::chrono::steady_clock::now();
            const bool accepted = hook(preverified, context.native_handle());
            *in_hook += std::chrono::steady_clock::now() - start;
            return accepted;
          });
    }
    const std::string& expected = tls_settings.verify_host;
    if (tls_settings.verify_peer && !expected.empty()) {
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      boost::system::error_code ec;
      // Certificates list addresses and host names separately, so the form of the expected value
      // decides which of the two checks is set up.
      asio::ip::make_address(expected, ec);
      if (!ec) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, expected.c_str()) != 1) {
          throw EProtocolError("Invalid address to verify: " + expected);
        }
      } else {
        // A wildcard then counts only as a whole label: "*.name" can match, "w*.name" cannot.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, expected.c_str(), expected.size()) != 1) {
          throw EProtocolError("Invalid host name to verify: " + expected);
        }
      }
    }
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    if (ec) SSL_set_tlsext_host_name(ssl, host.c_str());  // server name indication: names only
    bool done = false;
    tls->async_handshake(asio::ssl::stream_base::client, [&](const boost::system::error_code& e) {
      ec = e;
      done = true;
    });
    const bool finished = RunFor(done, timeout, in_hook.get());
    // Tested first, because a cancelled handshake also ends with an error and would otherwise be
    // reported as failed.
    if (*cancelled_flag) throw ECancelled("Cancelled");
    if (!finished) throw EProtocolError("The TLS handshake timed out");
    if (ec) throw EProtocolError("The TLS handshake failed: " + ec.message());
  }
};

namespace {

// The end of a wait that started now; none for kNoTimeout.
class Deadline {
public:
  explicit Deadline(std::chrono::milliseconds wait) {
    if (wait != ProtocolClient::kNoTimeout) at_ = std::chrono::steady_clock::now() + wait;
  }
  bool Passed() const { return at_ && std::chrono::steady_clock::now() >= *at_; }
  // What is left of the wait (at least a millisecond, so that a started operation may finish).
  std::chrono::milliseconds Remaining() const {
    if (!at_) return ProtocolClient::kNoTimeout;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*at_ - std::chrono::steady_clock::now());
    // With 250 ms left this gives 251 ms; an overdue deadline gives 1 ms and not a negative wait.
    return std::max(left, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1);
  }

private:
  std::optional<std::chrono::steady_clock::time_point> at_;
};

}  // namespace

ProtocolClient::ProtocolClient(std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()), timeout_(timeout), key_(Deployment().initial_transport_key) {
  impl_->cancelled_flag = &cancelled_;
}

ProtocolClient::~ProtocolClient() { Close(); }

// Call this before Connect, which does the handshake only if tls_context is set. The context is
// stored after it has been fully configured.
void ProtocolClient::SetTls(const ClientTlsSettings& tls) {
  impl_->tls_context.reset();
  impl_->tls_settings = tls;
  if (!tls.enabled) return;
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  // Without allow_tls12 the lower and upper limits are both TLS 1.3, so nothing else can be
  // negotiated.
  if (SSL_CTX_set_min_proto_version(native, tls.allow_tls12 ? TLS1_2_VERSION : TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    throw EProtocolError("Cannot restrict the TLS versions");
  }
  // In this mode no certificates are loaded, and Handshake installs neither the hook nor the name
  // check.
  if (!tls.verify_peer) {
    context->set_verify_mode(asio::ssl::verify_none);
    impl_->tls_context = std::move(context);
    return;
  }
  context->set_verify_mode(asio::ssl::verify_peer);
  boost::system::error_code ec;
  if (tls.ca_file.empty()) {
    context->set_default_verify_paths(ec);
  } else {
    context->load_verify_file(tls.ca_file, ec);
  }
  if (ec) throw EProtocolError("Cannot read the trusted certificates: " + ec.message());
  impl_->tls_context = std::move(context);
}

std::string ProtocolClient::TlsVersion() const {
  return impl_->tls ? SSL_get_version(impl_->tls->native_handle()) : "";
}

// The flag stays set until ClearCancel, so operations started in the meantime also end in
// ECancelled.
void ProtocolClient::Cancel() {
  cancelled_ = true;
  // The handler runs on the thread that runs the client's operations, so it touches the socket
  // only there; it does nothing when ClearCancel came first.
  asio::post(impl_->io, [this] {
    if (cancelled_) impl_->CancelOperations();
  });
}

void ProtocolClient::ClearCancel() { cancelled_ = false; }

// The flag remains set until a wakeable read consumes it, so a wake that arrives before
// WaitForFrame is not lost. The wakeable test keeps the handler from breaking off a connect, a
// send or an ordinary read.
void ProtocolClient::Wake() {
  wake_ = true;
  asio::post(impl_->io, [this] {
    if (wake_ && impl_->wakeable) impl_->CancelOperations();
  });
}

void ProtocolClient::ThrowIfCancelled() const {
  if (cancelled_) throw ECancelled("Cancelled");
}

// Starts from a clean state: the old connection is closed, buffered bytes and the frame in
// progress are dropped, and the agreed key is forgotten, so ExchangeKeys has to run again on the
// new connection.
void ProtocolClient::Connect(const std::string& host, std::uint16_t port, const std::string& local_address) {
  Close();
  Impl& d = *impl_;
  d.socket = tcp::socket(d.io);
  d.assembler = FrameAssembler(kMaxFrameLengthBeforeKey);
  d.buffered_begin = d.buffered_end = 0;
  d.eof = false;
  key_ = Deployment().initial_transport_key;
  key_agreed_ = false;
  ThrowIfCancelled();
  // One deadline covers resolving, all connection attempts and the handshake: if resolving takes 3
  // s of 10 s, about 7 s remain for the rest. Only time spent in the verify hook is added to it.
  const Deadline deadline(connect_timeout_.value_or(timeout_));
  std::optional<asio::ip::address> local;
  boost::system::error_code ec;
  if (!local_address.empty()) {
    local = asio::ip::make_address(local_address, ec);
    if (ec) throw EProtocolError("Invalid local address: " + local_address);
  }

  // IPv6 exactly when the host holds ":"; names resolve to IPv4 addresses only.
  std::vector<tcp::endpoint> endpoints;
  if (host.find(':') != std::string::npos) {
    const auto address = asio::ip::make_address_v6(host, ec);
    if (ec) throw EProtocolError("Invalid server address: " + host);
    endpoints.emplace_back(address, port);
  } else if (const auto address = asio::ip::make_address_v4(host, ec); !ec) {
    endpoints.emplace_back(address, port);
  } else {
    if (host.empty()) throw EProtocolError("No server address");
    d.resolver.emplace(d.io);
    bool done = false;
    tcp::resolver::results_type results;
    d.resolver->async_resolve(tcp::v4(), host, std::to_string(port),
                              [&](const boost::system::error_code& e, tcp::resolver::results_type r) {
                                ec = e;
                                results = std::move(r);
                                done = true;
                              });
    const bool finished = d.RunFor(done, deadline.Remaining());
    d.resolver.reset();
    ThrowIfCancelled();
    if (!finished) throw EProtocolError("Connection timed out");
    if (ec) throw EProtocolError("Cannot resolve " + host + ": " + ec.message());
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    if (endpoints.empty()) throw EProtocolError("Cannot resolve " + host);
  }

  for (const tcp::endpoint& endpoint : endpoints) {
    d.socket = tcp::socket(d.io);
    // Binding needs an open socket, while async_connect would open one by itself. Port 0 lets the
    // system choose. A bind failure ends Connect at once, without trying further endpoints.
    if (local) {
      d.socket.open(endpoint.protocol(), ec);
      if (!ec) d.socket.bind(tcp::endpoint(*local, 0), ec);
      if (ec) throw EProtocolError("Cannot bind to " + local_address + ": " + ec.message());
    }
    bool done = false;
    d.socket.async_connect(endpoint, [&](const boost::system::error_code& e) {
      ec = e;
      done = true;
    });
    const bool finished = d.RunFor(done, deadline.Remaining());
    // Comes before the error is looked at, since a cancelled attempt would otherwise count as a
    // failed endpoint and the loop would try the next one.
    ThrowIfCancelled();
    if (!finished) {
      Close();
      throw EProtocolError("Connection timed out");
    }
    if (!ec) break;
    Close();
  }
  // Reached with an error only when no endpoint accepted; the error is that of the last one tried.
  if (ec) throw EProtocolError("Cannot connect to " + host + ": " + ec.message());
  // Small frames go out at once and do not wait for earlier data to be acknowledged. A failure to
  // set the option is ignored.
  d.socket.set_option(tcp::no_delay(true), ec);
  if (d.tls_context) {
    try {
      d.Handshake(host, deadline.Remaining());
    } catch (...) {
      Close();
      throw;
    }
  }
}

void ProtocolClient::Close() {
  if (!impl_) return;
  // The stream refers to the socket, so it goes first, even when the socket is already closed.
  impl_->tls.reset();
  if (!impl_->socket.is_open()) return;
  boost::system::error_code ignored;
  impl_->socket.shutdown(tcp::socket::shutdown_both, ignored);
  impl_->socket.close(ignored);
}

// Reflects this side only: ReadFrame leaves the socket open when the server closes, so this stays
// true until Close.
bool ProtocolClient::IsOpen() const { return impl_->socket.is_open(); }

std::uint16_t ProtocolClient::LocalPort() const {
  boost::system::error_code ec;
  const auto endpoint = impl_->socket.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

// The key applies to both directions from the next packet on. The assembler's limit is looked up
// after both fields are stored, so it follows the new state.
void ProtocolClient::SetKey(const TKey256& key, bool agreed) {
  key_ = key;
  key_agreed_ = agreed;
  impl_->assembler.SetMaxLength(LimitsFor(Phase()).frame_length);
}

void ProtocolClient::Send(const TCSDataPacket& packet, std::uint32_t flags) {
  MemoryStream frame;
  packet.SaveToStream(frame, key_, flags);
  SendBytes(std::string_view(reinterpret_cast<const char*>(frame.Memory()), frame.Size()));
}

// Sends the bytes as given, without framing or encryption by packet key; Send passes complete
// frames through here. The bytes are not copied, so they must stay valid until the call returns.
void ProtocolClient::SendBytes(std::string_view bytes) {
  ThrowIfCancelled();
  boost::system::error_code ec;
  bool done = false;
  impl_->AsyncWrite(asio::buffer(bytes.data(), bytes.size()), [&](const boost::system::error_code& e, std::size_t) {
    ec = e;
    done = true;
  });
  const bool finished = impl_->RunFor(done, timeout_);
  ThrowIfCancelled();
  if (!finished) throw EProtocolError("Sending timed out");
  if (ec) throw EProtocolError("Sending failed: " + ec.message());
}

ProtocolClient::ReadResult ProtocolClient::Read(TCSDataPacket& packet, std::chrono::milliseconds wait) {
  switch (ReadFrame(packet, wait, false)) {
    case ReadEnd::Packet:
      return ReadResult::Packet;
    case ReadEnd::Closed:
      return ReadResult::Closed;
    case ReadEnd::TimedOut:
    // Cannot occur here, because ReadFrame was told not to be wakeable.
    case ReadEnd::Woken:
      break;
  }
  return ReadResult::TimedOut;
}

ProtocolClient::WaitResult ProtocolClient::WaitForFrame(TCSDataPacket& packet) {
  impl_->wakeable = true;
  ReadEnd end = ReadEnd::Woken;
  try {
    end = ReadFrame(packet, kNoTimeout, true);
  } catch (...) {
    // Cleared on failure too; otherwise a later Wake could cancel an operation that is not a wait
    // for a frame.
    impl_->wakeable = false;
    throw;
  }
  impl_->wakeable = false;
  switch (end) {
    case ReadEnd::Packet:
      return WaitResult::Packet;
    case ReadEnd::Closed:
      return WaitResult::Closed;
    case ReadEnd::TimedOut:
    case ReadEnd::Woken:
      break;
  }
  return WaitResult::Woken;
}

// Each round first feeds buffered bytes, then returns a complete frame if there is one, and only
// then considers end of stream, wake and deadline before reading more. A frame that has already
// arrived therefore wins over a wake, which stays pending for the next wakeable call.
ProtocolClient::ReadEnd ProtocolClient::ReadFrame(TCSDataPacket& packet, std::chrono::milliseconds wait,
                                                  bool wakeable) {
  Impl& d = *impl_;
  const Deadline deadline(wait);
  for (;;) {
    ThrowIfCancelled();
    if (d.buffered_begin < d.buffered_end) {
      // Feed tells how many bytes it took: if it takes 200 of 300, the other 100 wait for the next
      // call. With NeedMore the buffer is refilled from its start, so Feed must then have taken
      // everything.
      d.buffered_begin += d.assembler.Feed(
          std::span<const Byte>(d.buffer.data() + d.buffered_begin, d.buffered_end - d.buffered_begin));
    }
    switch (d.assembler.Status()) {
      case FrameStatus::Complete: {
        MemoryStream body = d.assembler.TakeBody();
        last_flags_ = 0;
        // The flags are the first four bytes, least significant first: 01 02 00 00 gives 513. A
        // shorter body leaves them 0.
        if (body.Size() >= 4) {
          last_flags_ = LoadLE32(body.Memory());
        }
        packet.Finalize();
        packet.LoadFromStream(body, key_, LimitsFor(Phase()).inflated_payload);
        return ReadEnd::Packet;
      }
      case FrameStatus::BadMagic:
        throw EProtocolError("The server sent a frame with a wrong magic");
      case FrameStatus::BadLength:
        throw EProtocolError("The server sent a frame of " + IntToText(d.assembler.AnnouncedLength()) + " bytes");
      case FrameStatus::NeedMore:
        break;
    }
    if (d.eof) return ReadEnd::Closed;
    // The exchange consumes the wake, so one Wake ends one wait.
    if (wakeable && wake_.exchange(false)) return ReadEnd::Woken;
    if (deadline.Passed()) return ReadEnd::TimedOut;
    boost::system::error_code ec;
    std::size_t got = 0;
    bool done = false;
    bool finished = false;
    if (wakeable && d.tls) {
      // Over TLS a wake must not cut a read short: a TLS read broken off midway leaves the
      // session unusable. What a wake ends is the wait for the socket to become readable; then
      // what arrived is read without blocking (session tickets, say, give no data: wait again).
      if (SSL_pending(d.tls->native_handle()) == 0) {
        d.socket.async_wait(tcp::socket::wait_read, [&](const boost::system::error_code& e) {
          ec = e;
          done = true;
        });
        const bool readable = d.RunFor(done, deadline.Remaining());
        ThrowIfCancelled();
        if (!readable) return ReadEnd::TimedOut;
        if (ec == asio::error::operation_aborted) {
          if (wake_.exchange(false)) return ReadEnd::Woken;
          continue;  // a wake that came before this wait began
        }
      }
      d.socket.non_blocking(true, ec);
      got = d.tls->read_some(asio::buffer(d.buffer), ec);
      boost::system::error_code ignored;
      d.socket.non_blocking(false, ignored);
      // Only part of a TLS record may have arrived. This must be caught before the general error
      // test below, which would treat it as a closed connection.
      if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
      finished = true;
    } else {
      d.AsyncReadSome(asio::buffer(d.buffer), [&](const boost::system::error_code& e, std::size_t n) {
        ec = e;
        got = n;
        done = true;
      });
      finished = d.RunFor(done, deadline.Remaining());
    }
    // A cancelled read also reports operation_aborted, which would pass for a time-out below.
    ThrowIfCancelled();
    if (!finished) return ReadEnd::TimedOut;
    d.buffered_begin = 0;
    d.buffered_end = got;
    // For a read that is not wakeable, the abort comes from RunFor cancelling at the end of the
    // wait, as Cancel has already thrown above.
    if (ec == asio::error::operation_aborted) {
      if (wakeable && wake_.exchange(false)) return ReadEnd::Woken;
      // A wake that came before this wait began: read on.
      if (wakeable) continue;
      return ReadEnd::TimedOut;
    }
    if (ec) {
      // A reset counts as a close: the server may drop a connection with unread data.
      d.eof = true;
      // A close between frames is an ordinary end; a close after part of a frame means lost data.
      // Since eof is set first, a further call after the exception returns Closed.
      if (d.assembler.Started()) {
        throw EProtocolError("The connection closed inside a frame");
      }
      return ReadEnd::Closed;
    }
  }
}

// Turns both outcomes without a packet into exceptions, for callers that must have an answer.
TCSDataPacket ProtocolClient::ReadPacket() {
  TCSDataPacket packet;
  switch (Read(packet, timeout_)) {
    case ReadResult::Packet:
      return packet;
    case ReadResult::Closed:
      throw EProtocolError("The server closed the connection");
    case ReadResult::TimedOut:
      break;
  }
  throw EProtocolError("No answer from the server in time");
}

// A packet that arrives first is discarded and gives false, as does a time-out; a close inside a
// frame raises.
bool ProtocolClient::WaitForClose(std::chrono::milliseconds wait) {
  TCSDataPacket packet;
  return Read(packet, wait) == ReadResult::Closed;
}

// The next frame read is taken as the answer without matching it to the request, so no earlier
// answer may be left unread.
TCSDataPacket ProtocolClient::Request(const TCSDataPacket& request, std::uint32_t flags) {
  Send(request, flags);
  return ReadPacket();
}

TCSDataPacket ProtocolClient::TransportMode(std::string_view mode) {
  return Request(MakePacket(kRequestTransportMode, mode));
}

// The first answer carries the curve number as text and the server's public key as data. From
// these comes the common secret, and the client's public key goes back in the second request.
void ProtocolClient::ExchangeKeys() {
  TCSDataPacket mode = TransportMode(kDefaultTransportMode);
  if (mode.dwResult != 0) throw EProtocolError(mode.GetText());
  const auto nid = TextToInt(mode.GetText());
  if (!nid) throw EProtocolError("The server named no curve");
  TECDH ecdh;
  ecdh.SetNID(static_cast<int>(*nid));
  ecdh.Initialize();
  ecdh.SetPeerKey(mode.GetData());
  const SecureString secret = ecdh.GetCommonSecret();
  TCSDataPacket answer = Request(MakePacket(kRequestKeyExchange, {}, ecdh.GetPublicKey()));
  if (answer.dwResult != 0 || answer.GetText() != "OK") throw EProtocolError(answer.GetText());
  // Only now may the key change: the second request and its "OK" still travel under the old one.
  SetKey(TransportKeyFromSecret(secret), true);
}

// Empty arguments leave their field unset, so an empty text cannot be told from an omitted one.
TCSDataPacket MakePacket(std::uint32_t code, std::string_view text, std::string_view data, std::string_view data2) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  if (!text.empty()) packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  if (!data2.empty()) packet.SetData2(data2);
  return packet;
}

}  // namespace kx
