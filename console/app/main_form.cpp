/*
 * Builds the console's main window and joins it to the session, the commands and the pages. The
 * constructor makes actions, menus, title bar and timers in the order they need each other, then
 * wires the session and the commands. From then on the session state drives the window: a change
 * signal and a short repeating timer both recompute which actions are enabled, and the login
 * caption follows the same state. Stored window settings are read at the end of construction and
 * written once at destruction. The destructor also releases a handshake still waiting for an
 * answer before it ends the session.
 */
#include "console/app/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "console/app/about_box.h"
#include "console/app/cert_trust.h"
#include "console/app/icon_list.h"
#include "console/app/main_commands.h"
#include "console/app/update_checker.h"
#include "console/base/console_utilities.h"
#include "console/base/language_switch.h"
#include "console/base/options_dialog.h"
#include "console/base/program_icon.h"
#include "console/base/program_options.h"
#include "console/base/registry_ini.h"
#include "console/base/ui.h"
#include "console/app/base_form.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/gui_wait.h"
#include "console/session/session_client.h"

namespace kx {

// Read with the window's position by LoadFormSettings and written back by SaveFormSettings; true
// when nothing is stored.
bool g_SplitOpen = true;

namespace {

// LoadFormSettings and SaveFormSettings share this section: a name changed here leaves the values
// already stored unread, and the window opens at its design position.
const QString kSection = QStringLiteral("Server Manager");
// The window as first designed, for values never stored.
constexpr QRect kDesignRect(100, 80, 1100, 720);
// Qt has no idle hook: the actions are re-evaluated this often, besides every state change.
constexpr int kIdleUpdateMs = 250;

// Trims before it pads, so padding a padded caption changes nothing. ArrangeToolbar relies on
// this, because it pads whatever text the buttons already show each time it runs.
QString Padded(const QString& caption) { return QStringLiteral("  ") + caption.trimmed() + QStringLiteral("  "); }

}  // namespace

// Brings a stored rectangle back onto the screens that exist now. The size is cut to the work area
// first, because the position tests below add the final width and height; the position is then
// held inside the whole desktop, so a window may stay on a second screen.
QRect ClampWindowRect(QRect stored, const QRect& work_area, const QRect& desktop) {
  if (stored.width() > work_area.width()) stored.setWidth(work_area.width());
  if (stored.height() > work_area.height()) stored.setHeight(work_area.height());
  const int desktop_right = desktop.x() + desktop.width();
  const int desktop_bottom = desktop.y() + desktop.height();
  // Edges are computed as x plus width because QRect::right() is one less. With a desktop 1920
  // wide, a window 600 wide stored at x 1500 would end at 2100, so it moves to 1320.
  if (stored.x() + stored.width() > desktop_right) stored.moveLeft(desktop_right - stored.width());
  // Compared with the desktop's own origin and not with 0: a screen to the left of the main one
  // gives negative coordinates that are valid. Coming after the right edge's test, this one wins
  // if both cannot be met.
  if (stored.x() < desktop.x()) stored.moveLeft(desktop.x());
  if (stored.y() + stored.height() > desktop_bottom) stored.moveTop(desktop_bottom - stored.height());
  if (stored.y() < desktop.y()) stored.moveTop(desktop.y());
  return stored;
}

// An empty settings_file selects the user's own file. The order of the steps matters: actions
// before the menus that hold them, menus before the buttons that open them, TimerConnection before
// WireSession, and commands_ before WireCommands.
MainForm::MainForm(ConsoleState& state, QString settings_file)
    : state_(state), settings_file_(settings_file.isEmpty() ? RegistryIni::UserFile() : std::move(settings_file)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowIcon(MainIcon());

  // The actions, then the menus that show them.
  acRefresh = MakeAction("acRefresh", QKeySequence(Qt::Key_F5));
  acSearch = MakeAction("acSearch", QKeySequence(Qt::CTRL | Qt::Key_F));
  acConnect = MakeAction("acConnect");
  acDisconnect = MakeAction("acDisconnect");
  acServerOptions = MakeAction("acServerOptions");
  acServerPolicies = MakeAction("acServerPolicies");
  acLocalPolicy = MakeAction("acLocalPolicy");
  acMirrorSettings = MakeAction("acMirrorSettings");
  acServerStop = MakeAction("acServerStop");
  acServerContinue = MakeAction("acServerContinue");
  acServerRestart = MakeAction("acServerRestart");
  acProgramOptions = MakeAction("acProgramOptions");
  acExit = MakeAction("acExit");
  acSystemLog = MakeAction("acSystemLog");
  acImportADs = MakeAction("acImportADs");
  acImportAzure = MakeAction("acImportAzure");
  acFileReport = MakeAction("acFileReport");
  acUserReport = MakeAction("acUserReport");
  acCertificateTools = MakeAction("acCertificateTools");
  acHelpTopics = MakeAction("acHelpTopics");
  acTechnicalSupport = MakeAction("acTechnicalSupport");
  acHomePage = MakeAction("acHomePage");
  acCheckUpdates = MakeAction("acCheckUpdates");
  acAbout = MakeAction("acAbout");
  // The actions no menu shows still answer their keys.
  addActions({acRefresh, acSearch, acConnect, acDisconnect});
  BuildMenus();

  // These three are answered by the form itself, so they have no row in the table of WireCommands.
  // Exit only closes the window and so passes through closeEvent like the window's own close
  // button.
  connect(acProgramOptions, &QAction::triggered, this, guardedSlot([this](bool) { ProgramOptions(); }));
  connect(acExit, &QAction::triggered, this, &QWidget::close);
  connect(acAbout, &QAction::triggered, this, guardedSlot([this](bool) { ShowAbout(state_, this); }));

  // The title bar.
  pnlNavBar = new QWidget(this);
  pnlNavBar->setObjectName(QStringLiteral("pnlNavBar"));
  // A child widget lets its parent's background show by default; without this the bar's palette
  // colour would not be painted.
  pnlNavBar->setAutoFillBackground(true);
  QPalette bar = pnlNavBar->palette();
  bar.setColor(QPalette::Window, QColor(0x1f, 0x4e, 0x79));
  bar.setColor(QPalette::WindowText, Qt::white);
  bar.setColor(QPalette::ButtonText, Qt::white);
  bar.setColor(QPalette::Button, QColor(0x1f, 0x4e, 0x79));
  pnlNavBar->setPalette(bar);
  auto* product = new QLabel(pnlNavBar);
  product->setObjectName(QStringLiteral("imgProduct"));
  product->setPixmap(MainIconPixmap(32));
  lblTitle = new QLabel(pnlNavBar);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont title = lblTitle->font();
  title.setPointSizeF(title.pointSizeF() * 1.3);
  lblTitle->setFont(title);
  ToolBarRight = new QToolBar(pnlNavBar);
  ToolBarRight->setObjectName(QStringLiteral("ToolBarRight"));
  ToolBarRight->setMovable(false);
  ToolBarRight->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btnRefresh = new QToolButton(ToolBarRight);
  btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
  btnRefresh->setDefaultAction(acRefresh);
  btnRefresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The buttons need both ToolBarRight, their parent, and the menus from BuildMenus, whose closing
  // they watch. Their captions come later, from Retranslate.
  btnManage = MakeMenuButton("btnManage", pmManage);
  btnTools = MakeMenuButton("btnTools", pmTools);
  btnHelp = MakeMenuButton("btnHelp", pmHelp);
  btnLogin = new QToolButton(ToolBarRight);
  btnLogin->setObjectName(QStringLiteral("btnLogin"));
  connect(btnLogin, &QToolButton::clicked, this, [this] {
    // The button runs whichever command RefreshStatus gave it.
    (state_.LoggedIn ? acDisconnect : acConnect)->trigger();
  });
  // Fixed order: Refresh, separator, Manage, Tools, Help, separator, Log In.
  ToolBarRight->addWidget(btnRefresh);
  btnSep1 = ToolBarRight->addSeparator();
  btnSep1->setObjectName(QStringLiteral("btnSep1"));
  ToolBarRight->addWidget(btnManage);
  ToolBarRight->addWidget(btnTools);
  ToolBarRight->addWidget(btnHelp);
  btnSep2 = ToolBarRight->addSeparator();
  btnSep2->setObjectName(QStringLiteral("btnSep2"));
  ToolBarRight->addWidget(btnLogin);
  auto* title_layout = new QHBoxLayout(pnlNavBar);
  title_layout->addWidget(product);
  title_layout->addWidget(lblTitle);
  title_layout->addStretch(1);
  title_layout->addWidget(ToolBarRight);
  // Takes the place of the menu bar, so the title bar spans the window above the central widget.
  setMenuWidget(pnlNavBar);

  // The navigation pane and the page area.
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("splMain"));
  SplitView1 = new QWidget(splitter);
  SplitView1->setObjectName(QStringLiteral("SplitView1"));
  vtNavigation = new QTreeWidget(SplitView1);
  vtNavigation->setObjectName(QStringLiteral("vtNavigation"));
  vtNavigation->setHeaderHidden(true);
  // Nodes never collapse.
  vtNavigation->setItemsExpandable(false);
  vtNavigation->setRootIsDecorated(false);
  // Connected before BuildNavigation fills the tree, so a current item set there already reaches
  // NavigationChange.
  connect(vtNavigation, &QTreeWidget::currentItemChanged, this, &MainForm::NavigationChange);
  // A double click on a node is a shortcut to connecting while logged out; during a session it
  // does nothing.
  connect(vtNavigation, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!state_.LoggedIn) acConnect->trigger();
  });
  auto* pane = new QVBoxLayout(SplitView1);
  pane->setContentsMargins(0, 0, 0, 0);
  pane->addWidget(vtNavigation);
  pnlPages = new QStackedWidget(splitter);
  pnlPages->setObjectName(QStringLiteral("pnlPages"));
  splitter->addWidget(SplitView1);
  splitter->addWidget(pnlPages);
  // Index 1 is pnlPages, the second widget added: it takes the extra width when the window grows.
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  setStatusBar(StatusBar1);
  StatusBar1->hide();

  // Only created here: the session gets this timer in WireSession, so it must exist before that
  // call.
  TimerConnection = new QTimer(this);
  TimerConnection->setObjectName(QStringLiteral("TimerConnection"));
  TimerConnection->setInterval(1000);
  // Waits until StartUpdateTimer starts it, then fires once after five seconds. The survey timer
  // below is started at the end of this constructor instead.
  TimerUpdate = new QTimer(this);
  TimerUpdate->setObjectName(QStringLiteral("TimerUpdate"));
  TimerUpdate->setInterval(5000);
  TimerUpdate->setSingleShot(true);
  TimerSurvey = new QTimer(this);
  TimerSurvey->setObjectName(QStringLiteral("TimerSurvey"));
  TimerSurvey->setInterval(10000);
  TimerSurvey->setSingleShot(true);
  idle_timer_ = new QTimer(this);
  idle_timer_->setInterval(kIdleUpdateMs);
  connect(idle_timer_, &QTimer::timeout, this, &MainForm::UpdateActions);
  WireSession();
  commands_ = std::make_unique<MainCommands>(*this);
  WireCommands();
  update_checker_ = std::make_unique<UpdateChecker>(state_, settings_file_);
  // Set before LoadFromRegistry, so that a status reported while loading already finds its way to
  // the dashboard.
  update_checker_->OnStatusChanged = [this] { UpdateDashboardStatus(); };
  // Once per run: the survey counts this start.
  update_checker_->LoadFromRegistry();
  connect(TimerUpdate, &QTimer::timeout, this, [slot = guardedSlot([this] {
                                                 TimerUpdate->stop();
                                                 update_checker_->TimerUpdateTimer();
                                               })]() mutable { slot(); });
  connect(TimerSurvey, &QTimer::timeout, this,
          [slot = guardedSlot([this] { update_checker_->TimerSurveyTimer(); })]() mutable { slot(); });
  // A state change shows at once this way; the idle timer picks up what changes without this
  // signal, such as a dialog hook put in place or a command that ends.
  connect(&state_, &ConsoleState::Changed, this, [this] {
    RefreshStatus();
    UpdateActions();
  });

  // Icons come before texts: Retranslate ends with ArrangeToolbar, which measures the buttons and
  // must find both in place. The dashboard hook may still be empty at this point, which
  // RefreshStatus tests for.
  LoadToolbarImageLists();
  Retranslate();
  LoadFormSettings(RegistryIni(settings_file_));
  BuildNavigation();
  SetProgressOwner(this);
  TimerSurvey->start();
  idle_timer_->start();
  UpdateActions();
}

// The settings are written first, while the window still has its geometry. The progress owner is
// cleared next, so that nothing keeps a pointer to a window that is going.
MainForm::~MainForm() {
  FormDestroy();
  SetProgressOwner(nullptr);
  // A handshake that waits for the user's answer is refused, so the session's thread can end.
  cert_trust_->Abandon();
  // Ended here and not left to the members' own destruction: VerifyPeer holds a plain pointer to
  // cert_trust_, which must outlive the session.
  session_.reset();
}

// Creates the session with this form as its host and fills the hooks through which the rest of the
// console reaches it. The hooks use session_ when called, so they must not run after the
// destructor has reset it.
void MainForm::WireSession() {
  session_ = std::make_unique<SessionClient>(state_, *this, nullptr, TimerConnection);
  cert_trust_ = std::make_unique<CertTrust>(CertTrust::DefaultPinFolder());
  // Captures the plain pointer, not the owner. Replacing cert_trust_ while session_ lives would
  // leave this callback with a dangling pointer.
  session_->VerifyPeer = [trust = cert_trust_.get()](bool preverified, X509_STORE_CTX* context) {
    return trust->ServerSSLVerify(preverified, context);
  };
  // Turns a failed check into false, so the caller asks a plain question and needs no handler for
  // the connection's errors.
  OnCheckConnection = [this] {
    try {
      session_->CheckConnection();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  // Log In shows the dashboard, whose card logs in.
  OnConnect = [this] { OpenSection(secRoot); };
  // Both hooks end the session in the same way; closeEvent uses the second one.
  OnDisconnect = [this] { session_->ForceDisconnect(); };
  OnForceDisconnect = [this] { session_->ForceDisconnect(); };
  OnProcessLogin = [this](const QString& server, const QString& port, const QString& user, QString& password) {
    session_->ProcessLogin(server, port, user, password, QString(), true);
  };
}

// Ties each action to the MainCommands method that runs it; a new action without a row here, or a
// connection of its own, does nothing when triggered. The slots keep a plain pointer to the
// commands, so commands_ must be set before and stay the same object.
void MainForm::WireCommands() {
  MainCommands* commands = commands_.get();
  const std::pair<QAction*, void (MainCommands::*)()> table[] = {
      {acRefresh, &MainCommands::acRefreshExecute},
      {acSearch, &MainCommands::acSearchExecute},
      {acConnect, &MainCommands::acConnectExecute},
      {acDisconnect, &MainCommands::acDisconnectExecute},
      {acServerOptions, &MainCommands::acServerOptionsExecute},
      {acServerPolicies, &MainCommands::acServerPoliciesExecute},
      {acLocalPolicy, &MainCommands::acLocalPolicyExecute},
      {acMirrorSettings, &MainCommands::acMirrorSettingsExecute},
      {acServerStop, &MainCommands::acServerStopExecute},
      {acServerContinue, &MainCommands::acServerContinueExecute},
      {acServerRestart, &MainCommands::acServerRestartExecute},
      {acSystemLog, &MainCommands::acSystemLogExecute},
      {acImportADs, &MainCommands::acImportADsExecute},
      {acImportAzure, &MainCommands::acImportAzureExecute},
      {acFileReport, &MainCommands::acFileReportExecute},
      {acUserReport, &MainCommands::acUserReportExecute},
      {acCertificateTools, &MainCommands::acCertificateToolsExecute},
      {acHelpTopics, &MainCommands::acHelpTopicsExecute},
      {acTechnicalSupport, &MainCommands::acTechnicalSupportExecute},
      {acHomePage, &MainCommands::acHomePageExecute},
      {acCheckUpdates, &MainCommands::acCheckUpdatesExecute},
  };
  // The method pointer is copied into each slot, since the table is gone once this function
  // returns.
  for (const auto& [action, command] : table) {
    connect(action, &QAction::triggered, this, guardedSlot([commands, command](bool) { (commands->*command)(); }));
  }
}

// The session names pages by SessionHost numbers and the form by its sections. Page numbers are
// passed on without a translation, so the build stops if the two lists drift apart.
static_assert(int(MainForm::secRoot) == SessionHost::pgDashboard && int(MainForm::secDatabases) == SessionHost::pgDatabases &&
              int(MainForm::secUsers) == SessionHost::pgUsers && int(MainForm::secGroups) == SessionHost::pgGroups &&
              int(MainForm::secLog) == SessionHost::pgLog &&
              int(MainForm::secNotifications) == SessionHost::pgNotifications &&
              int(MainForm::secPermissions) == SessionHost::pgPermissions);

// The cast gives null for a page that is missing or is not a TfrmBaseForm, and the call then does
// nothing. PopulatePageList works the same way.
void MainForm::ClearPageList(int page) {
  if (auto* form = qobject_cast<TfrmBaseForm*>(Page(page))) form->ClearList();
}

void MainForm::PopulatePageList(int page) {
  if (auto* form = qobject_cast<TfrmBaseForm*>(Page(page))) form->PopulateList();
}

// The hook is empty until a dashboard sets it, and the call is then dropped.
void MainForm::UpdateDashboardStatus() {
  if (OnRefreshDashboard) OnRefreshDashboard();
}

// Reads the mark the batch commands put on acRefresh: 1 while a run holds the refreshes back, 0
// after it. Before the first run the data is an invalid QVariant, which toInt reads as 0 too.
int MainForm::RefreshTag() const { return acRefresh->data().toInt(); }

// A call while the timer is already running starts the five seconds again, so several calls in a
// row lead to one check.
void MainForm::StartUpdateTimer() { TimerUpdate->start(); }

// The window owns the action. It has no text until Retranslate gives it one, so a new action needs
// a line there as well.
QAction* MainForm::MakeAction(const char* name, QKeySequence shortcut) {
  auto* action = new QAction(this);
  action->setObjectName(QString::fromLatin1(name));
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  return action;
}

// Makes a title bar button that opens its menu on the press itself. The toolbar is its parent, but
// the caller still has to add it to the layout in the wanted place.
QToolButton* MainForm::MakeMenuButton(const char* name, QMenu* menu) {
  auto* button = new QToolButton(ToolBarRight);
  button->setObjectName(QString::fromLatin1(name));
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // While the menu is open it has the pointer, and some window managers never tell the button
  // that the pointer left it: the button would stay drawn lit, as pressed, until the pointer
  // crossed it again. Once the menu closed, the button is drawn as the pointer finds it.
  connect(menu, &QMenu::aboutToHide, button, [button] {
    // The zero delay lets the menu finish closing before the pointer is looked at. The button as
    // context drops the call if it is destroyed meanwhile.
    QTimer::singleShot(0, button, [button] {
      // Acts only when the two disagree: Qt still counts the pointer as over the button, while its
      // real position lies outside. A pointer truly on the button keeps its highlight.
      if (button->underMouse() && !button->rect().contains(button->mapFromGlobal(QCursor::pos()))) {
        // The attribute alone does not tell the button that anything happened; the Leave event
        // sent by hand makes it end its hover state as a real one would.
        button->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
      }
      button->setDown(false);
      button->update();
    });
  });
  return button;
}

// The menus hold the same action objects as the toolbar and the shortcuts, so a text or an enabled
// state set once on an action shows everywhere.
void MainForm::BuildMenus() {
  pmManage = new QMenu(this);
  pmManage->setObjectName(QStringLiteral("pmManage"));
  pmManage->addActions({acServerOptions, acServerPolicies, acLocalPolicy, acMirrorSettings});
  pmManage->addSeparator();
  pmManage->addActions({acServerStop, acServerContinue, acServerRestart});
  pmManage->addSeparator();
  pmManage->addAction(acProgramOptions);
  pmManage->addSeparator();
  pmManage->addAction(acExit);
  pmTools = new QMenu(this);
  pmTools->setObjectName(QStringLiteral("pmTools"));
  pmTools->addAction(acSystemLog);
  pmTools->addSeparator();
  pmTools->addActions({acImportADs, acImportAzure});
  pmTools->addSeparator();
  pmTools->addActions({acFileReport, acUserReport});
  pmTools->addSeparator();
  pmTools->addAction(acCertificateTools);
  pmHelp = new QMenu(this);
  pmHelp->setObjectName(QStringLiteral("pmHelp"));
  pmHelp->addActions({acHelpTopics, acTechnicalSupport, acHomePage, acCheckUpdates});
  pmHelp->addSeparator();
  pmHelp->addAction(acAbout);
}

// Runs once during construction and again at each language change, so it must set every caption
// from scratch and may not count on what was there before.
void MainForm::Retranslate() {
  // The pages' shared words first, so that what retranslates below reads the new language.
  LoadTranslatedStrings();
  setWindowTitle(tr("Kelvane Server Manager 16"));
  lblTitle->setText(tr("Kelvane Server Manager"));
  acRefresh->setText(tr("Refresh"));
  acSearch->setText(tr("Search"));
  acConnect->setText(tr("Connect"));
  acDisconnect->setText(tr("Disconnect"));
  acServerOptions->setText(tr("Server settings"));
  acServerPolicies->setText(tr("Server policies"));
  acLocalPolicy->setText(tr("Client security policies"));
  acMirrorSettings->setText(tr("Server mirroring"));
  acServerStop->setText(tr("Pause"));
  acServerContinue->setText(tr("Continue"));
  acServerRestart->setText(tr("Restart"));
  acProgramOptions->setText(tr("Program options"));
  acExit->setText(tr("Exit"));
  acSystemLog->setText(tr("System log"));
  acImportADs->setText(tr("Active Directory synchronization"));
  acImportAzure->setText(tr("Azure AD Synchronization"));
  acFileReport->setText(tr("Databases report"));
  acUserReport->setText(tr("Users report"));
  acCertificateTools->setText(tr("Create server certificate"));
  acHelpTopics->setText(tr("Help topics"));
  acTechnicalSupport->setText(tr("Technical support"));
  acHomePage->setText(tr("Home page"));
  acCheckUpdates->setText(tr("Search for updates"));
  acAbout->setText(tr("About Kelvane Enterprise Server"));
  // Set without padding: ArrangeToolbar adds it at the end of this method.
  btnManage->setText(tr("Manage"));
  btnTools->setText(tr("Tools"));
  btnHelp->setText(tr("Help"));
  UpdateNavigationCaptions();
  // Before ArrangeToolbar, because it sets the login button's caption, which is then padded and
  // measured with the others.
  RefreshStatus();
  ArrangeToolbar();
}

// Qt sends this event when a translator is installed or removed, so a switch of language needs no
// call from whoever made it.
void MainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QMainWindow::changeEvent(event);
}

// Recomputes the enabled states from the session state alone. It runs several times a second, so a
// state set on one of these actions elsewhere is soon overwritten; a new condition belongs here.
void MainForm::UpdateActions() {
  const bool logged_in = state_.LoggedIn;
  const bool admin = logged_in && state_.RoleServerAdmin;
  // The dashboard's card does the login, so the command that leads there is off while the
  // dashboard is shown.
  acConnect->setEnabled(!dashboard_active_);
  acDisconnect->setEnabled(logged_in);
  // Logged out on the dashboard, both commands are off and so is the button; during a session Log
  // Out keeps it on.
  btnLogin->setEnabled(acDisconnect->isEnabled() || acConnect->isEnabled());
  acRefresh->setEnabled(logged_in);
  acServerRestart->setEnabled(admin);
  // Continue and Pause exclude each other: an administrator has exactly one of them, depending on
  // FPaused, and other users have neither.
  acServerContinue->setEnabled(admin && state_.FPaused);
  acServerStop->setEnabled(admin && !state_.FPaused);
  // The directory operator's role opens the two imports and none of the administrator's commands
  // below.
  const bool importer = logged_in && (state_.RoleServerAdmin || state_.RoleADOperator);
  // A command whose dialog no library put in place stays off; one that runs stays off until it
  // ends.
  const std::pair<QAction*, bool> dialog_actions[] = {
      {acServerOptions, admin && bool(Dialogs.ShowServerOptions)},
      {acServerPolicies, admin && bool(Dialogs.ShowPolicy)},
      {acLocalPolicy, admin && bool(Dialogs.ShowLocalPolicy)},
      {acMirrorSettings, admin && bool(Dialogs.ShowMirrorSettings)},
      {acCertificateTools, admin && bool(Dialogs.ShowCertificateTools)},
      {acFileReport, admin && bool(Dialogs.ShowReport)},
      {acUserReport, admin && bool(Dialogs.ShowReport)},
      {acImportADs, importer && bool(Dialogs.ShowImportAD)},
      {acImportAzure, importer && bool(Dialogs.ShowImportAzure)},
  };
  // An action that never ran has no such property; the invalid QVariant reads as false, so it
  // counts as not running.
  for (const auto& [action, allowed] : dialog_actions) {
    action->setEnabled(allowed && !action->property(MainCommands::kRunningProperty).toBool());
  }
}

void MainForm::RefreshStatus() {
  // Changes the caption only. What a click does is decided at the click, from the same flag.
  btnLogin->setText(Padded(state_.LoggedIn ? tr("Log Out") : tr("Log In")));
  // Log Out passes the input gate of a request that waits: it is how a session whose server no
  // longer answers is left. Log In (the dashboard) waits for the request's end like the rest.
  btnLogin->setProperty(kPassInputProperty, state_.LoggedIn);
  if (OnRefreshDashboard) OnRefreshDashboard();
}

// Makes each button at least as wide as it is tall, plus a scaled margin: a height hint of 24 at a
// scale of 1.5 gives 24 + 3 = 27. This is only a minimum, so longer captions still get their full
// width.
void MainForm::ArrangeToolbar() {
  const int extra = static_cast<int>(std::lround(2 * g_ScaleFactor));
  for (QToolButton* button : {btnManage, btnTools, btnHelp, btnLogin}) {
    button->setText(Padded(button->text()));
    button->setMinimumWidth(button->sizeHint().height() + extra);
  }
  btnRefresh->setMinimumWidth(btnRefresh->sizeHint().height() + extra);
}

// Runs at construction and whenever the window moves to another screen. An error in making the
// icons is shown as a warning and the window goes on without them.
void MainForm::LoadToolbarImageLists() {
  try {
    const QScreen* shown_on = screen();
    // Without a screen the usual 96 dots per inch are assumed. The real value may be fractional
    // and is rounded to the nearest whole number.
    const int ppi = shown_on != nullptr ? static_cast<int>(std::lround(shown_on->logicalDotsPerInch())) : 96;
    const ToolbarIconSizes sizes = IconSizesForPpi(ppi);
    toolbar_icon_size_ = sizes.large;
    medium_icon_size_ = sizes.medium;
    // The title bar's pictures at the large size: the Refresh button (a widget of the toolbar,
    // which would keep the style's small size) is told so itself.
    ToolBarRight->setIconSize(QSize(sizes.large, sizes.large));
    btnRefresh->setIconSize(QSize(sizes.large, sizes.large));
    acRefresh->setIcon(SvgIcon(icoRefresh, sizes.large, true));
    // New icon sizes change the buttons' size hints, so the widths are worked out again.
    ArrangeToolbar();
  } catch (const std::exception& error) {
    CurrentUi().warning(QString::fromStdString(error.what()));
  }
}

// Updates the actions at once, so that the login button does not lag behind the page until the
// next idle tick.
void MainForm::SetDashboardActive(bool active) {
  dashboard_active_ = active;
  UpdateActions();
}

void MainForm::LoadFormSettings(const RegistryIni& registry) {
  // Despite their names, PosRight and PosBottom hold the width and the height, as the design
  // rectangle's defaults show.
  QRect rect(registry.readInt(kSection, QStringLiteral("PosLeft"), kDesignRect.x()),
             registry.readInt(kSection, QStringLiteral("PosTop"), kDesignRect.y()),
             registry.readInt(kSection, QStringLiteral("PosRight"), kDesignRect.width()),
             registry.readInt(kSection, QStringLiteral("PosBottom"), kDesignRect.height()));
  // Take a work area of 1024 by 728 on a desktop of 1024 by 768: the design rectangle is cut to
  // 1024 wide and moved to x 0, and its height of 720 fits but moves up from y 80 to 48.
  if (const QScreen* shown_on = screen(); shown_on != nullptr) {
    rect = ClampWindowRect(rect, shown_on->availableGeometry(), shown_on->virtualGeometry());
  }
  setGeometry(rect);
  // A window closed minimised opens normal.
  const int show = registry.readInt(kSection, QStringLiteral("ShowCmd"), 0);
  // Set after the geometry, so that a maximised window has the stored rectangle to return to. Any
  // value but 2 opens normal.
  setWindowState(show == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
  g_SplitOpen = registry.readBool(kSection, QStringLiteral("SplitOpen"), true);
}

void MainForm::SaveFormSettings(const RegistryIni& registry) const {
  const Qt::WindowStates state = windowState();
  // Minimised is tested first: a window minimised from the maximised state is stored as 1 and
  // opens normal next time.
  const int show = state.testFlag(Qt::WindowMinimized) ? 1 : state.testFlag(Qt::WindowMaximized) ? 2 : 0;
  registry.write(kSection, QStringLiteral("ShowCmd"), show);
  // The position of the normal window, so that a maximised one comes back where it was.
  const QRect normal = show == 0 ? geometry() : normalGeometry();
  registry.write(kSection, QStringLiteral("PosLeft"), normal.x());
  registry.write(kSection, QStringLiteral("PosTop"), normal.y());
  // The size is stored only from a normal window. One that was maximised or minimised leaves these
  // two keys alone; if they were never written, the next start takes the design size.
  if (show == 0) {
    registry.write(kSection, QStringLiteral("PosRight"), normal.width());
    registry.write(kSection, QStringLiteral("PosBottom"), normal.height());
  }
  registry.write(kSection, QStringLiteral("SplitOpen"), g_SplitOpen);
}

void MainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The native window handle exists only once the window is being shown, so this cannot be
  // connected in the constructor. The flag keeps later shows from connecting it again.
  if (!screen_watched_ && windowHandle() != nullptr) {
    // A screen of another density sizes the icons again.
    screen_watched_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, &MainForm::LoadToolbarImageLists);
  }
  if (const QScreen* shown_on = screen(); shown_on != nullptr) {
    // Before ArrangeToolbar, which takes its margin from this factor.
    g_ScaleFactor = ScaleFactor96(static_cast<int>(std::lround(shown_on->logicalDotsPerInch())));
  }
  RefreshStatus();
  ArrangeToolbar();
}

// Ends the session before the window closes, without asking. The settings are not written here but
// in the destructor.
void MainForm::closeEvent(QCloseEvent* event) {
  if (OnForceDisconnect) OnForceDisconnect();
  QMainWindow::closeEvent(event);
}

// The flag is set before the work, so a second call does nothing, even after a failed first one.
// The destructor calls this, and an exception leaving a destructor would end the program, so
// errors become a log line.
void MainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  try {
    const RegistryIni registry(settings_file_);
    SaveFormSettings(registry);
    SaveProgramOptions(registry);
    // Last, so that the file takes in both the window's values and the program options.
    registry.UpdateFile();
  } catch (const std::exception& error) {
    // The window is going; a settings file that cannot be written loses this session's values.
    qWarning("%s", error.what());
  }
}

// A cancelled dialog changes nothing. Otherwise the chosen language is applied first, so that the
// captions read after it come out in that language.
void MainForm::ProgramOptions() {
  if (!ShowOptions(this)) return;
  LanguageSwitch::Instance().Apply(g_ActiveLanguage);
  RefreshStatus();
  UpdateNavigationCaptions();
}

}  // namespace kx
