#pragma once
// The TCP listener of the binary protocol. Asio I/O threads accept connections, read frames
// incrementally and write each session's queued frames; a handler pool runs the requests,
// where blocking is allowed. A session's next read is armed only after its request has been
// handled and its answer queued, so each session has one request at a time, answered in order.
// With a TLS context every accepted connection is handshaken first, within a time limit, before
// its session's connect event and its first frame. Costly frames of sessions without a log-in
// run on a small lane of their own instead of the handler pool.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/stream.h"
#include "core/storage/protocol/frame_assembler.h"
#include "server/core/net/kx_context.h"
#include "server/core/net/session_list.h"

namespace kx {

class TlsServerContext;

// The listener's events; TdmServer handles them.
class ConnectionEvents {
public:
  virtual ~ConnectionEvents() = default;
  // A new session before its connect event; creates the key-agreement object.
  virtual void ContextCreated(TKXContext& context) = 0;
  // Presets the session. An exception ends the connection (after any answer it queued).
  virtual void Connect(TKXContext& context) = 0;
  // One decoded frame body (from the flags word on). An exception ends the connection.
  virtual void Execute(TKXContext& context, MemoryStream& body) = 0;
  // A frame with a wrong magic (status BadMagic) or a length outside the limits (BadLength).
  // The connection is closed after this, without an answer.
  virtual void FrameRefused(TKXContext& context, FrameStatus status, std::uint32_t length) = 0;
  // The read loop failed: a frame over the limits, a body that does not decode, a frame that
  // stalled, or a failure that the dispatcher did not catch. The connection is closed after this.
  virtual void Exception(TKXContext& context, const std::string& message) = 0;
  // The connection has ended; the session leaves the list after this.
  virtual void Disconnect(TKXContext& context) = 0;
  // Accepting failed.
  virtual void ListenException(const std::string& message) = 0;
  // The stop closed every session, but open_sessions of them were still listed when the stop's
  // wait ran out: their requests are still running. The stop then waits for those requests.
  virtual void StopWaitExpired(std::size_t open_sessions) = 0;
};

struct ListenerSettings {
  std::uint16_t port = 25016;
  // 0 IPv4 and IPv6, 1 IPv4, 2 IPv6 (each on its own socket; the IPv6 one is IPv6 only).
  int ip_version = 0;
  // Binds 127.0.0.1 / ::1 instead of every address (tests and load drivers).
  bool loopback_only = false;
  std::size_t io_threads = 2;
  std::size_t handler_threads = 8;
  // A session's write queue: a frame that would exceed either bound closes the connection
  // (at least one frame is always accepted, whatever its size).
  std::size_t max_queued_frames = 256;
  std::size_t max_queued_bytes = 256u << 20;
  // How long a closing connection may take to write what it still has queued.
  std::chrono::milliseconds close_grace{5000};
  // How long the stop waits for the closed sessions to end before it reports the rest.
  std::chrono::milliseconds stop_wait{30000};
  // A frame that has begun must keep coming: when no byte of it arrives for this long, the
  // session is closed (exception event). Connections idle between frames are not affected.
  std::chrono::milliseconds frame_stall_limit{60000};
  // How often a connection inside a frame compares the time of its last byte with that limit.
  // The time is read from the injectable monotonic clock, so tests can move it.
  std::chrono::milliseconds stall_check_interval{1000};
  // The bytes that the frames under way of all sessions without a log-in may hold between them
  // (what came of each, and its read buffer). Anyone may connect and begin a frame, so this, not
  // the number of connections, bounds what strangers make the server hold. The frame that would
  // pass it closes its connection (exception event); sessions that send nothing hold nothing.
  std::size_t pre_login_frame_budget = 32u << 20;
  // Frames of sessions without a log-in that cost much to decode (compressed ones, whose
  // inflation a stranger can make as dear as the limits allow, and those of at least
  // heavy_frame_bytes) run on a lane of their own with this many threads, so that they cannot
  // take the handler pool from the key exchanges and log-ins of others. A frame waiting for that
  // lane keeps its bytes counted in the budget above, which so bounds what the lane holds.
  std::size_t heavy_threads = 1;
  std::size_t heavy_frame_bytes = 64u << 10;
  bool keep_alive = true;
  // TLS for every session; nullptr: plain TCP.
  std::shared_ptr<TlsServerContext> tls;
  // How long a new connection may take to complete the TLS handshake before it is closed.
  std::chrono::milliseconds handshake_timeout{10000};
};

class TcpListener {
public:
  // The sessions go into sessions, which must outlive the listener.
  TcpListener(ListenerSettings settings, ConnectionEvents& events, SessionList& sessions);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds and starts the threads. Raises kx::Exception when no socket can be bound.
  void Start();
  // Stops accepting, closes every session at once, waits for running requests and joins the
  // threads. Every session of this listener has ended and left the list when it returns.
  // Raises kx::Exception on one of the listener's own request threads, which it would wait for:
  // a request that stops the server posts the stop to the control loop instead.
  void Stop();
  bool Tls() const;
  bool Active() const;
  // The bound port (the chosen one when the settings asked for port 0).
  std::uint16_t Port() const;

  // The listener's state; public only so that its connections can reach it.
  struct Impl;

private:
  SessionList& sessions_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
