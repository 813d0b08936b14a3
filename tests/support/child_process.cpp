/*
 * Starts programs for tests with fork and execve and collects their exit status. StartChild
 * returns a pid that the caller must pass to WaitChild or StopChild, which reap the child;
 * RunChild does both steps. A child still running at the deadline is killed, so a hanging program
 * cannot block a test forever.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace kx::test {

namespace {

int OpenOr(const std::filesystem::path& path, int flags) {
  // O_CLOEXEC closes these descriptors at exec; the copies dup2 makes on 0, 1 and 2 do not inherit
  // the flag and stay open.
  return ::open(path.empty() ? "/dev/null" : path.c_str(), flags | O_CLOEXEC, 0600);
}

// The exit status once the child ended, else nothing yet (or -1 after wait ran out).
bool Reap(pid_t pid, bool block, int& status_out) {
  int status = 0;
  const pid_t done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
  if (done != pid) return false;
  status_out = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace

pid_t StartChild(const ChildOptions& options) {
  if (options.argv.empty()) throw std::invalid_argument("no program to start");
  // Everything the child needs is built before the fork: after it, only exec may follow.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // An inherited variable that the options also name is left out, so the child gets it once,
    // with the options' value.
    if (!options.environment.contains(variable.substr(0, variable.find('=')))) variables.push_back(variable);
  }
  for (const auto& [name, value] : options.environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once the list is complete, as a growing vector would move its strings.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int in = OpenOr(options.input, O_RDONLY);
  const int out = OpenOr(options.output, O_WRONLY | O_CREAT | O_TRUNC);
  if (in < 0 || out < 0) {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    throw std::runtime_error("cannot open the child's input or output");
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The signal comes when the thread that forked ends, not only when the whole process does.
    if (options.die_with_parent) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

// Returns -1 both for a child killed at the deadline and for one ended by a signal. With a wait of
// zero, a child that has already ended still gives its status, because Reap runs before the clock
// is checked.
int WaitChild(pid_t pid, std::chrono::milliseconds wait) {
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!Reap(pid, false, status)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      Reap(pid, true, status);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

int StopChild(pid_t pid, std::chrono::milliseconds wait) {
  ::kill(pid, SIGTERM);
  return WaitChild(pid, wait);
}

int RunChild(const ChildOptions& options, std::chrono::milliseconds wait) {
  return WaitChild(StartChild(options), wait);
}

}  // namespace kx::test
