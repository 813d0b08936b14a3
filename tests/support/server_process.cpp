/*
 * Finds a loopback port, then runs a server program on it as a child process that tests can start,
 * stop and inspect. The constructor writes the chosen port into the home folder's settings, so the
 * program and the polling in Start agree on it. Start forks and polls; Stop signals and polls.
 * Both learn of the child's end through Reap, which fills the exit status that the destructor and
 * later calls rely on. Output, log lines and memory figures are read from files and from /proc.
 */
#include "tests/support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kx::test {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Makes a real connection and closes it at once, so the server under test sees a short-lived
// client for each successful probe.
bool AcceptsOnLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = Loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

namespace {

// The first port of the kernel's ephemeral range (32768 when it cannot be read).
int EphemeralRangeStart() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  return (in >> low) && low > 0 ? low : 32768;
}

bool Bindable(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = Loopback(port);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Test programs run side by side and each picks its ports at random: a port another program
// picked a moment ago may still look free (its server has not bound it yet). A lock on a file
// named after the port, held until this program ends, keeps the others off it. Without the
// folder the pick goes unguarded.
bool ClaimAcrossPrograms(std::uint16_t port) {
  static std::mutex mutex;
  // These descriptors are never closed here: closing one would drop its lock and give the port up
  // before the program ends.
  static std::vector<int> held;
  const std::lock_guard lock(mutex);
  std::error_code ec;
  const auto folder = std::filesystem::temp_directory_path(ec) / "kx-test-ports";
  if (ec) return true;
  if (std::filesystem::create_directories(folder, ec); ec) return true;
  std::filesystem::permissions(folder, std::filesystem::perms::all | std::filesystem::perms::sticky_bit, ec);
  const auto file = folder / std::to_string(port);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return true;
  // A flock belongs to the open file, not the process, so a second open of the same file conflicts
  // even within this program. The same port is therefore not handed out twice here either.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  held.push_back(fd);
  return true;
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
  const int high = EphemeralRangeStart() - 1;
  // With a range starting at 32768 the pick is from 10000 to 32767; with one starting at 1024,
  // high is 1023 and low drops to 511, which keeps low below high.
  const int low = std::min(10000, high / 2);
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(low, high);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    // The bind test goes first, so no lock is kept for a port that is already in use.
    if (Bindable(port) && ClaimAcrossPrograms(port)) return port;
  }
  throw std::runtime_error("no free port below the ephemeral range");
}

ServerProcess::ServerProcess(std::filesystem::path program)
    : program_(std::move(program)), home_(dir_.Path() / "home"), output_(dir_.Path() / "output.txt") {
  std::filesystem::create_directories(home_);
  port_ = FreeLoopbackPort();
  WriteFileBytes(home_ / "kxserver.ini", "[Settings]\r\nPortNumber=" + std::to_string(port_) + "\r\nIPv=1\r\n");
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !exit_status_) Stop();
}

void ServerProcess::SetEnvironment(const std::string& name, const std::string& value) { environment_[name] = value; }

bool ServerProcess::Start(std::chrono::milliseconds wait) {
  // A stopped server may be started again on the same home.
  exit_status_.reset();
  const std::string program = program_.string(), home = home_.string(), output = output_.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--home"),
                             const_cast<char*>(home.c_str()), nullptr};
  // Everything the child needs is built before the fork: after it, only exec may follow.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // An inherited variable that SetEnvironment overrides is left out, so that the child doesn't
    // get the name twice.
    if (!environment_.contains(variable.substr(0, variable.find('=')))) variables.push_back(variable);
  }
  for (const auto& [name, value] : environment_) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into the strings of variables, so that vector must not change from here
  // until the exec.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  exit_status_.reset();  // of an earlier run of the same home
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Truncating means Output shows the latest run only.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Reap(false)) return false;
    if (AcceptsOnLoopback(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After a timeout the child is still running and pid_ still names it; Stop or the destructor
  // ends it.
  return false;
}

int ServerProcess::Stop(std::chrono::milliseconds wait) {
  if (pid_ <= 0) return -1;
  if (!exit_status_) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!Reap(false) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exit_status_) {
      ::kill(pid_, SIGKILL);
      // Blocks until the killed child is collected, so no zombie stays behind.
      Reap(true);
      exit_status_ = -1;
    }
  }
  return *exit_status_;
}

bool ServerProcess::Reap(bool block) {
  // A child can be collected only once, so the stored status answers all later calls.
  if (exit_status_) return true;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (done != pid_) return false;
  // A child ended by a signal has no exit code and is stored as -1.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string ServerProcess::Output() const { return ReadFileBytes(output_); }

std::vector<std::string> ServerProcess::LogLines() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With ec a missing log folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(home_ / "Logs", ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const auto& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

long ServerProcess::StatusKiB(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon makes the whole field name match; stol skips the blanks before the number and
    // stops at the unit.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

bool ServerProcess::ResetPeakResident() const {
  std::ofstream clear("/proc/" + std::to_string(pid_) + "/clear_refs");
  clear << "5";
  // Flushing makes the write happen now, so that a refusal by the kernel shows in the result.
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace kx::test
