// kx_load: a load driver for the binary protocol, loopback only, bounded in count and time.
//
//   kx_load [--port N [--server-pid PID]] [--seconds S] [--max-exchanges N] [--idle N]
//
// Without --port it starts a server of its own in a child process (127.0.0.1, ephemeral port,
// temporary home folder) so that the server's resident memory can be read apart from the
// clients'. It measures:
//   - the ECDH work of one side (key pair, PEM export, peer PEM, shared secret) per second on
//     one thread, in this run, as the baseline;
//   - key exchanges per second (connect, 0x16601, 0x16602, then close) with 1, 8 and 64
//     concurrent clients;
//   - the same at 8 clients over TLS 1.3 (connect, handshake, key exchange), against a second
//     server of its own whose certificates the openssl tool makes for the run, as a ratio to the
//     plain rate measured in the same run;
//   - the server's resident memory before and with N idle sessions (key agreed) open.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/client/protocol_client.h"
#include "core/storage/crypto/ecdh.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/dm_server.h"
#include "server/core/open_file_limit.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "tests/support/test_certificates.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile unsigned char benchmark_sink = 0;

struct Options {
  std::uint16_t port = 0;
  long server_pid = 0;
  double seconds = 2.0;
  long max_exchanges = 20000;
  long idle = 2000;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--port") o.port = static_cast<std::uint16_t>(std::atoi(value));
    else if (name == "--server-pid") o.server_pid = std::atol(value);
    else if (name == "--seconds") o.seconds = std::min(30.0, std::max(0.1, std::atof(value)));
    else if (name == "--max-exchanges") o.max_exchanges = std::min(1000000L, std::max(1L, std::atol(value)));
    else if (name == "--idle") o.idle = std::min(20000L, std::max(0L, std::atol(value)));
    else {
      std::cerr << "unknown option " << name << "\n";
      std::exit(2);
    }
  }
  return o;
}

// Resident memory of a process in KiB, from /proc; 0 when unknown.
long ResidentKiB(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The child: a server on 127.0.0.1 until the parent closes the pipe; over TLS when a PKI is
// given.
[[noreturn]] void RunServerChild(int port_pipe, int stop_pipe, const kx::test::TestPki* pki) {
  int code = 0;
  try {
    const auto home = std::filesystem::temp_directory_path() / ("kx_load_home_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    if (pki != nullptr) {
      std::filesystem::create_directories(home / "Cert");
      std::filesystem::copy_file(pki->server_key, home / "Cert" / "server.key");
      std::filesystem::copy_file(pki->server_certificate, home / "Cert" / "server.crt");
    }
    {
      kx::MemoryEventLog events;
      kx::DebugLog debug;
      kx::TdmServer server(home, events, debug);
      server.Options().Update([pki](kx::ServerOptions& o) {
        o.PortNumber = 0;
        o.IPv = 1;
        o.UseServerSSL = pki != nullptr;
        o.SSLKeyFile = "server.key";
        o.SSLCertFile = "server.crt";
      });
      server.ListenerTuning().loopback_only = true;
      server.ListenerTuning().handler_threads = std::max(2u, std::thread::hardware_concurrency());
      server.SetDispatcher(std::make_shared<kx::RequestDispatcher>(server, kx::DefaultRoutes(server)));
      server.StartServer();
      if (pki != nullptr && !server.TlsInUse()) throw std::runtime_error("the server did not start TLS");
      const std::uint16_t port = server.Port();
      if (write(port_pipe, &port, sizeof port) != sizeof port) std::_Exit(1);
      char byte;
      while (read(stop_pipe, &byte, 1) > 0) {
      }
      server.StopServer();
    }
    std::filesystem::remove_all(home);
  } catch (const std::exception& e) {
    std::cerr << "server: " << e.what() << "\n";
    code = 1;
  }
  std::_Exit(code);
}

double EcdhOpsPerSecond(double seconds) {
  kx::TECDH peer;
  peer.Initialize();
  const std::string peer_pem = peer.GetPublicKey();
  long ops = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    kx::TECDH side;
    side.Initialize();
    std::string pem = side.GetPublicKey();
    side.SetPeerKey(peer_pem);
    kx::SecureString secret = side.GetCommonSecret();
    ++ops;
  }
  return ops / std::chrono::duration<double>(Clock::now() - start).count();
}

// The transport key derived from a shared secret (both sides do it once per exchange).
double KeyDerivationsPerSecond(double seconds) {
  kx::TECDH a, b;
  a.Initialize();
  b.Initialize();
  a.SetPeerKey(b.GetPublicKey());
  const kx::SecureString secret = a.GetCommonSecret();
  long ops = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    kx::TKey256 key = kx::TransportKeyFromSecret(secret);
    benchmark_sink ^= key[0];
    ++ops;
  }
  return ops / std::chrono::duration<double>(Clock::now() - start).count();
}

struct Rate {
  long done = 0;
  long failed = 0;
  double per_second = 0;
};

Rate KeyExchanges(std::uint16_t port, int clients, double seconds, long max_total,
                  const kx::ClientTlsSettings& tls = {}) {
  std::atomic<long> done{0}, failed{0}, started{0};
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      while (Clock::now() < end && started.fetch_add(1) < max_total) {
        try {
          kx::ProtocolClient client(std::chrono::seconds(10));
          client.SetTls(tls);
          client.Connect("127.0.0.1", port);
          client.ExchangeKeys();
          ++done;
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return {done.load(), failed.load(), done / elapsed};
}

// A server of its own in a child process; its port, or 0 when it did not start.
struct ServerChild {
  pid_t pid = 0;
  int stop_pipe = -1;
  std::uint16_t port = 0;
};

ServerChild StartServerChild(const kx::test::TestPki* pki) {
  ServerChild child;
  int port_pipe[2], stop_pipe[2];
  if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return child;
  child.pid = fork();
  if (child.pid < 0) return child;
  if (child.pid == 0) {
    close(port_pipe[0]);
    close(stop_pipe[1]);
    RunServerChild(port_pipe[1], stop_pipe[0], pki);
  }
  close(port_pipe[1]);
  close(stop_pipe[0]);
  child.stop_pipe = stop_pipe[1];
  if (read(port_pipe[0], &child.port, sizeof child.port) != sizeof child.port) child.port = 0;
  close(port_pipe[0]);
  return child;
}

void StopServerChild(ServerChild& child) {
  if (child.pid <= 0) return;
  close(child.stop_pipe);
  int status = 0;
  waitpid(child.pid, &status, 0);
  child.pid = 0;
}

// Plain against TLS 1.3 at 8 clients, each against a server of its own started for this.
void CompareTls(double seconds, long max_exchanges) {
  const auto folder = std::filesystem::temp_directory_path() / ("kx_load_pki_" + std::to_string(getpid()));
  try {
    const kx::test::TestPki pki = kx::test::MakeTestPki(folder);
    ServerChild plain = StartServerChild(nullptr);
    ServerChild tls = StartServerChild(&pki);
    if (plain.port == 0 || tls.port == 0) {
      std::cerr << "a server for the TLS comparison did not start\n";
    } else {
      const kx::ClientTlsSettings settings{true, pki.ca_certificate.string(), "127.0.0.1"};
      const Rate without = KeyExchanges(plain.port, 8, seconds, max_exchanges);
      const Rate with = KeyExchanges(tls.port, 8, seconds, max_exchanges, settings);
      std::printf("\n%-44s %12s %10s %8s\n", "8 clients, connect + key exchange", "per second", "done", "failed");
      std::printf("%-44s %12.0f %10ld %8ld\n", "plain TCP", without.per_second, without.done, without.failed);
      std::printf("%-44s %12.0f %10ld %8ld\n", "TLS 1.3 (handshake included)", with.per_second, with.done, with.failed);
      std::printf("%-44s %12.2f\n", "ratio TLS / plain", without.per_second > 0 ? with.per_second / without.per_second : 0.0);
    }
    // The TLS server's process holds a copy of the plain one's stop pipe: it ends first.
    StopServerChild(tls);
    StopServerChild(plain);
  } catch (const std::exception& e) {
    std::cerr << "TLS comparison: " << e.what() << "\n";
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  const std::uint64_t files = kx::RaiseOpenFileLimit();
  signal(SIGPIPE, SIG_IGN);

  ServerChild own;
  if (options.port == 0) {
    own = StartServerChild(nullptr);
    if (own.port == 0) {
      std::cerr << "the server did not start\n";
      return 1;
    }
    options.port = own.port;
    options.server_pid = own.pid;
  }

  std::printf("kx_load: server 127.0.0.1:%u, open-file limit %llu\n", options.port,
              static_cast<unsigned long long>(files));
  const double ecdh = EcdhOpsPerSecond(std::min(options.seconds, 2.0));
  const double derive = KeyDerivationsPerSecond(std::min(options.seconds, 1.0));
  std::printf("\n%-44s %12.0f /s\n", "ECDH one side (c2pnb163v1), 1 thread", ecdh);
  std::printf("%-44s %12.0f /s\n", "transport key from secret, 1 thread", derive);
  std::printf("\n%-10s %12s %10s %8s %22s\n", "clients", "exchanges/s", "done", "failed", "ratio to ECDH 1 thread");
  for (int clients : {1, 8, 64}) {
    const Rate r = KeyExchanges(options.port, clients, options.seconds, options.max_exchanges);
    std::printf("%-10d %12.0f %10ld %8ld %22.2f\n", clients, r.per_second, r.done, r.failed, r.per_second / ecdh);
  }

  if (options.idle > 0) {
    // Let the sessions of the rate runs end before the baseline is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = options.server_pid ? ResidentKiB(options.server_pid) : 0;
    std::vector<std::unique_ptr<kx::ProtocolClient>> idle(options.idle);
    std::atomic<long> next{0}, failed{0};
    std::vector<std::thread> openers;
    for (int i = 0; i < 16; ++i) {
      openers.emplace_back([&] {
        for (long n = next++; n < options.idle; n = next++) {
          try {
            auto client = std::make_unique<kx::ProtocolClient>(std::chrono::seconds(10));
            client->Connect("127.0.0.1", options.port);
            client->ExchangeKeys();
            idle[n] = std::move(client);
          } catch (const std::exception&) {
            ++failed;
          }
        }
      });
    }
    for (auto& t : openers) t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long with = options.server_pid ? ResidentKiB(options.server_pid) : 0;
    const long open = options.idle - failed;
    std::printf("\n%-44s %ld (failed %ld)\n", "idle sessions open (key agreed)", open, failed.load());
    if (options.server_pid) {
      std::printf("%-44s %ld KiB\n", "server resident memory before", before);
      std::printf("%-44s %ld KiB\n", "server resident memory with idle sessions", with);
      std::printf("%-44s %.1f KiB\n", "per idle session", open > 0 ? double(with - before) / open : 0.0);
    }
    idle.clear();
  }

  StopServerChild(own);
  CompareTls(options.seconds, options.max_exchanges);
  return 0;
}
