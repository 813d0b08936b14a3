/*
 * Lets the issuer or an approver of a user's permission change its seal status and edit its list
 * of approvers. The tab works directly on the permission handed to SetPermission and sends nothing
 * itself; whoever owns that permission has to pass the result on. SetPermission decides whether
 * the tab is open, and each action checks that decision again before it changes anything. A new
 * status comes back from a small modal dialog and is written by SetSealStatus, while chosen users
 * go through AddApprovers. The visible rows are built from the permission's approver lines, which
 * remain the real list.
 */
#include "console/permissions/seal_tab.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "console/app/icon_list.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/permissions/permission_values.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "core/base/text_case.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"

namespace kx {

namespace {

// Setting this status also makes the current user an approver, see SetSealStatus.
constexpr int kSealed = 1;
// Valid states run from 0 to 4. The status dialog relies on a state's number being equal to its
// position in the combo box.
constexpr int kSealStates = 5;

bool SameID(std::string_view a, std::string_view b) { return SameIdentifier(a, b); }

bool HasApprover(const TKVLAccessRights& permission, std::string_view id) {
  return std::ranges::any_of(permission.Approvers.Lines, [id](const std::string& line) { return SameID(line, id); });
}

int SealScaled(int pixels) { return static_cast<int>(pixels * g_ScaleFactor + 0.5); }

}  // namespace

// Only a permission whose principal is a user can have its seal changed; for a group or a missing
// principal the answer is no.
bool CanChangeSeal(const TKVLItem* principal, const TKVLAccessRights& permission, const QString& my_id) {
  if (principal == nullptr || dynamic_cast<const TKVLUserObject*>(principal) == nullptr) return false;
  const std::string me = my_id.toStdString();
  // Without an own ID there is nobody to match, and an empty one could otherwise equal an empty
  // issuer.
  if (me.empty()) return false;
  return SameID(me, permission.Issuer) || HasApprover(permission, me);
}

// A date below 1 counts as not set. With only a start date the text is "Valid from" and the day,
// and the space left for the missing second part is trimmed; with neither date the result is
// empty.
QString SealTimeSpan(const TKVLAccessRights& permission) {
  if (permission.ValidFrom < 1 && permission.ExpiryDate < 1) return {};
  QString text = SealTab::tr("Valid") + ' ';
  if (permission.ValidFrom > 1) text += SealTab::tr("from %1").arg(DayText(permission.ValidFrom)) + ' ';
  if (permission.ExpiryDate > 1) text += SealTab::tr("to %1").arg(DayText(permission.ExpiryDate));
  return text.trimmed();
}

// Adds the chosen users one by one and asks before adding one without an email address. Groups and
// users who are approvers already are passed over without a question.
void AddApprovers(const TUsersArray& chosen, TKVLAccessRights& permission) {
  const bool several = chosen.size() > 1;
  int to_all = aaClosed;  // aaNoToAll or aaYesToAll once answered
  for (const std::shared_ptr<TKVLItem>& item : chosen) {
    const auto* user = dynamic_cast<const TKVLUserObject*>(item.get());
    if (user == nullptr || HasApprover(permission, user->ID())) continue;
    if (user->EMail.empty()) {
      if (to_all == aaNoToAll) continue;
      if (to_all != aaYesToAll) {
        TaskDialogRequest request;
        request.icon = TaskDialogIcon::Warning;
        request.instruction =
            SealTab::tr("%1 has no Email address defined and will not receive notification. Do you really want "
                        "to add the user?")
                .arg(QString::fromStdString(user->Name()));
        request.buttons = {{SealTab::tr("Yes"), aaYes}, {SealTab::tr("No"), aaNo}, {SealTab::tr("Cancel"), aaCancel}};
        // The two answers for all are offered only when more than one item was chosen. After "Yes
        // to All" the later users without an address are added unasked; after "No to All" they are
        // skipped, while users with an address are still added.
        if (several) {
          request.buttons.push_back({SealTab::tr("No to All"), aaNoToAll});
          request.buttons.push_back({SealTab::tr("Yes to All"), aaYesToAll});
        }
        const int answer = CurrentUi().taskDialog(request);
        // Stops the whole run, but approvers added before this question stay in the permission.
        if (answer == aaCancel || answer == aaClosed) return;
        if (answer == aaNoToAll || answer == aaYesToAll) to_all = answer;
        if (answer == aaNo || answer == aaNoToAll) continue;
      }
    }
    permission.Approvers.Add(user->ID());
  }
}

// The status must fit in a byte; ShowChangeSeal supplies 0 to 4. With status 1 the current user is
// added unless already listed, so sealing twice gives one line. Other states leave the approvers
// alone.
void SetSealStatus(TKVLAccessRights& permission, int status, const QString& my_id) {
  permission.SealStatus = static_cast<std::uint8_t>(status);
  const std::string me = my_id.toStdString();
  if (status == kSealed && !me.empty() && !HasApprover(permission, me)) permission.Approvers.Add(me);
}

// A stored status outside the known states, such as 7, is treated as 0 for the preselection, so
// the combo box always gets a valid index.
TfrmChangeSeal::TfrmChangeSeal(const ConsoleState& state, const TKVLAccessRights& permission, QWidget* parent)
    : QDialog(parent), current_(permission.SealStatus < kSealStates ? permission.SealStatus : 0) {
  setObjectName(QStringLiteral("frmChangeSeal"));
  setWindowTitle(tr("Change Seal Status"));
  auto* form = new QFormLayout;
  const auto label = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    // The labels show names that come from the server's data. As plain text they are not read as
    // markup, which QLabel would otherwise detect by itself.
    l->setTextFormat(Qt::PlainText);
    return l;
  };
  lblIssuer = label("lblIssuer", state.UserOrGroupName(QString::fromStdString(permission.Issuer)));
  lblTimeSpan = label("lblTimeSpan", SealTimeSpan(permission));
  lblUser = label("lblUser", state.UserOrGroupName(QString::fromStdString(permission.UserID)));
  lblCurrentStatus = label("lblCurrentStatus", SealStatusToStr(permission.SealStatus));
  QFont bold = lblCurrentStatus->font();
  bold.setBold(true);
  lblCurrentStatus->setFont(bold);
  cbNewSealStatus = new QComboBox(this);
  cbNewSealStatus->setObjectName(QStringLiteral("cbNewSealStatus"));
  // Added in ascending order without gaps, so that the index returned by ShowChangeSeal is the
  // status itself.
  for (int status = 0; status < kSealStates; ++status) cbNewSealStatus->addItem(SealStatusToStr(status), status);
  cbNewSealStatus->setCurrentIndex(current_);
  form->addRow(tr("Permission issuer:"), lblIssuer);
  form->addRow(tr("Time span:"), lblTimeSpan);
  form->addRow(tr("Principal:"), lblUser);
  form->addRow(tr("Current status:"), lblCurrentStatus);
  form->addRow(tr("New status:"), cbNewSealStatus);
  auto* buttons = new QDialogButtonBox(this);
  btnOK = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(cbNewSealStatus, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(SealScaled(380));
  // The preselection was made before the signal was connected, so the state of OK has to be set
  // once by hand.
  UpdateOk();
}

// OK is off for no selection, index -1, and for the status the permission already has, so
// accepting the dialog always means a change from the preselected one.
void TfrmChangeSeal::UpdateOk() {
  const int chosen = cbNewSealStatus->currentIndex();
  btnOK->setEnabled(chosen >= 0 && chosen != current_);
}

// On cancel new_status is left untouched, so a caller may use it only after a true result.
bool ShowChangeSeal(const ConsoleState& state, const TKVLAccessRights& permission, int& new_status, QWidget* parent) {
  TfrmChangeSeal dialog(state, permission, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  new_status = dialog.cbNewSealStatus->currentIndex();
  return true;
}

SealTab::SealTab(const ConsoleState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("TabSheet4"));
  lblStatusCaption = new QLabel(tr("Status:"), this);
  lblSealStatus = new QLabel(this);
  lblSealStatus->setObjectName(QStringLiteral("lblSealStatus"));
  QFont bold = lblSealStatus->font();
  bold.setBold(true);
  lblSealStatus->setFont(bold);
  btnChangeSealStatus = new QPushButton(tr("Change seal status"), this);
  btnChangeSealStatus->setObjectName(QStringLiteral("btnChangeSealStatus"));
  auto* group = new QGroupBox(tr(" Approval required from one of these users:"), this);
  lvSealApprovers = new QTreeWidget(group);
  lvSealApprovers->setObjectName(QStringLiteral("lvSealApprovers"));
  lvSealApprovers->setRootIsDecorated(false);
  lvSealApprovers->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvSealApprovers->setHeaderLabels({tr("Name"), tr("Department"), tr("Description")});
  lvSealApprovers->header()->setStretchLastSection(true);
  lvSealApprovers->setColumnWidth(0, SealScaled(160));
  lvSealApprovers->setColumnWidth(1, SealScaled(130));
  btnAddApprover = new QPushButton(tr("Add..."), group);
  btnAddApprover->setObjectName(QStringLiteral("btnAddApprover"));
  btnDeleteApprover = new QPushButton(tr("Delete"), group);
  btnDeleteApprover->setObjectName(QStringLiteral("btnDeleteApprover"));
  lblApprovers = nullptr;

  auto* status_row = new QHBoxLayout;
  status_row->addWidget(lblStatusCaption);
  status_row->addWidget(lblSealStatus, 1);
  status_row->addWidget(btnChangeSealStatus);
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addWidget(lvSealApprovers, 1);
  auto* button_row = new QHBoxLayout;
  button_row->addStretch(1);
  button_row->addWidget(btnAddApprover);
  button_row->addWidget(btnDeleteApprover);
  group_layout->addLayout(button_row);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(status_row);
  layout->addWidget(group, 1);

  connect(btnChangeSealStatus, &QPushButton::clicked, this, guardedSlot([this](bool) { ChangeSealStatus(); }));
  connect(btnAddApprover, &QPushButton::clicked, this, guardedSlot([this](bool) { AddApprover(); }));
  connect(btnDeleteApprover, &QPushButton::clicked, this, guardedSlot([this](bool) { DeleteApprovers(); }));
  connect(lvSealApprovers, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
}

// The permission is not owned and is edited in place, so it must stay alive for as long as the tab
// may use it. Null is allowed and leaves the tab empty and closed. The principal is shared, which
// keeps it alive for the later check in ChangeSealStatus.
void SealTab::SetPermission(TKVLAccessRights* permission, std::shared_ptr<TKVLItem> principal) {
  permission_ = permission;
  principal_ = std::move(principal);
  lblSealStatus->setText(permission_ != nullptr ? SealStatusToStr(permission_->SealStatus) : QString());
  LoadApprovers();
  // Decided once: a principal chosen later in a new permission does not open the tab.
  enabled_ = permission_ != nullptr && CanChangeSeal(principal_.get(), *permission_, state_.FMyID);
  lvSealApprovers->setEnabled(enabled_);
  UpdateButtons();
}

// Has to come after SetPermission, which works out enabled_ anew and could open the tab again.
void SealTab::SetReadOnly() {
  enabled_ = false;
  lvSealApprovers->setEnabled(false);
  UpdateButtons();
}

// Rebuilds the rows from the permission, so the selection is lost.
void SealTab::LoadApprovers() {
  lvSealApprovers->clear();
  if (permission_ == nullptr) return;
  const QIcon icon = SvgIcon(icoUsers, 16);
  for (const std::string& id : permission_->Approvers.Lines) {
    const TKVLUserObject* user = state_.FindUserByID(QString::fromStdString(id));
    if (user == nullptr) continue;  // kept in the permission, not shown
    // The user's own ID is stored and not the text of the line, so two lines that lead to the same
    // user give one row.
    const QString user_id = QString::fromStdString(user->ID());
    bool present = false;
    for (int i = 0; i < lvSealApprovers->topLevelItemCount() && !present; ++i) {
      present = lvSealApprovers->topLevelItem(i)->data(0, Qt::UserRole).toString() == user_id;
    }
    if (present) continue;
    auto* row = new QTreeWidgetItem(lvSealApprovers,
                                    {QString::fromStdString(user->Name()), QString::fromStdString(user->Department()),
                                     QString::fromStdString(user->Description())});
    row->setIcon(0, icon);
    row->setData(0, Qt::UserRole, user_id);
  }
}

// Delete also needs a selected row, which is why this runs on each change of the selection.
void SealTab::UpdateButtons() {
  btnChangeSealStatus->setEnabled(enabled_);
  btnAddApprover->setEnabled(enabled_);
  btnDeleteApprover->setEnabled(enabled_ && !lvSealApprovers->selectedItems().isEmpty());
}

void SealTab::ChangeSealStatus() {
  // The right is checked again because enabled_ was decided earlier: an approver who is not the
  // issuer may have removed their own line since then and can no longer change the status.
  if (permission_ == nullptr || !enabled_ || !CanChangeSeal(principal_.get(), *permission_, state_.FMyID)) return;
  int status = 0;
  if (!ShowChangeSeal(state_, *permission_, status, this)) return;
  SetSealStatus(*permission_, status, state_.FMyID);
  // Sealing may have added the current user to the approvers.
  LoadApprovers();
  lblSealStatus->setText(SealStatusToStr(permission_->SealStatus));
}

void SealTab::AddApprover() {
  if (permission_ == nullptr || !enabled_) return;
  TUsersArray chosen;
  if (!ShowSelectUsers(state_, chosen, smUsers, this)) return;
  AddApprovers(chosen, *permission_);
  LoadApprovers();
}

// Works from the rows back to the permission. Approvers whose user is not known to the console
// have no row, so they cannot be selected and their lines stay.
void SealTab::DeleteApprovers() {
  if (permission_ == nullptr || !enabled_ || lvSealApprovers->selectedItems().isEmpty()) return;
  if (!CurrentUi().confirm(tr("Are you sure you want to delete the selected users?"))) return;
  // Goes from the last row to the first, because deleting a row moves the ones after it up, and a
  // forward loop would skip the next one.
  for (int i = lvSealApprovers->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* row = lvSealApprovers->topLevelItem(i);
    if (!row->isSelected()) continue;
    const std::string id = row->data(0, Qt::UserRole).toString().toStdString();
    // Removes every line that matches, including duplicates that LoadApprovers had shown as one
    // row.
    std::erase_if(permission_->Approvers.Lines, [&id](const std::string& line) { return SameID(line, id); });
    // Deleting a QTreeWidgetItem also takes it out of its tree, so no reload is needed here.
    delete row;
  }
  UpdateButtons();
}

}  // namespace kx
