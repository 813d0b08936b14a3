/*
 * Edits one permission of a database on a working copy of the database's permission list, so that
 * effective rights can be recomputed after every change while the caller's data stays as it was. A
 * tick, date or principal is written into the copy at once, then ComputeEffectiveRights recolours
 * the rows and tells the entries tab to follow. LoadPermission fills the controls under loading
 * flags that hold back those same handlers. Rights behind disabled boxes keep their stored value.
 * Only when the dialog is accepted does ShowPermissionProps copy the result back to the caller.
 */
#include "console/permissions/permission_props.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "console/app/icon_list.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/permissions/effective_rights_for.h"
#include "console/permissions/entry_rights_tab.h"
#include "console/permissions/permission_values.h"
#include "console/permissions/seal_tab.h"
#include "console/session/console_state.h"
#include "console/widgets/effective_rights_dialog.h"
#include "console/widgets/filter_edit.h"
#include "console/widgets/rights_tables.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"

namespace kx {

namespace {

constexpr int kMirrorServer = 2;
// The incremental search of the principal list forgets what was typed after this pause.
constexpr int kIncrementalSearchMs = 2000;

int PropsScaled(int pixels) { return static_cast<int>(pixels * g_ScaleFactor + 0.5); }

// The fallback is static because a reference is returned; it has to outlive the call when the
// state holds no policy.
const TKVLPolicyObject& DefaultPolicy(const ConsoleState& state) {
  static const TKVLPolicyObject kInitialPolicy;
  return state.Policies.Count() > 0 ? state.Policies.Items(0) : kInitialPolicy;
}

enum UserColumn { ucName, ucType, ucDescription };

}  // namespace

// Collects the bits whose allow box can be used under this policy and role. It asks the same
// AllowBoxEnabled as PermissionMatrixRows, and the two must agree: a bit counted here while its
// box is disabled would be stored from a tick the user cannot change.
std::uint32_t EditableAllowBits(const TKVLPolicyObject& policy, bool server_admin) {
  std::uint32_t bits = 0;
  for (const RightsRow& row : PermissionRightsTable()) {
    if (AllowBoxEnabled(row, policy, server_admin)) bits |= row.bit;
  }
  return bits;
}

std::uint32_t EditableDenyBits(bool server_admin) {
  std::uint32_t bits = 0;
  for (const RightsRow& row : PermissionRightsTable()) {
    if (DenyBoxEnabled(row, server_admin)) bits |= row.bit;
  }
  return bits;
}

// Takes the editable bits from the ticks and all others from what was stored. With stored 0x2005,
// ticked 0x2002 and editable 0x2003, the bit 0x4 is kept, 0x1 is cleared and 0x2 is set, giving
// 0x2006.
std::uint32_t StoredRightsMask(std::uint32_t stored, std::uint32_t ticked, std::uint32_t editable) {
  return (stored & ~editable) | (ticked & editable);
}

// Turns the stored masks into rows. Access and the denies show what is stored even when their box
// is disabled, whereas most other allows show unticked behind a disabled box. Such a row does not
// lose its right on saving, since StoredRightsMask keeps bits that are not editable.
std::vector<CheckMatrixRow> PermissionMatrixRows(const TKVLAccessRights& permission, const TKVLPolicyObject& policy,
                                                 bool server_admin) {
  std::vector<CheckMatrixRow> rows;
  for (const RightsRow& row : PermissionRightsTable()) {
    CheckMatrixRow matrix_row;
    matrix_row.text = row.Text();
    matrix_row.allow_enabled = AllowBoxEnabled(row, policy, server_admin);
    matrix_row.deny_enabled = DenyBoxEnabled(row, server_admin);
    const bool stored = (permission.Attr & row.bit) != 0;
    if (row.bit == kRightAccess) {
      matrix_row.allow = stored;
    } else if (row.bit == kRightGrant) {
      // The role does not enter into the shown state, the policy does.
      matrix_row.allow = stored && (!row.policy || policyAllows(policy, *row.policy));
    } else {
      matrix_row.allow = stored && matrix_row.allow_enabled;
    }
    matrix_row.deny = (permission.AttrDeny & row.bit) != 0;
    rows.push_back(std::move(matrix_row));
  }
  return rows;
}

TfrmPermissionProps::TfrmPermissionProps(const ConsoleState& state, const TKVLFileObject& file,
                                         const TKVLAccessRights& permission, bool is_new, QWidget* parent)
    : PropertyDialog(parent), state_(state), FIsNew(is_new) {
  setObjectName(QStringLiteral("frmPermissionProps"));
  // The working copy: the database's fields and permissions, the outline shared (read only).
  FFileObject = std::make_shared<TKVLFileObject>();
  file.AssignTo(*FFileObject);
  FFileObject->FileData = file.FileData;
  FPermission = FFileObject->AccessUsers.FindByFingerPrint(permission.ID);
  // A new permission may not be in the database's list yet. It is added to the copy so that the
  // computation over the list counts it. From here on FPermission points into that list, not at
  // the caller's object.
  if (FPermission == nullptr) FPermission = &FFileObject->AccessUsers.Add(permission);

  tsGeneral = new QWidget(this);
  tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
  auto* left = new QVBoxLayout;
  pnlUser = new QWidget(tsGeneral);
  pnlUser->setObjectName(QStringLiteral("pnlUser"));
  {
    auto* layout = new QVBoxLayout(pnlUser);
    layout->setContentsMargins(0, 0, 0, 0);
    edtUser = new QLineEdit(pnlUser);
    edtUser->setObjectName(QStringLiteral("edtUser"));
    edtUser->setReadOnly(true);
    auto* label = new QLabel(tr("User or group:"), pnlUser);
    label->setBuddy(edtUser);
    layout->addWidget(label);
    layout->addWidget(edtUser);
  }
  pnlNewUser = new QWidget(tsGeneral);
  pnlNewUser->setObjectName(QStringLiteral("pnlNewUser"));
  {
    auto* layout = new QVBoxLayout(pnlNewUser);
    layout->setContentsMargins(0, 0, 0, 0);
    edtSearch = new FilterEdit(pnlNewUser);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(tr("Filter"));
    vtUsers = new QTreeWidget(pnlNewUser);
    vtUsers->setObjectName(QStringLiteral("vtUsers"));
    vtUsers->setRootIsDecorated(false);
    vtUsers->setHeaderLabels({tr("Name"), tr("Type"), tr("Description")});
    vtUsers->setSortingEnabled(true);
    vtUsers->sortByColumn(ucName, Qt::AscendingOrder);
    vtUsers->setColumnWidth(ucName, PropsScaled(130));
    vtUsers->setColumnWidth(ucType, PropsScaled(60));
    vtUsers->installEventFilter(this);
    auto* label = new QLabel(tr("User or group:"), pnlNewUser);
    label->setBuddy(vtUsers);
    layout->addWidget(label);
    layout->addWidget(edtSearch);
    layout->addWidget(vtUsers, 1);
  }
  chkValidFrom = new QCheckBox(tr("Valid from:"), tsGeneral);
  chkValidFrom->setObjectName(QStringLiteral("chkValidFrom"));
  dtValidFrom = new QDateEdit(tsGeneral);
  dtValidFrom->setObjectName(QStringLiteral("dtValidFrom"));
  dtValidFrom->setCalendarPopup(true);
  chkExpiryDate = new QCheckBox(tr("Valid to:"), tsGeneral);
  chkExpiryDate->setObjectName(QStringLiteral("chkExpiryDate"));
  dtExpiryDate = new QDateEdit(tsGeneral);
  dtExpiryDate->setObjectName(QStringLiteral("dtExpiryDate"));
  dtExpiryDate->setCalendarPopup(true);
  auto* dates = new QGridLayout;
  dates->addWidget(chkValidFrom, 0, 0);
  dates->addWidget(dtValidFrom, 0, 1);
  dates->addWidget(chkExpiryDate, 1, 0);
  dates->addWidget(dtExpiryDate, 1, 1);
  dates->setColumnStretch(1, 1);
  left->addWidget(pnlUser);
  left->addWidget(pnlNewUser, 1);
  left->addLayout(dates);
  left->addStretch();

  cmRights = new CheckMatrix(tsGeneral);
  cmRights->setObjectName(QStringLiteral("cmRights"));
  lblAccess = new CheckMatrixHeader(*cmRights, tr("Permissions:"), tsGeneral);
  lblAccess->setObjectName(QStringLiteral("lblAccess"));
  btnViewEffectiveRights = new QPushButton(tr("View effective rights"), tsGeneral);
  btnViewEffectiveRights->setObjectName(QStringLiteral("btnViewEffectiveRights"));
  auto* right = new QVBoxLayout;
  right->addWidget(lblAccess);
  right->addWidget(cmRights, 1);
  auto* button_row = new QHBoxLayout;
  button_row->addStretch(1);
  button_row->addWidget(btnViewEffectiveRights);
  right->addLayout(button_row);
  auto* general = new QHBoxLayout(tsGeneral);
  general->addLayout(left, 2);
  general->addLayout(right, 3);

  cxTabSheet2 = new EntryRightsTab(state_, this);
  TabSheet4 = new SealTab(state_, this);
  Pages()->addTab(tsGeneral, tr("General"));
  Pages()->addTab(cxTabSheet2, tr("Entries and folders"));
  Pages()->addTab(TabSheet4, tr("Sealed access"));
  Pages()->setCurrentWidget(tsGeneral);

  // Dates: the defaults before loading; "Valid to" before "Valid from" describes a permission that
  // is never active.
  dtValidFrom->setDate(QDate::currentDate());
  dtExpiryDate->setDate(QDate::currentDate().addDays(30));
  // The check returns true when the dates are in order. With either box unticked there is nothing
  // to compare, and the same day in both passes, as only an earlier "Valid to" fails.
  AddCheck(
      dtExpiryDate,
      [this] {
        return !(chkValidFrom->isChecked() && chkExpiryDate->isChecked() && dtExpiryDate->date() < dtValidFrom->date());
      },
      [] { return tr("'Valid to' lies before 'Valid from'."); });

  search_timer_ = new QTimer(this);
  search_timer_->setSingleShot(true);
  search_timer_->setInterval(kIncrementalSearchMs);
  connect(search_timer_, &QTimer::timeout, this, [this] { typed_.clear(); });

  cascade_ = std::make_unique<MatrixCascade>(cmRights->Model(), PermissionCascadeRules());
  // Each change the cascade reports goes straight into the working copy, so the colours and the
  // entries tab never wait for OK.
  cascade_->OnChanged = [this] { StoreDatabaseRights(); };
  cascade_->OnAdminGranted = [this] {
    // The notice appears once per dialog, however often the right is ticked again.
    if (FWarnShown) return;
    FWarnShown = true;
    CurrentUi().information(
        tr("If you grant a user admin rights to a database, they will as a result have full access to the data "
           "file. The user then will be able to add other users or deny them access. Please be aware that in "
           "order to do so, the respective user must be a database administrator (server role in the user "
           "properties)."));
  };
  cmRights->Model().AddListener([this] {
    // Ticks decide which labels are bold. While loading this is skipped, because LoadPermission
    // ends with a repaint of its own.
    if (!FLoading) PaintRows();
  });
  connect(edtSearch, &FilterEdit::filterChanged, this, [this](const QString& text) { ApplyFilter(text); });
  connect(vtUsers, &QTreeWidget::currentItemChanged, this, guardedSlot([this](QTreeWidgetItem*, QTreeWidgetItem*) {
            if (!FLoading) PrincipalChosen();
          }));
  for (QCheckBox* box : {chkValidFrom, chkExpiryDate}) {
    connect(box, &QCheckBox::toggled, this, guardedSlot([this](bool) { DatesChanged(); }));
  }
  for (QDateEdit* edit : {dtValidFrom, dtExpiryDate}) {
    connect(edit, &QDateEdit::dateChanged, this, guardedSlot([this](QDate) { DatesChanged(); }));
  }
  connect(btnViewEffectiveRights, &QPushButton::clicked, this, guardedSlot([this](bool) { ViewEffectiveRights(); }));
  // The other tabs edit the same permission, and nothing here listens to their changes, so the
  // rights are computed again whenever the page changes.
  connect(Pages(), &QTabWidget::currentChanged, this, [this] { ComputeEffectiveRights(); });

  FillUsers();
  LoadPermission();
  resize(PropsScaled(860), PropsScaled(560));
}

TfrmPermissionProps::~TfrmPermissionProps() {
  // The cascade and the entries tab point into the working copy, which goes with the dialog.
  cascade_.reset();
}

void TfrmPermissionProps::FillUsers() {
  // With sorting on, every inserted row would be moved to its place at once. Switching it back on
  // at the end sorts the list a single time by the current column.
  vtUsers->setSortingEnabled(false);
  vtUsers->clear();
  const QIcon group_icon = SvgIcon(icoGroups, 16);
  const QIcon user_icon = SvgIcon(icoUsers, 16);
  for (const TKVLGroupObject& group : state_.Groups) {
    auto* row = new QTreeWidgetItem(
        vtUsers, {QString::fromStdString(group.Name()), tr("Group"), QString::fromStdString(group.Description())});
    row->setIcon(ucName, group_icon);
    // The ID travels with the row in the name column, so PrincipalChosen can find the principal
    // whatever the sort order and even when two names are equal.
    row->setData(ucName, Qt::UserRole, QString::fromStdString(group.ID()));
  }
  for (const TKVLUserObject& user : state_.Users) {
    auto* row = new QTreeWidgetItem(
        vtUsers, {QString::fromStdString(user.Name()), tr("User"), QString::fromStdString(user.FullName)});
    row->setIcon(ucName, user_icon);
    row->setData(ucName, Qt::UserRole, QString::fromStdString(user.ID()));
  }
  vtUsers->setSortingEnabled(true);
}

// Searches name and description, which for a user is the full name, but not the type. Rows are
// only hidden, so a filter does not drop a principal that has already been chosen.
void TfrmPermissionProps::ApplyFilter(const QString& text) {
  const QString term = text.trimmed();
  for (int i = 0; i < vtUsers->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = vtUsers->topLevelItem(i);
    const bool shown = term.isEmpty() || row->text(ucName).contains(term, Qt::CaseInsensitive) ||
                       row->text(ucDescription).contains(term, Qt::CaseInsensitive);
    row->setHidden(!shown);
  }
}

// Typing "a", "n", "n" with less than two seconds between the keys looks for "ann"; after a longer
// pause the next key starts anew. Hidden rows are passed over, and making a row current also
// chooses it as the principal. The result is true even without a match, so that the tree's own
// keyboard search does not act on the key as well.
bool TfrmPermissionProps::IncrementalSearch(const QString& typed) {
  if (!search_timer_->isActive()) typed_.clear();
  typed_ += typed;
  search_timer_->start();
  for (int i = 0; i < vtUsers->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = vtUsers->topLevelItem(i);
    if (row->isHidden() || !row->text(ucName).startsWith(typed_, Qt::CaseInsensitive)) continue;
    vtUsers->setCurrentItem(row);
    vtUsers->scrollToItem(row);
    return true;
  }
  return true;
}

void TfrmPermissionProps::LoadPermission() {
  FLoading = true;
  cascade_->Loading = true;
  const bool server_admin = state_.RoleServerAdmin;
  if (FIsNew) {
    vtUsers->clearSelection();
    vtUsers->setCurrentItem(nullptr);
    FPrincipal = nullptr;
    // Only a new permission is kept from starting or ending in the past. An existing one may hold
    // past dates, which a minimum would silently move to today.
    dtValidFrom->setMinimumDate(QDate::currentDate());
    dtExpiryDate->setMinimumDate(QDate::currentDate());
  } else {
    // If this lookup gives null, the dialog shows the list for choosing a principal, just as it
    // does for a new permission.
    FPrincipal = SharedUserOrGroup(state_, FPermission->UserID);
  }
  if (FPrincipal) {
    edtUser->setText(QString::fromStdString(FPrincipal->Name()));
    const bool group = dynamic_cast<const TKVLGroupObject*>(FPrincipal.get()) != nullptr;
    edtUser->addAction(SvgIcon(group ? icoGroups : icoUsers, 16), QLineEdit::LeadingPosition);
  }
  pnlNewUser->setVisible(FPrincipal == nullptr);
  pnlUser->setVisible(FPrincipal != nullptr);
  UpdateCaption();
  // The rights of the built-in administrator's permission can be looked at but not changed here.
  cmRights->setEnabled(!SameIdentifier(FPermission->UserID, kAdminUserID));
  cmRights->Model().SetRows(PermissionMatrixRows(*FPermission, DefaultPolicy(state_), server_admin));
  // An invalid day stands for "no limit". The field then shows a suggestion, 30 days from now, but
  // stays disabled, and nothing is stored for it unless the box is ticked.
  const QDate valid_to = DayOfDate(FPermission->ExpiryDate);
  chkExpiryDate->setChecked(valid_to.isValid());
  dtExpiryDate->setDate(valid_to.isValid() ? valid_to : QDate::currentDate().addDays(30));
  dtExpiryDate->setEnabled(valid_to.isValid());
  const QDate valid_from = DayOfDate(FPermission->ValidFrom);
  chkValidFrom->setChecked(valid_from.isValid());
  dtValidFrom->setDate(valid_from.isValid() ? valid_from : QDate::currentDate());
  dtValidFrom->setEnabled(valid_from.isValid());
  cxTabSheet2->SetPermission(FFileObject, &FFileObject->AccessUsers, FPermission, FPrincipal);
  TabSheet4->SetPermission(FPermission, FPrincipal);
  // The handlers were held back until now, so the single computation below stands in for all of
  // them.
  cascade_->Loading = false;
  FLoading = false;
  ComputeEffectiveRights();
  UpdateButtons();
}

void TfrmPermissionProps::UpdateCaption() {
  QString caption = QString::fromStdString(FFileObject->Name());
  if (FPrincipal) caption += " - " + tr("Permissions for %1").arg(QString::fromStdString(FPrincipal->Name()));
  SetCaption(caption);
}

void TfrmPermissionProps::StoreDatabaseRights() {
  const auto table = PermissionRightsTable();
  const CheckMatrixModel& matrix = cmRights->Model();
  const bool server_admin = state_.RoleServerAdmin;
  FPermission->Attr = StoredRightsMask(FPermission->Attr, AllowMask(matrix, table),
                                       EditableAllowBits(DefaultPolicy(state_), server_admin));
  FPermission->AttrDeny = StoredRightsMask(FPermission->AttrDeny, DenyMask(matrix, table),
                                           EditableDenyBits(server_admin));
  ComputeEffectiveRights();
}

void TfrmPermissionProps::StoreRights() {
  StoreDatabaseRights();
  cxTabSheet2->StoreEntryRights();
}

// The whole permission list goes into the computation, not just the edited permission, so the
// result is what the principal really has. Without a principal it is empty. The entries tab comes
// last and drops the rights it had kept.
void TfrmPermissionProps::ComputeEffectiveRights() {
  effective_ = FPrincipal ? EffectiveRightsFor(state_, FPrincipal.get(), FFileObject->AccessUsers) : TDatabaseRights{};
  PaintRows();
  cxTabSheet2->RightsChanged();
}

QColor TfrmPermissionProps::RowColour(int row) const {
  const auto table = PermissionRightsTable();
  if (!FPrincipal || row < 0 || row >= static_cast<int>(table.size())) {
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
  }
  const std::uint32_t rights = effective_.Result();
  const std::uint32_t bit = table[static_cast<std::size_t>(row)].bit;
  // A right without Access is of no use, so it counts as missing: when Access is not effective,
  // every row is red.
  const bool effective = (rights & bit) != 0 && (rights & kRightAccess) != 0;
  return effective ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00);
}

void TfrmPermissionProps::PaintRows() {
  const CheckMatrixModel& model = cmRights->Model();
  for (int r = 0; r < model.Count(); ++r) {
    QLabel* label = cmRights->Label(r);
    if (label == nullptr) continue;
    // A style sheet, since the console's style sheet decides the labels' colour over a palette.
    const bool bold = FPrincipal && (model.Row(r).allow || model.Row(r).deny);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;")
                             .arg(RowColour(r).name(), bold ? QStringLiteral("bold") : QStringLiteral("normal")));
  }
}

void TfrmPermissionProps::UpdateButtons() {
  const bool chosen = FPrincipal != nullptr;
  OkButton()->setEnabled(chosen && !ReadOnly());
  btnViewEffectiveRights->setEnabled(chosen);
}

void TfrmPermissionProps::PrincipalChosen() {
  QTreeWidgetItem* current = vtUsers->currentItem();
  if (current == nullptr) {
    FPrincipal = nullptr;
  } else {
    const std::string id = current->data(ucName, Qt::UserRole).toString().toStdString();
    FPrincipal = SharedUserOrGroup(state_, id);
    // The new ID must be in the working copy before ComputeEffectiveRights runs, or the permission
    // would still count for the previous principal. When the choice is cleared the old ID stays,
    // but OK is disabled then.
    if (FPrincipal) FPermission->UserID = FPrincipal->ID();
  }
  UpdateCaption();
  cxTabSheet2->SetPrincipal(FPrincipal);
  ComputeEffectiveRights();
  UpdateButtons();
}

void TfrmPermissionProps::DatesChanged() {
  // Without this guard, loading would destroy data: ticking the expiry box in LoadPermission would
  // get here while "Valid from" is still unticked, and ValidFrom would be set to 0 before it was
  // read.
  if (FLoading) return;
  dtValidFrom->setEnabled(chkValidFrom->isChecked());
  dtExpiryDate->setEnabled(chkExpiryDate->isChecked());
  // 0 means no limit, so unticking a box removes the date even though the field goes on showing
  // it.
  FPermission->ValidFrom = chkValidFrom->isChecked() ? DateOfDay(dtValidFrom->date()) : 0;
  FPermission->ExpiryDate = chkExpiryDate->isChecked() ? DateOfDay(dtExpiryDate->date()) : 0;
  cxTabSheet2->StoreEntryRights();
  ComputeEffectiveRights();
}

void TfrmPermissionProps::ViewEffectiveRights() {
  if (!FPrincipal) return;
  ComputeEffectiveRights();
  // The General page shows the rights on the database itself; from any other page the question is
  // about the item selected in the entries tab.
  if (Pages()->currentWidget() == tsGeneral) {
    ShowEffectiveRights(this, QString::fromStdString(FPrincipal->Name()), QString::fromStdString(FFileObject->Name()),
                        effective_.Result());
    return;
  }
  cxTabSheet2->ViewEffectiveRights();
}

// Writes to the working copy only; the caller's permission is changed after the dialog has been
// accepted.
void TfrmPermissionProps::SaveData() { StoreRights(); }

void TfrmPermissionProps::showEvent(QShowEvent* event) {
  PropertyDialog::showEvent(event);
  // The outline fills once the dialog is on screen, so that a large tree does not hold it back.
  if (!cxTabSheet2->TreeLoaded()) {
    QTimer::singleShot(0, this, guardedSlot([this] {
                         // Asked again when the timer fires, because the tab also loads itself
                         // when it is first shown and may have done so in the meantime.
                         if (!cxTabSheet2->TreeLoaded()) cxTabSheet2->LoadEntriesTree();
                       }));
  }
}

bool TfrmPermissionProps::eventFilter(QObject* watched, QEvent* event) {
  if (watched == vtUsers && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Shift is let through since it only makes capitals. Combinations with Ctrl or Alt, and keys
    // without printable text such as the arrows and Enter, go on to the tree, so shortcuts and
    // navigation keep working.
    if (!text.isEmpty() && text.at(0).isPrint() && (key->modifiers() & ~Qt::ShiftModifier) == 0) {
      return IncrementalSearch(text);
    }
  }
  return PropertyDialog::eventFilter(watched, event);
}

bool ShowPermissionProps(const ConsoleState& state, const TKVLFileObject& file, TKVLAccessRights& permission,
                         bool is_new, QWidget* parent) {
  TfrmPermissionProps dialog(state, file, permission, is_new, parent);
  // A mirror takes no changes: the dialog only shows the permission.
  if (state.MirrorRole == kMirrorServer) {
    dialog.SetReadOnly();
    dialog.TabSheet4->SetReadOnly();
  }
  // Cancelling leaves the caller's permission untouched, because every edit so far went into the
  // dialog's copy. The assignment has to happen before the dialog goes out of scope, as
  // Permission() belongs to that copy.
  if (!dialog.Execute()) return false;
  permission.Assign(dialog.Permission());
  return true;
}

}  // namespace kx
