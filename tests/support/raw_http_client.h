#pragma once
// For HTTP tests (header only): sends raw request bytes to a loopback port and reads until the
// server closes, and splits the answer into status line, headers and body.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text_case.h"

namespace kx::test {

struct RawHttpAnswer {
  std::string raw;
  bool closed = false;  // the server closed the connection within the wait
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (SameTextAscii(key, name)) return value;
    }
    return std::nullopt;
  }
};

inline RawHttpAnswer ParseRawHttp(std::string raw, bool closed) {
  RawHttpAnswer answer;
  answer.raw = std::move(raw);
  answer.closed = closed;
  const auto end = answer.raw.find("\r\n\r\n");
  const std::string head = answer.raw.substr(0, end);
  if (end != std::string::npos) answer.body = answer.raw.substr(end + 4);
  std::size_t start = 0;
  bool first = true;
  while (start <= head.size()) {
    auto eol = head.find("\r\n", start);
    if (eol == std::string::npos) eol = head.size();
    const std::string line = head.substr(start, eol - start);
    if (first) {
      answer.status_line = line;
      first = false;
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      answer.headers.emplace_back(line.substr(0, colon), std::string(TrimBlanksView(line.substr(colon + 1))));
    }
    start = eol + 2;
  }
  return answer;
}

// Connects to 127.0.0.1:port, sends the bytes (then, with pause, waits that long before
// reading), and reads until the server closes or wait passes.
inline RawHttpAnswer RawHttpExchange(std::uint16_t port, std::string_view request,
                                     std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  bool closed = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::size_t sent = 0;
    while (sent < request.size()) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, left.count()))) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      raw.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return ParseRawHttp(std::move(raw), closed);
}

// A connection the test holds open: made from a chosen loopback source address (127.0.0.2 is
// another client to the server; an IPv6 source, which the machine must have, connects to ::1),
// written in parts, read when the test asks.
class RawHttpConnection {
public:
  explicit RawHttpConnection(std::uint16_t port, const std::string& source = "127.0.0.1") {
    const bool v6 = source.find(':') != std::string::npos;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* local = nullptr;
    addrinfo* server = nullptr;
    if (::getaddrinfo(source.c_str(), "0", &hints, &local) == 0 &&
        ::getaddrinfo(v6 ? "::1" : "127.0.0.1", std::to_string(port).c_str(), &hints, &server) == 0) {
      fd_ = ::socket(local->ai_family, SOCK_STREAM, 0);
      connected_ = fd_ >= 0 && ::bind(fd_, local->ai_addr, local->ai_addrlen) == 0 &&
                   ::connect(fd_, server->ai_addr, server->ai_addrlen) == 0;
    }
    if (local != nullptr) ::freeaddrinfo(local);
    if (server != nullptr) ::freeaddrinfo(server);
  }
  ~RawHttpConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

  bool Connected() const { return connected_; }

  // False once the server no longer takes bytes (it closed or reset the connection).
  bool Send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads until the server closes or wait passes.
  RawHttpAnswer Read(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::string raw;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, left.count()))) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      raw.append(buffer, static_cast<std::size_t>(n));
    }
    return ParseRawHttp(std::move(raw), closed);
  }

private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace kx::test
