#pragma once
// The two pickers of the notification rules: databases of the server, and entries or folders of
// one database, whose outline is fetched from the server the first time it is chosen. Each is
// made for one call, shown centred on the main window, and filters its list by a search box.

#include <QDialog>
#include <memory>

#include "console/widgets/shared_list_model.h"

class QComboBox;
class QPushButton;
class QTreeView;

namespace kx {

class ConsoleState;
class EntryTreeModel;
class FilterEdit;
class RefreshEnabled;
class SessionClient;
class SortProxy;
class TKVLAlertEntries;
class TKVLFileObject;
class TPassFile;
class TStrings;

class TfrmSelectDatabase : public QDialog {
  Q_OBJECT

public:
  TfrmSelectDatabase(const ConsoleState& state, QWidget* parent);
  ~TfrmSelectDatabase() override;

  // The ids of the selected rows, in list order.
  QStringList SelectedIds() const;
  // Lists the databases whose name contains the search text.
  void Fill();

  FilterEdit* edtSearch;
  QTreeView* vtDatabases;
  QPushButton* btnOk;
  QPushButton* btnCancel;

private:
  void RefreshButtons();

  const ConsoleState& state_;
  SharedListModel<TKVLFileObject>* model_;
  SortProxy* sorted_;
  RefreshEnabled* refresher_;
};

class TfrmSelectEntries : public QDialog {
  Q_OBJECT

public:
  TfrmSelectEntries(SessionClient& session, QWidget* parent);
  ~TfrmSelectEntries() override;

  // Chooses the database of the combo box's line: its tree at once when its outline is loaded,
  // else after fetching it. The same database again does nothing.
  void ChooseDatabase(int line);
  // The checked rows as rule entries, in tree order.
  void Result(TKVLAlertEntries& entries) const;
  TKVLFileObject* SelectedDatabase() const { return selected_.get(); }
  EntryTreeModel* Entries() const { return model_; }

  QComboBox* cbDatabase;
  FilterEdit* edtSearch;
  QTreeView* vtPasswords;
  QPushButton* btnOk;
  QPushButton* btnCancel;

private:
  void BuildTree();
  void RefreshButtons();

  SessionClient& session_;
  std::shared_ptr<TKVLFileObject> selected_;
  std::shared_ptr<TPassFile> document_;  // the outline the tree shows, held while it does
  EntryTreeModel* model_;
  SortProxy* sorted_;
  RefreshEnabled* refresher_;
};

// After OK: ids holds the selected databases' ids, in list order; True. After Cancel ids is
// untouched; False.
bool ShowSelectDatabase(const ConsoleState& state, TStrings& ids, QWidget* main_window);
// After OK: entries holds one entry per checked row, in tree order; True. After Cancel entries is
// untouched; False.
bool ShowSelectEntries(SessionClient& session, TKVLAlertEntries& entries);

}  // namespace kx
