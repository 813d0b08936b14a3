#pragma once
// For black-box tests (header only): a built program started on its own, with arguments and
// environment of the test's choosing (switches, another user through setpriv, a runtime folder),
// its output in a file, signalled and awaited by its process id; a datagram socket that stands
// in for systemd's notification socket. (server_process.h starts kx_server the plain way, and
// gives FreeLoopbackPort and AcceptsOnLoopback.)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace kx::test {

// Polls until done or the limit (a safety net, not a timing check).
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ProgramProcess {
public:
  // environment overrides or adds variables to the test's own.
  ProgramProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& output)
      : output_(output) {
    std::vector<std::string> arguments = argv;
    std::vector<char*> argument_pointers;
    for (auto& a : arguments) argument_pointers.push_back(a.data());
    argument_pointers.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string variable = *e;
      const std::string name = variable.substr(0, variable.find('='));
      if (environment.count(name) == 0) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> variable_pointers;
    for (auto& v : variables) variable_pointers.push_back(v.data());
    variable_pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The program's signal mask must not inherit the test's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, argument_pointers[0], &actions, &attributes, argument_pointers.data(),
                               variable_pointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  ~ProgramProcess() {
    if (!Exited()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  void Signal(int signal) { ::kill(pid_, signal); }

  bool Exited() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

  // The exit code once the program ended within the limit; none when it did not, or was killed.
  std::optional<int> WaitExit(std::chrono::seconds limit = std::chrono::seconds(60)) {
    WaitUntil([this] { return Exited(); }, limit);
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

  std::string Output() const { return ReadFileBytes(output_); }

private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// systemd's notification socket for a program under test: NOTIFY_SOCKET=Path().
class NotifySocket {
public:
  explicit NotifySocket(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot bind " + path.string());
    }
  }
  ~NotifySocket() { ::close(fd_); }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // The next message (its assignments, newline-separated); none within the limit.
  std::optional<std::string> Next(std::chrono::seconds limit = std::chrono::seconds(60)) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) != 1) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }

  // Messages until one contains part; that one, or none within the limit. The ones before are
  // kept in Seen().
  std::optional<std::string> WaitFor(const std::string& part, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
      auto message = Next(std::max(left, std::chrono::seconds(1)));
      if (!message) return std::nullopt;
      seen_.push_back(*message);
      if (message->find(part) != std::string::npos) return message;
    }
    return std::nullopt;
  }
  const std::vector<std::string>& Seen() const { return seen_; }

private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<std::string> seen_;
};

}  // namespace kx::test
