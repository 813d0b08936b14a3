#pragma once
// Programs that tests start and wait for, or start and stop by their process id: the
// environment of the test plus the variables given, standard input from a file (or nothing),
// standard output and error into one file.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kx::test {

struct ChildOptions {
  std::vector<std::string> argv;                   // argv[0] is the program's path
  std::map<std::string, std::string> environment;  // set on top of the test's own
  std::filesystem::path input;                     // empty: /dev/null
  std::filesystem::path output;                    // empty: /dev/null
  bool die_with_parent = false;                    // SIGTERM when the test process ends, even by a crash
};

// Starts the program; raises std::runtime_error when fork fails. An exec failure ends the child
// with status 127.
pid_t StartChild(const ChildOptions& options);
// Waits for the child; its exit status, or -1 when a signal ended it. Kills it (SIGKILL) and
// answers -1 when it runs longer than wait.
int WaitChild(pid_t pid, std::chrono::milliseconds wait = std::chrono::seconds(120));
// Sends SIGTERM, waits up to wait, then SIGKILL; the exit status as WaitChild gives it.
int StopChild(pid_t pid, std::chrono::milliseconds wait = std::chrono::seconds(10));
// Runs the program to its end: its exit status.
int RunChild(const ChildOptions& options, std::chrono::milliseconds wait = std::chrono::seconds(120));

}  // namespace kx::test
