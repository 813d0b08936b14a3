#pragma once
#include <sys/types.h>
// Commands between instances of the desktop server, in place of a registered window message: a
// Unix-domain stream socket in the runtime folder, named after the message. Each connection
// carries one command code, 4 bytes little-endian. The socket file has mode 0600, and the
// listener also checks each peer's credentials (SO_PEERCRED): only processes of its own user or
// root are heard, whatever the file's mode.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

namespace kx {

// The folder of the command sockets: KX_RUNTIME_DIR when set, else /run/lock when writable
// (shared by all users), else the temporary folder.
std::filesystem::path RuntimeFolder();

// folder/"<name>.sock", the name made safe as for the lock files.
std::filesystem::path CommandSocketPath(std::string_view message_name, const std::filesystem::path& folder);

class CommandSocketServer {
public:
  // Replaces a stale file at path, binds, listens, and calls on_command from its own thread for
  // every code received from an allowed peer. Raises kx::Exception when the socket cannot be set
  // up, or when a live listener (a server on another home folder) already answers at path: its
  // socket is left alone.
  CommandSocketServer(std::filesystem::path path, std::function<void(std::uint32_t)> on_command);
  // Stops listening and removes the socket file.
  ~CommandSocketServer();
  CommandSocketServer(const CommandSocketServer&) = delete;
  CommandSocketServer& operator=(const CommandSocketServer&) = delete;

  const std::filesystem::path& Path() const { return path_; }

private:
  void Serve();
  void ReadCommand(int connection);

  std::filesystem::path path_;
  std::function<void(std::uint32_t)> on_command_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

// Sends one command; false when nobody listens at path (or the send fails). With listener, only
// to that process: a socket held by another process (a server of another home folder) gets
// nothing and the answer is false. Never waits for an answer: the listener sends none.
bool SendCommand(const std::filesystem::path& path, std::uint32_t code,
                 std::optional<pid_t> listener = std::nullopt) noexcept;

}  // namespace kx
