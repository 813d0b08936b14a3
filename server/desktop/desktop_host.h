#pragma once
// kx_server: the server as a program driven by switches, without the service manager.
//
//   kx_server [--home DIR] [/start | /stop | /quit]
//
// The first instance on a home folder takes the single-instance lock there, creates the server,
// and runs it with its own command: "/stop" comes up with the server stopped, anything else
// starts it. It listens for commands of later instances on a Unix-domain socket in the runtime
// folder (in place of the registered window message "KVL_SERVER_15_CMD"): a later instance on
// the same home passes its switch there and ends at once. A lock file that cannot be used
// (another account's, a link in its place) is reported and ends the program with 1. "/quit" stops the server and ends the program. SIGTERM and SIGINT stand for the
// system's shutdown (stop and end, exit 0); SIGHUP, a log-off, leaves the server running.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The command codes (the window message's first parameter).
enum class ServerCommand : std::uint32_t {
  Quit = 0xB002,   // "/quit": stop the server and end the program
  Start = 0xB003,  // "/start", also the default
  Stop = 0xB004,   // "/stop": stop the server, keep the program running
};

// The name the command channel is named after.
inline constexpr std::string_view kServerCmdMessageName = "KVL_SERVER_15_CMD";
inline constexpr std::string_view kDesktopTitle = "Kelvane Enterprise Server 16";

// The switch: the first argument that is not "--home DIR" or "--home=DIR"; empty when none.
std::string ServerSwitch(int argc, const char* const* argv);

// The first instance's own command: Stop for "/stop" (letter case ignored), Start otherwise.
ServerCommand FirstInstanceCommand(std::string_view server_switch);
// What a later instance passes on: Start for "/start" or no switch, Stop, Quit; nothing for
// any other argument.
std::optional<ServerCommand> SecondInstanceCommand(std::string_view server_switch);
bool IsQuitSwitch(std::string_view server_switch);

// The program's main block; its exit code: 0 after "/quit" or a shutdown signal, and for a
// later instance; 1 when the home's lock file cannot be used, the settings did not load (the
// server can never start then), the databases could not be saved, or the program could not set up.
int RunDesktopServer(int argc, const char* const* argv);

}  // namespace kx
