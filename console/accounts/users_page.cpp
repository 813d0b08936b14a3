/*
 * Shows the server's users in a sortable, filterable list and decides which user commands are
 * enabled. PopulateList copies shared pointers from the console state into the list model, and a
 * sorting proxy adds titles, icon and colours on the way to the tree view. Every change of
 * selection leads through ArrangeButtons to EnabledUserCommands, which combines the caller's
 * roles, the mirror state and the selection. Most commands are passed on to the main form;
 * resetting two-factor authentication and synchronizing run here as batches of one request per
 * user. View rows must be mapped through the proxy before the model is asked.
 */
#include "console/accounts/users_page.h"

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
#include <QSet>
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
#include "console/base/program_options.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/shared_list_model.h"
#include "console/widgets/sort_helpers.h"
#include "core/base/exceptions.h"
#include "core/model/user.h"
#include "core/model/user_management.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// These values are the model's column numbers, so their order has to match the column list given
// to SharedListModel in the constructor. A new column needs an entry there, one here before
// colCount and a title in UsersProxy::headerData.
enum UserColumn {
  colAccount,
  colAuthentication,
  colUPN,
  colState,
  colRoles,
  colAddress,
  colFullName,
  colEmail,
  colDepartment,
  colDatabase,
  colCount
};

// The mirror role of a server that copies its principal and takes no changes.
constexpr int kUsersMirrorServer = 2;

// The task dialog's answers.
constexpr int kResetYes = 1;
// Also the default answer, so that confirming the dialog without a choice changes nothing.
constexpr int kResetCancel = 2;

QString UserText(const std::string& text) { return QString::fromStdString(text); }

// The mode is a set of bits, so one user can have several methods: own credentials together with
// Azure give "Standard, Azure AD". No known bit gives an empty text.
QString AuthenticationText(std::uint32_t mode) {
  QStringList parts;
  if ((mode & kAuthModeOwn) != 0) parts << TfrmUsers::tr("Standard");
  if ((mode & kAuthModeWindowsAccount) != 0) parts << QStringLiteral("AD DS");
  if ((mode & kAuthModeAzure) != 0) parts << QStringLiteral("Azure AD");
  return parts.join(QStringLiteral(", "));
}

// Connected is tested first, so a disabled user who still has a session reads as connected here,
// while the row colour shows the disabled state. The two together tell both facts.
QString StateText(const TKVLUserObject& user) {
  if (user.Connected()) return strSConnected;
  return user.Disabled() ? strSDisabled : strSEnabled;
}

// The term may occur anywhere in the login name, full name or e-mail address, in either case:
// "ann" finds "Joanna". The caller trims the term, so blanks alone count as no filter.
bool UserListed(const TKVLUserObject& user, const QString& term) {
  if (term.isEmpty()) return true;
  for (const std::string* field : {&user.Name(), &user.FullName, &user.EMail}) {
    if (UserText(*field).contains(term, Qt::CaseInsensitive)) return true;
  }
  return false;
}

// Administrators' addresses join the console's recent e-mail list (valid ones only: the list is
// saved and read back, and a bad line there costs the ones after it). known holds the list's
// addresses in lower case.
void RememberAdministratorEMail(const TKVLUserObject& user, QSet<QString>& known) {
  // The mask is met by either administrator bit, so one of them is enough.
  if ((user.ServerRoles & (kRoleSuperAdmin | kRoleServerAdmin)) == 0 || user.EMail.empty()) return;
  const QString email = UserText(user.EMail);
  if (known.contains(email.toLower()) || !IsValidEMail(email)) return;
  // Adding to the set as well as to the list keeps a second administrator with the same address,
  // in whatever case, from being appended during the same fill.
  known.insert(email.toLower());
  g_RecentEMails.append(email);
}

// One request about one user and its answer; a refusal raises the server's text.
void SendForUser(SessionClient& session, std::uint32_t code, const std::string& id) {
  // Checked before every request: a console that is closing sends nothing more.
  if (QCoreApplication::closingDown()) throw EAbort();
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetText(id);
  session.SendDataPacket(packet);
  session.GetServerResponse();
  // Keeps the window alive between two requests. Other handlers can run here and refill the list,
  // which is why the batch items hold their users by shared pointer and not by row.
  QCoreApplication::processEvents();
}

// Keeps the list from repainting while a loop of requests runs; restored whatever ends it.
auto SuspendUpdates(QWidget* view) {
  view->setUpdatesEnabled(false);
  // The caller has to keep the returned guard in a named variable; a discarded result would switch
  // repainting on again at once.
  return qScopeGuard([view] { view->setUpdatesEnabled(true); });
}

}  // namespace

// The page's view of the model: the column titles in the current language, the user icon, and
// the row's colour by the account's state.
class UsersProxy : public SortProxy {
public:
  UsersProxy(const SharedListModel<TKVLUserObject>& users, int icon_size, QObject* parent)
      : SortProxy(parent), users_(users), icon_(SvgIcon(icoUsers, icon_size)) {}

  // Answers icon and colour itself and leaves the other roles to the base class. The row is a view
  // row, so it is mapped to the source before the user is looked up.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DecorationRole) return index.column() == colAccount ? QVariant(icon_) : QVariant();
    if (role == Qt::ForegroundRole) {
      const std::shared_ptr<TKVLUserObject> user = users_.At(mapToSource(index).row());
      if (!user) return {};
      // Disabled wins over connected: a disabled account's session is about to end.
      if (user->Disabled()) return QColor(Qt::gray);
      if (user->Connected()) return QColor(0, 0, 128);
      // Reached only for accounts that are neither disabled nor connected, so red never hides one
      // of those states.
      if (UserText(user->AdsPath()).contains(QLatin1String("WinNT://"), Qt::CaseInsensitive)) return QColor(Qt::red);
      return {};
    }
    return SortProxy::data(index, role);
  }

  // The titles are translated whenever the header asks for them, so a change of language needs a
  // repaint but no new model. The model's own titles are empty.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
      return SortProxy::headerData(section, orientation, role);
    }
    switch (section) {
      case colAccount: return TfrmUsers::tr("Account");
      case colAuthentication: return TfrmUsers::tr("Authentication");
      case colUPN: return TfrmUsers::tr("User Principal Name");
      case colState: return TfrmUsers::tr("State");
      case colRoles: return TfrmUsers::tr("Roles");
      case colAddress: return TfrmUsers::tr("Address");
      case colFullName: return TfrmUsers::tr("Full name");
      case colEmail: return TfrmUsers::tr("Email");
      case colDepartment: return TfrmUsers::tr("Department");
      case colDatabase: return TfrmUsers::tr("Open database");
      default: return {};
    }
  }

private:
  // The same model that is set as this proxy's source. It is kept by its own type because colours
  // need the user object, which the general model interface does not offer; it is not owned here.
  const SharedListModel<TKVLUserObject>& users_;
  QIcon icon_;
};

// Hands over a factory and not a page, so a TfrmUsers is built only when the factory is called
// with its main form.
void RegisterUsersPage() {
  RegisterPageFactory(MainForm::secUsers, [](MainForm& main) { return std::make_unique<TfrmUsers>(main); });
}

// The caller's own user object decides if it is in the list. Otherwise a temporary user is given
// the role flags of the session, so that MayManage applies the same rule in both cases.
bool CallerMayManage(const ConsoleState& state, std::uint32_t target_roles) {
  if (const TKVLUserObject* me = state.FindUserByID(state.FMyID)) return MayManage(*me, target_roles);
  TKVLUserObject stand_in;
  stand_in.SetRoleServerAdmin(state.RoleServerAdmin);
  stand_in.SetRoleDBAdmin(state.RoleDBAdmin);
  stand_in.SetRoleUserAdmin(state.RoleUserAdmin);
  stand_in.SetRoleADOperator(state.RoleADOperator);
  stand_in.SetRoleLogReader(state.RoleLogReader);
  return MayManage(stand_in, target_roles);
}

// Works on plain values without touching a widget. Example: a user administrator on a mirror with
// two manageable users selected gets properties, disconnect and select all, but not add, delete or
// reset, because writable is false.
UserCommands EnabledUserCommands(const ConsoleState& state, int selected, bool all_manageable, int rows) {
  // Every right below includes this flag, so after a logout only select all can remain enabled,
  // and that only while rows are listed.
  const bool in = state.LoggedIn;
  const bool server_admin = in && state.RoleServerAdmin;
  // A server administrator passes each of the narrower role tests as well.
  const bool user_admin = in && (state.RoleServerAdmin || state.RoleUserAdmin);
  const bool db_admin = in && (state.RoleServerAdmin || state.RoleDBAdmin);
  const bool ad_operator = in && (state.RoleServerAdmin || state.RoleADOperator);
  const bool writable = state.MirrorRole != kUsersMirrorServer;
  const bool any = selected > 0;
  UserCommands commands;
  commands.add = user_admin && writable;
  // Does not ask for a writable server or manageable users, unlike remove, so properties can still
  // be opened on a mirror.
  commands.properties = user_admin && any;
  commands.remove = user_admin && any && all_manageable && writable;
  // The window's duplicate command is a server administrator's.
  commands.duplicate = server_admin && selected == 1 && writable;
  commands.disconnect = user_admin && any;
  // Assigning databases writes permissions: a database administrator's work, refused on a mirror.
  commands.assign = db_admin && any && writable;
  commands.select_all = rows > 0;
  commands.reset_2fa = user_admin && any && all_manageable && writable;
  commands.synchronize = ad_operator && any && writable;
  return commands;
}

// The order of construction matters: the view needs the proxy, the selection signals need the
// view's model, and Retranslate and ArrangeButtons use the actions, so they come last.
TfrmUsers::TfrmUsers(MainForm& main) : TfrmBaseForm(nullptr), main_(main) {
  setObjectName(QStringLiteral("frmUsers"));
  Image1->setPixmap(SvgIcon(icoUsers, main.ToolbarIconSize()).pixmap(main.ToolbarIconSize()));

  using User = TKVLUserObject;
  // The columns stand in the order of UserColumn. The cell functions are called as cells are read,
  // so a changed user object shows its new values at the next repaint without a refill.
  model_ = new SharedListModel<User>(
      {
          {QString(), [](const User& u) { return UserText(u.Name()); }, {}},
          {QString(), [this](const User& u) { return Memo(auth_texts_, u.AuthMode(), AuthenticationText); }, {}},
          {QString(), [](const User& u) { return UserText(u.GetUPN()); }, {}},
          {QString(), [](const User& u) { return StateText(u); }, {}},
          {QString(),
           [this](const User& u) {
             // The text is kept per role mask: the first user with a given mask has it computed
             // and later users with the same mask reuse it. The mask argument is ignored because
             // GetRolesString takes the user.
             return Memo(roles_texts_, u.ServerRoles, [&u](std::uint32_t) { return GetRolesString(&u); });
           },
           {}},
          {QString(), [](const User& u) { return UserText(u.CurrentIP()); }, {}},
          {QString(), [](const User& u) { return UserText(u.FullName); }, {}},
          {QString(), [](const User& u) { return UserText(u.EMail); }, {}},
          {QString(), [](const User& u) { return UserText(u.Department()); }, {}},
          {QString(), [](const User& u) { return UserText(u.CurrentFile()); }, {}},
      },
      [](const User& u) { return UserText(u.ID()); }, {}, this);
  sorted_ = new UsersProxy(*model_, main.MediumIconSize(), this);
  sorted_->setSourceModel(model_);

  vtUsers = new QTreeView(pnlClient);
  vtUsers->setObjectName(QStringLiteral("vtUsers"));
  vtUsers->setRootIsDecorated(false);
  vtUsers->setUniformRowHeights(true);
  vtUsers->setAllColumnsShowFocus(true);
  vtUsers->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtUsers->setSortingEnabled(true);
  vtUsers->setModel(sorted_);
  vtUsers->sortByColumn(colAccount, Qt::AscendingOrder);
  vtUsers->header()->setSectionsMovable(true);
  vtUsers->header()->setStretchLastSection(false);
  vtUsers->setIconSize(QSize(main.MediumIconSize(), main.MediumIconSize()));
  ClientLayout()->addWidget(vtUsers, 1);

  // Builds the part that the commands share. Texts are left out because Retranslate sets them, at
  // the start and after each change of language.
  const auto make = [this](const char* name, QKeySequence shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // The page's commands act while the page is shown, not from another page of the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
  };
  acUserAdd = make("acUserAdd", QKeySequence(Qt::CTRL | Qt::Key_N));
  acUserEdit = make("acUserEdit", QKeySequence(Qt::ALT | Qt::Key_Return));
  acUserDelete = make("acUserDelete", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  acUserDuplicate = make("acUserDuplicate", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  acUserDisconnect = make("acUserDisconnect", QKeySequence(Qt::CTRL | Qt::Key_D));
  acUserAssign = make("acUserAssign", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  acUserSelectAll = make("acUserSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
  acUserReset2FA = make("acUserReset2FA", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2));
  acUserSynchronize = make("acUserSynchronize", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  acUserAdd->setIcon(SvgIcon(icoUsers, main.MediumIconSize()));
  acUserAssign->setIcon(SvgIcon(icoDatabases, main.MediumIconSize()));
  // The folded side menu shows only the icons: every command has one.
  const QStyle& style = *QApplication::style();
  acUserEdit->setIcon(style.standardIcon(QStyle::SP_FileDialogInfoView));
  acUserDelete->setIcon(style.standardIcon(QStyle::SP_TrashIcon));
  acUserDuplicate->setIcon(style.standardIcon(QStyle::SP_FileDialogNewFolder));
  acUserDisconnect->setIcon(style.standardIcon(QStyle::SP_DialogCloseButton));
  acUserSelectAll->setIcon(style.standardIcon(QStyle::SP_DialogApplyButton));
  acUserReset2FA->setIcon(style.standardIcon(QStyle::SP_BrowserReload));
  acUserSynchronize->setIcon(SvgIcon(icoRefresh, main.MediumIconSize()));

  // The lambdas below copy this pointer and keep it beyond the constructor, so they depend on the
  // main form being alive while the page is.
  MainForm* window = &main;
  // The side menu's order; Duplicate is on the pop-up menu only.
  AddPageAction(acUserAdd, [this, window] { return Commands().add && bool(window->Dialogs.ShowUserProps); });
  // A command that opens a dialog also needs that dialog's function to be set in Dialogs; without
  // one it stays disabled even for a caller with the right role.
  AddPageAction(acUserEdit,
                [this, window] { return Commands().properties && bool(window->Dialogs.ShowUserPropsMultiple); });
  AddPageAction(acUserDelete, [this] { return Commands().remove; });
  AddPageAction(acUserDisconnect, [this] { return Commands().disconnect; });
  AddPageAction(acUserSynchronize, [this] { return Commands().synchronize; });
  AddPageAction(acUserAssign, [this, window] { return Commands().assign && bool(window->Dialogs.ShowAssignFile); });
  AddPageAction(acUserReset2FA, [this] { return Commands().reset_2fa; });
  AddPageAction(acUserSelectAll, [this] { return Commands().select_all; });
  // Adding the action to the page makes its shortcut work. It is not registered with
  // AddPageAction, so its enabled state is set by hand in ArrangeButtons.
  addAction(acUserDuplicate);

  connect(acUserAdd, &QAction::triggered, this, guardedSlot([window](bool) { window->Commands().acUserAddExecute(); }));
  connect(acUserEdit, &QAction::triggered, this,
          guardedSlot([this, window](bool) { window->Commands().acUserEditExecute(SelectedUsers()); }));
  connect(acUserDelete, &QAction::triggered, this,
          guardedSlot([this, window](bool) { window->Commands().acUserDeleteExecute(SelectedUsers()); }));
  // Duplicate takes one user, and EnabledUserCommands asks for exactly one selected row. The test
  // for an empty selection keeps front() from being called on an empty vector.
  connect(acUserDuplicate, &QAction::triggered, this, guardedSlot([this, window](bool) {
            const auto selection = SelectedUsers();
            if (!selection.empty()) window->Commands().acUserDuplicateExecute(selection.front());
          }));
  connect(acUserDisconnect, &QAction::triggered, this,
          guardedSlot([this, window](bool) { window->Commands().acUserDisconnectExecute(SelectedUsers()); }));
  connect(acUserAssign, &QAction::triggered, this,
          guardedSlot([this, window](bool) { window->Commands().acAssignFileExecute(SelectedUsers()); }));
  connect(acUserSelectAll, &QAction::triggered, this, [this] { vtUsers->selectAll(); });
  connect(acUserReset2FA, &QAction::triggered, this, guardedSlot([this](bool) { acUserReset2FAExecute(); }));
  connect(acUserSynchronize, &QAction::triggered, this, guardedSlot([this](bool) { acUserSynchronizeExecute(); }));

  pmUsers = new QMenu(this);
  pmUsers->setObjectName(QStringLiteral("pmUsers"));
  // Has to come before the disconnect below, which removes the menu connection made here; in the
  // reverse order a right click would have two handlers.
  ConnectList(vtUsers, acUserEdit);
  // The page's own pop-up menu, with Duplicate and the separators.
  disconnect(vtUsers, &QWidget::customContextMenuRequested, this, nullptr);
  connect(vtUsers, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // Filled at each opening, so the menu reflects the selection and the roles of that moment.
    FillUsersMenu(*pmUsers);
    if (!pmUsers->isEmpty()) pmUsers->exec(vtUsers->viewport()->mapToGlobal(at));
  });
  // setModel gives the view a new selection model, so this connection is valid only because the
  // proxy was set earlier; setting another model later would need it again.
  connect(vtUsers->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
  connect(vtUsers, &QAbstractItemView::clicked, this, [this] { ArrangeButtons(); });
  Retranslate();
  ArrangeButtons();
}

TfrmUsers::~TfrmUsers() = default;

void TfrmUsers::Retranslate() {
  // Both caches hold translated texts and would go on showing the former language.
  auth_texts_.clear();
  roles_texts_.clear();
  lblHeader->setText(tr("Users").toUpper());
  acUserAdd->setText(tr("New user"));
  acUserEdit->setText(tr("Properties"));
  acUserDelete->setText(tr("Delete"));
  acUserDuplicate->setText(tr("Duplicate"));
  acUserDisconnect->setText(tr("Disconnect"));
  acUserAssign->setText(tr("Assign database"));
  acUserSelectAll->setText(tr("Select all"));
  acUserReset2FA->setText(tr("Reset 2FA"));
  acUserSynchronize->setText(tr("Synchronize"));
  RefreshButtons();
  // Every column at least as wide as its title in the current language.
  QHeaderView& header = *vtUsers->header();
  for (int column = 0; column < colCount; ++column) {
    // Widens but never narrows: a column of 90 pixels whose title needs 120 becomes 120, while one
    // of 200 stays as it is.
    header.resizeSection(column, std::max(header.sectionSize(column), header.sectionSizeHint(column)));
  }
  // The model sends no signal for a change of language, so header and rows have to be told to ask
  // for their texts again.
  header.viewport()->update();
  vtUsers->viewport()->update();
}

// Computed afresh at each call, so no stored result can go stale. With nothing selected
// all_manageable stays true, which does no harm because the commands that use it also ask for a
// selection.
UserCommands TfrmUsers::Commands() const {
  const QModelIndexList rows = vtUsers->selectionModel()->selectedRows();
  bool all_manageable = true;
  for (const QModelIndex& row : rows) {
    const std::shared_ptr<TKVLUserObject> user = model_->At(sorted_->mapToSource(row).row());
    // One user beyond the caller's rights is enough to refuse the whole selection, so the loop
    // ends there.
    if (user && !CallerMayManage(main_.State(), user->ServerRoles)) {
      all_manageable = false;
      break;
    }
  }
  return EnabledUserCommands(main_.State(), static_cast<int>(rows.size()), all_manageable, sorted_->rowCount());
}

void TfrmUsers::ArrangeButtons() {
  // The base class handles the registered actions; this one is known only to the page.
  acUserDuplicate->setEnabled(Commands().duplicate);
  TfrmBaseForm::ArrangeButtons();
}

// Refills the model from the console state with the current search term and restores the selection
// by user id, since row numbers mean nothing after a refill.
void TfrmUsers::PopulateList() {
  const ConsoleState& state = main_.State();
  const QString term = FSearchTerm.trimmed();
  std::vector<std::shared_ptr<TKVLUserObject>> rows;
  rows.reserve(state.Users.Count());
  QSet<QString> known_emails;
  // The set is built once per fill, so the check for each administrator does not search the whole
  // list of addresses.
  for (const QString& email : std::as_const(g_RecentEMails)) known_emails.insert(email.toLower());
  for (std::size_t i = 0; i < state.Users.Count(); ++i) {
    std::shared_ptr<TKVLUserObject> user = state.Users.Shared(i);
    if (!user || !UserListed(*user, term)) continue;
    // Has to precede the push_back, which moves the pointer away and leaves user empty. Users
    // hidden by the filter were skipped above, so their addresses are not collected.
    RememberAdministratorEMail(*user, known_emails);
    rows.push_back(std::move(user));
  }
  // Taken now because rows is moved into the model below.
  const int listed = static_cast<int>(rows.size());
  // A copy, since selecting rows during the refill runs SelectionChanged, which can overwrite
  // FLastID.
  const QString last_id = FLastID;
  vtUsers->setUpdatesEnabled(false);
  model_->Reset(std::move(rows));
  // The refill cleared the selection; the remembered user is chosen again, else the first.
  SelectLastID(*vtUsers, last_id, ObjectIdRole);
  vtUsers->setUpdatesEnabled(true);
  // The filter is tested first, so a search without a match reads "0 of 40 total" and not as a
  // server without users.
  if (!term.isEmpty()) {
    SetStatus(tr("Filtered users | %1 of %2 total").arg(listed).arg(state.Users.Count()));
  } else if (listed > 0) {
    SetStatus(tr("All users | %1 total").arg(listed));
  } else {
    SetStatus(tr("No registered users"));
  }
  ArrangeButtons();
}

// FLastID is not touched here, so a later fill can try to select the same user again.
void TfrmUsers::ClearList() {
  model_->Clear();
  ArrangeButtons();
}

void TfrmUsers::FillUsersMenu(QMenu& menu) {
  // The menu shows the same actions as the page, so their enabled state is brought up to date
  // before they are added.
  ArrangeButtons();
  FillGroupedPopupMenu(menu, {{acUserAdd, acUserEdit, acUserDelete, acUserDuplicate},
                              {acUserDisconnect, acUserSynchronize, acUserAssign, acUserReset2FA},
                              {acUserSelectAll}});
}

// Walks the rows from top to bottom, so the users come in the order shown on screen and not in the
// order they were clicked. The shared pointers keep them alive if the list is refilled while a
// command runs.
std::vector<std::shared_ptr<TKVLUserObject>> TfrmUsers::SelectedUsers() const {
  std::vector<std::shared_ptr<TKVLUserObject>> selected;
  const QItemSelectionModel* selection = vtUsers->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (!selection->isRowSelected(row, {})) continue;
    const QModelIndex source = sorted_->mapToSource(sorted_->index(row, colAccount));
    if (std::shared_ptr<TKVLUserObject> user = model_->At(source.row())) selected.push_back(std::move(user));
  }
  return selected;
}

void TfrmUsers::SelectionChanged() {
  const QModelIndex current = vtUsers->currentIndex();
  // The current row need not be selected: a Ctrl click that takes a row out of the selection
  // leaves it current. The remembered id then stays with the earlier user.
  if (current.isValid() && vtUsers->selectionModel()->isRowSelected(current.row(), {})) {
    FLastID = current.data(ObjectIdRole).toString();
  }
  ArrangeButtons();
}

// Rights and selection are evaluated again before anything is sent, because the action's state may
// date from before a change on the server or in the session.
void TfrmUsers::acUserReset2FAExecute() {
  ArrangeButtons();
  if (!acUserReset2FA->isEnabled()) return;
  const std::vector<std::shared_ptr<TKVLUserObject>> selection = SelectedUsers();
  if (selection.empty()) return;
  TaskDialogRequest request;
  request.instruction = tr("Reset Two-Factor Authentication options");
  request.content = tr("This will generate new secret key and delete all trusted devices for the selected users.") +
                    QLatin1Char('\n') + tr("Are you sure you want to continue?");
  request.icon = TaskDialogIcon::Warning;
  request.buttons = {{tr("Yes"), kResetYes, false}, {tr("Cancel"), kResetCancel, false}};
  request.default_result = kResetCancel;
  // Any answer other than Yes ends the command, including a dialog that was closed.
  if (CurrentUi().taskDialog(request) != kResetYes) return;

  SessionClient& session = main_.Session();
  std::vector<BatchItem> items;
  // Each item owns its user through the captured pointer, so the batch goes on with the users that
  // were confirmed, whatever is selected later.
  for (const std::shared_ptr<TKVLUserObject>& user : selection) {
    items.push_back(
        {UserText(user->Name()), {}, [&session, user] { SendForUser(session, kRequestResetTwoFactor, user->ID()); }});
  }
  const auto resume = SuspendUpdates(vtUsers);
  // Nothing the list shows changes: no refresh.
  RunBatch(items, {}, tr("Resetting two-factor authentication..."));
}

void TfrmUsers::acUserSynchronizeExecute() {
  ArrangeButtons();
  if (!acUserSynchronize->isEnabled()) return;
  const std::vector<std::shared_ptr<TKVLUserObject>> selection = SelectedUsers();
  if (selection.empty()) return;
  SessionClient& session = main_.Session();
  std::vector<BatchItem> items;
  for (const std::shared_ptr<TKVLUserObject>& user : selection) {
    items.push_back(
        {UserText(user->Name()), {}, [&session, user] { SendForUser(session, kRequestSyncUser, user->ID()); }});
  }
  // The guard stays in scope until RunBatch has ended, so repainting also comes back when the
  // batch throws.
  const auto resume = SuspendUpdates(vtUsers);
  // Users handled before a stop stay synchronized: the list shows what the server holds now.
  RunBatch(
      items, [&session] { session.SendRefresh(1); }, tr("Synchronizing users..."));
}

// Refilled at every showing, so changes made to the state while another page was open appear. The
// focus goes to the list because the page's shortcuts act only while the page or one of its
// children has it.
void TfrmUsers::showEvent(QShowEvent* event) {
  TfrmBaseForm::showEvent(event);
  PopulateList();
  if (vtUsers->isVisible() && vtUsers->isEnabled()) vtUsers->setFocus();
}

void TfrmUsers::changeEvent(QEvent* event) {
  // Qt sends this event when a translator is installed or removed; the columns and cached texts
  // are renewed without refilling the list.
  if (event->type() == QEvent::LanguageChange) Retranslate();
  TfrmBaseForm::changeEvent(event);
}

}  // namespace kx
