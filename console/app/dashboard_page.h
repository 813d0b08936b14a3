#pragma once
// The page of the navigation's root: the log-in card while no session exists, the server's
// status tree while one does. The card remembers the server, port and user name of the last
// log-in in the user's settings (never the password) and hands the log-in to the main window's
// OnProcessLogin; while that runs, its button cancels it.

#include <QFont>
#include <QString>
#include <vector>

#include "console/app/base_form.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

namespace kx {

class ConsoleState;
class MainForm;
class PasswordEditXP;

// Makes the dashboard the root section's page (before the main window is built).
void RegisterDashboardPage();

// The port the card connects to: the box's text as a port number, 25015 for any other text.
int CardPort(const QString& text);

// What Enter does in a box of the log-in card.
enum class CardBox { Server, Port, Login, Password };
enum class CardEnter {
  None,           // passed on: nothing happens
  FocusPassword,  // the password box takes the focus
  LogIn           // the log-in button is pressed
};
CardEnter CardEnterAction(CardBox box, bool password_empty, bool login_running);

class TfrmDashboard : public TfrmBaseForm {
  Q_OBJECT

public:
  explicit TfrmDashboard(MainForm& main);

  QStackedWidget* CardPanel1;
  QWidget* CardLogin;
  QWidget* CardDashboard;
  QWidget* pnlLogin;
  QLabel* imgLogin;
  QLabel* Label2;
  QLineEdit* edServer;
  QLineEdit* edPort;
  QLineEdit* edLogin;
  PasswordEditXP* edPassword;
  QCheckBox* chkUseSSL;
  QPushButton* btnLogin;
  QTreeView* vtStatus;

  // A row of the status tree; root rows hold children.
  struct StatusRow {
    QString key;
    QString value;
    bool warning = false;
    std::vector<StatusRow> children;
    bool operator==(const StatusRow&) const = default;
  };
  // The tree's root rows for a session: Warnings (a server administrator's, when the server
  // reports any), then Information.
  static std::vector<StatusRow> StatusRows(const ConsoleState& state);
  // The status line of a first start: how the built-in administrator logs in the first time.
  static QString FirstRunNote();

  // The header and the card from the session; while logged in, the status tree again.
  void UpdateStatus();
  // The session's caches were cleared: the password box is emptied.
  void ClearList() override;
  // The log-in button: starts the log-in, or cancels the one running.
  void btnLoginClick();
  bool LoginRunning() const { return login_running_; }

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormShow();
  void FormHide();
  void Retranslate();
  void SetLoginRunning(bool running);
  void ClearPassword();
  void FillStatusTree();

  MainForm& main_;
  QStandardItemModel* status_model_;
  // What the tree shows now, and the font of its root rows.
  std::vector<StatusRow> shown_rows_;
  QFont shown_bold_;
  QShortcut* cancel_shortcut_;
  bool login_running_ = false;
};

}  // namespace kx
