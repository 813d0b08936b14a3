#include "tests/support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/model/settings_storage.h"

extern char** environ;

namespace kx::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address = Loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool AcceptsConnections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

ServerHome::ServerHome() : port_(FreeLoopbackPort()) {}

void ServerHome::WriteIni(const std::string& extra) {
  WriteFileBytes(Path() / "kxserver.ini", "[Settings]\nPortNumber=" + std::to_string(port_) + "\nIPv=1\n" + extra);
}

void ServerHome::SeedSettings(const std::function<void(TKVLServerSettingsStorage&)>& edit) {
  TKVLServerSettingsStorage storage;
  storage.InitializeSettings([] { return std::string(); });
  {
    MonitorGuard guard(storage.Monitor());
    if (edit) edit(storage);
  }
  storage.SaveToFile(Path() / "Data" / "kvl_srv.cfg");
}

std::vector<std::string> ServerHome::LogLines() const {
  std::vector<fs::path> files;
  const fs::path logs = Path() / "Logs";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(logs, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  return lines;
}

ServerProcess::ServerProcess(const std::string& binary, const fs::path& home) : home_(home) {
  const std::string out = (home / "server.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program = binary;
  std::string flag = "--home";
  std::string folder = home.string();
  char* argv[] = {program.data(), flag.data(), folder.data(), nullptr};
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + binary);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !Exited()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ServerProcess::Exited() {
  if (exit_status_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_status_ = status;
  return exit_status_.has_value();
}

bool ServerProcess::WaitListening(std::uint16_t port, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Exited()) return false;
    if (AcceptsConnections(port)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::optional<int> ServerProcess::WaitExit(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Exited() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  if (!exit_status_ || !WIFEXITED(*exit_status_)) return std::nullopt;
  return WEXITSTATUS(*exit_status_);
}

void ServerProcess::Terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

std::string ServerProcess::Output() const { return ReadFileBytes(home_ / "server.out"); }

}  // namespace kx::test
