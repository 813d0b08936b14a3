/*
 * Shows the server's groups as a sortable, filterable list and runs the group commands on the
 * chosen rows. PopulateList copies the matching groups from the console state into a shared list
 * model, and a sorting proxy adds titles, icon and colours before the tree view shows them.
 * Selection changes lead to ArrangeButtons, which asks EnabledGroupCommands what the logged-in
 * roles, the mirror role and the row counts allow. Most commands go on to the main window;
 * synchronizing runs here as a batch of one request per group, followed by a refresh. Rows in the
 * view are proxy rows and must be mapped to the source before the model is asked for a group.
 */
#include "console/accounts/groups_page.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "console/app/batch_runner.h"
#include "console/app/icon_list.h"
#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/shared_list_model.h"
#include "console/widgets/sort_helpers.h"
#include "core/base/exceptions.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// The order is shared with the column list given to model_ in the constructor: a column moved here
// must move there too, or titles and contents no longer match. colGroupCount stays last because
// Retranslate uses it as its loop limit.
enum GroupColumn { colName, colType, colDomain, colDescription, colGroupCount };

// The mirror role of a server that copies its principal and takes no changes.
constexpr int kGroupsMirrorServer = 2;

QString GroupText(const std::string& text) { return QString::fromStdString(text); }

// Name and description only: a filter that matches the domain alone lists nothing.
bool GroupListed(const TKVLGroupObject& group, const QString& term) {
  // An empty term lists every group; PopulateList has already trimmed it, so a term of blanks
  // counts as empty.
  if (term.isEmpty()) return true;
  return GroupText(group.Name()).contains(term, Qt::CaseInsensitive) ||
         GroupText(group.Description()).contains(term, Qt::CaseInsensitive);
}

// Runs as one batch item for one group and takes the id, not the name, so a rename does not matter
// to the request.
void SendSynchronize(SessionClient& session, const std::string& id) {
  // Checked before every request: a console that is closing sends nothing more.
  if (QCoreApplication::closingDown()) throw EAbort();
  TCSDataPacket packet;
  packet.dwRequestType = kRequestSyncGroup;
  packet.SetText(id);
  session.SendDataPacket(packet);
  // The answer is read before the next group's request goes out, so requests and answers stay
  // paired on the one session.
  session.GetServerResponse();
  // Lets the window repaint and take input between two groups. Other slots can run inside this
  // call, so callers must not rely on the lists staying unchanged across it.
  QCoreApplication::processEvents();
}

}  // namespace

// The page's view of the model: the column titles in the current language, the group icon, and
// disabled groups in gray.
class GroupsProxy : public SortProxy {
public:
  // The model passed here must be the one later set as source model, because data() uses mapped
  // row numbers directly on it.
  GroupsProxy(const SharedListModel<TKVLGroupObject>& groups, int icon_size, QObject* parent)
      : SortProxy(parent), groups_(groups), icon_(SvgIcon(icoGroups, icon_size)) {}

  // Answers the icon and text colour itself and leaves other roles, among them the ObjectIdRole
  // used to remember the selection, to the base class.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DecorationRole) return index.column() == colName ? QVariant(icon_) : QVariant();
    if (role == Qt::ForegroundRole) {
      // After sorting, the view's row differs from the model's: with names sorted descending, the
      // last group stands in row 0. Without mapToSource the wrong group would turn gray.
      const std::shared_ptr<TKVLGroupObject> group = groups_.At(mapToSource(index).row());
      if (group && group->Disabled()) return QColor(Qt::gray);
      return {};
    }
    return SortProxy::data(index, role);
  }

  // The source columns carry empty titles. Translating at each call means a language change needs
  // only a repaint of the header, not a new model.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
      return SortProxy::headerData(section, orientation, role);
    }
    switch (section) {
      case colName: return TfrmGroups::tr("Name");
      case colType: return TfrmGroups::tr("Type");
      case colDomain: return TfrmGroups::tr("Domain");
      case colDescription: return TfrmGroups::tr("Description");
      default: return {};
    }
  }

private:
  const SharedListModel<TKVLGroupObject>& groups_;
  QIcon icon_;
};

// Hands over a factory, not a page: a TfrmGroups is built when the factory is called with its main
// window.
void RegisterGroupsPage() {
  RegisterPageFactory(MainForm::secGroups, [](MainForm& main) { return std::make_unique<TfrmGroups>(main); });
}

// The mode is a set of bits, so several kinds can apply at once: own plus Azure gives "Standard,
// Azure AD", and a mode with none of the three bits gives an empty text. The two directory names
// are not translated.
QString GroupKindText(std::uint32_t auth_mode) {
  QStringList parts;
  if ((auth_mode & kAuthModeOwn) != 0) parts << TfrmGroups::tr("Standard");
  if ((auth_mode & kAuthModeWindowsAccount) != 0) parts << QStringLiteral("AD DS");
  if ((auth_mode & kAuthModeAzure) != 0) parts << QStringLiteral("Azure AD");
  return parts.join(QStringLiteral(", "));
}

// Decides purely from its arguments, without touching widgets. Each role counts only while logged
// in, and a server administrator passes every role test. For example, a user administrator on a
// server with mirror role 2 and one row selected gets only properties and select_all.
GroupCommands EnabledGroupCommands(const ConsoleState& state, int selected, int rows) {
  const bool in = state.LoggedIn;
  const bool server_admin = in && state.RoleServerAdmin;
  const bool user_admin = in && (state.RoleServerAdmin || state.RoleUserAdmin);
  const bool db_admin = in && (state.RoleServerAdmin || state.RoleDBAdmin);
  const bool ad_operator = in && (state.RoleServerAdmin || state.RoleADOperator);
  const bool writable = state.MirrorRole != kGroupsMirrorServer;
  const bool any = selected > 0;
  GroupCommands commands;
  commands.add = user_admin && writable;
  // Does not ask for writable: on a mirror the properties can still be opened for reading.
  commands.properties = user_admin && any;
  commands.remove = user_admin && any && writable;
  // The window's duplicate command is a server administrator's (it copies the members too).
  commands.duplicate = server_admin && selected == 1 && writable;
  // Assigning databases writes permissions: a database administrator's work, refused on a mirror.
  commands.assign = db_admin && any && writable;
  // Depends on the listed rows alone, neither on a role nor on the login.
  commands.select_all = rows > 0;
  commands.synchronize = ad_operator && any && writable;
  return commands;
}

// Builds from the inside out: model, proxy, view, actions, then connections. Retranslate and
// ArrangeButtons come last because they use the view and all the actions.
TfrmGroups::TfrmGroups(MainForm& main) : TfrmBaseForm(nullptr), main_(main) {
  setObjectName(QStringLiteral("frmGroups"));
  Image1->setPixmap(SvgIcon(icoGroups, main.ToolbarIconSize()).pixmap(main.ToolbarIconSize()));

  using Group = TKVLGroupObject;
  // Each column gives its text and, optionally, a separate sort value; the entries must follow the
  // order of GroupColumn. The function after the columns gives a group's ID.
  model_ = new SharedListModel<Group>(
      {
          {QString(), [](const Group& g) { return GroupText(g.Name()); }, {}},
          // Sorted by whether the group follows a directory, not by its text.
          {QString(), [](const Group& g) { return GroupKindText(g.AuthMode()); },
           [](const Group& g) { return QVariant(g.AdsSync ? 1 : 0); }},
          {QString(), [](const Group& g) { return GroupText(g.GetDomain()); }, {}},
          {QString(), [](const Group& g) { return GroupText(g.Description()); }, {}},
      },
      [](const Group& g) { return GroupText(g.ID()); }, {}, this);
  sorted_ = new GroupsProxy(*model_, main.MediumIconSize(), this);
  sorted_->setSourceModel(model_);

  vtGroups = new QTreeView(pnlClient);
  vtGroups->setObjectName(QStringLiteral("vtGroups"));
  vtGroups->setRootIsDecorated(false);
  vtGroups->setUniformRowHeights(true);
  vtGroups->setAllColumnsShowFocus(true);
  // Several rows may be chosen, since delete, assign and synchronize work on the whole selection.
  vtGroups->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtGroups->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtGroups->setSortingEnabled(true);
  vtGroups->setModel(sorted_);
  vtGroups->sortByColumn(colName, Qt::AscendingOrder);
  vtGroups->header()->setSectionsMovable(true);
  vtGroups->header()->setStretchLastSection(true);
  vtGroups->setIconSize(QSize(main.MediumIconSize(), main.MediumIconSize()));
  ClientLayout()->addWidget(vtGroups, 1);

  const auto make = [this](const char* name, QKeySequence shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // The page's commands act while the page is shown, not from another page of the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
  };
  acGroupNew = make("acGroupNew", QKeySequence(Qt::CTRL | Qt::Key_N));
  acGroupEdit = make("acGroupEdit", QKeySequence(Qt::ALT | Qt::Key_Return));
  acGroupDelete = make("acGroupDelete", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  acGroupDuplicate = make("acGroupDuplicate", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  acGroupAssignFile = make("acGroupAssignFile", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  acGroupSelectAll = make("acGroupSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
  acGroupSynchronize = make("acGroupSynchronize", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  acGroupNew->setIcon(SvgIcon(icoGroups, main.MediumIconSize()));
  acGroupAssignFile->setIcon(SvgIcon(icoDatabases, main.MediumIconSize()));
  acGroupSynchronize->setIcon(SvgIcon(icoRefresh, main.MediumIconSize()));
  // The folded side menu shows only the icons: every command has one.
  const QStyle& style = *QApplication::style();
  acGroupEdit->setIcon(style.standardIcon(QStyle::SP_FileDialogInfoView));
  acGroupDelete->setIcon(style.standardIcon(QStyle::SP_TrashIcon));
  acGroupDuplicate->setIcon(style.standardIcon(QStyle::SP_FileDialogNewFolder));
  acGroupSelectAll->setIcon(style.standardIcon(QStyle::SP_DialogApplyButton));

  // The conditions below test the dialog hooks whenever they are evaluated, not now, so a dialog
  // registered after the page was built still enables its command.
  MainForm* window = &main;
  // The side menu's order; Duplicate is on the pop-up menu only.
  AddPageAction(acGroupNew, [this, window] { return Commands().add && bool(window->Dialogs.ShowGroupProps); });
  AddPageAction(acGroupEdit, [this, window] { return Commands().properties && bool(window->Dialogs.ShowGroupProps); });
  AddPageAction(acGroupDelete, [this] { return Commands().remove; });
  AddPageAction(acGroupSynchronize, [this] { return Commands().synchronize; });
  AddPageAction(acGroupAssignFile,
                [this, window] { return Commands().assign && bool(window->Dialogs.ShowAssignFile); });
  AddPageAction(acGroupSelectAll, [this] { return Commands().select_all; });
  // Added without a condition, so the shortcut works on the page while ArrangeButtons has to set
  // the enabled state itself.
  addAction(acGroupDuplicate);

  connect(acGroupNew, &QAction::triggered, this,
          guardedSlot([window](bool) { window->Commands().acGroupAddExecute(); }));
  connect(acGroupEdit, &QAction::triggered, this, guardedSlot([this, window](bool) {
            // Properties opens one group even when several are selected: the topmost selected row
            // in the current sort order.
            const auto selection = SelectedGroups();
            if (!selection.empty()) window->Commands().acGroupEditExecute(selection.front());
          }));
  connect(acGroupDelete, &QAction::triggered, this,
          guardedSlot([this, window](bool) { window->Commands().acGroupDeleteExecute(SelectedGroups()); }));
  connect(acGroupDuplicate, &QAction::triggered, this, guardedSlot([this, window](bool) {
            const auto selection = SelectedGroups();
            if (!selection.empty()) window->Commands().acGroupDuplicateExecute(selection.front());
          }));
  connect(acGroupAssignFile, &QAction::triggered, this,
          guardedSlot([this, window](bool) { window->Commands().acAssignFile2GroupExecute(SelectedGroups()); }));
  connect(acGroupSelectAll, &QAction::triggered, this, [this] { vtGroups->selectAll(); });
  connect(acGroupSynchronize, &QAction::triggered, this, guardedSlot([this](bool) { acGroupSynchronizeExecute(); }));

  pmGroups = new QMenu(this);
  pmGroups->setObjectName(QStringLiteral("pmGroups"));
  ConnectList(vtGroups, acGroupEdit);
  // The page's own pop-up menu, with Duplicate and the separators.
  disconnect(vtGroups, &QWidget::customContextMenuRequested, this, nullptr);
  // Must come after the disconnect above, which removes every connection of this signal to the
  // page and would take this one too.
  connect(vtGroups, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    FillGroupsMenu(*pmGroups);
    // A scroll area reports the position in viewport coordinates, so the viewport does the
    // mapping; mapping from the tree itself would be off by the header's height.
    if (!pmGroups->isEmpty()) pmGroups->exec(vtGroups->viewport()->mapToGlobal(at));
  });
  // Connected after setModel, because setting a model gives the view a new selection model and a
  // connection to the earlier one would not fire.
  connect(vtGroups->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
  connect(vtGroups, &QAbstractItemView::clicked, this, [this] { ArrangeButtons(); });
  Retranslate();
  ArrangeButtons();
}

TfrmGroups::~TfrmGroups() = default;

// Runs once from the constructor and again on each language change, so it must be repeatable.
void TfrmGroups::Retranslate() {
  lblHeader->setText(tr("Groups").toUpper());
  const auto set = [](QAction* action, const QString& text, const QString& hint) {
    action->setText(text);
    action->setToolTip(hint);
    action->setStatusTip(hint);
  };
  set(acGroupNew, tr("New group"), tr("New group"));
  set(acGroupEdit, tr("Properties"), tr("Properties"));
  set(acGroupDelete, tr("Delete"), tr("Delete"));
  set(acGroupDuplicate, tr("Duplicate"), tr("Duplicate"));
  set(acGroupAssignFile, tr("Assign database"), tr("Assign database"));
  set(acGroupSelectAll, tr("Select all"), tr("Select all"));
  set(acGroupSynchronize, tr("Synchronize"), tr("Synchronize with AD"));
  RefreshButtons();
  // Every column at least as wide as its title in the current language.
  QHeaderView& header = *vtGroups->header();
  for (int column = 0; column < colGroupCount; ++column) {
    // Takes the largest of the current width, the title's width and 160 pixels: 120 with a title
    // of 90 becomes 160, while 300 stays 300. A column the user has widened is therefore not
    // narrowed.
    header.resizeSection(column, std::max({header.sectionSize(column), header.sectionSizeHint(column), 160}));
  }
  header.viewport()->update();
  vtGroups->viewport()->update();
}

GroupCommands TfrmGroups::Commands() const {
  // selectedRows counts a fully selected row once, not once per column, so a single chosen group
  // gives 1, as Duplicate requires.
  const int selected = static_cast<int>(vtGroups->selectionModel()->selectedRows().size());
  return EnabledGroupCommands(main_.State(), selected, sorted_->rowCount());
}

// Duplicate is set here because it has no condition registered with the base class, which handles
// the other actions.
void TfrmGroups::ArrangeButtons() {
  acGroupDuplicate->setEnabled(Commands().duplicate);
  TfrmBaseForm::ArrangeButtons();
}

// Rebuilds the rows from the console state without asking the server. Rows share the group objects
// with the state instead of copying them.
void TfrmGroups::PopulateList() {
  const ConsoleState& state = main_.State();
  const QString term = FSearchTerm.trimmed();
  std::vector<std::shared_ptr<TKVLGroupObject>> rows;
  rows.reserve(state.Groups.Count());
  for (std::size_t i = 0; i < state.Groups.Count(); ++i) {
    std::shared_ptr<TKVLGroupObject> group = state.Groups.Shared(i);
    if (!group || !GroupListed(*group, term)) continue;
    rows.push_back(std::move(group));
  }
  // Counted before rows is moved into the model; afterwards the vector's size can no longer be
  // relied on.
  const int listed = static_cast<int>(rows.size());
  // A copy, because SelectionChanged writes FLastID and a selection change during the refill could
  // replace the group to be found again.
  const QString last_id = FLastID;
  vtGroups->setUpdatesEnabled(false);
  model_->Reset(std::move(rows));
  // The refill cleared the selection; the remembered group is chosen again, else the first.
  SelectLastID(*vtGroups, last_id, ObjectIdRole);
  vtGroups->setUpdatesEnabled(true);
  // The filter is tested first, so a search without matches reads "0 of 4 total" for four groups
  // and not "No registered groups".
  if (!term.isEmpty()) {
    SetStatus(tr("Filtered groups | %1 of %2 total").arg(listed).arg(state.Groups.Count()));
  } else if (listed > 0) {
    SetStatus(tr("All groups | %1 total").arg(listed));
  } else {
    SetStatus(tr("No registered groups"));
  }
  ArrangeButtons();
}

void TfrmGroups::ClearList() {
  model_->Clear();
  ArrangeButtons();
}

// The states are brought up to date first, so the menu reflects the selection at the moment it is
// opened.
void TfrmGroups::FillGroupsMenu(QMenu& menu) {
  ArrangeButtons();
  FillGroupedPopupMenu(menu, {{acGroupNew, acGroupEdit, acGroupDelete},
                              {acGroupDuplicate, acGroupSynchronize, acGroupAssignFile},
                              {acGroupSelectAll}});
}

// Returns the groups in displayed order, not in the order they were clicked. The shared pointers
// keep each group alive for the caller even if a refresh replaces the lists meanwhile.
std::vector<std::shared_ptr<TKVLGroupObject>> TfrmGroups::SelectedGroups() const {
  std::vector<std::shared_ptr<TKVLGroupObject>> selected;
  const QItemSelectionModel* selection = vtGroups->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (!selection->isRowSelected(row, {})) continue;
    const QModelIndex source = sorted_->mapToSource(sorted_->index(row, colName));
    if (std::shared_ptr<TKVLGroupObject> group = model_->At(source.row())) selected.push_back(std::move(group));
  }
  return selected;
}

void TfrmGroups::SelectionChanged() {
  const QModelIndex current = vtGroups->currentIndex();
  // The current row need not be selected: a Ctrl+click that deselects a row leaves it current.
  // Such a row is not remembered, and FLastID keeps its former value.
  if (current.isValid() && vtGroups->selectionModel()->isRowSelected(current.row(), {})) {
    FLastID = current.data(ObjectIdRole).toString();
  }
  ArrangeButtons();
}

void TfrmGroups::acGroupSynchronizeExecute() {
  // The enabled state is computed afresh, since login, role or selection may have changed since
  // the buttons were last arranged.
  ArrangeButtons();
  if (!acGroupSynchronize->isEnabled()) return;
  const std::vector<std::shared_ptr<TKVLGroupObject>> selection = SelectedGroups();
  if (selection.empty()) return;
  SessionClient& session = main_.Session();
  std::vector<BatchItem> items;
  for (const std::shared_ptr<TKVLGroupObject>& group : selection) {
    // The group is captured by value, so its object outlives this loop and any list change during
    // the batch. The name identifies the group in messages about a failed item.
    items.push_back({GroupText(group->Name()), {}, [&session, group] { SendSynchronize(session, group->ID()); }});
  }
  vtGroups->setUpdatesEnabled(false);
  // Repainting is switched on again on every way out, also when an exception leaves RunBatch;
  // otherwise the list would stay frozen.
  const auto resume = qScopeGuard([this] { vtGroups->setUpdatesEnabled(true); });
  // Groups handled before a stop stay synchronized: users and groups show what the server holds.
  RunBatch(
      items, [&session] { session.SendRefresh(2); }, tr("Synchronizing groups..."));
}

void TfrmGroups::showEvent(QShowEvent* event) {
  TfrmBaseForm::showEvent(event);
  // Refilled at each showing, so changes to the state made while the page was hidden appear.
  PopulateList();
  if (vtGroups->isVisible() && vtGroups->isEnabled()) vtGroups->setFocus();
}

void TfrmGroups::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  TfrmBaseForm::changeEvent(event);
}

}  // namespace kx
