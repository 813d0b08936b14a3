#pragma once
// The notification rule dialog: the event, the notes the mail carries and its recipients on the
// first page; on the second what the event allows: the users and groups whose actions count,
// the databases or entries that count, and the event's threshold. It works on a copy and writes
// the given rule only on OK; it sends nothing (the main window's commands do).

#include <QString>
#include <QTreeWidget>

#include "console/widgets/property_dialog.h"
#include "core/model/alert.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kx {

class ConsoleState;
class PropertyGrid;
class RefreshEnabled;
class SessionClient;
struct ConsoleDialogs;

// Puts ShowAlertProps in place.
void RegisterAlertDialogs(ConsoleDialogs& dialogs);

// Edits the rule (a new, empty one when adding). True after OK: the rule holds the edited values
// and the recent addresses are saved. After Cancel, and always against a mirror server (shown
// read-only), the rule is untouched and False.
bool ShowAlertProps(QWidget* parent, SessionClient& session, TKVLAlertObject& alert, bool adding_new);

class TfrmAlertProps : public PropertyDialog {
  Q_OBJECT

public:
  TfrmAlertProps(SessionClient& session, QWidget* parent = nullptr);
  ~TfrmAlertProps() override;

  // Opening: the copy of the rule into the controls, the title by the flag.
  void LoadAlert(const TKVLAlertObject& alert, bool adding_new);
  // After OK: the edited rule, with the selections its switches do not use cleared.
  void StoreAlert(TKVLAlertObject& alert) const;

  // What follows the event type, the objects choice and the users choice.
  void ApplyEventType();
  void ApplyObjectsChoice();
  void ApplyUsersChoice();
  // The lists, rebuilt from FAlert.
  void FillUsers();
  void FillDatabases();
  void FillEntries();
  // The enabled states.
  void RefreshButtons();

  // The buttons' commands.
  void btnAddClick();
  void btnReplaceClick();
  void btnDeleteClick();
  void acAddUserExecute();
  void acRemoveUserExecute();
  void acAddDatabaseExecute();
  void acRemoveDatabaseExecute();
  void acAddEntryExecute();
  void acRemoveEntryExecute();

  const TKVLAlertObject& Alert() const { return FAlert; }

  // General.
  QComboBox* cbEventType;
  QPlainTextEdit* reNotes;
  QListWidget* lbRecipients;
  QComboBox* cbRecipient;
  QPushButton* btnAdd;
  QPushButton* btnReplace;
  QPushButton* btnDelete;
  // Advanced.
  QGroupBox* grParams;
  PropertyGrid* vtGeneral;
  QGroupBox* grUsers;
  QRadioButton* rbAllUsers;
  QRadioButton* rbSelectedUsers;
  QTreeWidget* vtUsers;
  QAction* acAddUser;
  QAction* acRemoveUser;
  QGroupBox* grFiles;
  QRadioButton* rbAllFiles;
  QRadioButton* rbSelectedFiles;
  QRadioButton* rbSelectedEntries;
  QWidget* pnlDatabases;
  QTreeWidget* vtDatabases;
  QAction* acAddDatabase;
  QAction* acRemoveDatabase;
  QWidget* pnlEntries;
  QTreeWidget* vtPasswords;
  QAction* acAddEntry;
  QAction* acRemoveEntry;
  QLabel* lblNoSettings;

protected:
  void SaveData() override;

private:
  void BuildGeneralPage();
  void BuildAdvancedPage();
  // The recipient text when it may be added: an address, not listed yet.
  bool MayAddRecipient() const;
  // The combo's items get the address at the top unless they hold it.
  void RememberInCombo(const QString& address);
  // The grid's running edit, committed.
  void CommitGridEdit();
  // The threshold row's value, or nullptr without one.
  const QVariant* ParamValue() const;

  SessionClient& session_;
  ConsoleState& state_;
  TKVLAlertObject FAlert;
  bool FAddingNew = false;
  RefreshEnabled* refresher_;
};

}  // namespace kx
