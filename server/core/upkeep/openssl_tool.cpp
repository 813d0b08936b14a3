#include "server/core/upkeep/openssl_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "core/base/exceptions.h"
#include "core/base/private_folder.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// A marker no real argument contains: a control character cannot come from a path or option.
constexpr std::string_view kPassPhraseMarker = "\x01pass-phrase:";
// The largest pass phrase the pipes take; far below the pipe's buffer, so writing never blocks.
constexpr std::size_t kMaxPassPhrase = 4096;

std::string ErrnoMessage(std::string_view what, int error) { return std::string(what) + ": " + std::strerror(error); }

class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

// Moves a descriptor to a number at or above floor (close-on-exec), so that the child's dup2
// onto the low numbers never overwrites a descriptor it still has to copy.
Fd Above(Fd fd, int floor) {
  const int moved = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, floor);
  if (moved < 0) throw Exception(ErrnoMessage("Cannot start the openssl tool", errno));
  return Fd(moved);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception(ErrnoMessage("Cannot hand the pass phrase to the openssl tool", errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::optional<std::size_t> PassPhraseIndex(std::string_view argument) {
  if (!argument.starts_with(kPassPhraseMarker)) return std::nullopt;
  std::size_t index = 0;
  const std::string_view digits = argument.substr(kPassPhraseMarker.size());
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

int WaitOrKill(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : kOpenSSLNoExitCode;
    if (done < 0 && errno != EINTR) break;  // a failed wait counts as a time-out
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return kOpenSSLTimedOut;
}

}  // namespace

std::string PassPhraseArgument(std::size_t index) { return std::string(kPassPhraseMarker) + std::to_string(index); }

int RunOpenSSL(const OpenSSLRun& run) {
  if (!run.tool.is_absolute()) {
    throw Exception("The openssl tool must be given by an absolute path: \"" + run.tool.string() + "\"");
  }
  for (const auto& phrase : run.pass_phrases) {
    if (phrase.size() > kMaxPassPhrase || phrase.find_first_of("\r\n") != std::string_view::npos) {
      throw Exception("A pass phrase for the openssl tool is too long or holds a line break");
    }
  }
  const int count = static_cast<int>(run.pass_phrases.size());
  // Child descriptors: 0-2 /dev/null, 3 .. 3+count-1 the pass phrases, 3+count the exec report.
  const int report_fd = 3 + count;
  const int floor = report_fd + 1;

  std::vector<std::string> arguments;
  arguments.push_back(run.tool.string());
  for (const auto& argument : run.arguments) {
    if (const auto index = PassPhraseIndex(argument)) {
      if (*index >= run.pass_phrases.size()) throw Exception("The openssl tool's arguments name a missing pass phrase");
      arguments.push_back("fd:" + std::to_string(3 + *index));
    } else {
      arguments.push_back(argument);
    }
  }

  // Without a folder of the caller's, a private one takes whatever the tool leaves behind.
  std::optional<PrivateFolder> own_work;
  const fs::path work_path =
      run.working_dir.empty() ? own_work.emplace(fs::temp_directory_path(), "kx-openssl-").Path() : run.working_dir;
  const std::string home = "HOME=" + work_path.string();
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp{const_cast<char*>(home.c_str()), nullptr};

  Fd null = Above(Fd(::open("/dev/null", O_RDWR | O_CLOEXEC)), floor);
  std::vector<Fd> phrase_fds;
  for (const auto& phrase : run.pass_phrases) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw Exception(ErrnoMessage("Cannot start the openssl tool", errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    WriteAll(write_end.Get(), phrase.data(), phrase.size());
    WriteAll(write_end.Get(), "\n", 1);
    write_end.Close();  // the tool reads the line and then the end of the pipe
    phrase_fds.push_back(Above(std::move(read_end), floor));
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw Exception(ErrnoMessage("Cannot start the openssl tool", errno));
  Fd report_read(report[0]);
  Fd report_write = Above(Fd(report[1]), floor);

  const pid_t pid = ::fork();
  if (pid < 0) throw Exception(ErrnoMessage("Cannot start the openssl tool", errno));
  if (pid == 0) {
    // The child: only async-signal-safe calls from here on.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    int error = 0;
    int report_to = report_write.Get();
    if (::dup2(null.Get(), 0) < 0 || ::dup2(null.Get(), 1) < 0 || ::dup2(null.Get(), 2) < 0) error = errno;
    for (int i = 0; error == 0 && i < count; ++i) {
      if (::dup2(phrase_fds[static_cast<std::size_t>(i)].Get(), 3 + i) < 0) error = errno;
    }
    if (error == 0) {
      if (::dup3(report_write.Get(), report_fd, O_CLOEXEC) < 0) {
        error = errno;
      } else {
        report_to = report_fd;
      }
    }
    if (error == 0 && ::chdir(work_path.c_str()) != 0) error = errno;
    if (error == 0) {
      ::close_range(static_cast<unsigned>(floor), ~0U, 0);
      ::execve(argv[0], argv.data(), envp.data());
      error = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(report_to, &error, sizeof error);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so that the kill below cannot miss a child not yet in its group
  report_write.Close();
  null.Close();
  phrase_fds.clear();

  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(report_read.Get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw Exception(ErrnoMessage("Cannot start \"" + run.tool.string() + "\"", exec_error));
  }
  return WaitOrKill(pid, run.timeout);
}

}  // namespace kx
