// kx_server: runs the server in the foreground until SIGINT or SIGTERM.
//   kx_server [--home DIR]
// The home folder holds kxserver.ini, the data and the logs (default: the executable's folder,
// or KX_HOME).

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "core/storage/crypto/ecdh.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/home_folder.h"
#include "platform/registry.h"
#include "server/core/dm_server.h"
#include "server/core/open_file_limit.h"
#include "server/core/server_start.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "server/rest/identity_services.h"

namespace {

// Mirrors the event log to the terminal, as the desktop build shows its messages.
class ConsoleEventLog final : public kx::EventLog {
public:
  explicit ConsoleEventLog(kx::EventLog& inner) : inner_(inner) {}
  void Report(const kx::EventLogEntry& entry) override {
    std::cerr << (entry.type == kx::EVENTLOG_ERROR_TYPE     ? "error: "
                  : entry.type == kx::EVENTLOG_WARNING_TYPE ? "warning: "
                                                            : "")
              << entry.message << std::endl;
    inner_.Report(entry);
  }

private:
  kx::EventLog& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::filesystem::path home = kx::ResolveHomeFolder(argc, argv);
    std::filesystem::create_directories(home);
    kx::SetHomeFolder(home);
    kx::RaiseOpenFileLimit();
    kx::CheckOpenSSLLoaded();

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kx::SyslogEventLog syslog_sink(std::string(kx::kEventSourceName));
    ConsoleEventLog event_log(syslog_sink);
    kx::DebugLog debug_log;
    kx::TdmServer server(home, event_log, debug_log);
    if (!kx::PrepareServerStart(home, server.Log())) return 1;
    server.LoadOptions(kx::Registry(kx::RegistryHive::LocalMachine));
    // The neighbouring services this build has, set up from the options; the others are
    // stand-ins that refuse every request, and the start names them in a warning.
    server.SetNeighbourServices(kx::CreateNeighbourServices(*server.CurrentOptions(), server.Log()));
    // The desktop build has no service to stop when the settings cannot be saved: it only logs.
    server.LoadStores();
    server.SetDispatcher(std::make_shared<kx::RequestDispatcher>(server, kx::DefaultRoutes(server)));
    server.StartServer();
    if (!server.Active()) return 1;
    std::cerr << "Home folder: " << home.string() << "\nPress Ctrl-C to stop." << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.StopServer();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kx_server: " << e.what() << std::endl;
    return 1;
  }
}
