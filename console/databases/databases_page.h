#pragma once
// The Databases page: the databases the server lists to this administrator, with their size,
// last change, open connections and entry count, and the database commands. A name is edited in
// place; the server's answer decides it, and the list is fetched again either way. New,
// Properties and Delete hand their work to the main window's commands through hooks.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "console/app/base_form.h"

class QAction;
class QMenu;
class QTreeView;

namespace kx {

class ConsoleState;
class MainForm;
class DatabasesProxy;
class TKVLFileObject;
template <typename T>
class SharedListModel;

// Makes the Databases page the databases section's page (before the main window is built).
void RegisterDatabasesPage();

// Which of the page's commands may run: from the session's roles and the mirror role, the
// number of selected rows and the number of rows.
struct DatabaseCommands {
  bool add = false;
  bool properties = false;
  bool rename = false;
  bool permissions = false;
  bool remove = false;
  bool select_all = false;
  bool operator==(const DatabaseCommands&) const = default;
};
DatabaseCommands EnabledDatabaseCommands(const ConsoleState& state, int selected, int rows);

class TfrmDatabases : public TfrmBaseForm {
  Q_OBJECT

public:
  explicit TfrmDatabases(MainForm& main);
  ~TfrmDatabases() override;

  QTreeView* vtFiles;
  QAction* acFileAdd;
  QAction* acPermissions;
  QAction* acFileEdit;
  QAction* acFileDelete;
  QAction* acFileRename;
  QAction* acFileSelectAll;

  // The main window's database commands; set by whoever supplies them. Without a properties
  // command the page shows the properties dialog itself (its changes are not sent, and the list
  // is fetched again after OK); without the others nothing happens.
  std::function<void()> OnAddDatabase;
  std::function<void(const std::shared_ptr<TKVLFileObject>& database)> OnDatabaseProperties;
  std::function<void(const std::vector<std::shared_ptr<TKVLFileObject>>& databases)> OnDeleteDatabases;

  void PopulateList() override;
  void ClearList() override;

  // The pop-up menu: the enabled commands, Select all after a separator.
  void FillDatabasesMenu(QMenu& menu) const;

  // The database of the first selected row (in the list's order), or nullptr.
  std::shared_ptr<TKVLFileObject> SelectedFileObject() const;
  // Every selected database, in the list's order.
  std::vector<std::shared_ptr<TKVLFileObject>> SelectedFileObjects() const;

  // The commands.
  void acPermissionsExecute();
  void acFileEditExecute();
  void acFileDeleteExecute();
  // Opens the name editor on the first selected row.
  void acFileRenameExecute();
  // A name confirmed in the editor: the server renames the database, then the list is fetched
  // again, so that the row shows the name the server holds whether it took the new one or not.
  void RenameConfirmed(const QString& id, const QString& text);

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Retranslate();
  void SelectionChanged();
  int SelectedCount() const;

  MainForm& main_;
  SharedListModel<TKVLFileObject>* model_;
  DatabasesProxy* sorted_;
};

}  // namespace kx
