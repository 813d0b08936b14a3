#pragma once
// End-to-end tests against the built kx_server: a home folder (kxserver.ini on a free loopback
// port, Data/kvl_srv.cfg seeded with the test's users made with the object model) and the
// server process started on it, driven over the protocol and stopped by its process id.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kx {
class TKVLServerSettingsStorage;
}

namespace kx::test {

// A loopback port that nothing listens on at the moment of the call.
std::uint16_t FreeLoopbackPort();
// True when something accepts connections on 127.0.0.1:port.
bool AcceptsConnections(std::uint16_t port);

class ServerHome {
public:
  ServerHome();

  const std::filesystem::path& Path() const { return dir_.Path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  std::uint16_t Port() const { return port_; }

  // kxserver.ini with PortNumber the home's port and IPv 1 in [Settings], then extra (further
  // keys of [Settings] first, other sections after their own headers).
  void WriteIni(const std::string& extra = "");
  // Data/kvl_srv.cfg as a server makes it at first start (the built-in accounts, the initial
  // administrator password), changed by edit (add users with login_users.h).
  void SeedSettings(const std::function<void(TKVLServerSettingsStorage&)>& edit);
  // The lines of every file in the log folder ("Logs"), in file-name order.
  std::vector<std::string> LogLines() const;

private:
  TempDir dir_;
  std::uint16_t port_;
};

// The built server (its path from the build, KX_SERVER_BINARY) on a home folder; its output goes
// to home/server.out. Killed when the object goes, if it still runs.
class ServerProcess {
public:
  ServerProcess(const std::string& binary, const std::filesystem::path& home);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // True once the port accepts connections; false when the process ended first or time ran out.
  bool WaitListening(std::uint16_t port, std::chrono::seconds limit);
  // The exit code, once the process ended within the limit.
  std::optional<int> WaitExit(std::chrono::seconds limit);
  // SIGTERM to the process.
  void Terminate();
  std::string Output() const;

private:
  bool Exited();

  std::filesystem::path home_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace kx::test
