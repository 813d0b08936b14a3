/*
 * Builds the picker's rows from the console's user and group caches and lets the user filter, sort
 * and choose among them. Rows travel from SelectUsersRows into the list model, through a sorting
 * proxy into the tree view, and the chosen ones return by the same path in reverse. A change of
 * the filter text runs Fill, which replaces the model's rows and refreshes the OK button.
 * ShowSelectUsers runs the dialog modally and reads the selection while the form still exists.
 */
#include "console/permissions/select_users.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/app/icon_list.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/widgets/filter_edit.h"
#include "console/widgets/refresh_enabled.h"
#include "console/widgets/sort_helpers.h"
#include "core/model/group.h"
#include "core/model/user.h"

namespace kx {

namespace {

// Holds the wait cursor for the length of a scope, so an early return or an exception restores it
// as well. Qt keeps override cursors on a stack: each set needs exactly one restore, and a copy
// would restore twice, hence no copying.
class SelectWaitCursor {
public:
  SelectWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~SelectWaitCursor() { QApplication::restoreOverrideCursor(); }
  SelectWaitCursor(const SelectWaitCursor&) = delete;
  SelectWaitCursor& operator=(const SelectWaitCursor&) = delete;
};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Takes pointers so that the strings are not copied into the list; they have to stay alive for the
// call only. One matching text is enough.
bool AnyContains(std::initializer_list<const std::string*> texts, const QString& filter) {
  for (const std::string* text : texts) {
    if (Text(*text).contains(filter, Qt::CaseInsensitive)) return true;
  }
  return false;
}

// Null means the item is not a user, which in this picker leaves a group.
const TKVLUserObject* AsUser(const TKVLItem& item) { return dynamic_cast<const TKVLUserObject*>(&item); }

// The user and group pictures in the first column.
class PickerSortProxy : public SortProxy {
public:
  PickerSortProxy(const SharedListModel<TKVLItem>* model, QObject* parent) : SortProxy(parent), model_(model) {}
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DecorationRole && index.column() == 0) {
      // The view asks with a sorted position while the model counts in its own order, so the row
      // is mapped back first. Without that, icons would stay in place while the names move on
      // sorting.
      const auto item = model_->At(mapToSource(index).row());
      if (!item) return {};
      // Built on the first request and then shared by all rows; by that time the application
      // object that icons need exists.
      static const QIcon user_icon = SvgIcon(icoUsers, 16);
      static const QIcon group_icon = SvgIcon(icoGroups, 16);
      return AsUser(*item) != nullptr ? user_icon : group_icon;
    }
    return SortProxy::data(index, role);
  }

private:
  const SharedListModel<TKVLItem>* model_;
};

}  // namespace

// Walks the caches in one pass each and keeps their order; sorting is left to the view's proxy. A
// text of blanks trims to nothing and lists everything, while "  finance " searches for "finance".
TUsersArray SelectUsersRows(const ConsoleState& state, TSelectMode mode, const QString& filter) {
  const QString search = filter.trimmed();
  TUsersArray rows;
  if (mode == smAll || mode == smUsers) {
    for (std::size_t i = 0; i < state.Users.Count(); ++i) {
      // Takes shared ownership of the cached object, not a copy, so callers get the very object
      // the cache holds.
      std::shared_ptr<TKVLUserObject> user = state.Users.Shared(i);
      if (search.isEmpty() ||
          AnyContains({&user->Name(), &user->Description(), &user->FullName, &user->Department()}, search)) {
        rows.push_back(std::move(user));
      }
    }
  }
  if (mode == smAll || mode == smGroups) {
    for (std::size_t i = 0; i < state.Groups.Count(); ++i) {
      std::shared_ptr<TKVLGroupObject> group = state.Groups.Shared(i);
      if (search.isEmpty() || AnyContains({&group->Name(), &group->Description(), &group->Department()}, search)) {
        rows.push_back(std::move(group));
      }
    }
  }
  return rows;
}

TfrmSelectUsers::TfrmSelectUsers(const ConsoleState& state, TSelectMode mode, QWidget* parent)
    : QDialog(parent), state_(state), FMode(mode) {
  setObjectName(QStringLiteral("frmSelectUsers"));
  // Both arrays are indexed by the mode, so their order has to follow TSelectMode: smAll is 0,
  // smUsers 1, smGroups 2. A new mode needs an entry in each.
  const QString captions[] = {tr("Users and Groups"), tr("Users"), tr("Groups")};
  const QString third_headers[] = {tr("Full Name or Description"), tr("Full Name"), tr("Description")};
  setWindowTitle(captions[mode]);
  auto* layout = new QVBoxLayout(this);

  auto* search_row = new QHBoxLayout;
  auto* label = new QLabel(tr("Filter:"), this);
  label->setObjectName(QStringLiteral("lblSearch"));
  edtSearch = new FilterEdit(this, 250);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  label->setBuddy(edtSearch);
  search_row->addWidget(label);
  search_row->addWidget(edtSearch, 1);
  layout->addLayout(search_row);

  using Column = SharedListModel<TKVLItem>::Column;
  model_ = new SharedListModel<TKVLItem>(
      std::vector<Column>{
          {tr("Name"), [](const TKVLItem& item) { return QVariant(Text(item.Name())); }, {}},
          {tr("Type"), [](const TKVLItem& item) { return QVariant(GetRolesString(&item)); }, {}},
          {third_headers[mode],
           [](const TKVLItem& item) {
             const TKVLUserObject* user = AsUser(item);
             return QVariant(user != nullptr ? Text(user->FullName) : QString());
           },
           {}},
          {tr("Department"), [](const TKVLItem& item) { return QVariant(Text(item.Department())); }, {}},
          {tr("Description"), [](const TKVLItem& item) { return QVariant(Text(item.Description())); }, {}},
      },
      [](const TKVLItem& item) { return Text(item.ID()); }, {}, this);
  // The proxy reorders rows without touching the model. From here on the view's row numbers are
  // proxy rows and need mapToSource before they can address model_.
  sorted_ = new PickerSortProxy(model_, this);
  sorted_->setSourceModel(model_);

  vtUsers = new QTreeView(this);
  vtUsers->setObjectName(QStringLiteral("vtUsers"));
  vtUsers->setRootIsDecorated(false);
  vtUsers->setUniformRowHeights(true);
  vtUsers->setAllColumnsShowFocus(true);
  vtUsers->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtUsers->setModel(sorted_);
  vtUsers->setSortingEnabled(true);
  vtUsers->sortByColumn(0, Qt::AscendingOrder);
  vtUsers->header()->setSortIndicatorShown(true);
  layout->addWidget(vtUsers, 1);

  btnOk = new QPushButton(tr("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(tr("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  refresher_ = new RefreshEnabled(this, [this] { RefreshButtons(); });
  refresher_->Watch(vtUsers);
  connect(edtSearch, &FilterEdit::filterChanged, this, guardedSlot([this](const QString&) { Fill(); }));
  // Only a double click on a row confirms; one on the empty space below the rows does nothing.
  connect(vtUsers, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    // The button state may still lag behind the selection that the first click of the double click
    // made, so it is brought up to date before it decides.
    RefreshButtons();
    if (btnOk->isEnabled()) btnOk->click();
  });
  resize(700, 400);
  vtUsers->setColumnWidth(0, 150);
  vtUsers->setColumnWidth(1, 130);
  vtUsers->setColumnWidth(2, 180);
  vtUsers->setColumnWidth(3, 100);
  // Comes last, since it uses the filter box, the model and the OK button created above.
  Fill();
}

TfrmSelectUsers::~TfrmSelectUsers() = default;

// The rows are replaced as a whole, so the OK button is worked out again at once from what is
// still selected.
void TfrmSelectUsers::Fill() {
  const SelectWaitCursor busy;
  model_->Reset(SelectUsersRows(state_, FMode, edtSearch->SearchTerm()));
  RefreshButtons();
}

TUsersArray TfrmSelectUsers::Selected() const {
  TUsersArray result;
  const QItemSelectionModel* selection = vtUsers->selectionModel();
  // Goes through the proxy's rows from top to bottom instead of asking for the selected indexes,
  // whose order may follow the picking. Rows picked as 4, 0, 2 come back as 0, 2, 4.
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (!selection->isRowSelected(row, {})) continue;
    if (auto item = model_->At(sorted_->mapToSource(sorted_->index(row, 0)).row())) result.push_back(std::move(item));
  }
  return result;
}

void TfrmSelectUsers::RefreshButtons() { btnOk->setEnabled(vtUsers->selectionModel()->hasSelection()); }

bool ShowSelectUsers(const ConsoleState& state, TUsersArray& selection, TSelectMode mode, QWidget* parent) {
  TfrmSelectUsers form(state, mode, parent);
  if (form.exec() != QDialog::Accepted) return false;
  // Assigned only after OK, which is what keeps the caller's list intact on Cancel. The objects
  // are shared, so they outlive the form.
  selection = form.Selected();
  return true;
}

}  // namespace kx
