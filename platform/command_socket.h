#pragma once
#include <sys/types.h>
// Commands between instances of the desktop server, in place of a registered window message: a
// Unix-domain stream socket named after the message, in the server's home folder (or the folder
// KX_RUNTIME_DIR names). Each connection carries one command code, 4 bytes little-endian. The
// folder must be the server account's own and closed to other accounts' writes, so that no other
// account can take the socket's name before the server does; the socket file has mode 0600, and
// the listener also checks each peer's credentials (SO_PEERCRED): only processes of its own user
// or root are heard, whatever the file's mode.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/exceptions.h"

namespace kx {

// The folder of the command socket: KX_RUNTIME_DIR when set, else the server's home folder.
std::filesystem::path CommandSocketFolder(const std::filesystem::path& home);

// folder/"<name>.sock", the name made safe as for the lock files.
std::filesystem::path CommandSocketPath(std::string_view message_name, const std::filesystem::path& folder);

// Why a command socket is not set up: a live listener (another process of this account, such as a
// server of another home folder sharing KX_RUNTIME_DIR) already holds its name, or the socket
// cannot be made (a folder other accounts may write to, another account's socket in its place,
// a failed bind).
class ECommandSocket : public Exception {
public:
  enum class Cause { HeldByServer, CannotCreate };
  ECommandSocket(Cause cause, const std::string& message) : Exception(message), cause_(cause) {}
  Cause GetCause() const { return cause_; }

private:
  Cause cause_;
};

class CommandSocketServer {
public:
  // Checks the folder, replaces a stale file at path, binds, listens, and calls on_command from
  // its own thread for every code received from an allowed peer. Raises ECommandSocket when the
  // socket cannot be set up (CannotCreate) or when a live listener of this account already
  // answers at path (HeldByServer): its socket is left alone. A path longer than a socket address
  // holds is reached through the folder's descriptor.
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
  int folder_fd_ = -1;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

// What became of a command: delivered, or why not (failure is then a sentence for the user).
struct CommandSent {
  bool delivered = false;
  std::string failure;
  explicit operator bool() const { return delivered; }
};

// Sends one command. With listener, only to that process: a socket held by another process gets
// nothing and the answer says so. Never waits for an answer: the listener sends none.
CommandSent SendCommand(const std::filesystem::path& path, std::uint32_t code,
                        std::optional<pid_t> listener = std::nullopt) noexcept;

}  // namespace kx
