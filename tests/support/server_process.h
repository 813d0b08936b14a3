#pragma once
// For black-box tests: the built kx_server started as a child process on a temporary home
// folder whose kxserver.ini names a free loopback port, stopped by its process id (SIGTERM).
// Its standard output and error go to a file the test can read. The settings file of the home
// is seeded with users by SeedSettingsFile (login_users.h). Each server has its single-instance
// lock and its command socket in its own home, so servers of tests that run side by side never
// meet.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kx::test {

// A TCP port on 127.0.0.1 that was free a moment ago (bound and released). It is taken from
// below the kernel's ephemeral range, so that the outgoing connections of tests running side by
// side cannot take it as their local port before the peer binds it.
std::uint16_t FreeLoopbackPort();
// True when 127.0.0.1:port accepts a connection now.
bool AcceptsOnLoopback(std::uint16_t port);

class ServerProcess {
public:
  // Prepares the home folder (home/kxserver.ini with the port and IPv4 only); Start runs it.
  explicit ServerProcess(std::filesystem::path program);
  // Stops the server if it still runs.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::filesystem::path& Home() const { return home_; }
  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }

  // Sets a variable of the program's environment (on top of the test's own) for Start.
  void SetEnvironment(const std::string& name, const std::string& value);

  // Starts the program with --home (also again after a Stop) and waits until it accepts connections on the port. False
  // when it ended first (its exit status is then in ExitStatus) or did not listen within wait.
  bool Start(std::chrono::milliseconds wait = std::chrono::seconds(60));
  // Sends SIGTERM and waits for the end (SIGKILL after wait). The exit status, or -1 when it
  // had to be killed or did not end normally.
  int Stop(std::chrono::milliseconds wait = std::chrono::seconds(60));
  std::optional<int> ExitStatus() const { return exit_status_; }
  // What the program wrote to its standard output and error.
  std::string Output() const;
  // The lines of every file in the home's log folder ("Logs"), in file-name order.
  std::vector<std::string> LogLines() const;

  // A line of /proc/PID/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
  long StatusKiB(const std::string& field) const;
  // Resets the peak resident size (VmHWM) to the current one.
  bool ResetPeakResident() const;

private:
  bool Reap(bool block);

  std::filesystem::path program_;
  std::map<std::string, std::string> environment_;
  TempDir dir_;
  std::filesystem::path home_;
  std::filesystem::path output_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace kx::test
