#pragma once
// A permission's seal: its status, who issued it and who approves access under it. The "Sealed
// access" tab of the permission dialog shows them; the permission's issuer or an approver changes
// the status ("Change Seal Status") and keeps the approver list. Every change goes into the
// dialog's working permission and reaches the server with it.

#include <QDialog>
#include <QString>
#include <QWidget>
#include <memory>

#include "console/permissions/select_users.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace kx {

class ConsoleState;
class TKVLAccessRights;
class TKVLItem;

// The console user may change the seal: the principal is a user, and the console user issued the
// permission or approves under it.
bool CanChangeSeal(const TKVLItem* principal, const TKVLAccessRights& permission, const QString& my_id);

// "Valid from <day> to <day>", each part only for a set date; empty without either.
QString SealTimeSpan(const TKVLAccessRights& permission);

// The answers of the question about a user without an e-mail address.
enum ApproverAnswer { aaClosed = 0, aaYes = 1, aaNo = 2, aaCancel = 3, aaNoToAll = 4, aaYesToAll = 5 };

// Appends the chosen users' IDs to the approvers: those already there are skipped; one without
// an e-mail address is asked about (through CurrentUi's task dialog), with "to all" answers when
// several were chosen. Cancel ends the run, keeping those added before.
void AddApprovers(const TUsersArray& chosen, TKVLAccessRights& permission);

// Sets the status; "Sealed" makes the console user an approver (once).
void SetSealStatus(TKVLAccessRights& permission, int status, const QString& my_id);

class TfrmChangeSeal : public QDialog {
  Q_OBJECT

public:
  TfrmChangeSeal(const ConsoleState& state, const TKVLAccessRights& permission, QWidget* parent = nullptr);

  QLabel* lblIssuer;
  QLabel* lblTimeSpan;
  QLabel* lblUser;
  QLabel* lblCurrentStatus;
  QComboBox* cbNewSealStatus;
  QPushButton* btnOK;
  QPushButton* btnCancel;

private:
  void UpdateOk();
  int current_;
};

// Opens the dialog; true with the chosen status on OK.
bool ShowChangeSeal(const ConsoleState& state, const TKVLAccessRights& permission, int& new_status,
                    QWidget* parent = nullptr);

class SealTab : public QWidget {
  Q_OBJECT

public:
  explicit SealTab(const ConsoleState& state, QWidget* parent = nullptr);

  // What the tab shows and edits; the enabling is decided here, once.
  void SetPermission(TKVLAccessRights* permission, std::shared_ptr<TKVLItem> principal);
  void LoadApprovers();
  void ChangeSealStatus();
  void AddApprover();
  void DeleteApprovers();
  bool TabEnabled() const { return enabled_; }
  // A mirror's dialog is view-only: nothing here can be used.
  void SetReadOnly();

  QLabel* lblStatusCaption;
  QLabel* lblSealStatus;
  QPushButton* btnChangeSealStatus;
  QLabel* lblApprovers;
  QTreeWidget* lvSealApprovers;
  QPushButton* btnAddApprover;
  QPushButton* btnDeleteApprover;

private:
  void UpdateButtons();

  const ConsoleState& state_;
  TKVLAccessRights* permission_ = nullptr;
  std::shared_ptr<TKVLItem> principal_;
  bool enabled_ = false;
};

}  // namespace kx
