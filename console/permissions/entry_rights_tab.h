#pragma once
// The "Entries and folders" tab of a permission: the database's outline with the principal's
// effective rights on every item, and the entry matrix for the selected item, whose every change
// is written into the permission at once. The permission dialog embeds it as a tab;
// EntryRightsHost shows it alone.
//
// The tab works on a permission list in effect (the dialog's working copy of the database's
// list, the edited permission one of its members): the rights shown are the server's
// computation over that list, so they follow the edited lines, dates and database rights.

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/model/effective_rights.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace kx {

class CheckMatrix;
class ConsoleState;
class EntryTreeModel;
class MatrixCascade;
class SortProxy;
class TInfo2Item;
class TKVLAccessRights;
class TKVLAccessUsers;
class TKVLFileObject;
class TKVLItem;
class TPassFile;

class EntryRightsTab : public QWidget {
  Q_OBJECT

public:
  explicit EntryRightsTab(const ConsoleState& state, QWidget* parent = nullptr);
  ~EntryRightsTab() override;

  // What the tab edits. permissions and permission stay the caller's and outlive the tab's use
  // of them; principal may be null (a new permission before its principal is chosen).
  void SetPermission(std::shared_ptr<TKVLFileObject> database, TKVLAccessUsers* permissions,
                     TKVLAccessRights* permission, std::shared_ptr<TKVLItem> principal);
  void SetPrincipal(std::shared_ptr<TKVLItem> principal);

  // Fills the tree from the database's outline; runs by itself once the tab is first shown.
  void LoadEntriesTree();
  // Writes the matrix into the selected item's lines (nothing without a selection).
  void StoreEntryRights();
  // The principal's effective rights on an item; 0 without a principal or an item.
  std::uint32_t ComputeEntryRights(const TInfo2Item* item) const;
  // The validity dates or the database rights of the permission changed: the rights shown
  // follow.
  void RightsChanged();
  // "View effective rights" on the selected item.
  void ViewEffectiveRights();

  const TInfo2Item* SelectedItem() const;
  // Selects the item's row (nullptr: none), as a click does.
  void SelectItem(const TInfo2Item* item);
  EntryTreeModel* Entries() const { return model_; }
  bool TreeLoaded() const { return loaded_; }

  QLabel* lblContent;
  QTreeView* vtPasswords;
  QLabel* lblPermissions;
  CheckMatrix* cmRightsPasswords;
  QPushButton* btnViewEffectiveRights;

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void RetranslateUi();
  void SelectionChanged();
  void Repaint();
  const TDatabaseRights& DatabaseRights() const;
  bool HasOwnLine(const TInfo2Item& item) const;
  void UpdateButton();

  const ConsoleState& state_;
  std::shared_ptr<TKVLFileObject> database_;
  std::shared_ptr<TPassFile> outline_;  // the tree's items, held while it shows them
  TKVLAccessUsers* permissions_ = nullptr;
  TKVLAccessRights* permission_ = nullptr;
  std::shared_ptr<TKVLItem> principal_;
  EntryTreeModel* model_;
  SortProxy* sorted_;
  std::unique_ptr<MatrixCascade> cascade_;
  QLabel* lblAllow;
  QLabel* lblDeny;
  bool loaded_ = false;
  bool load_pending_ = false;
  // The rights shown, computed once per change: the database level and each item's.
  mutable std::optional<TDatabaseRights> database_rights_;
  mutable std::unordered_map<const TInfo2Item*, std::uint32_t> item_rights_;
};

// A dialog holding the tab alone, captioned with the principal and the database.
class EntryRightsHost : public QDialog {
  Q_OBJECT

public:
  explicit EntryRightsHost(const ConsoleState& state, QWidget* parent = nullptr);
  EntryRightsTab* Tab() const { return tab_; }

private:
  EntryRightsTab* tab_;
};

}  // namespace kx
