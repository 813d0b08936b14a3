#include "platform/command_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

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

using Cause = ECommandSocket::Cause;

// Closes a descriptor unless it is handed on.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

// The folder, opened only to name things in it (-1 when it cannot be opened).
int OpenFolder(const fs::path& folder) {
  return ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The address of the socket at path: the path itself when it fits a socket address, else the
// same file reached through the descriptor of its folder (the kernel resolves /proc/self/fd/N as
// that folder), which lifts the 108-byte limit of the address.
sockaddr_un SocketAddress(const fs::path& path, int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = path.string();
  if (text.size() >= sizeof address.sun_path && folder_fd >= 0) {
    text = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + path.filename().string();
  }
  if (text.size() >= sizeof address.sun_path) {
    throw ECommandSocket(Cause::CannotCreate, "The command socket's path is too long: " + path.string());
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Why another account could create names in the folder, or "" when it cannot: the folder must be
// the server account's own and writable by that account alone.
std::string FolderOpenToOthers(int folder_fd, const fs::path& folder) {
  struct stat status {};
  if (::fstat(folder_fd, &status) != 0) return folder.string() + ": " + ErrnoText(errno);
  if (status.st_uid != ::geteuid()) {
    return folder.string() + " belongs to another account (uid " + std::to_string(status.st_uid) + ")";
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder.string() + " may be written by other accounts";
  return {};
}

std::optional<ucred> PeerOf(int connection) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials;
}

bool PeerAllowed(int connection) {
  const auto peer = PeerOf(connection);
  return peer && (peer->uid == ::geteuid() || peer->uid == 0);
}

}  // namespace

fs::path CommandSocketFolder(const fs::path& home) {
  if (const char* env = std::getenv("KX_RUNTIME_DIR"); env != nullptr && *env != '\0') return env;
  return home;
}

fs::path CommandSocketPath(std::string_view message_name, const fs::path& folder) {
  std::string name = LockFileName(message_name);
  name.replace(name.size() - std::string_view(".lock").size(), std::string::npos, ".sock");
  return folder / name;
}

CommandSocketServer::CommandSocketServer(fs::path path, std::function<void(std::uint32_t)> on_command)
    : path_(std::move(path)), on_command_(std::move(on_command)) {
  const std::string name = path_.filename().string();
  Descriptor folder{OpenFolder(path_.parent_path())};
  if (folder.fd < 0) {
    throw ECommandSocket(Cause::CannotCreate, "Cannot open " + path_.parent_path().string() + ": " + ErrnoText(errno));
  }
  if (const std::string open = FolderOpenToOthers(folder.fd, path_.parent_path()); !open.empty()) {
    throw ECommandSocket(Cause::CannotCreate, "Cannot create " + path_.string() + " safely: " + open);
  }
  const sockaddr_un address = SocketAddress(path_, folder.fd);
  Descriptor listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (listener.fd < 0) throw ECommandSocket(Cause::CannotCreate, "Cannot create the command socket: " + ErrnoText(errno));
  // A live listener keeps its socket: a server of another home folder sharing KX_RUNTIME_DIR
  // (this server then goes without one), or something no server of this account should meet.
  if (Descriptor probe{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)}; probe.fd >= 0) {
    if (::connect(probe.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const auto peer = PeerOf(probe.fd);
      if (peer && peer->uid == ::geteuid()) {
        throw ECommandSocket(Cause::HeldByServer, "Process " + std::to_string(peer->pid) +
                                                      " of this account already listens on " + path_.string());
      }
      throw ECommandSocket(Cause::CannotCreate, path_.string() + " is held by a process of another account" +
                                                    (peer ? " (uid " + std::to_string(peer->uid) + ")" : ""));
    }
  }
  // A socket file left by an instance that did not end cleanly: nobody answers, so it is ours
  // to replace.
  if (::unlinkat(folder.fd, name.c_str(), 0) != 0 && errno != ENOENT) {
    throw ECommandSocket(Cause::CannotCreate, "Cannot replace " + path_.string() + ": " + ErrnoText(errno));
  }
  // Before the chmod the file has the umask's mode; a foreign peer connecting in that moment is
  // still refused by its credentials.
  if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw ECommandSocket(Cause::CannotCreate, "Cannot listen on " + path_.string() + ": " + ErrnoText(errno));
  }
  if (::fchmodat(folder.fd, name.c_str(), 0600, 0) != 0 || ::listen(listener.fd, 16) != 0) {
    const int error = errno;
    ::unlinkat(folder.fd, name.c_str(), 0);
    throw ECommandSocket(Cause::CannotCreate, "Cannot listen on " + path_.string() + ": " + ErrnoText(error));
  }
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) {
    const int error = errno;
    ::unlinkat(folder.fd, name.c_str(), 0);
    throw ECommandSocket(Cause::CannotCreate, "Cannot create the command socket: " + ErrnoText(error));
  }
  folder_fd_ = folder.Release();
  listen_fd_ = listener.Release();
  thread_ = std::thread([this] { Serve(); });
}

CommandSocketServer::~CommandSocketServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(stop_fd_);
  ::close(listen_fd_);
  ::unlinkat(folder_fd_, path_.filename().c_str(), 0);
  ::close(folder_fd_);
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

CommandSent SendCommand(const fs::path& path, std::uint32_t code, std::optional<pid_t> listener) noexcept {
  CommandSent result;
  try {
    const Descriptor folder{OpenFolder(path.parent_path())};
    const sockaddr_un address = SocketAddress(path, folder.fd);
    const Descriptor connection{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (connection.fd < 0) {
      result.failure = "Cannot create a socket: " + ErrnoText(errno);
      return result;
    }
    if (::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      result.failure = error == ENOENT || error == ECONNREFUSED ? "Nothing listens on " + path.string()
                                                                : path.string() + ": " + ErrnoText(error);
      return result;
    }
    if (listener) {
      // The listening socket carries the credentials of the process that listens.
      const auto peer = PeerOf(connection.fd);
      if (!peer || peer->pid != *listener) {
        result.failure = path.string() + " is held by " +
                         (peer ? "process " + std::to_string(peer->pid) : std::string("an unknown process")) +
                         ", not by the server (process " + std::to_string(*listener) + ")";
        return result;
      }
    }
    std::uint8_t bytes[4];
    StoreLE32(bytes, code);
    if (::send(connection.fd, bytes, sizeof bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof bytes)) {
      result.failure = path.string() + ": " + ErrnoText(errno);
      return result;
    }
    result.delivered = true;
  } catch (const std::exception& e) {
    result.failure = e.what();
  } catch (...) {
    result.failure = "The command could not be sent.";
  }
  return result;
}

}  // namespace kx
