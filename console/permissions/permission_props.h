#pragma once
// The permission properties dialog: one permission of one user or group on one database, edited
// on a working copy of the database's permission list, so that the rights shown follow every
// change before anything is stored. Three tabs: the principal, dates and database matrix; the
// entries and folders (EntryRightsTab); the seal status and approvers (SealTab). The dialog sends
// nothing: on OK the caller takes the edited permission and sends it.

#include <QColor>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/widgets/check_matrix.h"
#include "console/widgets/property_dialog.h"
#include "console/widgets/rights_rules.h"
#include "core/model/effective_rights.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kx {

class ConsoleState;
class EntryRightsTab;
class FilterEdit;
class SealTab;
class TKVLFileObject;
class TKVLItem;
class TKVLPolicyObject;

// The table bits whose Allow (Deny) box the console user can change under the policy and role.
std::uint32_t EditableAllowBits(const TKVLPolicyObject& policy, bool server_admin);
std::uint32_t EditableDenyBits(bool server_admin);
// What OK stores: the editable bits as ticked, every other bit of the stored mask as it was (a
// right the policy switches off, the bits outside the table).
std::uint32_t StoredRightsMask(std::uint32_t stored, std::uint32_t ticked, std::uint32_t editable);

// The matrix's rows for a permission: captions, boxes as stored, enabling by policy and role.
std::vector<CheckMatrixRow> PermissionMatrixRows(const TKVLAccessRights& permission, const TKVLPolicyObject& policy,
                                                 bool server_admin);

class TfrmPermissionProps : public PropertyDialog {
  Q_OBJECT

public:
  // file: the database (its outline is shown, its permissions copied); permission: the one to
  // edit, a member of file's list (a new one is added there by the caller first).
  TfrmPermissionProps(const ConsoleState& state, const TKVLFileObject& file, const TKVLAccessRights& permission,
                      bool is_new, QWidget* parent = nullptr);
  ~TfrmPermissionProps() override;

  void LoadPermission();
  void UpdateCaption();
  void StoreDatabaseRights();
  void StoreRights();
  void ComputeEffectiveRights();
  // "View effective rights" on the current tab.
  void ViewEffectiveRights();
  // The principal from the list's current row (a new permission).
  void PrincipalChosen();

  // The edited permission as it stands (after StoreRights on OK).
  const TKVLAccessRights& Permission() const { return *FPermission; }
  const TKVLItem* Principal() const { return FPrincipal.get(); }
  const TDatabaseRights& EffectiveRights() const { return effective_; }
  std::uint32_t EffectiveRightsOnFile() const { return effective_.Result(); }
  // A matrix row's caption colour: green where the effective rights hold the right (and
  // access), red where not, grey without a principal.
  QColor RowColour(int row) const;

  // General tab.
  QWidget* tsGeneral;
  QWidget* pnlUser;
  QLineEdit* edtUser;
  QWidget* pnlNewUser;
  QTreeWidget* vtUsers;
  FilterEdit* edtSearch;
  QCheckBox* chkValidFrom;
  QDateEdit* dtValidFrom;
  QCheckBox* chkExpiryDate;
  QDateEdit* dtExpiryDate;
  CheckMatrixHeader* lblAccess;
  CheckMatrix* cmRights;
  QPushButton* btnViewEffectiveRights;
  EntryRightsTab* cxTabSheet2;
  SealTab* TabSheet4;

protected:
  void SaveData() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FillUsers();
  void ApplyFilter(const QString& text);
  void DatesChanged();
  void PaintRows();
  void UpdateButtons();
  bool IncrementalSearch(const QString& typed);

  const ConsoleState& state_;
  bool FLoading = false;
  bool FIsNew = false;
  std::shared_ptr<TKVLItem> FPrincipal;
  std::shared_ptr<TKVLFileObject> FFileObject;
  TKVLAccessRights* FPermission = nullptr;
  bool FWarnShown = false;
  TDatabaseRights effective_;
  std::unique_ptr<MatrixCascade> cascade_;
  QTimer* search_timer_;
  QString typed_;
};

// Opens the dialog on file's permission (a member of file's list). On OK the permission takes
// every edited field and the result is true; on Cancel, and always on a mirror server, it is
// untouched and the result false.
bool ShowPermissionProps(const ConsoleState& state, const TKVLFileObject& file, TKVLAccessRights& permission,
                         bool is_new, QWidget* parent = nullptr);

}  // namespace kx
