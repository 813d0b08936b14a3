#include "platform/command_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/exceptions.h"
#include "platform/os_error_text.h"
#include "platform/single_instance.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// How long a connected peer may take to send its code before it is dropped. Peers are local
// processes of the same user; the bound only keeps one that never sends from holding the others.
constexpr int kCommandWaitMs = 2000;

sockaddr_un SocketAddress(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) throw Exception("The command socket's path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool PeerAllowed(int connection) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::geteuid() || credentials.uid == 0;
}

}  // namespace

fs::path RuntimeFolder() {
  if (const char* env = std::getenv("KX_RUNTIME_DIR"); env != nullptr && *env != '\0') return env;
  if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
  return fs::temp_directory_path();
}

fs::path CommandSocketPath(std::string_view message_name, const fs::path& folder) {
  std::string name = LockFileName(message_name);
  name.replace(name.size() - std::string_view(".lock").size(), std::string::npos, ".sock");
  return folder / name;
}

CommandSocketServer::CommandSocketServer(fs::path path, std::function<void(std::uint32_t)> on_command)
    : path_(std::move(path)), on_command_(std::move(on_command)) {
  const sockaddr_un address = SocketAddress(path_);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw Exception("Cannot create the command socket: " + ErrnoText(errno));
  // A server of another home folder may listen here (the runtime folder is shared by the
  // account's servers): its socket stays, and this server goes without one.
  if (const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); probe >= 0) {
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (live) {
      ::close(listen_fd_);
      throw Exception("Another server listens on " + path_.string());
    }
  }
  // A socket file left by an instance that did not end cleanly: nobody answers, so it is ours
  // to replace.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    ::close(listen_fd_);
    throw Exception("Cannot replace " + path_.string() + ": " + ErrnoText(error));
  }
  // Before the chmod the file has the umask's mode; a foreign peer connecting in that moment is
  // still refused by its credentials.
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path_.c_str(), 0600) != 0 || ::listen(listen_fd_, 16) != 0) {
    const int error = errno;
    ::close(listen_fd_);
    ::unlink(path_.c_str());
    throw Exception("Cannot listen on " + path_.string() + ": " + ErrnoText(error));
  }
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) {
    const int error = errno;
    ::close(listen_fd_);
    ::unlink(path_.c_str());
    throw Exception("Cannot create the command socket: " + ErrnoText(error));
  }
  thread_ = std::thread([this] { Serve(); });
}

CommandSocketServer::~CommandSocketServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(stop_fd_);
  ::close(listen_fd_);
  ::unlink(path_.c_str());
}

void CommandSocketServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents == 0) continue;
    const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (PeerAllowed(connection)) ReadCommand(connection);
    ::close(connection);
  }
}

void CommandSocketServer::ReadCommand(int connection) {
  std::uint8_t code[4];
  std::size_t got = 0;
  while (got < sizeof code) {
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {connection, POLLIN, 0}};
    const int ready = ::poll(fds, 2, kCommandWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[0].revents != 0) return;
    const ssize_t n = ::recv(connection, code + got, sizeof code - got, 0);
    if (n <= 0) return;
    got += static_cast<std::size_t>(n);
  }
  try {
    on_command_(LoadLE32(code));
  } catch (...) {
    // The receiver reports its own failures.
  }
}

bool SendCommand(const fs::path& path, std::uint32_t code, std::optional<pid_t> listener) noexcept {
  try {
    const sockaddr_un address = SocketAddress(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (sent && listener) {
      // The listening socket carries the credentials of the process that listens.
      ucred credentials{};
      socklen_t length = sizeof credentials;
      sent = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.pid == *listener;
    }
    if (sent) {
      std::uint8_t bytes[4];
      StoreLE32(bytes, code);
      sent = ::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof bytes);
    }
    ::close(fd);
    return sent;
  } catch (...) {
    return false;
  }
}

}  // namespace kx
