#pragma once
// The REST API's HTTP listener (Boost.Beast, over Asio SSL when TLS is on). Only this header's
// implementation includes Beast: everything else sees RestRequest and RestResponse.
//
// One request per connection: the answer always carries "Connection: close" and the connection
// ends after it. Requests are read on the listener's I/O threads and run on a handler pool,
// where blocking (disk, locks, SMTP) is allowed. Limits protect the server from its peers: a
// header block, a body, a time for reading the request and a number of open connections; beyond
// them the client gets the answer of refuse (413 or 503) and the connection closes.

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

  RestHttpListener(Handler handler, Refuse refuse, RestListenerLimits limits = {});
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

private:
  struct Impl;
  Handler handler_;
  Refuse refuse_;
  RestListenerLimits limits_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
