#pragma once
// The Permissions page: the permissions of one database (the one the Databases page had selected
// when the page was shown), and for the selected permission's principal the rights it holds on
// the database and on each folder and entry, as the server computes them. New, Properties and
// Delete send the permission requests; after each the page asks the server for its database
// again, so that it shows what the server holds.
//
// The page keeps its database's and the selected permission's IDs, never pointers into the
// caches: a reload of the caches meanwhile leaves it valid.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "console/app/base_form.h"
#include "core/model/effective_rights.h"

class QAction;
class QMenu;
class QTreeView;
class QTabWidget;

namespace kx {

class ConsoleState;
class EntryTreeModel;
class MainForm;
class PermissionDetailsProxy;
class PermissionListProxy;
class SessionClient;
class TInfo2Item;
class TKVLAccessRights;
class TKVLFileObject;
class TKVLItem;
class TPassFile;
struct PermissionRow;
template <typename T>
class SharedListModel;

// Makes the Permissions page the permissions section's page (before the main window is built).
void RegisterPermissionsPage();

// Which of the page's commands may run.
struct PermissionCommands {
  bool add = false;
  bool properties = false;
  bool remove = false;
  bool select_all = false;
  bool operator==(const PermissionCommands&) const = default;
};
PermissionCommands EnabledPermissionCommands(const ConsoleState& state, int selected, int rows);

// The permission requests; each raises the server's text when it refuses.
// The permission's JSON form: every value a string, the rights unsigned decimal.
std::string PermissionJSON(const TKVLAccessRights& permission);
void SendAddPermission(SessionClient& session, const QString& database_id, const TKVLAccessRights& permission);
void SendModifyPermission(SessionClient& session, const QString& database_id, const TKVLAccessRights& permission);
void SendDeletePermissions(SessionClient& session, const QString& database_id, const QStringList& ids);
// Asks for the database's entries and record (with its remembered key, if it has one of its
// own); the answer refills the page.
void SendPermissionsRefresh(SessionClient& session, const QString& database_id);

// The list's "Rights" text: the policy on the permission's allow bits, then its own deny.
QString PermissionRightsText(const ConsoleState& state, const TKVLAccessRights& permission);

class TfrmPermissions : public TfrmBaseForm {
  Q_OBJECT

public:
  explicit TfrmPermissions(MainForm& main);
  ~TfrmPermissions() override;

  QTreeView* vtPermissions;
  QTabWidget* pcDetails;
  QWidget* TabSheet1;
  QTreeView* vtPasswords;
  QAction* acPermissionNew;
  QAction* acPermissionEdit;
  QAction* acPermissionDelete;
  QAction* acPermissionSelectAll;

  void PopulateList() override;
  void ClearList() override;
  void LoadPasswordsTree();
  void ShowSelectedPermission();
  void ComputeEffectiveRights();
  void DisplayRights() {}

  void acPermissionNewExecute();
  void acPermissionEditExecute();
  void acPermissionDeleteExecute();

  // The database shown (from the caches by its ID), or nullptr.
  std::shared_ptr<TKVLFileObject> FileObject() const;
  // Shows that database (the page does it itself from the Databases page's selection).
  void SetDatabaseID(const QString& id);
  QString DatabaseID() const { return database_id_; }
  // The selected permissions' IDs in the list's order.
  QStringList SelectedPermissionIDs() const;
  // The rights shown for the database row and an item's row.
  std::uint32_t EffectiveRightsOnFile() const { return FEffectiveRightsOnFile; }
  std::uint32_t ComputeEntryRights(const TInfo2Item* item) const;
  EntryTreeModel* Details() const { return details_; }

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class PermissionDetailsProxy;
  void Retranslate();
  void SelectionChanged();
  int SelectedCount() const;
  void Refresh();
  void ResizeRightsColumns();
  bool HasOwnLine(const TInfo2Item& item) const;

  MainForm& main_;
  QString database_id_;
  bool populating_ = false;
  SharedListModel<PermissionRow>* model_;
  PermissionListProxy* sorted_;
  EntryTreeModel* details_;
  PermissionDetailsProxy* details_sorted_;
  std::shared_ptr<TPassFile> outline_;            // the tree's items, held while it shows them
  std::shared_ptr<TKVLAccessRights> FPermission;  // a copy of the selected permission
  std::shared_ptr<TKVLItem> FPrincipal;
  TDatabaseRights database_rights_;
  std::uint32_t FEffectiveRightsOnFile = 0;
  mutable std::unordered_map<const TInfo2Item*, std::uint32_t> item_rights_;
};

}  // namespace kx
