/*
 * Shows a policy container as a tree of groups beside a table of the selected node's rows, and
 * edits a working copy of it. LoadPolicy fills that copy and rebuilds the views; selecting a node
 * refills the table, and opening a policy row changes the copy through the policy editor. SaveData
 * is the step that writes the copy back to the caller's container, which must therefore outlive
 * the dialog. The sort order is kept outside the dialog in LocalPolicySortState, so it carries
 * over to the next one opened.
 */
#include "console/server/local_policy_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "console/app/console_dialogs.h"
#include "console/app/icon_list.h"
#include "console/base/ui.h"
#include "console/server/policy_editor.h"
#include "console/server/policy_table.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/toggle_switch.h"
#include "core/model/local_policy.h"

namespace kx {

namespace {

constexpr int kDataRole = Qt::UserRole;  // the node's group (-1 the root); a row's group or policy id
// Tells OpenRow how to read the number under kDataRole, since group numbers and policy ids share
// that role. SortList also hands it to the row comparison.
constexpr int kImageRole = Qt::UserRole + 1;
// Must differ from the value of every PolicyGroup, because FillList tells the root from a group by
// this number alone.
constexpr int kRootNode = -1;
constexpr int kHelpContext = 50;
constexpr int kRestoreOk = 1;
constexpr int kRestoreCancel = 2;

int IconSize() { return 16; }

}  // namespace

// Builds the widgets, then connects them, then loads the data. The handlers use temp_policy_,
// which does not exist until LoadPolicy creates it, so nothing before that call may trigger them.
TfrmLocalPolicy::TfrmLocalPolicy(TPolicyContainer& source, QWidget* parent)
    : PropertyDialog(parent), source_(source) {
  setObjectName(QStringLiteral("frmLocalPolicy"));
  setProperty("kxHelpContext", kHelpContext);
  SetCaption(QApplication::applicationDisplayName());
  resize(900, 560);

  // One page without a tab: the dialog has no other.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsGeneral"));
  Pages()->setDocumentMode(true);
  Pages()->setTabBarAutoHide(true);
  Pages()->addTab(page, QString());
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);

  lblTitle = new QLabel(tr("Client Security Policies for Kelvane Quill clients (QE Edition)"), page);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont bold = lblTitle->font();
  bold.setBold(true);
  lblTitle->setFont(bold);
  layout->addWidget(lblTitle);
  lblNote = new QLabel(tr("NOTE: Settings below can be applied to the Quill Edition of Kelvane client software ONLY. "
                          "Basic versions of Kelvane available for download do NOT support these policies."),
                       page);
  lblNote->setObjectName(QStringLiteral("lblNote"));
  lblNote->setWordWrap(true);
  layout->addWidget(lblNote);

  auto* switch_row = new QHBoxLayout;
  chkActive = new ToggleSwitch(page, 16);
  chkActive->setObjectName(QStringLiteral("chkActive"));
  // Only a starting state: the toggled handler is not connected yet, and LoadPolicy sets the
  // switch from the policy.
  chkActive->setChecked(true);
  chkActive->setProperty("kxDisableWhenReadOnly", true);
  lblActive = new QLabel(tr("Enforce Quill Edition clients to follow Client Security Policy"), page);
  lblActive->setObjectName(QStringLiteral("lblActive"));
  lblActive->setBuddy(chkActive);
  switch_row->addWidget(chkActive);
  switch_row->addWidget(lblActive, 1);
  layout->addLayout(switch_row);

  auto* splitter = new QSplitter(Qt::Horizontal, page);
  TreeView = new QTreeWidget(splitter);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  TreeView->setHeaderHidden(true);
  TreeView->setColumnCount(1);
  TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
  TreeView->setIconSize(QSize(IconSize(), IconSize()));
  ListView = new QTableWidget(splitter);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setColumnCount(2);
  ListView->setShowGrid(true);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setWordWrap(false);
  ListView->setIconSize(QSize(IconSize(), IconSize()));
  ListView->verticalHeader()->setVisible(false);
  ListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows fit the taller of text and icon plus 6 pixels: a 14-pixel font gives max(14, 16) + 6 =
  // 22, a 20-pixel font gives 26.
  ListView->verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height(), IconSize()) + 6);
  ListView->horizontalHeader()->setSectionsClickable(true);
  ListView->horizontalHeader()->setSortIndicatorShown(true);
  ListView->horizontalHeader()->setHighlightSections(false);
  // The values are short: they keep their width, the captions take the rest.
  ListView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  ListView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  splitter->addWidget(TreeView);
  splitter->addWidget(ListView);
  // When the dialog is resized the tree keeps its width and the list takes the difference. The
  // starting widths below add up to the 900 pixels set above.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({220, 680});
  layout->addWidget(splitter, 1);

  btnReset = new QPushButton(tr("Restore default settings"), this);
  btnReset->setObjectName(QStringLiteral("btnReset"));
  // Push buttons in a dialog are auto-default; without this, Enter could trigger the restore while
  // the button has the focus.
  btnReset->setAutoDefault(false);
  // The button box is reached as the OK button's parent. The reset role lets the box place the
  // button for the platform without making it accept or reject the dialog.
  if (auto* buttons = qobject_cast<QDialogButtonBox*>(OkButton()->parentWidget())) {
    buttons->addButton(btnReset, QDialogButtonBox::ResetRole);
  }

  connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { FillList(); });
  connect(ListView, &QTableWidget::cellDoubleClicked, this, guardedSlot([this](int row, int) { OpenRow(row); }));
  connect(ListView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { SortByColumn(column); });
  connect(chkActive, &ToggleSwitch::toggled, this, [this] { ApplySwitch(); });
  connect(btnReset, &QPushButton::clicked, this, guardedSlot([this](bool) { RestoreDefaults(); }));

  LoadPolicy(source);
}

TfrmLocalPolicy::~TfrmLocalPolicy() = default;

// Serves both the first load and RestoreDefaults. The source is copied and not kept, so it may be
// a temporary object. Later loads overwrite the existing working copy instead of replacing it, so
// a reference from FTempPolicy stays valid.
void TfrmLocalPolicy::LoadPolicy(const TPolicyContainer& source) {
  if (!temp_policy_) temp_policy_ = std::make_unique<TPolicyContainer>();
  source.AssignTo(*temp_policy_);
  {
    // Clearing the tree and setting its current item would emit currentItemChanged and run
    // FillList on a half-built tree. The signals are held back, and FillList is called once after
    // this block.
    const QSignalBlocker quiet(TreeView);
    TreeView->clear();
    ListView->setRowCount(0);
    auto* root = new QTreeWidgetItem(TreeView, {PolicyRootName()});
    root->setIcon(0, SvgIcon(icoPolicyRoot, IconSize()));
    root->setData(0, kDataRole, kRootNode);
    for (const PolicyGroup group : kPolicyGroups) {
      auto* node = new QTreeWidgetItem(root, {PolicyGroupName(group)});
      node->setIcon(0, SvgIcon(icoPolicyGroup, IconSize()));
      node->setData(0, kDataRole, static_cast<int>(group));
    }
    root->setExpanded(true);
    TreeView->setCurrentItem(root);
    // The tree shows its nodes' names whole (the groups sit one level in).
    int widest = TreeView->fontMetrics().horizontalAdvance(root->text(0));
    for (int index = 0; index < root->childCount(); ++index) {
      // A group's text starts one indentation further right than the root's, so a 130-pixel name
      // at an indentation of 20 counts as 150.
      widest = std::max(widest, TreeView->indentation() +
                                    TreeView->fontMetrics().horizontalAdvance(root->child(index)->text(0)));
    }
    // Adds the root's own indentation, the icon, both frame edges and 16 pixels of slack: a widest
    // text of 150 with indentation 20 and a frame of 1 gives 150 + 20 + 16 + 2 + 16 = 204.
    TreeView->setMinimumWidth(widest + TreeView->indentation() + IconSize() + 2 * TreeView->frameWidth() + 16);
  }
  FillList();
  {
    // The switch's handler runs below in any case, even when its state stays.
    const QSignalBlocker quiet(chkActive);
    chkActive->setChecked(temp_policy_->Active);
  }
  ApplySwitch();
}

// Searches the root's children by the group number stored on each; null when the tree is empty or
// no child carries it.
QTreeWidgetItem* TfrmLocalPolicy::NodeOfGroup(int group) const {
  QTreeWidgetItem* root = TreeView->topLevelItem(0);
  if (root == nullptr) return nullptr;
  for (int index = 0; index < root->childCount(); ++index) {
    if (root->child(index)->data(0, kDataRole).toInt() == group) return root->child(index);
  }
  return nullptr;
}

// The key and image id are stored on the first column's item only, so code that needs them must
// read column 0.
void TfrmLocalPolicy::AddRow(int image, const QString& caption, const QString& value, int key) {
  const int row = ListView->rowCount();
  ListView->insertRow(row);
  auto* first = new QTableWidgetItem(SvgIcon(image, IconSize()), caption);
  first->setData(kDataRole, key);
  first->setData(kImageRole, image);
  first->setToolTip(caption);  // a long caption is elided in its column
  ListView->setItem(row, 0, first);
  ListView->setItem(row, 1, new QTableWidgetItem(value));
}

// Rebuilds the table for the current node, with values read from the working copy so that edits
// not yet confirmed show. Without a current node the table stays empty. Updates are switched off
// meanwhile to avoid painting the half-filled table, and must be switched on again on every way
// out.
void TfrmLocalPolicy::FillList() {
  ListView->setUpdatesEnabled(false);
  ListView->setRowCount(0);
  QTreeWidgetItem* node = TreeView->currentItem();
  if (node != nullptr) {
    const int group = node->data(0, kDataRole).toInt();
    if (group == kRootNode) {
      ListView->setHorizontalHeaderLabels(PolicyRootColumns());
      for (const PolicyGroup each : kPolicyGroups) {
        AddRow(icoPolicyGroup, PolicyGroupName(each), PolicyGroupDescription(each), static_cast<int>(each));
      }
    } else {
      ListView->setHorizontalHeaderLabels(PolicyGroupColumns(static_cast<PolicyGroup>(group)));
      for (const PolicyDef* policy : PoliciesOf(static_cast<PolicyGroup>(group))) {
        AddRow(icoPolicyItem, PolicyCaption(*policy), PolicyValueText(*temp_policy_, *policy),
               static_cast<int>(policy->id));
      }
    }
    SortList();
  }
  ListView->setUpdatesEnabled(true);
}

// Reorders the rows by moving the items themselves, so their stored keys, icons and tool tips
// travel along. Each row is reduced to its texts and image id for the comparison.
void TfrmLocalPolicy::SortList() {
  const PolicySortState& sort = LocalPolicySortState();
  struct Row {
    PolicyListRow key;
    QList<QTableWidgetItem*> items;
  };
  std::vector<Row> rows;
  for (int row = 0; row < ListView->rowCount(); ++row) {
    Row taken;
    taken.key.image = ListView->item(row, 0)->data(kImageRole).toInt();
    for (int column = 0; column < ListView->columnCount(); ++column) {
      taken.key.texts << ListView->item(row, column)->text();
      // takeItem hands ownership to this function and leaves the cell empty. Text and image must
      // be read before it, and every item taken must go back through setItem below or it leaks.
      taken.items << ListView->takeItem(row, column);
    }
    rows.push_back(std::move(taken));
  }
  // The sort is stable, so rows that compare equal, such as many with the value "Enabled", keep
  // the order they had before.
  std::stable_sort(rows.begin(), rows.end(), [&sort](const Row& a, const Row& b) {
    return ComparePolicyRows(a.key, b.key, sort.column, sort.direction) < 0;
  });
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    for (int column = 0; column < rows[row].items.size(); ++column) {
      ListView->setItem(row, column, rows[row].items[column]);
    }
  }
  ListView->horizontalHeader()->setSortIndicator(sort.column,
                                                 sort.direction > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TfrmLocalPolicy::SortByColumn(int column) {
  // Changes the shared state in place; SortList then reads the new column and direction from it.
  LocalPolicySortState().Click(column);
  SortList();
}

void TfrmLocalPolicy::OpenRow(int row) {
  // A negative row means that none is selected; an item that does not exist is handled the same
  // way, by doing nothing.
  QTableWidgetItem* first = row >= 0 ? ListView->item(row, 0) : nullptr;
  if (first == nullptr) return;
  const int key = first->data(kDataRole).toInt();
  if (first->data(kImageRole).toInt() == icoPolicyGroup) {
    // Selecting the node runs FillList, which deletes the rows including first. The key was read
    // before that, and the method returns without touching the item again.
    if (QTreeWidgetItem* node = NodeOfGroup(key)) TreeView->setCurrentItem(node);
    return;
  }
  const PolicyDef* policy = FindPolicy(static_cast<std::uint32_t>(key));
  QTreeWidgetItem* node = TreeView->currentItem();
  if (policy == nullptr || node == nullptr) return;
  // The editor works directly on temp_policy_. Its true result leads to one cell being rewritten
  // without a new sort, so row still names the same policy and an edited row keeps its place until
  // the next sort.
  if (ShowPolicyEditor(this, *temp_policy_, policy->id, node->text(0), first->text(), ReadOnly())) {
    ListView->item(row, 1)->setText(PolicyValueText(*temp_policy_, *policy));
  }
}

// Copies the switch into the working copy, then enables or greys both views to match. LoadPolicy
// calls it directly, because an unchanged switch would emit no signal.
void TfrmLocalPolicy::ApplySwitch() {
  const bool on = chkActive->isChecked();
  temp_policy_->Active = on;
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(TreeView), static_cast<QAbstractItemView*>(ListView)}) {
    view->setEnabled(on);
    QPalette colors = view->palette();
    // The colour comes from the dialog's palette, not the view's, whose text colours were already
    // overwritten by an earlier call.
    const QColor text = on ? palette().color(QPalette::Active, QPalette::WindowText)
                           : palette().color(QPalette::Disabled, QPalette::WindowText);
    // All three colour groups get the same colour, so the text looks the same whether or not the
    // window is active.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      colors.setColor(group, QPalette::Text, text);
    }
    view->setPalette(colors);
  }
}

void TfrmLocalPolicy::RestoreDefaults() {
  TaskDialogRequest request;
  request.instruction = tr("This will revert all settings to their default values. Are you sure you want to continue?");
  request.icon = TaskDialogIcon::Warning;
  request.buttons = {{tr("OK"), kRestoreOk, false}, {tr("Cancel"), kRestoreCancel, false}};
  request.default_result = kRestoreOk;
  // Any result other than kRestoreOk leaves the working copy alone.
  if (CurrentUi().taskDialog(request) != kRestoreOk) return;
  // A new container: every policy at its default, no token or time stamp, enforcement off.
  const TPolicyContainer defaults;
  // The tree is rebuilt with the root selected. The caller's container still holds its old values
  // until SaveData runs.
  LoadPolicy(defaults);
}

void TfrmLocalPolicy::SaveData() {
  temp_policy_->Active = chkActive->isChecked();
  // Copies the whole policy, not just the changed values, over the caller's container.
  temp_policy_->AssignTo(source_);
}

bool ShowLocalPolicy(QWidget* parent, TPolicyContainer& container, bool read_only) {
  TfrmLocalPolicy dialog(container, parent);
  // Set after the constructor has built and filled the widgets and before the dialog is shown.
  // OpenRow passes the state on to the policy editor.
  if (read_only) dialog.SetReadOnly();
  return dialog.Execute();
}

bool ShowLocalPolicy(QWidget* parent, SessionClient& session, TPolicyContainer& container) {
  // A mirror refuses the policy: there the dialog only shows it.
  return ShowLocalPolicy(parent, container, session.State().MirrorRole == 2);
}

void RegisterLocalPolicyDialog(ConsoleDialogs& dialogs) {
  // The lambda captures nothing; the session and the container arrive with each call, and the
  // session argument selects the overload that checks the mirror role.
  dialogs.ShowLocalPolicy = [](QWidget* parent, SessionClient& session, TPolicyContainer& container) {
    return ShowLocalPolicy(parent, session, container);
  };
}

}  // namespace kx
