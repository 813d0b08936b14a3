#pragma once
// The client security policies dialog: the client local policy that the server hands to the
// managed edition's clients (master-password rules, allowed storage locations, allowed actions,
// preset program options) and the switch that makes those clients enforce it. The dialog edits a
// working copy; OK copies it back into the given container. It sends nothing: the main window's
// command fetches the policy before and sends it after.

#include <QString>
#include <memory>

#include "console/widgets/property_dialog.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace kx {

class SessionClient;
class TPolicyContainer;
class ToggleSwitch;
struct ConsoleDialogs;

class TfrmLocalPolicy : public PropertyDialog {
  Q_OBJECT

public:
  explicit TfrmLocalPolicy(TPolicyContainer& source, QWidget* parent = nullptr);
  ~TfrmLocalPolicy() override;

  // Loads the working copy from source: the tree anew with the root selected, its list, the switch.
  void LoadPolicy(const TPolicyContainer& source);
  // "Restore default settings": after the user's OK, the working copy of a new container.
  void RestoreDefaults();
  // A double-click on the list's row: a group row selects its node, a policy row opens the editor.
  void OpenRow(int row);
  void SortByColumn(int column);

  const TPolicyContainer& FTempPolicy() const { return *temp_policy_; }

  QLabel* lblTitle;
  QLabel* lblNote;
  ToggleSwitch* chkActive;
  QLabel* lblActive;
  QTreeWidget* TreeView;
  QTableWidget* ListView;
  QPushButton* btnReset;

protected:
  void SaveData() override;

private:
  void FillList();
  void SortList();
  void ApplySwitch();
  void AddRow(int image, const QString& caption, const QString& value, int key);
  QTreeWidgetItem* NodeOfGroup(int group) const;

  TPolicyContainer& source_;
  std::unique_ptr<TPolicyContainer> temp_policy_;
};

// Shows the dialog on the container: true after OK, when it holds the edited policy; after Cancel
// (and always when read_only: the view-only dialog's OK acts as Cancel) it is untouched.
bool ShowLocalPolicy(QWidget* parent, TPolicyContainer& container, bool read_only = false);
// The same for the main window's command: view-only while the console is connected to a mirror,
// which takes no policy.
bool ShowLocalPolicy(QWidget* parent, SessionClient& session, TPolicyContainer& container);

// Puts ShowLocalPolicy in place for the main window's command.
void RegisterLocalPolicyDialog(ConsoleDialogs& dialogs);

}  // namespace kx
