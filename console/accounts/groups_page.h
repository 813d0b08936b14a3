#pragma once
// The Groups page: the server's user groups as the groups list last gave them, with their kind,
// domain and description, and the group commands. New, Properties, Delete, Duplicate and Assign
// database are the main window's commands; Synchronize sends its requests from here, one per
// selected group, behind the wait window. The groups' member lists are rebuilt from the users'
// memberships whenever either list is loaded; the page only shows them.

#include <QString>
#include <memory>
#include <vector>

#include "console/app/base_form.h"

class QAction;
class QMenu;
class QTreeView;

namespace kx {

class ConsoleState;
class GroupsProxy;
class MainForm;
class TKVLGroupObject;
template <typename T>
class SharedListModel;

// Makes the Groups page the groups section's page (before the main window is built).
void RegisterGroupsPage();

// Which of the page's commands may run: from the session's roles and the mirror role, the number
// of selected rows and the number of rows. Dialog-backed commands also need their dialog.
struct GroupCommands {
  bool add = false;
  bool properties = false;
  bool remove = false;
  bool duplicate = false;
  bool assign = false;
  bool select_all = false;
  bool synchronize = false;
  bool operator==(const GroupCommands&) const = default;
};
GroupCommands EnabledGroupCommands(const ConsoleState& state, int selected, int rows);

// The Type column's text: the kinds of the AuthMode bits, joined.
QString GroupKindText(std::uint32_t auth_mode);

class TfrmGroups : public TfrmBaseForm {
  Q_OBJECT

public:
  explicit TfrmGroups(MainForm& main);
  ~TfrmGroups() override;

  QTreeView* vtGroups;
  QMenu* pmGroups;
  QAction* acGroupNew;
  QAction* acGroupEdit;
  QAction* acGroupDelete;
  QAction* acGroupDuplicate;
  QAction* acGroupAssignFile;
  QAction* acGroupSelectAll;
  QAction* acGroupSynchronize;

  void PopulateList() override;
  void ClearList() override;
  void ArrangeButtons() override;

  // The pop-up menu: the enabled commands in its order, separated in three groups.
  void FillGroupsMenu(QMenu& menu);

  // Every selected group, in the list's order.
  std::vector<std::shared_ptr<TKVLGroupObject>> SelectedGroups() const;

  void acGroupSynchronizeExecute();

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Retranslate();
  void SelectionChanged();
  GroupCommands Commands() const;

  MainForm& main_;
  SharedListModel<TKVLGroupObject>* model_;
  GroupsProxy* sorted_;
};

}  // namespace kx
