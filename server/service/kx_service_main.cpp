// kx_service: the server as a systemd service (see service_host.h).
//   kx_service [--home DIR]
// A second instance on the same home folder ends at once, silently, with exit code 0. A lock
// file that cannot be used (another account's, a link in its place) is reported and ends the
// program with kServiceExitDoNotRestart: it stays so until someone looks.

#include <signal.h>

#include <filesystem>
#include <iostream>

#include "core/storage/crypto/ecdh.h"
#include "platform/control_loop.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/home_folder.h"
#include "platform/registry.h"
#include "platform/service_notify.h"
#include "platform/single_instance.h"
#include "server/core/upkeep/open_file_limit.h"
#include "server/core/dm_server.h"
#include "server/core/stores/server_start.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "server/rest/identity_services.h"
#include "server/rest/rest_module.h"
#include "server/service/service_host.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that the control loop reads them and no thread takes them.
  kx::BlockSignals({SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP});
  try {
    // The event log is the journal (syslog(3) where none runs).
    kx::JournalEventLog event_log{std::string(kx::kEventSourceName)};

    // One server per home folder: the lock is taken before anything in the home is read.
    const std::filesystem::path home = kx::ResolveHomeFolder(argc, argv);
    std::filesystem::create_directories(home);
    const kx::SingleInstanceAttempt instance = kx::SingleInstanceLock::TryAcquire(kx::kServerMutexName, home);
    if (instance.held_elsewhere) return kx::kServiceExitStopped;
    if (!instance.lock) {
      std::cerr << "kx_service: " << instance.error << std::endl;
      event_log.Report({kx::EVENTLOG_ERROR_TYPE, 0, kx::kEventIdError, instance.error});
      kx::NotifyServiceManager(kx::ServiceStatus(instance.error));
      return kx::kServiceExitDoNotRestart;
    }
    kx::SetHomeFolder(home);
    kx::RaiseOpenFileLimit();
    kx::CheckOpenSSLLoaded();

    kx::DebugLog debug_log;
    kx::ControlLoop loop;
    kx::TdmServer server(home, event_log, debug_log);
    // deployment.ini (the keys and the administrator's first password) before anything uses it.
    if (!kx::PrepareServerStart(home, server.Log())) {
      kx::NotifyServiceManager(kx::ServiceStatus("deployment.ini is refused; see the journal."));
      return kx::kServiceExitDoNotRestart;  // the file stays wrong until someone fixes it
    }
    server.SetControlPoster([&loop](std::function<void()> task) { loop.Post(std::move(task)); });
    server.SetDispatcher(std::make_shared<kx::RequestDispatcher>(server, kx::DefaultRoutes(server)));
    kx::TKX_Service_16 service(server, loop, [](std::string_view state) { kx::NotifyServiceManager(state); });
    return service.Run(kx::Registry(kx::RegistryHive::LocalMachine), [&server] {
      // The neighbouring services this build has, set up from the options just read; the others
      // are stand-ins that refuse every request, and the start names them in a warning.
      kx::NeighbourServices services = kx::CreateNeighbourServices(*server.CurrentOptions(), server.Log());
      kx::AttachRestModule(services, server);
      server.SetNeighbourServices(std::move(services));
    });
  } catch (const std::exception& e) {
    std::cerr << "kx_service: " << e.what() << std::endl;
    kx::NotifyServiceManager(kx::ServiceStatus(e.what()));
    return kx::kServiceExitFailed;
  }
}
