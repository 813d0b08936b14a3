#include "server/core/net/tcp_listener.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/keep_large_buffers.h"
#include "core/base/large_buffers.h"
#include "core/storage/protocol/packet.h"
#include "server/core/net/memory_return.h"
#include "server/core/net/peer_address.h"
#include "server/core/net/session_stream.h"
#include "server/core/net/tls_server_context.h"

namespace kx {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
class TcpConnection;
}

struct TcpListener::Impl {
  Impl(ListenerSettings s, ConnectionEvents& e, SessionList& l)
      : settings(std::move(s)), events(e), sessions(l), acceptor_strand(asio::make_strand(io)) {}

  void Accept(tcp::acceptor& acceptor);
  void OnAccepted(tcp::socket socket);
  void CloseAcceptors();

  ListenerSettings settings;
  ConnectionEvents& events;
  SessionList& sessions;
  // Outlives the threads below, which report large work to it.
  MemoryReturn memory_return;
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> acceptor_strand;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::thread> io_threads;
  std::unique_ptr<asio::thread_pool> pool;
  // The lane of the costly frames of sessions without a log-in: its own threads, which yield the
  // processor to the rest of the server when both want it.
  asio::io_context heavy_io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> heavy_work;
  std::vector<std::thread> heavy_threads;
  std::atomic<bool> active{false};
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> next_id{1};
  // The bytes held by frames under way of sessions without a log-in.
  std::atomic<std::size_t> pre_login_frame_bytes{0};
  std::uint16_t port = 0;
};

namespace {

constexpr std::size_t kIdleReadBuffer = 2 * 1024;
// The nice value of the heavy lane's threads: under load they get about a tenth of what a
// handler thread gets, so strangers' costly frames wait rather than the others' requests.
constexpr int kHeavyLaneNice = 10;

// The listener whose request (or connect) a thread of the handler pool is running.
thread_local const TcpListener::Impl* t_serving_listener = nullptr;

class ServingListener {
public:
  explicit ServingListener(const TcpListener::Impl* listener) { t_serving_listener = listener; }
  ~ServingListener() { t_serving_listener = nullptr; }
  ServingListener(const ServingListener&) = delete;
  ServingListener& operator=(const ServingListener&) = delete;
};
constexpr std::size_t kBusyReadBuffer = 64 * 1024;

// The connection whose request a thread of the handler pool is running.
thread_local const TcpConnection* t_answering = nullptr;

class Answering {
public:
  explicit Answering(const TcpConnection* connection) { t_answering = connection; }
  ~Answering() { t_answering = nullptr; }
  Answering(const Answering&) = delete;
  Answering& operator=(const Answering&) = delete;
};

// One accepted connection. Every socket operation runs on the connection's strand; the write
// queue is shared with other threads under its own mutex.
class TcpConnection final : public SessionConnection, public std::enable_shared_from_this<TcpConnection> {
public:
  TcpConnection(tcp::socket socket, TcpListener::Impl& listener)
      : stream_(std::move(socket), listener.settings.tls ? &listener.settings.tls->Native() : nullptr),
        listener_(listener),
        assembler_(LimitsFor(ConnectionPhase::BeforeKey).frame_length),
        grace_timer_(stream_.get_executor()),
        handshake_timer_(stream_.get_executor()),
        stall_timer_(stream_.get_executor()) {}

  void Bind(std::shared_ptr<TKXContext> context) { context_ = std::move(context); }

  bool Tls() const { return stream_.Tls(); }

  // The TLS handshake, bounded by the listener's time-out; then ready (which starts the session).
  // A connection that fails or does not finish in time is closed without a session event but
  // the exception event, and leaves the list.
  void Handshake(std::function<void()> ready) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), ready = std::move(ready)]() mutable {
      self->handshake_timer_.expires_after(self->listener_.settings.handshake_timeout);
      self->handshake_timer_.async_wait([self](const error_code& ec) {
        if (ec) return;
        self->handshake_timed_out_ = true;
        self->CloseSocket();
      });
      self->stream_.AsyncHandshake([self, ready = std::move(ready)](const error_code& ec) {
        self->handshake_timer_.cancel();
        if (!ec && !self->handshake_timed_out_) {
          ready();
          return;
        }
        if (!self->listener_.stopping) {
          try {
            self->listener_.events.Exception(*self->context_, self->handshake_timed_out_
                                                                  ? std::string("TLS handshake timed out")
                                                                  : "TLS handshake failed: " + ec.message());
          } catch (...) {
          }
        }
        self->End();
      });
    });
  }

  void StartReading() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->started_ = true;
      self->ContinueRead();
    });
  }

  bool Send(MemoryStream frame) override {
    std::lock_guard lock(write_mutex_);
    if (closing_ || closed_) return false;
    const std::size_t size = frame.Size();
    if (!queue_.empty() && (queue_.size() >= listener_.settings.max_queued_frames ||
                            queued_bytes_ + size > listener_.settings.max_queued_bytes)) {
      // The peer does not read: drop it rather than let its backlog grow or hold the sender.
      closed_ = true;
      asio::post(stream_.get_executor(), [self = shared_from_this()] { self->CloseSocket(); });
      return false;
    }
    queue_.push_back(std::move(frame));
    queued_bytes_ += size;
    if (!writing_) {
      writing_ = true;
      if (t_answering == this) {
        // The answer of the request under way: its write starts with the read of the next
        // request, in one step on the connection's strand, when the request returns.
        write_deferred_ = true;
        return true;
      }
      asio::post(stream_.get_executor(), [self = shared_from_this()] { self->WriteNext(); });
    } else if (write_deferred_) {
      // A request that sends more than its answer: the queue moves from now on.
      write_deferred_ = false;
      asio::post(stream_.get_executor(), [self = shared_from_this()] { self->WriteNext(); });
    }
    return true;
  }

  void Disconnect() override {
    bool idle = false;
    {
      std::lock_guard lock(write_mutex_);
      if (closing_ || closed_) return;
      closing_ = true;
      idle = !writing_;
    }
    asio::post(stream_.get_executor(), [self = shared_from_this(), idle] {
      if (idle) {
        self->CloseSocket();
        return;
      }
      self->grace_timer_.expires_after(self->listener_.settings.close_grace);
      self->grace_timer_.async_wait([self](const error_code& ec) {
        if (!ec) self->CloseSocket();
      });
    });
  }

  bool Connected() const override {
    std::lock_guard lock(write_mutex_);
    return !closing_ && !closed_;
  }

  void CloseNow() override {
    {
      std::lock_guard lock(write_mutex_);
      closed_ = true;
    }
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->CloseSocket(); });
  }

private:
  void ContinueRead() {
    if (ended_) return;
    while (buffer_begin_ < buffer_end_ && assembler_.Status() == FrameStatus::NeedMore) {
      buffer_begin_ += assembler_.Feed(
          std::span<const Byte>(buffer_.data() + buffer_begin_, buffer_end_ - buffer_begin_));
    }
    switch (assembler_.Status()) {
      case FrameStatus::Complete:
        HandleFrame();
        return;
      case FrameStatus::BadMagic:
      case FrameStatus::BadLength:
        try {
          listener_.events.FrameRefused(*context_, assembler_.Status(), assembler_.AnnouncedLength());
        } catch (...) {
        }
        CloseSocket();
        End();
        return;
      case FrameStatus::NeedMore:
        break;
    }
    if (!stream_.Socket().is_open()) {
      End();
      return;
    }
    // An idle session waits for a header with a small buffer; a large frame under way reads in
    // bigger steps. Idle sessions are the many, so their buffer decides the memory per session.
    const std::size_t wanted = assembler_.Missing() > kIdleReadBuffer ? kBusyReadBuffer : kIdleReadBuffer;
    if (!HoldPartialFrame(wanted)) {
      try {
        listener_.events.Exception(*context_, "The frames under way of connections without a log-in hold " +
                                                  std::to_string(listener_.pre_login_frame_bytes.load()) +
                                                  " bytes; the connection is closed.");
      } catch (...) {
      }
      CloseSocket();
      End();
      return;
    }
    if (buffer_.size() != wanted) std::vector<Byte>(wanted).swap(buffer_);
    if (assembler_.Started()) WatchForStall();
    stream_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const error_code& ec, std::size_t n) {
      if (ec) {
        self->End();
        return;
      }
      self->last_byte_ = MonotonicNow();
      self->buffer_begin_ = 0;
      self->buffer_end_ = n;
      self->ContinueRead();
    });
  }

  // Counts the frame under way of a session without a log-in (what came of it, and the read
  // buffer it is about to use) against the listener's budget; false when that would pass it.
  // Nothing is counted between frames or once a log-in succeeded.
  bool HoldPartialFrame(std::size_t buffer_bytes) {
    std::size_t bytes = 0;
    if (assembler_.Started() && context_ && context_->Phase() != ConnectionPhase::LoggedIn) {
      const std::uint64_t total = assembler_.AnnouncedLength() != 0 ? assembler_.AnnouncedLength() : kFrameHeaderSize;
      bytes = static_cast<std::size_t>(total - assembler_.Missing()) + buffer_bytes;
    }
    auto& held = listener_.pre_login_frame_bytes;
    if (bytes > held_frame_bytes_) {
      const std::size_t more = bytes - held_frame_bytes_;
      const std::size_t budget = listener_.settings.pre_login_frame_budget;
      std::size_t now = held.load();
      do {
        if (now > budget || more > budget - now) return false;
      } while (!held.compare_exchange_weak(now, now + more));
    } else {
      held -= held_frame_bytes_ - bytes;
    }
    held_frame_bytes_ = bytes;
    return true;
  }

  // While a frame is under way, checks now and then that its bytes keep coming. A peer that
  // begins a frame and goes silent would otherwise hold its session, and what it sent, forever.
  void WatchForStall() {
    if (stall_watch_) return;
    stall_watch_ = true;
    stall_timer_.expires_after(listener_.settings.stall_check_interval);
    stall_timer_.async_wait([self = shared_from_this()](const error_code& ec) {
      self->stall_watch_ = false;
      if (ec || self->ended_ || !self->assembler_.Started() || !self->stream_.Socket().is_open()) return;
      const auto limit = self->listener_.settings.frame_stall_limit;
      if (MonotonicNow() - self->last_byte_ < limit) {
        self->WatchForStall();
        return;
      }
      try {
        self->listener_.events.Exception(
            *self->context_, "No byte of the frame under way arrived for " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                                 " seconds; the connection is closed.");
      } catch (...) {
      }
      // The pending read fails now and ends the session.
      self->CloseSocket();
    });
  }

  // A frame of a session without a log-in that is compressed (its flags word, which comes first
  // and in clear) or large.
  bool Heavy(const MemoryStream& body) const {
    if (!context_ || context_->Phase() == ConnectionPhase::LoggedIn) return false;
    if (body.Size() >= listener_.settings.heavy_frame_bytes) return true;
    return body.Size() >= 4 && (LoadLE32(body.Memory()) & kPacketFlagCompressed) != 0;
  }

  void HandleFrame() {
    MemoryStream body = assembler_.TakeBody();
    const bool heavy = Heavy(body);
    // A costly frame stays counted in the budget until it has been served (the next read, or the
    // end of the connection, releases it); it only shrinks here, so this cannot fail.
    if (heavy) {
      const std::size_t kept = std::min(held_frame_bytes_, static_cast<std::size_t>(body.Size()));
      listener_.pre_login_frame_bytes -= held_frame_bytes_ - kept;
      held_frame_bytes_ = kept;
    } else {
      HoldPartialFrame(0);
    }
    if (listener_.stopping) {
      CloseSocket();
      End();
      return;
    }
    if (!Connected()) {
      // A closing session serves nothing more; keep reading until the socket is gone.
      ContinueRead();
      return;
    }
    auto serve = [self = shared_from_this(), body = std::move(body)]() mutable { self->Serve(body); };
    if (heavy) {
      asio::post(listener_.heavy_io, std::move(serve));
    } else {
      asio::post(*listener_.pool, std::move(serve));
    }
  }

  // Runs the request on a thread of the handler pool or of the heavy lane, then arms the next read
  // and writes the request's own answer in the same step.
  void Serve(MemoryStream& body) {
    const ServingListener serving(&listener_);
    TKXContext& context = *context_;
    bool ok = true;
    {
      // Only a logged-in session's large buffers are kept for the next request.
      const KeepLargeBuffers keep(context.Phase() == ConnectionPhase::LoggedIn);
      const Answering answering(this);
      try {
        listener_.events.Execute(context, body);
      } catch (const EAbort&) {
        ok = false;
      } catch (const std::exception& e) {
        ok = false;
        try {
          listener_.events.Exception(context, e.what());
        } catch (...) {
        }
      }
    }
    if (!ok) Disconnect();
    // The request's buffers are freed by now, but for its answer, which the write reports.
    if (TakeLargeBufferMark()) listener_.memory_return.LargeWorkEnded();
    const std::uint64_t limit = LimitsFor(context.Phase()).frame_length;
    bool write = false;
    {
      std::lock_guard lock(write_mutex_);
      write = std::exchange(write_deferred_, false);
    }
    asio::post(stream_.get_executor(), [self = shared_from_this(), limit, write] {
      if (write) self->WriteNext();
      self->assembler_.SetMaxLength(limit);
      // Bytes of the next frame that came with this one wait from now on, not from before the
      // request ran.
      self->last_byte_ = MonotonicNow();
      self->ContinueRead();
    });
  }

  void WriteNext() {
    MemoryStream* front = nullptr;
    {
      std::lock_guard lock(write_mutex_);
      if (queue_.empty() || closed_) {
        writing_ = false;
        return;
      }
      front = &queue_.front();
    }
    asio::async_write(stream_, asio::buffer(front->Memory(), front->Size()),
                      [self = shared_from_this()](const error_code& ec, std::size_t) { self->OnWritten(ec); });
  }

  void OnWritten(const error_code& ec) {
    bool close = false;
    bool more = false;
    bool large_written = false;
    {
      std::lock_guard lock(write_mutex_);
      if (!queue_.empty()) {
        const std::size_t written = queue_.front().Size();
        queued_bytes_ -= written;
        queue_.pop_front();
        large_written = written >= kLargeBufferBytes;
      }
      if (ec) closed_ = true;
      more = !closed_ && !queue_.empty();
      if (!more) writing_ = false;
      close = closed_ || (closing_ && queue_.empty());
    }
    if (large_written) listener_.memory_return.LargeWorkEnded();
    if (close) {
      CloseSocket();
    } else if (more) {
      WriteNext();
    }
  }

  void CloseSocket() {
    grace_timer_.cancel();
    stall_timer_.cancel();
    tcp::socket& socket = stream_.Socket();
    if (!socket.is_open()) return;
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // The connection is over: the disconnect event (for a session that was started), then the
  // session leaves the list. Runs once.
  void End() {
    if (ended_) return;
    ended_ = true;
    listener_.pre_login_frame_bytes -= held_frame_bytes_;
    held_frame_bytes_ = 0;
    CloseSocket();
    {
      std::lock_guard lock(write_mutex_);
      closed_ = true;
      queue_.clear();
      queued_bytes_ = 0;
    }
    if (started_) {
      try {
        listener_.events.Disconnect(*context_);
      } catch (...) {
      }
    }
    listener_.sessions.Remove(*context_);
    context_.reset();
  }

  SessionStream stream_;
  TcpListener::Impl& listener_;
  std::shared_ptr<TKXContext> context_;
  FrameAssembler assembler_;
  std::vector<Byte> buffer_;
  std::size_t buffer_begin_ = 0;
  std::size_t buffer_end_ = 0;
  bool ended_ = false;
  bool started_ = false;  // the connect event ran and reading began
  bool handshake_timed_out_ = false;
  asio::steady_timer grace_timer_;
  asio::steady_timer handshake_timer_;
  asio::steady_timer stall_timer_;
  bool stall_watch_ = false;
  std::size_t held_frame_bytes_ = 0;  // this session's share of the listener's pre-log-in budget
  std::chrono::steady_clock::time_point last_byte_ = MonotonicNow();

  mutable std::mutex write_mutex_;
  std::deque<MemoryStream> queue_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  // The answer is queued and writing_ set, but its write waits for the request to return.
  bool write_deferred_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace

void TcpListener::Impl::Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept(asio::make_strand(io), [this, &acceptor](const error_code& ec, auto socket) {
    if (ec == asio::error::operation_aborted || stopping) return;
    if (ec) {
      try {
        events.ListenException(ec.message());
      } catch (...) {
      }
      // Out of descriptors and the like: try again shortly instead of spinning.
      auto timer = std::make_shared<asio::steady_timer>(acceptor_strand, std::chrono::milliseconds(100));
      timer->async_wait([this, &acceptor, timer](const error_code& wait_error) {
        if (!wait_error && !stopping) Accept(acceptor);
      });
      return;
    }
    OnAccepted(tcp::socket(std::move(socket)));
    Accept(acceptor);
  });
}

void TcpListener::Impl::OnAccepted(tcp::socket socket) {
  error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return;
  socket.set_option(tcp::no_delay(true), ec);
  if (settings.keep_alive) socket.set_option(asio::socket_base::keep_alive(true), ec);
  auto connection = std::make_shared<TcpConnection>(std::move(socket), *this);
  auto context = std::make_shared<TKXContext>(next_id++, PeerAddressText(remote.address()), remote.port(), connection);
  connection->Bind(context);
  sessions.Add(context);
  auto start_session = [this, connection, context] {
    asio::post(*pool, [this, connection, context] {
      const ServingListener serving(this);
      try {
        events.ContextCreated(*context);
      } catch (...) {
      }
      try {
        events.Connect(*context);
      } catch (...) {
        connection->Disconnect();
      }
      connection->StartReading();
    });
  };
  if (connection->Tls()) {
    connection->Handshake(std::move(start_session));
  } else {
    start_session();
  }
}

void TcpListener::Impl::CloseAcceptors() {
  std::promise<void> done;
  asio::post(acceptor_strand, [&] {
    for (auto& acceptor : acceptors) {
      error_code ignored;
      acceptor->close(ignored);
    }
    done.set_value();
  });
  done.get_future().wait();
}

TcpListener::TcpListener(ListenerSettings settings, ConnectionEvents& events, SessionList& sessions)
    : sessions_(sessions), impl_(std::make_unique<Impl>(std::move(settings), events, sessions)) {}

TcpListener::~TcpListener() {
  try {
    Stop();
  } catch (...) {
    // Only a stop from one of its own requests raises; it is refused there, not here.
  }
}

void TcpListener::Start() {
  Impl& d = *impl_;
  if (d.active) return;
  d.stopping = false;
  d.acceptors.clear();
  std::vector<tcp::endpoint> endpoints;
  const auto& s = d.settings;
  if (s.ip_version == 0 || s.ip_version == 1) {
    endpoints.emplace_back(s.loopback_only ? asio::ip::address(asio::ip::address_v4::loopback())
                                           : asio::ip::address(asio::ip::address_v4::any()),
                           s.port);
  }
  if (s.ip_version == 0 || s.ip_version == 2) {
    endpoints.emplace_back(s.loopback_only ? asio::ip::address(asio::ip::address_v6::loopback())
                                           : asio::ip::address(asio::ip::address_v6::any()),
                           s.port);
  }
  if (endpoints.empty()) throw Exception("No IP version to listen on.");
  std::uint16_t port = s.port;
  for (auto endpoint : endpoints) {
    endpoint.port(port);
    auto acceptor = std::make_unique<tcp::acceptor>(d.acceptor_strand);
    error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      d.acceptors.clear();
      throw Exception("Could not bind socket " + endpoint.address().to_string() + ":" + std::to_string(port) + ". " +
                      ec.message());
    }
    port = acceptor->local_endpoint().port();
    d.acceptors.push_back(std::move(acceptor));
  }
  d.port = port;
  d.io.restart();
  d.work.emplace(d.io.get_executor());
  d.pool = std::make_unique<asio::thread_pool>(std::max<std::size_t>(1, s.handler_threads));
  d.heavy_io.restart();
  d.heavy_work.emplace(d.heavy_io.get_executor());
  for (std::size_t i = 0; i < std::max<std::size_t>(1, s.heavy_threads); ++i) {
    d.heavy_threads.emplace_back([&d] {
      // A lower priority for this thread alone (Linux applies it per thread); raising the nice
      // value needs no privilege. Should it fail, the lane still keeps its own threads.
      (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kHeavyLaneNice);
      d.heavy_io.run();
    });
  }
  for (auto& acceptor : d.acceptors) {
    asio::post(d.acceptor_strand, [&d, a = acceptor.get()] { d.Accept(*a); });
  }
  for (std::size_t i = 0; i < std::max<std::size_t>(1, s.io_threads); ++i) {
    d.io_threads.emplace_back([&d] { d.io.run(); });
  }
  d.active = true;
}

void TcpListener::Stop() {
  Impl& d = *impl_;
  if (!d.active) return;
  if (t_serving_listener == &d) throw Exception("The listener cannot be stopped by one of its own requests.");
  d.stopping = true;
  d.CloseAcceptors();
  for (const auto& context : sessions_.Snapshot()) context->Connection().CloseNow();
  if (!sessions_.WaitUntilEmpty(d.settings.stop_wait)) {
    try {
      d.events.StopWaitExpired(sessions_.Count());
    } catch (...) {
    }
  }
  // A session still listed is running a request, which cannot be cut short: taking the
  // threads away under it would leave its connection, and the session list, on freed state.
  d.pool->join();
  d.heavy_work.reset();
  for (auto& thread : d.heavy_threads) thread.join();
  d.heavy_threads.clear();
  // Without the work guard the I/O threads return once nothing is pending, that is once every
  // closed connection has ended there (its disconnect event, then leaving the session list).
  d.work.reset();
  for (auto& thread : d.io_threads) thread.join();
  d.io_threads.clear();
  d.acceptors.clear();
  d.pool.reset();
  d.active = false;
}

bool TcpListener::Active() const { return impl_->active; }

bool TcpListener::Tls() const { return impl_->settings.tls != nullptr; }

std::uint16_t TcpListener::Port() const { return impl_->port; }

}  // namespace kx
