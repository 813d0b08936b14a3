#pragma once
// The group properties dialog and its add-by-department companion. Both edit what they are given
// and send nothing; the command that opened the group dialog sends the group, and its whole
// member list when the members changed, after the dialog returned True.
//
// The member list's sort column, sort direction and grouping are shared by every group dialog of
// the console's run. On a mirror server the dialog is read-only and OK returns False.

#include <QString>
#include <utility>
#include <vector>

#include "console/widgets/property_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QAction;

namespace kx {

class ConsoleState;
class SessionClient;
class TKVLGroupObject;
struct ConsoleDialogs;

// The largest member list the server takes: its ids, one a line.
inline constexpr std::size_t kMaxMemberListBytes = 65535;

// Member rows handed to the add-by-department dialog: the member's name and its id.
using TMemberList = std::vector<std::pair<QString, QString>>;

class TfrmGroupProps : public PropertyDialog {
  Q_OBJECT

public:
  // The member list's grouping.
  enum Grouping { grNone = 0, grType = 1, grDepartment = 3 };

  explicit TfrmGroupProps(ConsoleState& state, QWidget* parent = nullptr);
  ~TfrmGroupProps() override;

  void LoadGroup(TKVLGroupObject& group, bool adding_new);

  // Shared by every group dialog of the run.
  static int FSortColumn;
  static int FSortDirection;  // 1 ascending, -1 descending
  static int FGrouping;

  // Regroups the member list (nothing when it is the current grouping); unsaved rows stay.
  void SetGrouping(int grouping);
  // A click on a column's header: reverses the direction on the sort column, else ascending.
  void SortBy(int column);
  // The member rows' ids, in the list's order.
  std::vector<QString> MemberIds() const;
  // The list's group headers, top-down, and the ids of the rows under each.
  std::vector<std::pair<QString, std::vector<QString>>> GroupHeaders() const;
  bool MembersModified() const { return FMembersModified; }

  void AddUsersFromPicker();
  void AddUsersByDepartment();
  void DeleteSelectedMembers();
  // Adds the users of ids that the users cache holds and the list does not.
  void AddUsers(const std::vector<QString>& ids);

  QLabel* lblName;
  QLineEdit* edtName;
  QComboBox* cbType;
  QPlainTextEdit* memDescrpition;
  QCheckBox* chkDisabled;
  QTreeWidget* lvUsers;
  QToolButton* btnAddUser;
  QAction* acAddUsers;
  QAction* acAddByDepartment;
  QPushButton* btnDeleteUser;
  QMenu* pmList;
  QAction* acByType;
  QAction* acByDepartment;
  QAction* acNoGrouping;
  QWidget* tsGeneral;
  QWidget* tsMembers;

protected:
  void SaveData() override;
  void showEvent(QShowEvent* event) override;

private:
  void AddChecks();
  void UpdateEnabled();
  // Rebuilds the headers and rows of the current grouping from the working copy's members.
  void FillMembers();
  void StoreRows();
  QString MembersTextOfRows() const;
  void OpenListMenu(const QPoint& at);

  ConsoleState& state_;
  TKVLGroupObject* FGroup = nullptr;
  std::unique_ptr<TKVLGroupObject> FTempGroup;
  bool FAddingNew = false;
  bool FMembersModified = false;
  bool columns_sized_ = false;
};

class TfrmAddByDepartment : public QDialog {
  Q_OBJECT

public:
  TfrmAddByDepartment(const ConsoleState& state, const QString& group_name, const TMemberList& members,
                      QWidget* parent = nullptr);

  // Rebuilds both lists for the chosen department.
  void Rebuild();
  void AddSelected();     // "<"
  void RemoveSelected();  // ">"
  const TMemberList& Working() const { return working_; }

  QComboBox* cbDepartment;
  QListWidget* lvGroup;
  QListWidget* lvDepartment;
  QPushButton* btnAdd;
  QPushButton* btnRemove;
  QPushButton* btnOk;
  QPushButton* btnCancel;

private:
  void UpdateEnabled();

  const ConsoleState& state_;
  TMemberList working_;
};

// The departments of the users cache: distinct (letter case ignored), non-empty, sorted.
QStringList UserDepartments(const ConsoleState& state);

// On OK the group takes the dialog's values and, when they changed (members_changed), its member
// list; True when anything changed or the group is new.
bool ShowGroupProps(QWidget* parent, SessionClient& session, TKVLGroupObject& group, bool adding_new,
                    bool& members_changed);
// On OK members takes the dialog's working copy; True. Cancel leaves it untouched.
bool ShowAddByDepartment(const ConsoleState& state, const QString& group_name, TMemberList& members,
                         QWidget* parent = nullptr);

// Puts ShowGroupProps in place.
void RegisterGroupDialogs(ConsoleDialogs& dialogs);

}  // namespace kx
