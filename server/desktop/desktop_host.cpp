#include "server/desktop/desktop_host.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/storage/crypto/ecdh.h"
#include "platform/command_socket.h"
#include "platform/control_loop.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/home_folder.h"
#include "platform/registry.h"
#include "platform/restart_registration.h"
#include "platform/single_instance.h"
#include "server/core/upkeep/open_file_limit.h"
#include "server/core/dm_server.h"
#include "server/core/stores/server_start.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "server/rest/identity_services.h"
#include "server/rest/rest_module.h"

namespace kx {

namespace fs = std::filesystem;

std::string ServerSwitch(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--home") {
      ++i;  // its folder
      continue;
    }
    if (argument.starts_with("--home=")) continue;
    return std::string(argument);
  }
  return {};
}

ServerCommand FirstInstanceCommand(std::string_view server_switch) {
  return SameTextAscii(server_switch, "/stop") ? ServerCommand::Stop : ServerCommand::Start;
}

std::optional<ServerCommand> SecondInstanceCommand(std::string_view server_switch) {
  if (server_switch.empty() || SameTextAscii(server_switch, "/start")) return ServerCommand::Start;
  if (SameTextAscii(server_switch, "/stop")) return ServerCommand::Stop;
  if (SameTextAscii(server_switch, "/quit")) return ServerCommand::Quit;
  return std::nullopt;
}

bool IsQuitSwitch(std::string_view server_switch) { return SameTextAscii(server_switch, "/quit"); }

namespace {

// Mirrors the event log to the terminal, as the desktop build shows its messages.
class ConsoleEventLog final : public EventLog {
public:
  explicit ConsoleEventLog(EventLog& inner) : inner_(inner) {}
  void Report(const EventLogEntry& entry) override {
    std::cerr << (entry.type == EVENTLOG_ERROR_TYPE     ? "error: "
                  : entry.type == EVENTLOG_WARNING_TYPE ? "warning: "
                                                        : "")
              << entry.message << std::endl;
    inner_.Report(entry);
  }

private:
  EventLog& inner_;
};

// The hidden main window's part: the commands and the system's end of session, on the loop.
class TfrmSrvMainForm {
public:
  TfrmSrvMainForm(TdmServer& server, ControlLoop& loop) : server_(server), loop_(loop) {
    // The system restarts the program after an update or reboot only, never after a crash.
    RegisterForRestart("", RESTART_NO_CRASH | RESTART_NO_HANG);
  }

  void AppMessage(std::uint32_t code) {
    switch (static_cast<ServerCommand>(code)) {
      case ServerCommand::Quit:
        End(0);
        break;
      case ServerCommand::Start:
        server_.StartServer();
        // Settings that did not load stay so: no start can ever succeed, so the program ends.
        if (server_.Stores().Failed()) End(1);
        break;
      case ServerCommand::Stop:
        server_.StopServer();
        break;
      default:
        break;
    }
  }

  // SIGTERM or SIGINT: the system shuts down. SIGHUP: a log-off, which leaves the server running.
  void OnSignal(int signal) {
    if (signal == SIGTERM || signal == SIGINT) End(0);
  }

  // The databases cannot be saved: the program ends (any thread; the end runs on the loop).
  void DatabasesNotSaved() {
    loop_.Post([this] { End(1); });
  }

private:
  void End(int code) {
    if (ending_) return;
    ending_ = true;
    server_.DataModuleDestroy();  // stops and saves
    loop_.Quit(code);
  }

  TdmServer& server_;
  ControlLoop& loop_;
  bool ending_ = false;
};

}  // namespace

// KX_MIRROR_INTERVAL_MS: the time between two mirroring passes, in milliseconds (100 to
// 3,600,000; default 60,000). A tuning for tests and trials that pair two servers on one machine,
// not an option of kxserver.ini.
static void ApplyMirrorTuning(TdmServer& server) {
  const char* value = std::getenv("KX_MIRROR_INTERVAL_MS");
  if (value == nullptr || *value == '\0') return;
  const auto number = TextToInt(value);
  if (!number || *number < 100 || *number > 3600000) return;
  MirrorLinkTuning tuning = server.MirrorLink().Tuning();
  tuning.interval = std::chrono::milliseconds(*number);
  server.MirrorLink().SetTuning(tuning);
}

int RunDesktopServer(int argc, const char* const* argv) {
  // Before any thread starts, so that every thread inherits the mask and the loop reads them.
  BlockSignals({SIGTERM, SIGINT, SIGHUP});
  try {
    const std::string server_switch = ServerSwitch(argc, argv);
    JournalEventLog journal{std::string(kEventSourceName)};
    ConsoleEventLog event_log(journal);

    // One server per home folder: the lock is taken before anything in the home is read.
    const fs::path home = ResolveHomeFolder(argc, argv);
    if (IsQuitSwitch(server_switch) && !fs::exists(home)) return 0;  // no server can run there
    fs::create_directories(home);
    const fs::path channel_path = CommandSocketPath(kServerCmdMessageName, CommandSocketFolder(home));
    const SingleInstanceAttempt instance = SingleInstanceLock::TryAcquire(kServerMutexName, home);
    if (instance.held_elsewhere) {
      // Another server runs on this home: hand it the switch and end. Only to that server: the
      // socket may be held by another process. A switch that does not arrive is said, so that
      // nobody takes it for done.
      const auto command = SecondInstanceCommand(server_switch);
      if (!command) return 0;
      const CommandSent sent =
          SendCommand(channel_path, static_cast<std::uint32_t>(*command), SingleInstanceHolder(kServerMutexName, home));
      if (sent) return 0;
      std::cerr << "kx_server: the switch did not reach the server running on " << home.string() << ": "
                << sent.failure << std::endl;
      return 1;
    }
    if (!instance.lock) {
      event_log.Report({EVENTLOG_ERROR_TYPE, 0, kEventIdError, instance.error});
      return 1;
    }
    if (IsQuitSwitch(server_switch)) return 0;  // nothing runs that could be ended

    SetHomeFolder(home);
    RaiseOpenFileLimit();
    CheckOpenSSLLoaded();

    DebugLog debug_log;
    ControlLoop loop;
    TdmServer server(home, event_log, debug_log);
    ApplyMirrorTuning(server);
    // deployment.ini (the keys and the administrator's first password) before anything uses it.
    if (!PrepareServerStart(home, server.Log())) return 1;
    server.SetControlPoster([&loop](std::function<void()> task) { loop.Post(std::move(task)); });
    server.SetDispatcher(std::make_shared<RequestDispatcher>(server, DefaultRoutes(server)));
    // A failed creation is in the event log; the program keeps running with the server stopped.
    server.DataModuleCreate(Registry(RegistryHive::LocalMachine));
    // The neighbouring services this build has, set up from the options just read; the others
    // are stand-ins that refuse every request, and the start names them in a warning.
    NeighbourServices services = CreateNeighbourServices(*server.CurrentOptions(), server.Log());
    AttachRestModule(services, server);
    server.SetNeighbourServices(std::move(services));

    TfrmSrvMainForm form(server, loop);
    server.Databases().SetDatabaseFatalHook([&form] { form.DatabasesNotSaved(); });
    loop.HandleSignals({SIGTERM, SIGINT, SIGHUP}, [&form](int signal) { form.OnSignal(signal); });
    loop.Post([&form, &server_switch] { form.AppMessage(static_cast<std::uint32_t>(FirstInstanceCommand(server_switch))); });
    std::unique_ptr<CommandSocketServer> channel;
    try {
      channel = std::make_unique<CommandSocketServer>(channel_path, [&loop, &form](std::uint32_t code) {
        loop.Post([&form, code] { form.AppMessage(code); });
      });
    } catch (const std::exception& e) {
      // Held by a live listener: a server of another home folder that shares KX_RUNTIME_DIR, which
      // may be meant. Anything else is a fault to mend.
      const auto* socket_error = dynamic_cast<const ECommandSocket*>(&e);
      const bool held = socket_error != nullptr && socket_error->GetCause() == ECommandSocket::Cause::HeldByServer;
      event_log.Report({held ? EVENTLOG_WARNING_TYPE : EVENTLOG_ERROR_TYPE, 0, held ? kEventIdWarning : kEventIdError,
                        std::string(held ? "The server takes no switches of other instances: "
                                         : "The server cannot create its command socket and takes no switches: ") +
                            e.what()});
    }
    std::cerr << kDesktopTitle << "\nHome folder: " << home.string()
              << "\nFrom another terminal: kx_server /stop, /start or /quit. Ctrl-C stops and ends." << std::endl;
    const int code = loop.Run();
    channel.reset();  // no command reaches the loop after this
    server.Databases().SetDatabaseFatalHook({});
    return code;
  } catch (const std::exception& e) {
    std::cerr << "kx_server: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace kx
