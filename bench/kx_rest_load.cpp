// kx_rest_load: a load driver for the REST API, loopback only, bounded in time.
//
//   kx_rest_load [--seconds S]
//
// Runs the server core and the REST module in this process (temporary home, 64 users "load0"
// to "load63" with the password "load-pw", web clients on) and measures, each with 1, 8 and 64
// concurrent clients, over plain HTTP and over TLS (certificates made by the openssl tool for
// the run), every request on a connection of its own as the API requires:
//   - the static route /v1.0/file/ico0.png (no authorization): the baseline of the same
//     connection cost;
//   - bearer-authorized requests (/v1.0/nosuch: 400 after the authorization);
//   - log-ins (/v1.0/login, one user per client).
// Each figure is printed with its ratio to the static route of the same transport and client
// count; the TLS/plain ratio of the static route closes the table. For each route the server's
// CPU time per request (this process's CPU time less that of the client threads) is set against
// the router's own work: the same request handed to RestModule::HandleCommand on one thread,
// its CPU time per call, measured in the same run. Last, the floor of a connection per request: a
// bare server that accepts, reads the headers, answers a fixed line and closes, with the server
// CPU time it takes per connection. Between them, the cost of counting connections by client:
// ten clients of one IPv6 /64 against ten of ten IPv4 addresses (in a network namespace of the
// driver's own, which needs root; otherwise that row says why it is missing).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/dm_server.h"
#include "server/rest/rest_module.h"
#include "tests/support/login_users.h"
#include "tests/support/private_network.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class Address>
int ConnectFrom(int family, const Address* local, const Address& address) {
  const int fd = ::socket(family, SOCK_STREAM, 0);
  if ((local != nullptr && ::bind(fd, reinterpret_cast<const sockaddr*>(local), sizeof *local) != 0) ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A connection to the loopback address, from source when one is given (an IPv6 source connects
// to ::1).
int Connect(std::uint16_t port, const char* source = nullptr) {
  if (source != nullptr && std::strchr(source, ':') != nullptr) {
    sockaddr_in6 local{}, address{};
    local.sin6_family = address.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, source, &local.sin6_addr);
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    return ConnectFrom(AF_INET6, &local, address);
  }
  sockaddr_in local{}, address{};
  local.sin_family = address.sin_family = AF_INET;
  if (source != nullptr) ::inet_pton(AF_INET, source, &local.sin_addr);
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ConnectFrom(AF_INET, source != nullptr ? &local : nullptr, address);
}

// One request on a connection of its own (from source when given); the answer's status (0 on
// failure).
int Exchange(std::uint16_t port, SSL_CTX* tls, const std::string& request, std::string* body = nullptr,
             const char* source = nullptr) {
  const int fd = Connect(port, source);
  if (fd < 0) return 0;
  std::string answer;
  char buffer[16384];
  if (tls == nullptr) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
  } else {
    SSL* ssl = SSL_new(tls);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
      for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
    SSL_free(ssl);
  }
  ::close(fd);
  if (answer.size() < 12) return 0;
  if (body != nullptr) {
    const auto end = answer.find("\r\n\r\n");
    *body = end == std::string::npos ? "" : answer.substr(end + 4);
  }
  return std::atoi(answer.c_str() + 9);
}

struct Rate {
  double per_second = 0;
  long failures = 0;
  // The CPU time per request of everything in this process but the client threads, in us.
  double server_cpu_us = 0;
};

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// clients threads, each sending request(i) until the time is up, client i from sources[i] when
// sources are given; an answer with another status than expected counts as a failure.
template <class MakeRequest>
Rate Measure(std::uint16_t port, SSL_CTX* tls, int clients, std::chrono::milliseconds time, int expected,
             MakeRequest make_request, const std::vector<std::string>& sources = {}) {
  std::atomic<long> done{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::vector<double> client_cpu(static_cast<std::size_t>(clients));
  const double process_start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      const double cpu_start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      const std::string request = make_request(i);
      const char* source = sources.empty() ? nullptr : sources[static_cast<std::size_t>(i) % sources.size()].c_str();
      while (!stop.load()) {
        if (Exchange(port, tls, request, nullptr, source) == expected) ++done;
        else ++failed;
      }
      client_cpu[static_cast<std::size_t>(i)] = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start;
    });
  }
  std::this_thread::sleep_for(time);
  stop = true;
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double server_cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
  for (const double c : client_cpu) server_cpu -= c;
  const long requests = done.load() + failed.load();
  return {done.load() / seconds, failed.load(), requests > 0 ? server_cpu * 1e6 / static_cast<double>(requests) : 0};
}

// The router alone: the request as the listener hands it over, to HandleCommand on this thread
// for the given time; its CPU time per call in us. An answer with another status than expected
// is counted in failures.
double RouterCpuUs(kx::RestModule& module, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers, int expected,
                   std::chrono::milliseconds time, long& failures) {
  long calls = 0;
  const double cpu_start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto end = Clock::now() + time;
  while (Clock::now() < end) {
    kx::RestRequest request;
    request.method = "GET";
    request.target = target;
    request.headers = headers;
    request.headers.emplace_back("Host", "127.0.0.1");
    request.remote_address = "127.0.0.1";
    if (module.HandleCommand(request).status != expected) ++failures;
    ++calls;
  }
  return calls > 0 ? (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start) * 1e6 / static_cast<double>(calls) : 0;
}

// A bare server on loopback for the floor of a connection per request: one thread that accepts,
// reads the headers, sends a fixed small answer (400) and closes, with nothing else around it.
class BareServer {
public:
  BareServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4096) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("the bare server did not start");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BareServer() {
    stop_ = true;
    ::close(Connect(port_));
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }

private:
  void Serve() {
    static const std::string kAnswer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    char buffer[16384];
    while (!stop_.load()) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string request;
      for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        request.append(buffer, static_cast<std::size_t>(n));
      }
      ::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Get(const std::string& path, const std::string& headers = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// The per-client accounting of the connections under the cap in force (64): ten clients, each
// with an address of its own in one IPv6 /64, which the listener counts as one client, against
// ten clients from ten IPv4 addresses, counted apart; the static route over plain HTTP. The
// addresses need a network namespace of the driver's own; without one the row says why.
void MeasureClientAccounting(kx::TdmServer& server, kx::RestModule& module, std::chrono::milliseconds time) {
  std::vector<std::string> v6, v4;
  for (int i = 1; i <= 10; ++i) {
    v6.push_back("2001:db8:7:1::" + std::to_string(i));
    v4.push_back("127.0.0." + std::to_string(10 + i));
  }
  std::string why_not;
  const auto network = kx::test::PrivateNetwork::Enter(v6, why_not);
  if (!network) {
    std::printf("10 clients of one IPv6 /64 vs 10 IPv4 addresses: not measured (%s)\n", why_not.c_str());
    return;
  }
  server.Options().Update([](kx::ServerOptions& o) {
    o.UseSSLforREST = false;
    o.MaxConnectionsPerAddress = kx::ServerOptions{}.MaxConnectionsPerAddress;
  });
  // The listener binds in the namespace, where the clients are.
  module.StartServer();
  if (!module.Active()) throw std::runtime_error("the REST listener did not start in the namespace");
  const auto request = [](int) { return Get("/v1.0/file/ico0.png"); };
  const Rate by_v4 = Measure(module.Port(), nullptr, 10, time, 200, request, v4);
  const Rate by_v6 = Measure(module.Port(), nullptr, 10, time, 200, request, v6);
  module.StopServer();
  std::printf("static route, plain, 10 clients: 10 IPv4 addresses %.0f/s (%ld failures), one IPv6 /64 %.0f/s (%ld "
              "failures); /64 vs IPv4: %.2f\n",
              by_v4.per_second, by_v4.failures, by_v6.per_second, by_v6.failures,
              by_v4.per_second > 0 ? by_v6.per_second / by_v4.per_second : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kx;
  int seconds = 2;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::min(30, std::atoi(argv[i + 1])));
  }
  const auto time = std::chrono::milliseconds(seconds * 1000);
  try {
    test::TempDir home;
    const test::TestPki pki = test::MakeTestPki(home.Path() / "pki");
    std::filesystem::create_directories(home.Path() / "Cert");
    MemoryEventLog events;
    DebugLog debug;
    TdmServer server(home.Path(), events, debug);
    {
      StoresReadLock stores(server.Stores());
      TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
      MonitorGuard guard(storage.Monitor());
      storage.SupportWebClient = true;
      for (int i = 0; i < 64; ++i) test::AddPasswordUser(storage, "load" + std::to_string(i), "load-pw");
    }
    RestListenerLimits limits;
    limits.io_threads = 2;
    limits.handler_threads = 4;
    RestModule module(server, limits);

    SSL_CTX* client_tls = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(client_tls, SSL_VERIFY_NONE, nullptr);
    std::printf("%-10s %-6s %8s %12s %10s %9s %14s %12s\n", "route", "link", "clients", "requests/s", "vs static",
                "failures", "server CPU us", "vs router");
    double static_plain = 0, static_tls = 0;
    for (const bool tls : {false, true}) {
      server.Options().Update([&](ServerOptions& o) {
        o.PortREST = 0;
        o.UseSSLforREST = tls;
        o.SSLKeyFileREST = pki.server_key.string();
        o.SSLCertFileREST = pki.server_certificate.string();
        // Every client of the driver comes from one loopback address: the per-address cap would count
        // the log-ins' closing connections against the 64 clients and turn throughput into refusals.
        o.MaxConnectionsPerAddress = 0;
      });
      module.StartServer();
      if (!module.Active()) throw std::runtime_error("the REST listener did not start");
      const std::uint16_t port = module.Port();
      SSL_CTX* ctx = tls ? client_tls : nullptr;
      std::string body;
      if (Exchange(port, ctx, Get("/v1.0/login", "user: load0\r\npass: load-pw\r\n"), &body) != 200) {
        throw std::runtime_error("log-in failed");
      }
      const std::string token = nlohmann::json::parse(body).at("access_token");
      // The router's own work for each route, in this run (the log-in as user load0).
      long router_failures = 0;
      const auto router_time = std::chrono::milliseconds(std::min(1000, seconds * 500));
      const double router_static = RouterCpuUs(module, "/v1.0/file/ico0.png", {}, 200, router_time, router_failures);
      const double router_bearer = RouterCpuUs(module, "/v1.0/nosuch", {{"Authorization", "Bearer " + token}}, 400,
                                               router_time, router_failures);
      const double router_login = RouterCpuUs(module, "/v1.0/login", {{"user", "load0"}, {"pass", "load-pw"}}, 200,
                                              router_time, router_failures);
      if (!tls) {
        std::printf("%-10s %-6s %8s %12s %10s %9ld %14.1f %12s\n", "static", "router", "-", "-", "-", router_failures,
                    router_static, "1.00");
        std::printf("%-10s %-6s %8s %12s %10s %9s %14.1f %12s\n", "bearer", "router", "-", "-", "-", "", router_bearer,
                    "1.00");
        std::printf("%-10s %-6s %8s %12s %10s %9s %14.1f %12s\n", "login", "router", "-", "-", "-", "", router_login,
                    "1.00");
      }
      for (const int clients : {1, 8, 64}) {
        const Rate base = Measure(port, ctx, clients, time, 200, [](int) { return Get("/v1.0/file/ico0.png"); });
        if (clients == 8) (tls ? static_tls : static_plain) = base.per_second;
        const Rate bearer = Measure(port, ctx, clients, time, 400, [&](int) {
          return Get("/v1.0/nosuch", "Authorization: Bearer " + token + "\r\n");
        });
        const Rate login = Measure(port, ctx, clients, time, 200, [](int i) {
          return Get("/v1.0/login", "user: load" + std::to_string(i) + "\r\npass: load-pw\r\n");
        });
        const char* link = tls ? "tls" : "plain";
        const auto vs = [](double cpu, double router) { return router > 0 ? cpu / router : 0.0; };
        std::printf("%-10s %-6s %8d %12.0f %10s %9ld %14.1f %12.2f\n", "static", link, clients, base.per_second, "1.00",
                    base.failures, base.server_cpu_us, vs(base.server_cpu_us, router_static));
        std::printf("%-10s %-6s %8d %12.0f %10.2f %9ld %14.1f %12.2f\n", "bearer", link, clients, bearer.per_second,
                    bearer.per_second / base.per_second, bearer.failures, bearer.server_cpu_us,
                    vs(bearer.server_cpu_us, router_bearer));
        std::printf("%-10s %-6s %8d %12.0f %10.2f %9ld %14.1f %12.2f\n", "login", link, clients, login.per_second,
                    login.per_second / base.per_second, login.failures, login.server_cpu_us,
                    vs(login.server_cpu_us, router_login));
        std::fflush(stdout);
      }
      module.StopServer();
    }
    std::printf("static route at 8 clients, TLS/plain: %.2f\n", static_plain > 0 ? static_tls / static_plain : 0.0);
    MeasureClientAccounting(server, module, time);
    // The floor under every plain row: what a connection per request costs a server that does
    // nothing else.
    for (const int clients : {1, 8, 64}) {
      BareServer bare;
      const Rate floor = Measure(bare.Port(), nullptr, clients, time, 400, [](int) { return Get("/v1.0/nosuch"); });
      std::printf("bare connection, plain, %d clients: %.0f/s, server CPU %.1f us per connection\n", clients,
                  floor.per_second, floor.server_cpu_us);
    }
    SSL_CTX_free(client_tls);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_rest_load: %s\n", e.what());
    return 1;
  }
}
