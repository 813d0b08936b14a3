#pragma once
// kx_service: the server as a systemd service (Type=notify) in place of the Windows service
// TKX_Service_16. The service manager's controls arrive as signals on the control loop:
//
//   SIGTERM, SIGINT  stop (ServiceStop / ServiceShutdown): StopServer, then exit 0
//   SIGUSR1          pause (ServicePause)
//   SIGUSR2          continue (ServiceContinue): StartServer, which also clears the pause
//
// The manager hears about the state through sd_notify: READY once the TCP listener is bound and
// UDP discovery was tried, STATUS with each change, STOPPING when the stop begins. Exit codes tell
// it whether a restart can help:
//
//   0  stopped on request
//   1  creation or the first start failed (a port in use, say): systemd may try again
//   3  the settings did not load, or saving them failed (StopOwnService): a restart would meet
//      the same files, so the unit does not restart (RestartPreventExitStatus=3)

#include <functional>
#include <string_view>

namespace kx {

class ControlLoop;
class Registry;
class TdmServer;

inline constexpr int kServiceExitStopped = 0;
inline constexpr int kServiceExitFailed = 1;
inline constexpr int kServiceExitDoNotRestart = 3;

inline constexpr std::string_view kServiceName = "KX_Service_16";
inline constexpr std::string_view kServiceDisplayName = "Kelvane Enterprise Server 16";

class TKX_Service_16 {
public:
  // notify: sd_notify in the program, a recorder in tests.
  TKX_Service_16(TdmServer& server, ControlLoop& loop, std::function<void(std::string_view)> notify);
  TKX_Service_16(const TKX_Service_16&) = delete;
  TKX_Service_16& operator=(const TKX_Service_16&) = delete;

  // Creates the server (ServiceCreate), calls created (the program sets up what needs the
  // options), starts the server (ServiceStart), reports READY and runs the control loop until a
  // stop; the exit code. Call on the loop's thread, with the stop signals blocked.
  int Run(const Registry& machine, const std::function<void()>& created = {});

  void ServiceStop();
  void ServicePause();
  void ServiceContinue();
  // The savers' fatal stop: posts the stop (exit 3) to the control loop and returns at once, as
  // it may be called on any thread, the control loop's own included.
  bool StopOwnService();

private:
  void Stop(int exit_code);
  void Status(std::string_view text);

  TdmServer& server_;
  ControlLoop& loop_;
  std::function<void(std::string_view)> notify_;
  bool stopping_ = false;
};

}  // namespace kx
