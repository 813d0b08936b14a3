#pragma once
// The console's main window: the title bar with its drop-down menus, the navigation pane, the
// page area, the actions and their enabling, the timers, and the window's own settings.

#include <QMainWindow>
#include <QRect>
#include <functional>
#include <map>
#include <memory>

#include "console/app/console_dialogs.h"
#include "console/session/session_host.h"

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kx {

class CertTrust;
class ConsoleState;
class MainCommands;
class RegistryIni;
class SessionClient;
class UpdateChecker;

// The side menus of the pages are open; shared by all pages and kept in the settings.
extern bool g_SplitOpen;

// The window kept on the desktop: a size larger than the work area shrinks to it, a window
// beyond the desktop's right or bottom edge moves back so that it ends there, one left of or
// above the desktop moves to its edge.
QRect ClampWindowRect(QRect stored, const QRect& work_area, const QRect& desktop);

class MainForm : public QMainWindow, public SessionHost {
  Q_OBJECT

public:
  // The settings file: the user's registry file unless a test names another.
  explicit MainForm(ConsoleState& state, QString settings_file = QString());
  ~MainForm() override;

  // The title bar.
  QWidget* pnlNavBar;
  QLabel* lblTitle;
  QToolBar* ToolBarRight;
  QToolButton* btnRefresh;
  QAction* btnSep1;
  QToolButton* btnManage;
  QToolButton* btnTools;
  QToolButton* btnHelp;
  QAction* btnSep2;
  QToolButton* btnLogin;
  QMenu* pmManage;
  QMenu* pmTools;
  QMenu* pmHelp;
  // The left pane and the page area.
  QWidget* SplitView1;
  QTreeWidget* vtNavigation;
  QStackedWidget* pnlPages;
  QStatusBar* StatusBar1;

  QAction* acRefresh;
  QAction* acSearch;
  QAction* acConnect;
  QAction* acDisconnect;
  QAction* acServerOptions;
  QAction* acServerPolicies;
  QAction* acLocalPolicy;
  QAction* acMirrorSettings;
  QAction* acServerStop;
  QAction* acServerContinue;
  QAction* acServerRestart;
  QAction* acProgramOptions;
  QAction* acExit;
  QAction* acSystemLog;
  QAction* acImportADs;
  QAction* acImportAzure;
  QAction* acFileReport;
  QAction* acUserReport;
  QAction* acCertificateTools;
  QAction* acHelpTopics;
  QAction* acTechnicalSupport;
  QAction* acHomePage;
  QAction* acCheckUpdates;
  QAction* acAbout;

  QTimer* TimerConnection;  // the connection check, 1000 ms
  QTimer* TimerUpdate;      // the update check after a full fetch, 5000 ms, one shot
  QTimer* TimerSurvey;      // the survey prompt, 10000 ms after start, one shot

  ConsoleState& State() { return state_; }

  // Every action's enabled state from the session, the roles and the active page.
  void UpdateActions() override;
  // The Log In / Log Out button, its command, and the dashboard's status when there is one.
  void RefreshStatus() override;
  // Pads the text buttons' captions and keeps their order.
  void ArrangeToolbar();
  // The icon sizes by the screen's pixels per inch; a failure warns and keeps the old sizes.
  void LoadToolbarImageLists();
  int ToolbarIconSize() const { return toolbar_icon_size_; }
  int MediumIconSize() const { return medium_icon_size_; }
  // The settings file the window and its pages keep their values in.
  const QString& SettingsFile() const { return settings_file_; }

  void LoadFormSettings(const RegistryIni& registry);
  void SaveFormSettings(const RegistryIni& registry) const;

  // The page shown now is the dashboard (its page registers this; Connect is its log-in card).
  void SetDashboardActive(bool active);
  bool DashboardActive() const { return dashboard_active_; }

  // The navigation's sections: -1 the server (root), 0 Databases, 6 Permissions (under
  // Databases, hidden until the Databases page opens it), 1 Users, 2 Groups, 4 Notifications,
  // 3 Log; 5 Settings has a caption only.
  enum Section {
    secRoot = -1,
    secDatabases = 0,
    secUsers = 1,
    secGroups = 2,
    secLog = 3,
    secNotifications = 4,
    secSettings = 5,
    secPermissions = 6
  };
  static QString SectionCaption(int section);
  // The tree from the session and the roles; the root is selected afterwards.
  void BuildNavigation() override;
  void UpdateNavigationCaptions();
  QTreeWidgetItem* FindSection(int section) const;
  // Shows the section's node and selects it, which shows its page.
  void OpenSection(int section);
  // The page shown now, and a section's page once made.
  QWidget* ActivePage() const { return active_page_; }
  QWidget* Page(int section) const;

  // The commands that other parts of the console supply (session, pages); empty: nothing.
  // The connection check before a page changes: false (a dropped connection) cancels it.
  std::function<bool()> OnCheckConnection;
  std::function<void()> OnConnect;
  std::function<void()> OnDisconnect;
  std::function<void()> OnForceDisconnect;
  std::function<void()> OnRefreshDashboard;
  // The id of the database chosen on the Databases page (its page registers this).
  std::function<QString()> OnSelectedDatabaseID;
  // The dashboard card's log-in: connects, agrees the key, logs in (asking for a code when the
  // server wants one) and fetches everything; shows its own errors. It overwrites the password
  // before it returns.
  std::function<void(const QString& server, const QString& port, const QString& user, QString& password)>
      OnProcessLogin;

  // The dialogs of the libraries above this one, put in place by the program (or a test's doubles).
  ConsoleDialogs Dialogs;

  // The session with the server; the hooks above are wired to it.
  SessionClient& Session() { return *session_; }
  // The trust in the server's certificate for this run (the session's verify hook).
  CertTrust& KXCertChainEngine() { return *cert_trust_; }
  // The update check and the survey prompt (TimerUpdate, TimerSurvey).
  UpdateChecker& Updates() { return *update_checker_; }
  // The commands the actions and the pages run.
  MainCommands& Commands() { return *commands_; }

  // What the session asks of the window.
  QWidget* SessionWindow() override { return this; }
  void ClearPageList(int page) override;
  void PopulatePageList(int page) override;
  void UpdateDashboardStatus() override;
  QString SelectedDatabaseID() const override { return OnSelectedDatabaseID ? OnSelectedDatabaseID() : QString(); }
  // The Tag of acRefresh (its data): not 0 while a run of commands refreshes the lists itself.
  int RefreshTag() const override;
  void StartUpdateTimer() override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QAction* MakeAction(const char* name, QKeySequence shortcut = {});
  QToolButton* MakeMenuButton(const char* name, QMenu* menu);
  void BuildMenus();
  void Retranslate();
  void ProgramOptions();
  void FormDestroy();
  void WireSession();
  void WireCommands();
  void NavigationChange(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  QWidget* MakePage(int section);

  ConsoleState& state_;
  QString settings_file_;
  QTimer* idle_timer_;
  bool dashboard_active_ = false;
  bool destroyed_ = false;
  bool screen_watched_ = false;
  unsigned navigation_builds_ = 0;  // BuildNavigation's runs: each one frees the tree's items
  int toolbar_icon_size_ = 36;
  int medium_icon_size_ = 24;
  std::map<int, std::unique_ptr<QWidget>> pages_;
  QWidget* active_page_ = nullptr;
  std::unique_ptr<CertTrust> cert_trust_;
  std::unique_ptr<UpdateChecker> update_checker_;
  std::unique_ptr<SessionClient> session_;
  std::unique_ptr<MainCommands> commands_;
};

}  // namespace kx
