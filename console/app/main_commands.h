#pragma once
// The main window's commands: what its actions and its pages' buttons do. The window owns one
// and wires its actions to it; the dialogs come from the window's ConsoleDialogs, and a command
// whose dialog is missing is never reached (its action stays disabled). Every request goes
// through the window's session; a refusal shows the server's text, a lost connection ends the
// session as anywhere else.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace kx {

class MainForm;
class SessionClient;
class TKVLAlertObject;
class TKVLFileObject;
class TKVLGroupObject;
class TKVLItem;
class TKVLUserObject;

class MainCommands {
public:
  explicit MainCommands(MainForm& form);
  MainCommands(const MainCommands&) = delete;
  MainCommands& operator=(const MainCommands&) = delete;

  // The server.
  void acServerOptionsExecute();
  void acServerPoliciesExecute();
  void acLocalPolicyExecute();
  void acMirrorSettingsExecute();
  void acServerStopExecute();
  void acServerContinueExecute();
  void acServerRestartExecute();
  void acSystemLogExecute();
  void acCertificateToolsExecute();

  // Directory imports and reports.
  void acImportADsExecute();
  void acImportAzureExecute();
  void acFileReportExecute();
  void acUserReportExecute();

  // Help.
  void acHelpTopicsExecute();
  void acTechnicalSupportExecute();
  void acHomePageExecute();
  void acCheckUpdatesExecute();

  // The window.
  void acRefreshExecute();
  void acSearchExecute();
  void acConnectExecute();
  void acDisconnectExecute();

  // Users.
  void acUserAddExecute();
  void acUserEditExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& selection);
  void acUserDeleteExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& selection);
  void acUserDisconnectExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& selection);
  void acUserDuplicateExecute(const std::shared_ptr<TKVLUserObject>& user);
  void acAssignFileExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& selection);
  void acAssignFile2GroupExecute(const std::vector<std::shared_ptr<TKVLGroupObject>>& selection);

  // Groups.
  void acGroupAddExecute();
  void acGroupEditExecute(const std::shared_ptr<TKVLGroupObject>& group);
  void acGroupDeleteExecute(const std::vector<std::shared_ptr<TKVLGroupObject>>& selection);
  void acGroupDuplicateExecute(const std::shared_ptr<TKVLGroupObject>& group);

  // Databases.
  void acFileAddExecute();
  void acFilePropertiesExecute(const std::shared_ptr<TKVLFileObject>& database);
  void acFileDeleteExecute(const std::vector<std::shared_ptr<TKVLFileObject>>& selection);

  // Notifications.
  void acAlertAddExecute();
  void acAlertEditExecute(const std::shared_ptr<TKVLAlertObject>& alert);
  void acAlertDeleteExecute(const std::vector<std::shared_ptr<TKVLAlertObject>>& selection);

  // The journal command's program; tests point it elsewhere.
  QString JournalProgram = QStringLiteral("/usr/bin/journalctl");
  // The property set on an action while its command runs (it stays disabled meanwhile).
  static constexpr const char* kRunningProperty = "kxRunning";

private:
  // Sends the server's options (wiped afterwards), keeps the program's options, waits a moment
  // and offers the restart when asked to. A refusal fetches the server's options again, so that
  // the console's copy is what the server holds, and is raised again.
  void SendOptions(std::string& options, bool ask_restart);
  // Pause and Continue; an answer that the server is already so changes nothing but the state.
  void ServerControl(std::uint32_t code, bool paused);
  // Sends the restart and ends the session.
  void RestartServer();
  void RunImport(QAction* action, const std::function<bool(QWidget*, SessionClient&)>& wizard);
  // The users' and groups' assign commands.
  void AssignDatabase(const std::vector<std::shared_ptr<TKVLItem>>& accounts);

  MainForm& form_;
};

}  // namespace kx
