// kx_rest_entries_load: the REST entry commands against the binary protocol's requests for the
// same work, loopback only, bounded in time.
//
//   kx_rest_entries_load [--seconds S]
//
// Hosts one server in this process (temporary home, 8 users "load0" to "load7", and for each a
// database "Bench<i>.kvbe" holding one small entry that it may read and change), with both ways
// in listening on loopback, and measures with 1 and 8 clients (client i: user i on database i,
// so that no client hears of another's changes):
//   - REST "read" of the entry and REST "modify" of it (its name and password), each request on
//     a connection of its own as the API requires;
//   - in the same run, the binary fetch (0x16003) of the database and the binary update (0x16101)
//     of the entry, on keyed, logged-in sessions;
//   - the loopback connect rate (connect, accept, close) at the same client counts, the floor
//     under every REST request.
// Each REST figure is printed with its ratio to the binary request of the same work.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "server/rest/rest_entry_commands.h"
#include "server/rest/rest_module.h"
#include "tests/support/login_users.h"
#include "tests/support/stored_databases.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kUsers = 8;
std::string Database(int i) { return "Bench" + std::to_string(i) + ".kvbe"; }
constexpr const char* kEntry = "5E1F0000-0000-4000-8000-00000000BEEF";

int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One HTTP request on a connection of its own; the answer's status (0 on failure).
int Exchange(std::uint16_t port, const std::string& request, std::string* body = nullptr) {
  const int fd = Connect(port);
  if (fd < 0) return 0;
  std::string answer;
  char buffer[16384];
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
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
};

// clients threads, each running its own step (made once per client) until the time is up.
Rate Measure(int clients, std::chrono::milliseconds time, const std::function<std::function<bool()>(int)>& make) {
  std::atomic<long> done{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::function<bool()>> steps;
  for (int i = 0; i < clients; ++i) steps.push_back(make(i));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      while (!stop.load()) {
        bool ok = false;
        try {
          ok = steps[static_cast<std::size_t>(i)]();
        } catch (const std::exception& e) {
          static std::atomic<bool> told{false};
          if (!told.exchange(true)) std::fprintf(stderr, "first failure: %s\n", e.what());
          // A broken session stays broken: this client stops.
          ++failed;
          return;
        }
        if (ok) ++done;
        else ++failed;
      }
    });
  }
  std::this_thread::sleep_for(time);
  stop = true;
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {done.load() / seconds, failed.load()};
}

std::string Request(const std::string& method, const std::string& target, const std::string& token,
                    const std::string& body = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string EntryDocument(int round) {
  kx::TPassFile document;
  document.EncType = kx::TEncryptionType::etAES_CBC;
  kx::TInfo2Item& entry = document.Passwords.Add();
  entry.FingerPrint = kEntry;
  entry.ID = "bench entry " + std::to_string(round);
  entry.SetPass("pw " + std::to_string(round));
  kx::MemoryStream stream;
  kx::SavePassFileToStream(stream, document, kx::Deployment().initial_transport_key);
  return stream.ToString();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kx;
  signal(SIGPIPE, SIG_IGN);
  int seconds = 2;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::min(30, std::atoi(argv[i + 1])));
  }
  const auto time = std::chrono::milliseconds(seconds * 1000);
  try {
    test::TempDir home;
    MemoryEventLog events;
    DebugLog debug;
    TdmServer server(home.Path(), events, debug);
    server.Options().Update([](ServerOptions& o) {
      o.PortNumber = 0;
      o.IPv = 1;
      o.PortREST = 0;
    });
    server.ListenerTuning().loopback_only = true;
    server.SetDispatcher(std::make_shared<RequestDispatcher>(server, DefaultRoutes(server)));
    std::vector<std::string> db_ids;
    {
      StoresReadLock stores(server.Stores());
      TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
      MonitorGuard guard(storage.Monitor());
      storage.SupportWebClient = true;
      std::vector<TKVLUserObject*> users;
      for (int i = 0; i < kUsers; ++i) users.push_back(&test::AddPasswordUser(storage, "load" + std::to_string(i), "load-pw"));
      for (int i = 0; i < kUsers; ++i) {
        TPassFile document;
        document.EncType = TEncryptionType::etAES_CBC;
        TInfo2Item& entry = document.Passwords.Add();
        entry.FingerPrint = kEntry;
        entry.ID = "bench entry";
        document.Loaded();
        TKVLFileObject& file = test::AddStoredDatabase(storage, server.StorageDir(), Database(i), document);
        db_ids.push_back(file.ID());
        TKVLAccessRights& rights = file.AccessUsers.Add();
        rights.UserID = users[static_cast<std::size_t>(i)]->ID();
        rights.Attr = kRightAccess | kRightRead | kRightModify;
      }
    }
    server.StartServer();
    const std::uint16_t binary_port = server.Port();
    RestListenerLimits limits;
    RestModule module(server, limits);
    module.SetEntryCommands(MakeRestEntryCommands(server));
    module.StartServer();
    if (!module.Active()) throw std::runtime_error("the REST listener did not start");
    const std::uint16_t rest_port = module.Port();

    std::vector<std::string> tokens;
    for (int i = 0; i < kUsers; ++i) {
      std::string body;
      const std::string login = "GET /v1.0/login HTTP/1.1\r\nHost: 127.0.0.1\r\nuser: load" + std::to_string(i) +
                                "\r\npass: load-pw\r\n\r\n";
      if (Exchange(rest_port, login, &body) != 200) throw std::runtime_error("REST log-in failed");
      tokens.push_back(nlohmann::json::parse(body).at("access_token"));
    }
    // Binary sessions live only through the binary runs, so that none has a database open while
    // the REST runs push to it.
    std::vector<std::unique_ptr<ProtocolClient>> sessions;
    auto open_sessions = [&](int clients) {
      sessions.clear();
      for (int i = 0; i < clients; ++i) {
        auto client = std::make_unique<ProtocolClient>(30s);
        client->Connect("127.0.0.1", binary_port);
        client->ExchangeKeys();
        if (client->Request(MakePacket(kRequestClientLogin, "{}", "load" + std::to_string(i), "load-pw")).dwResult !=
            kStatusOK) {
          throw std::runtime_error("binary log-in failed");
        }
        sessions.push_back(std::move(client));
      }
    };
    // The connect floor: a listener of our own that accepts and closes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 512) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    const std::uint16_t floor_port = ntohs(address.sin_port);
    std::atomic<bool> accepting{true};
    std::thread acceptor([&] {
      while (accepting) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) ::close(fd);
      }
    });

    auto read_target = [&](int i) { return "/v1.0/read?db=" + db_ids[static_cast<std::size_t>(i)] + "&entry=" + kEntry; };
    auto modify_target = [&](int i) {
      return "/v1.0/modify?db=" + db_ids[static_cast<std::size_t>(i)] + "&entry=" + kEntry;
    };
    std::printf("%-34s %8s %12s %9s %14s\n", "request", "clients", "requests/s", "failures", "REST/binary");
    for (const int clients : {1, 8}) {
      const Rate connects = Measure(clients, time, [&](int) {
        return [&] {
          const int fd = Connect(floor_port);
          if (fd < 0) return false;
          ::close(fd);
          return true;
        };
      });
      const Rate rest_read = Measure(clients, time, [&](int i) {
        const std::string request = Request("GET", read_target(i), tokens[static_cast<std::size_t>(i)]);
        return [&, request] { return Exchange(rest_port, request) == 200; };
      });
      const Rate rest_modify = Measure(clients, time, [&](int i) {
        auto round = std::make_shared<int>(0);
        const std::string token = tokens[static_cast<std::size_t>(i)];
        const std::string target = modify_target(i);
        return [&, token, target, round] {
          const std::string body = R"({"name":"bench entry )" + std::to_string(++*round) + R"(","pass":"pw"})";
          return Exchange(rest_port, Request("POST", target, token, body)) == 200;
        };
      });
      open_sessions(clients);
      const Rate fetch = Measure(clients, time, [&](int i) {
        return [&, i] {
          return sessions[static_cast<std::size_t>(i)]->Request(MakePacket(kRequestGetDatabase, Database(i))).dwResult ==
                 kStatusOK;
        };
      });
      const Rate update = Measure(clients, time, [&](int i) {
        auto round = std::make_shared<int>(0);
        return [&, i, round] {
          // The same small entry under a new name and password each time.
          return sessions[static_cast<std::size_t>(i)]
                     ->Request(MakePacket(0x16101, Database(i), EntryDocument(++*round), kEntry))
                     .dwResult == kStatusOK;
        };
      });
      sessions.clear();
      std::printf("%-34s %8d %12.0f %9ld %14s\n", "loopback connect + close", clients, connects.per_second,
                  connects.failures, "-");
      std::printf("%-34s %8d %12.0f %9ld %14s\n", "binary fetch 0x16003 (1 entry)", clients, fetch.per_second,
                  fetch.failures, "-");
      std::printf("%-34s %8d %12.0f %9ld %14.2f\n", "REST read", clients, rest_read.per_second, rest_read.failures,
                  fetch.per_second > 0 ? rest_read.per_second / fetch.per_second : 0.0);
      std::printf("%-34s %8d %12.0f %9ld %14s\n", "binary update 0x16101", clients, update.per_second, update.failures,
                  "-");
      std::printf("%-34s %8d %12.0f %9ld %14.2f\n", "REST modify", clients, rest_modify.per_second,
                  rest_modify.failures, update.per_second > 0 ? rest_modify.per_second / update.per_second : 0.0);
      std::printf("%-34s %8d %12s %9s %14.2f\n", "  REST read / connect floor", clients, "", "",
                  connects.per_second > 0 ? rest_read.per_second / connects.per_second : 0.0);
      std::fflush(stdout);
    }
    accepting = false;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    acceptor.join();
    sessions.clear();
    module.StopServer();
    server.StopServer();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_rest_entries_load: %s\n", e.what());
    return 1;
  }
}
