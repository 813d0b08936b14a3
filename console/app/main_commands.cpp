#include "console/app/main_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "console/app/main_form.h"
#include "console/app/system_log_viewer.h"
#include "console/app/update_checker.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/base/registry_ini.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/server_location.h"
#include "console/session/server_options.h"
#include "console/session/session_client.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/model/local_policy.h"
#include "core/model/mirror_settings.h"
#include "core/model/policy.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// The server's role when it mirrors another: its dialogs open read-only and nothing is sent.
constexpr int kMirrorServer = 2;

// The texts of these commands, translated under one context.
struct CommandTexts {
  Q_DECLARE_TR_FUNCTIONS(MainCommands)
};

// Runs the event loop for ms milliseconds (timers, repaints and the Log Out button go on).
void PumpEvents(int ms) {
  QCoreApplication::processEvents();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  QCoreApplication::processEvents();
}

// One request and its answer. Parts the codec would refuse are refused here, before anything is
// sent, so that the session is not torn down by an oversized frame.
void Request(SessionClient& session, std::uint32_t code, std::string_view text = {}, std::string_view data = {}) {
  if (text.size() > kMaxTextSize || data.size() > kMaxDataSize) {
    throw Exception(CommandTexts::tr("The request is too large to be sent to the server.").toStdString());
  }
  TCSDataPacket packet;
  packet.dwRequestType = code;
  if (!text.empty()) packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  session.SendDataPacket(packet);
  session.GetServerResponse();
}

// The restart question asked after settings that only a restart applies.
QString RestartQuestion() {
  return CommandTexts::tr("Changes you made will be only applied after the server restart.") + QLatin1Char('\n') +
         CommandTexts::tr("Do you want to restart the server now?");
}

// A web address of the Help menu: the machine's file (values outside any section), overridden by
// the user's file (section "Settings"); the German page for language 2. Only https is opened.
QUrl HelpAddress(const QString& settings_file, const QString& name, const QString& english, const QString& german) {
  const bool in_german = g_ActiveLanguage == 2;
  const QString key = in_german ? name + QStringLiteral("DE") : name;
  const QString fallback = in_german ? german : english;
  const RegistryIni user(settings_file), machine(RegistryIni::MachineFile());
  const QString address =
      user.readString(QStringLiteral("Settings"), key, machine.readString(QString(), key, fallback)).trimmed();
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
      url.host().isEmpty()) {
    throw Exception(CommandTexts::tr("Not an https address: %1").arg(address).toStdString());
  }
  return url;
}

// Holds an action disabled while its command runs; the main window's enabling asks for it.
class RunningAction {
public:
  explicit RunningAction(QAction* action) : action_(action) {
    action_->setProperty(MainCommands::kRunningProperty, true);
    action_->setEnabled(false);
  }
  ~RunningAction() { action_->setProperty(MainCommands::kRunningProperty, false); }
  RunningAction(const RunningAction&) = delete;
  RunningAction& operator=(const RunningAction&) = delete;

private:
  QAction* action_;
};

}  // namespace

MainCommands::MainCommands(MainForm& form) : form_(form) {}

// ---- the server -------------------------------------------------------------------------------

void MainCommands::acServerOptionsExecute() {
  ConsoleDialogs& dialogs = form_.Dialogs;
  if (!dialogs.ShowServerOptions) return;
  ConsoleState& state = form_.State();
  SessionClient& session = form_.Session();
  // A copy that stopped at a bad value must not overwrite the server's options: fetched once
  // more, and refused when it still does not read.
  if (!state.Options.Valid) Request(session, kRequestGetServerConfig);
  if (!state.Options.Valid) {
    CurrentUi().warning(CommandTexts::tr("The server's settings could not be read, so they cannot be changed now."));
    return;
  }
  bool restart = false;
  if (!dialogs.ShowServerOptions(&form_, session, restart)) return;
  if (state.MirrorRole == kMirrorServer) return;
  std::string options = GenerateServerOptions(state.Options);
  if (options.empty()) throw Exception(CommandTexts::tr("The server's settings could not be written.").toStdString());
  SendOptions(options, restart);
}

void MainCommands::acCertificateToolsExecute() {
  ConsoleDialogs& dialogs = form_.Dialogs;
  if (!dialogs.ShowCertificateTools) return;
  ConsoleState& state = form_.State();
  bool new_settings = false;
  if (!dialogs.ShowCertificateTools(&form_, form_.Session(), new_settings) || !new_settings) return;
  if (state.MirrorRole == kMirrorServer) return;
  std::string options = GenerateSSLOptions(state.Options);
  if (options.empty()) throw Exception(CommandTexts::tr("The server's settings could not be written.").toStdString());
  // New certificates are taken only at the next start.
  SendOptions(options, true);
}

void MainCommands::SendOptions(std::string& options, bool ask_restart) {
  struct Wipe {
    std::string& text;
    ~Wipe() { SecureZero(text.data(), text.size()); }
  } wipe{options};
  SessionClient& session = form_.Session();
  // Only a document the server received can have been refused by it.
  const bool sendable = options.size() <= kMaxDataSize;
  try {
    Request(session, kRequestSetServerOptions, {}, options);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    // A refusal changed nothing on the server: the copy goes back to what the server holds.
    if (sendable && session.Connected()) {
      try {
        Request(session, kRequestGetServerConfig);
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  SaveProgramOptions(RegistryIni(form_.SettingsFile()));
  PumpEvents(100);
  if (ask_restart && CurrentUi().confirm(RestartQuestion())) RestartServer();
}

void MainCommands::acServerPoliciesExecute() {
  ConsoleDialogs& dialogs = form_.Dialogs;
  if (!dialogs.ShowPolicy) return;
  ConsoleState& state = form_.State();
  // The dialog edits a copy: a refused change leaves the cached policy as the server holds it.
  TKVLPolicyObject policy;
  if (state.Policies.Count() > 0) state.Policies.DefaultPolicy().AssignTo(policy);
  if (!dialogs.ShowPolicy(&form_, form_.Session(), policy)) return;
  if (state.MirrorRole == kMirrorServer) return;
  std::string data;
  {
    const XmlDocument document = InitTempXML();
    policy.SaveToXML(document.DocumentElement());
    data = document.DocumentElement().Xml();
  }
  Request(form_.Session(), kRequestSetPolicies, {}, data);
  policy.AssignTo(state.Policies.DefaultPolicy());
  state.NotifyChanged();
}

void MainCommands::acLocalPolicyExecute() {
  ConsoleDialogs& dialogs = form_.Dialogs;
  if (!dialogs.ShowLocalPolicy) return;
  ConsoleState& state = form_.State();
  SessionClient& session = form_.Session();
  Request(session, kRequestGetLocalPolicy2, GetUserSIDStr().toStdString());
  QCoreApplication::processEvents();
  if (!state.PolicyContainer) state.PolicyContainer = std::make_unique<TPolicyContainer>();
  if (!dialogs.ShowLocalPolicy(&form_, session, *state.PolicyContainer)) return;
  if (state.MirrorRole == kMirrorServer) return;
  MemoryStream stream;
  state.PolicyContainer->SaveToStream(stream);
  Request(session, kRequestSetLocalPolicy, {}, stream.ToString());
}

void MainCommands::acMirrorSettingsExecute() {
  ConsoleDialogs& dialogs = form_.Dialogs;
  if (!dialogs.ShowMirrorSettings) return;
  ConsoleState& state = form_.State();
  SessionClient& session = form_.Session();
  Request(session, kRequestGetMirrorSettings);
  if (!dialogs.ShowMirrorSettings(&form_, session)) return;
  TMirrorSettings settings;
  settings.MirrorRole = state.MirrorRole;
  settings.PrincipalAddress = state.PrincipalAddress.toStdString();
  settings.PrincipalPort = state.PrincipalPort;
  settings.MirrorAddress = state.MirrorAddress.toStdString();
  settings.MirrorPort = state.MirrorPort;
  Request(session, kRequestSetMirrorSettings, {}, MirrorSettingsJSON(settings));
  state.NotifyChanged();
}

void MainCommands::acServerStopExecute() { ServerControl(kRequestPauseServer, true); }

void MainCommands::acServerContinueExecute() { ServerControl(kRequestContinueServer, false); }

void MainCommands::ServerControl(std::uint32_t code, bool paused) {
  SessionClient& session = form_.Session();
  try {
    Request(session, code);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception&) {
    // Another administrator got there first: the server is already as asked, nothing to tell.
    if (session.FLastServerResult != kStatusPaused) throw;
    form_.State().FPaused = paused;
    session.SendRefresh(-1);
  }
  form_.UpdateActions();
}

void MainCommands::acServerRestartExecute() {
  if (!CurrentUi().confirm(CommandTexts::tr(
          "During restart all the active users will be disconnected. Are you sure you want to continue?"))) {
    return;
  }
  RestartServer();
}

void MainCommands::RestartServer() {
  SessionClient& session = form_.Session();
  try {
    Request(session, kRequestRestartServer);
  } catch (const EAbort&) {
    // The server closed the connection before its answer came: it is restarting.
  }
  // The server drops every session now; an answer left unread would be taken for the next
  // request's, so the session ends here at once.
  session.ForceDisconnect();
  form_.RefreshStatus();
  form_.UpdateActions();
}

void MainCommands::acSystemLogExecute() {
  if (!ServerOnThisMachine(form_.State())) {
    CurrentUi().information(CommandTexts::tr("The system log can only be shown on the computer the server runs on."));
    return;
  }
  ShowSystemLog(&form_, JournalProgram);
}

// ---- imports and reports ----------------------------------------------------------------------

void MainCommands::acImportADsExecute() { RunImport(form_.acImportADs, form_.Dialogs.ShowImportAD); }

void MainCommands::acImportAzureExecute() { RunImport(form_.acImportAzure, form_.Dialogs.ShowImportAzure); }

void MainCommands::RunImport(QAction* action, const std::function<bool(QWidget*, SessionClient&)>& wizard) {
  if (!wizard) return;
  const RunningAction running(action);
  SessionClient& session = form_.Session();
  session.SendRefresh(2);
  if (wizard(&form_, session)) {
    session.SendRefresh(2);
    // The server finishes what the synchronisation started (private databases among it).
    PumpEvents(1000);
    if (form_.State().Options.AutoCreatePrivateDB) session.SendRefresh(0);
  }
}

void MainCommands::acFileReportExecute() {
  if (form_.Dialogs.ShowReport) form_.Dialogs.ShowReport(&form_, form_.Session(), ReportSource::Databases);
}

void MainCommands::acUserReportExecute() {
  if (form_.Dialogs.ShowReport) form_.Dialogs.ShowReport(&form_, form_.Session(), ReportSource::Users);
}

// ---- help -------------------------------------------------------------------------------------

void MainCommands::acHelpTopicsExecute() {
  OpenUrl(HelpAddress(form_.SettingsFile(), QStringLiteral("HelpURL"),
                      QStringLiteral("https://help.morwick.example/kelvane16/en/"),
                      QStringLiteral("https://help.morwick.example/kelvane16/de/")));
}

void MainCommands::acTechnicalSupportExecute() {
  OpenUrl(HelpAddress(form_.SettingsFile(), QStringLiteral("SupportURL"),
                      QStringLiteral("https://www.morwick.example/support/"),
                      QStringLiteral("https://www.morwick.example/de/support/")));
}

void MainCommands::acHomePageExecute() {
  OpenUrl(HelpAddress(form_.SettingsFile(), QStringLiteral("HomePageURL"),
                      QStringLiteral("https://www.morwick.example/"),
                      QStringLiteral("https://www.morwick.example/de/")));
}

void MainCommands::acCheckUpdatesExecute() {
  UpdateChecker& updates = form_.Updates();
  updates.DownloadUpdateInfo(false);
  form_.UpdateDashboardStatus();
  const QString status = updates.FUpdatesStatus();
  if (status.isEmpty()) return;
  TaskDialogRequest request;
  request.instruction = CommandTexts::tr("Search for updates");
  request.content = status;
  request.buttons = {{CommandTexts::tr("OK"), 1, false}};
  // The same text the check leaves when nothing newer is listed.
  const QString up_to_date = QCoreApplication::translate("kx::UpdateChecker", "Software is up to date");
  if (status.compare(up_to_date, Qt::CaseInsensitive) != 0) {
    const QUrl installer(updates.Settings.installer_url, QUrl::StrictMode);
    if (installer.isValid() && installer.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
      request.link_url = installer;
      request.link_caption = CommandTexts::tr("Download the installer");
      request.expanded = true;
    }
  }
  CurrentUi().taskDialog(request);
}

// ---- the window -------------------------------------------------------------------------------

void MainCommands::acRefreshExecute() {
  int mode = MainForm::secRoot;
  if (const QTreeWidgetItem* node = form_.vtNavigation->currentItem()) {
    const int section = node->data(0, Qt::UserRole).toInt();
    if (section >= 0 && section <= 6 && section != MainForm::secSettings) mode = section;
  }
  try {
    form_.Session().SendRefresh(mode);
  } catch (const std::exception&) {
    // A refresh that fails leaves the list as it was; a lost connection has ended the session.
  }
}

void MainCommands::acSearchExecute() {
  try {
    QWidget* page = form_.ActivePage();
    if (page == nullptr) return;
    QWidget* search = page->findChild<QWidget*>(QStringLiteral("edtSearch"));
    if (search != nullptr && search->isVisible() && search->isEnabled() && search->focusPolicy() != Qt::NoFocus) {
      search->setFocus(Qt::ShortcutFocusReason);
    }
  } catch (...) {
  }
}

void MainCommands::acConnectExecute() {
  try {
    if (form_.OnConnect) form_.OnConnect();
    form_.RefreshStatus();
    form_.UpdateActions();
  } catch (...) {
  }
}

void MainCommands::acDisconnectExecute() {
  try {
    // A loop that pumps events between its requests stops at its next step.
    g_ProgressCancelled = true;
    if (form_.OnDisconnect) form_.OnDisconnect();
    form_.RefreshStatus();
    form_.UpdateActions();
  } catch (...) {
  }
}

}  // namespace kx
