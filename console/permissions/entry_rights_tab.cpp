/*
 * Shows a database's entries as a tree beside a matrix of allow and deny boxes for the selected
 * item, and writes each edit straight into the permission. Selecting a row fills the matrix from
 * the permission's lines; changing a box stores the masks, drops the cached rights and repaints
 * the tree, whose colours and rights column come from the effective rights. SetPermission supplies
 * the data and empties the tree, which is filled after the next show event. The database level and
 * the rights of each item are cached until RightsChanged, so every change to permission or
 * principal has to pass through it.
 */
#include "console/permissions/entry_rights_tab.h"

#include <QApplication>
#include <QBrush>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/permissions/effective_rights_for.h"
#include "console/permissions/entry_rights.h"
#include "console/session/console_state.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/effective_rights_dialog.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/rights_rules.h"
#include "console/widgets/rights_tables.h"
#include "console/widgets/sort_helpers.h"
#include "core/model/file_object.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"

namespace kx {

namespace {

// Holds the wait cursor for a scope, so it is restored on an early return or an exception as well.
// Qt stacks override cursors, and a copy would restore one too many; hence no copying.
class WaitCursor {
public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Rounds to the nearest pixel: 90 at a factor of 1.25 gives 112.5 and becomes 113.
int Scaled(int pixels) { return static_cast<int>(pixels * g_ScaleFactor + 0.5); }

// "Allow" and "Deny" over the matrix's two box columns, which keep their distance from its
// right edge.
class MatrixCaptions : public QWidget {
public:
  MatrixCaptions(QLabel* allow, QLabel* deny, CheckMatrix* matrix, QWidget* parent)
      : QWidget(parent), allow_(allow), deny_(deny), matrix_(matrix) {
    // Reparenting hands the labels to this widget, so that Place can position them in its own
    // coordinates.
    allow_->setParent(this);
    deny_->setParent(this);
    // The viewport is watched as well as this widget, because a scroll bar appearing in the matrix
    // narrows the viewport without resizing the captions.
    matrix_->viewport()->installEventFilter(this);
  }
  QSize sizeHint() const override { return {Scaled(120), allow_->sizeHint().height()}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) Place();
    return QWidget::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Place();
  }

private:
  void Place() {
    const QWidget* viewport = matrix_->viewport();
    // The viewport's right edge is taken to the common parent's coordinates and from there to this
    // widget's. mapTo needs that parent to be an ancestor of the viewport, so the matrix and the
    // captions must stay under the same parent.
    const int right = viewport->mapTo(parentWidget(), QPoint(viewport->width(), 0)).x() - x();
    const int box_middle = Scaled(7);
    for (auto [label, offset] : {std::pair{allow_, 100}, std::pair{deny_, 40}}) {
      label->adjustSize();
      // Centres each label over its boxes. With a right edge at 300 and a scale of 1, Allow is
      // centred at 207 and Deny at 267.
      label->move(right - Scaled(offset) + box_middle - label->width() / 2, 0);
    }
  }
  QLabel* allow_;
  QLabel* deny_;
  CheckMatrix* matrix_;
};

}  // namespace

EntryRightsTab::EntryRightsTab(const ConsoleState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("cxTabSheet2"));
  // The column and the row style below both ask ComputeEntryRights for each row they show; its
  // cache keeps this cheap when rows are painted again.
  model_ = new EntryTreeModel(
      {EntryTreeModel::RightsColumn([this](const TInfo2Item& item) { return ComputeEntryRights(&item); })}, this);
  model_->SetCheckable(false);
  model_->SetRowStyle([this](const TInfo2Item& item, int role) -> QVariant {
    if (role == Qt::FontRole) {
      // Bold marks an item with a line of its own in the edited permission; an empty value leaves
      // the default font.
      if (!HasOwnLine(item)) return {};
      QFont font = QApplication::font();
      font.setBold(true);
      return font;
    }
    // The colour follows the effective rights, not the edited permission alone: green with Access,
    // red without, whichever permission or folder decides it.
    const bool access = (ComputeEntryRights(&item) & kRightAccess) != 0;
    return QBrush(access ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00));
  });
  sorted_ = new SortProxy(this);
  sorted_->setSourceModel(model_);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("splitter"));
  splitter->setChildrenCollapsible(false);
  auto* left = new QWidget(splitter);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  lblContent = new QLabel(left);
  lblContent->setObjectName(QStringLiteral("lblContent"));
  vtPasswords = new QTreeView(left);
  vtPasswords->setObjectName(QStringLiteral("vtPasswords"));
  vtPasswords->setUniformRowHeights(true);
  vtPasswords->setAllColumnsShowFocus(true);
  vtPasswords->setSelectionMode(QAbstractItemView::SingleSelection);
  vtPasswords->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtPasswords->setModel(sorted_);
  vtPasswords->setSortingEnabled(true);
  vtPasswords->sortByColumn(0, Qt::AscendingOrder);
  lblContent->setBuddy(vtPasswords);
  for (auto [column, width] : {std::pair{0, 170}, std::pair{1, 90}, std::pair{2, 90}, std::pair{3, 150}}) {
    vtPasswords->setColumnWidth(column, Scaled(width));
  }
  left_layout->addWidget(lblContent);
  left_layout->addWidget(vtPasswords, 1);

  auto* right = new QWidget(splitter);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  cmRightsPasswords = new CheckMatrix(right);
  cmRightsPasswords->setObjectName(QStringLiteral("cmRightsPasswords"));
  // The rows have to exist before RetranslateUi runs below, since it sets captions only on rows
  // already in the model. Without an item every box starts disabled.
  cmRightsPasswords->Model().SetRows(EntryMatrixRows({}, nullptr));
  lblPermissions = new QLabel(right);
  lblPermissions->setObjectName(QStringLiteral("lblPermissions"));
  lblAllow = new QLabel(right);
  lblAllow->setObjectName(QStringLiteral("lblAllow"));
  lblDeny = new QLabel(right);
  lblDeny->setObjectName(QStringLiteral("lblDeny"));
  auto* captions = new MatrixCaptions(lblAllow, lblDeny, cmRightsPasswords, right);
  btnViewEffectiveRights = new QPushButton(right);
  btnViewEffectiveRights->setObjectName(QStringLiteral("btnViewEffectiveRights"));
  right_layout->addWidget(lblPermissions);
  right_layout->addWidget(captions);
  right_layout->addWidget(cmRightsPasswords, 1);
  auto* button_row = new QHBoxLayout;
  button_row->addStretch(1);
  button_row->addWidget(btnViewEffectiveRights);
  right_layout->addLayout(button_row);
  splitter->addWidget(left);
  splitter->addWidget(right);
  // The matrix keeps room for its longest caption left of the two box columns.
  right->setMinimumWidth(Scaled(300));
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter);

  cascade_ = std::make_unique<MatrixCascade>(cmRightsPasswords->Model(), EntryCascadeRules());
  // Each change goes into the permission at once, so the tree shows its effect on the item and on
  // everything below it while the user is still editing.
  cascade_->OnChanged = [this] {
    StoreEntryRights();
    Repaint();
  };
  connect(vtPasswords->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          guardedSlot([this](const QItemSelection&, const QItemSelection&) { SelectionChanged(); }));
  connect(btnViewEffectiveRights, &QPushButton::clicked, this, guardedSlot([this](bool) { ViewEffectiveRights(); }));
  RetranslateUi();
  UpdateButton();
}

EntryRightsTab::~EntryRightsTab() = default;

void EntryRightsTab::RetranslateUi() {
  lblContent->setText(tr("Database content:"));
  lblPermissions->setText(tr("Permissions:"));
  lblAllow->setText(tr("Allow"));
  lblDeny->setText(tr("Deny"));
  btnViewEffectiveRights->setText(tr("View effective rights"));
  // The matrix's captions come from the rights table.
  const auto table = EntryRightsTable();
  for (int r = 0; r < cmRightsPasswords->Model().Count(); ++r) {
    cmRightsPasswords->Model().SetText(r, table[static_cast<std::size_t>(r)].Text());
  }
}

void EntryRightsTab::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(event);
}

void EntryRightsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The tree fills once the tab is on screen, so that opening the dialog does not wait for it.
  if (loaded_ || load_pending_) return;
  load_pending_ = true;
  QTimer::singleShot(0, this, guardedSlot([this] {
                       load_pending_ = false;
                       // Checked again because LoadEntriesTree may have been called directly in
                       // the meantime. With this as the timer's context, a destroyed tab is not
                       // called.
                       if (!loaded_) LoadEntriesTree();
                     }));
}

// The two raw pointers are not owned: the list and the permission must stay in place until the
// next SetPermission. A null permission leaves nothing to edit, while effective rights are still
// computed from the list.
void EntryRightsTab::SetPermission(std::shared_ptr<TKVLFileObject> database, TKVLAccessUsers* permissions,
                                   TKVLAccessRights* permission, std::shared_ptr<TKVLItem> principal) {
  database_ = std::move(database);
  permissions_ = permissions;
  permission_ = permission;
  principal_ = std::move(principal);
  outline_.reset();
  // Cleared before RightsChanged, so that Repaint does not refresh columns of an empty model. It
  // also lets the next show event load the new database's tree.
  loaded_ = false;
  model_->Clear();
  RightsChanged();
  SelectionChanged();
}

// The tree and the selection stay, since the outline does not depend on the principal; only the
// rights are computed again.
void EntryRightsTab::SetPrincipal(std::shared_ptr<TKVLItem> principal) {
  principal_ = std::move(principal);
  RightsChanged();
}

void EntryRightsTab::LoadEntriesTree() {
  const WaitCursor busy;
  vtPasswords->setUpdatesEnabled(false);
  // The tab keeps its own reference to the document, because the tree's nodes and the keys of
  // item_rights_ point at items inside it. Without a database or fetched content the tree is built
  // empty.
  outline_ = database_ ? database_->FileData : nullptr;
  model_->Build(outline_ ? &outline_->Passwords : nullptr, {});
  // Both the current row and the selection are reset, as SelectedItem looks at both.
  vtPasswords->setCurrentIndex({});
  vtPasswords->clearSelection();
  vtPasswords->setUpdatesEnabled(true);
  loaded_ = true;
  // Called directly because no signal comes when the selection was already empty.
  SelectionChanged();
}

const TInfo2Item* EntryRightsTab::SelectedItem() const {
  const QModelIndex current = vtPasswords->currentIndex();
  // A row can be current without being selected, for example after a Ctrl+click takes the
  // selection away; that counts as no item.
  if (!current.isValid() || !vtPasswords->selectionModel()->isSelected(current)) return nullptr;
  // The view's indexes belong to the sorting proxy and must be mapped back before the entry model
  // can find its node.
  const CheckTreeModel::Node* node = model_->NodeAt(sorted_->mapToSource(current));
  return node != nullptr ? EntryTreeModel::ItemOf(*node) : nullptr;
}

// Selecting a row reaches SelectionChanged through the selection model's signal; clearing calls it
// directly. An item that is not in the tree leaves the selection as it was.
void EntryRightsTab::SelectItem(const TInfo2Item* item) {
  if (item == nullptr) {
    vtPasswords->setCurrentIndex({});
    vtPasswords->clearSelection();
    SelectionChanged();
    return;
  }
  model_->ForEach([&](CheckTreeModel::Node& node) {
    if (EntryTreeModel::ItemOf(node) != item) return;
    const QModelIndex index = sorted_->mapFromSource(model_->IndexOf(&node));
    vtPasswords->setCurrentIndex(index);
    vtPasswords->scrollTo(index);
  });
}

void EntryRightsTab::SelectionChanged() {
  const TInfo2Item* item = permission_ != nullptr ? SelectedItem() : nullptr;
  // Filling the rows is not an edit by the user. The flag brackets SetRows so that the cascade can
  // tell the two apart and the loaded values are not taken for changes to store.
  cascade_->Loading = true;
  std::vector<CheckMatrixRow> rows = permission_ != nullptr ? EntryMatrixRows(*permission_, item)
                                                            : EntryMatrixRows(TKVLAccessRights(), nullptr);
  cmRightsPasswords->Model().SetRows(std::move(rows));
  cascade_->Loading = false;
  UpdateButton();
}

void EntryRightsTab::StoreEntryRights() {
  const TInfo2Item* item = SelectedItem();
  // Without a selected item the matrix holds only empty boxes, which must not be written over an
  // item's lines.
  if (item == nullptr || permission_ == nullptr) return;
  const auto table = EntryRightsTable();
  const CheckMatrixModel& matrix = cmRightsPasswords->Model();
  // The kx:: prefix is needed: inside the class the member of the same name hides the free
  // function.
  kx::StoreEntryRights(*permission_, *item, AllowMask(matrix, table), DenyMask(matrix, table));
  RightsChanged();
}

// Call after any change to the permissions or the principal. The caches go first, because the
// repaint asks for rights again and would otherwise show the old ones. Both go together, since
// every item's rights derive from the database level.
void EntryRightsTab::RightsChanged() {
  database_rights_.reset();
  item_rights_.clear();
  Repaint();
}

void EntryRightsTab::Repaint() {
  // Before the tree is loaded there are no rows to refresh.
  if (loaded_) model_->RefreshColumns();
  UpdateButton();
}

// Computed on first use and kept until RightsChanged. It takes the day of that first use, so a tab
// left open past midnight keeps the earlier date until the next change.
const TDatabaseRights& EntryRightsTab::DatabaseRights() const {
  if (!database_rights_) {
    database_rights_ = permissions_ != nullptr ? EffectiveRightsFor(state_, principal_.get(), *permissions_)
                                               : TDatabaseRights{};
  }
  return *database_rights_;
}

std::uint32_t EntryRightsTab::ComputeEntryRights(const TInfo2Item* item) const {
  if (item == nullptr || !principal_ || permissions_ == nullptr) return 0;
  // Items are keyed by address, which holds only while outline_ keeps the document. SetPermission
  // therefore empties the cache when it lets the document go.
  const auto found = item_rights_.find(item);
  if (found != item_rights_.end()) return found->second;
  const std::uint32_t rights = EntryRightsFrom(DatabaseRights(), ConsolePrincipal(principal_.get()), *item);
  item_rights_.emplace(item, rights);
  return rights;
}

// Looks for a line in either list, whatever its bits. A line inherited from a folder above does
// not count.
bool EntryRightsTab::HasOwnLine(const TInfo2Item& item) const {
  return permission_ != nullptr && (IndexOfName(permission_->ItemAllowRights.Lines, item.FingerPrint) ||
                                    IndexOfName(permission_->ItemDenyRights.Lines, item.FingerPrint));
}

void EntryRightsTab::UpdateButton() { btnViewEffectiveRights->setEnabled(principal_ != nullptr); }

void EntryRightsTab::ViewEffectiveRights() {
  if (!principal_) return;
  const TInfo2Item* item = SelectedItem();
  if (item == nullptr) return;
  // Stores the boxes as they stand and drops the caches, so the rights computed for the dialog
  // include the latest edit.
  StoreEntryRights();
  ShowEffectiveEntryRights(this, QString::fromStdString(principal_->Name()), QString::fromStdString(item->ID),
                           ComputeEntryRights(item));
}

// Gives the tab a window of its own. The caller still has to supply the data through the tab's
// SetPermission.
EntryRightsHost::EntryRightsHost(const ConsoleState& state, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmEntryRights"));
  setWindowTitle(tr("Entries and folders"));
  auto* layout = new QVBoxLayout(this);
  tab_ = new EntryRightsTab(state, this);
  layout->addWidget(tab_, 1);
  auto* close = new QPushButton(tr("OK"), this);
  close->setObjectName(QStringLiteral("btnOk"));
  close->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(close);
  layout->addLayout(row);
  connect(close, &QPushButton::clicked, this, [this] {
    // Stores once more before closing. Leaving the dialog another way skips this step but does not
    // take back edits already written while the boxes were changed.
    tab_->StoreEntryRights();
    accept();
  });
  resize(Scaled(1000), Scaled(480));
}

}  // namespace kx
