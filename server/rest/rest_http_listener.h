#pragma once
// The REST API's HTTP listener (Boost.Beast, over Asio SSL when TLS is on). Only this header's
// implementation includes Beast: everything else sees RestRequest and RestResponse.
//
// One request per connection: the answer always carries "Connection: close" and the connection
// ends after it. Requests are read on the listener's I/O threads and run on a handler pool,
// where blocking (disk, locks, SMTP) is allowed; a small answer over plain TCP is sent from
// there when the socket takes it at once, any other answer (or what is left of one) from the
// I/O threads. Limits protect the server from its peers: a header block, a body, a time for
// reading the headers and one for the whole request, a number of open connections in all and
// from one address; beyond them the client gets the answer of refuse (413 or 503) and the
// connection closes.
//
// A body is read only once the headers are in. A request that may carry a large body must be
// one the authorizer accepts (a valid token); any other request gets at most a small body. The
// bodies being read at once hold at most a budget of bytes between them: a request whose body
// would pass it is answered 503 at once, and nothing of its body is kept.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/base/secure_string.h"
#include "server/rest/rest_wire.h"

namespace kx {

struct RestListenerLimits {
  std::size_t header_bytes = 16 * 1024;
  std::size_t body_bytes = 16 * 1024 * 1024;
  std::chrono::milliseconds request_time{30000};
  std::size_t connections = 512;
  std::size_t io_threads = 2;
  std::size_t handler_threads = 4;
  // The header block must be in within this time of the connection's start (and within
  // request_time): a peer dribbling its headers holds its connection no longer.
  std::chrono::milliseconds header_time{10000};
  // The largest body of a request that the authorizer did not accept.
  std::size_t anonymous_body_bytes = 4 * 1024;
  // The bytes of all the bodies being read at once, across connections.
  std::size_t body_budget = 64 * 1024 * 1024;
  // Open connections from one client address; 0: only the cap of connections applies.
  std::size_t connections_per_address = 64;
};

struct RestTlsSettings {
  std::filesystem::path certificate;
  std::filesystem::path key;
  std::filesystem::path ca;  // empty: no client certificates are asked for
  SecureString pass_phrase;  // of the key file
  int min_version = 0;       // OpenSSL protocol version numbers (TLS1_2_VERSION ...); 0 no limit
  int max_version = 0;
};

// OpenSSL's protocol version of a REST version setting (0 no limit, 1 SSL 3, 2 TLS 1.0,
// 3 TLS 1.1, 4 TLS 1.2, 5 TLS 1.3); 0 for anything else.
int OpenSSLProtocolVersion(int setting);

class RestHttpListener {
public:
  // Runs on the handler pool; must not raise.
  using Handler = std::function<RestResponse(RestRequest&)>;
  // The answer to a request refused by a limit (status 413 or 503, and a message).
  using Refuse = std::function<RestResponse(int status, std::string_view message)>;
  // Runs on the handler pool with a request's method, target, headers and address (no body yet):
  // true when the request may carry a body up to body_bytes. Must not raise.
  using Authorizer = std::function<bool(const RestRequest& head)>;

  // Without an authorizer every request gets the small body only.
  RestHttpListener(Handler handler, Refuse refuse, RestListenerLimits limits = {}, Authorizer authorizer = {});
  // Stops.
  ~RestHttpListener();
  RestHttpListener(const RestHttpListener&) = delete;
  RestHttpListener& operator=(const RestHttpListener&) = delete;

  // Binds port on every IPv6 and IPv4 address (only IPv4 where the system has no IPv6), or on
  // 127.0.0.1 only with loopback_only, and starts serving; port 0 picks a free one. With tls the
  // connections speak TLS made from those files. Raises kx::Exception when the port cannot be
  // bound or OpenSSL refuses the files; nothing then listens.
  void Start(std::uint16_t port, const RestTlsSettings* tls, bool loopback_only = false);
  // Drops every connection, waits for the requests that run, and stops listening. Never raises.
  void Stop() noexcept;
  bool Active() const;
  std::uint16_t Port() const;
  // Takes effect at the next Start.
  void SetConnectionsPerAddress(std::size_t connections);

private:
  struct Impl;
  Handler handler_;
  Refuse refuse_;
  Authorizer authorizer_;
  RestListenerLimits limits_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
