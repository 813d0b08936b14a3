/*
 * Runs the server's life under the service manager: create, start, serve the control loop, stop.
 * Signals and fatal storage errors both end in Stop, which tears the server down and quits the
 * loop with the exit code that Run returns. Each change of state is reported through the notify
 * callback.
 */
#include "server/service/service_host.h"

#include <signal.h>

#include "platform/control_loop.h"
#include "platform/service_notify.h"
#include "server/core/dm_server.h"

namespace kx {

TKX_Service_16::TKX_Service_16(TdmServer& server, ControlLoop& loop, std::function<void(std::string_view)> notify)
    : server_(server), loop_(loop), notify_(std::move(notify)) {}

void TKX_Service_16::Status(std::string_view text) { notify_(ServiceStatus(text)); }

int TKX_Service_16::Run(const Registry& machine, const std::function<void()>& created) {
  // Set before creation, so that a fatal error during it already finds the hooks.
  server_.Stores().SetFatalStopHook([this] { StopOwnService(); });
  server_.Databases().SetDatabaseFatalHook([this] { StopOwnService(); });
  if (!server_.DataModuleCreate(machine)) {
    Status(server_.CreationFailure());
    return kServiceExitFailed;
  }
  // Runs between creation and start, when the options have been read but the server isn't started
  // yet.
  if (created) created();
  loop_.HandleSignals({SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}, [this](int signal) {
    switch (signal) {
      case SIGTERM:
      case SIGINT:
        ServiceStop();
        break;
      case SIGUSR1:
        ServicePause();
        break;
      case SIGUSR2:
        ServiceContinue();
        break;
      default:
        break;  // SIGHUP: nothing to reload
    }
  });
  server_.StartServer();
  if (!server_.Active()) {
    Status(server_.LastStartFailure());
    server_.DataModuleDestroy();
    // Failed stores end with the code against restarting; other start failures leave a restart
    // open.
    return server_.Stores().Failed() ? kServiceExitDoNotRestart : kServiceExitFailed;
  }
  notify_("READY=1\n" + ServiceStatus(server_.Text("strSReady")));
  return loop_.Run();
}

void TKX_Service_16::ServiceStop() { Stop(kServiceExitStopped); }

void TKX_Service_16::ServicePause() {
  server_.PauseServer();
  Status("Paused");
}

void TKX_Service_16::ServiceContinue() {
  server_.StartServer();
  Status(server_.Active() ? server_.Text("strSReady") : server_.LastStartFailure());
}

bool TKX_Service_16::StopOwnService() {
  // Posted, not called, so the code that reported the error can return before the server is torn
  // down.
  loop_.Post([this] { Stop(kServiceExitDoNotRestart); });
  return true;
}

void TKX_Service_16::Stop(int exit_code) {
  // A second signal or fatal error while stopping must not destroy the server twice; the first
  // exit code stands.
  if (stopping_) return;
  stopping_ = true;
  notify_("STOPPING=1");
  server_.DataModuleDestroy();  // stops and saves
  loop_.Quit(exit_code);
}

}  // namespace kx
