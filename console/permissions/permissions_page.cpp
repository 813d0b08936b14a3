/*
 * Lists the permissions granted on one database and shows, for the selected one, what its
 * principal may do with the database and its entries. PopulateList fills the list from the cached
 * AccessUsers, and the selection leads through ShowSelectedPermission to ComputeEffectiveRights.
 * That leaves the database's rights in database_rights_, from which ComputeEntryRights derives an
 * item's rights when the tree is painted, keeping them in item_rights_. That map is keyed by item
 * address, so it has to be emptied whenever the selection or the outline changes. The edit
 * commands send one request and then call Refresh, which fetches the database again and refills
 * the page.
 */
#include "console/permissions/permissions_page.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

#include "console/app/icon_list.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/permissions/effective_rights_for.h"
#include "console/permissions/permission_props.h"
#include "console/permissions/permission_values.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/rights_tables.h"
#include "console/widgets/shared_list_model.h"
#include "console/widgets/sort_helpers.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

// One row of the list: a copy of the permission and its principal (nullptr when neither cache
// holds it), with the texts the columns show.
struct PermissionRow {
  // A copy, so a row stays readable when the cached AccessUsers list is reloaded beneath it.
  TKVLAccessRights permission;
  std::shared_ptr<TKVLItem> principal;
  QString name;
  QString rights;
  QString issuer;
};

namespace {

// These numbers follow the order of the column definitions given to model_ in the constructor. The
// headings, the icon and the resize loop go by them, so a new column has to be put in at the same
// position in each place, before colCount.
enum Column { colName, colValidFrom, colValidTo, colRights, colIssuer, colSeal, colCount };
// The details tree: Name, Type (hidden), User, URL, then the 16 rights.
constexpr int kTreeOwnColumns = 4;
// The MirrorRole value at which EnabledPermissionCommands switches New and Delete off.
constexpr int kPageMirrorServer = 2;

// Takes the first policy in the list as the default one. With an empty list it falls back to a
// default-constructed policy, static so that the returned reference stays valid. Callers use the
// reference at once and do not keep it, because a reload may replace the cached policy.
const TKVLPolicyObject& PageDefaultPolicy(const ConsoleState& state) {
  static const TKVLPolicyObject kInitialPolicy;
  return state.Policies.Count() > 0 ? state.Policies.Items(0) : kInitialPolicy;
}

QColor AccessColour(bool access) { return access ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00); }

// Sends one request and waits for its answer, so what the answer changes can be read as soon as
// this returns. Empty data is not set on the packet at all. A refusal leaves as an exception,
// which the page's commands catch through Shown.
void Request(SessionClient& session, std::uint32_t code, const QString& text, std::string_view data,
             std::string_view data2 = {}) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetText(text.toStdString());
  if (!data.empty()) packet.SetData(data);
  if (!data2.empty()) packet.SetData2(data2);
  session.SendDataPacket(packet);
  session.GetServerResponse();
}

// Runs a request; its refusal is shown with the server's text, a lost session ends it silently.
template <class Body>
void Shown(Body body) {
  // EAbort is caught ahead of the general handler, which would otherwise be able to show it as a
  // warning. In both cases the caller goes on with its next statement; for the edit commands that
  // is Refresh, so the page is brought up to date after a refusal too.
  try {
    body();
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    CurrentUi().warning(QString::fromUtf8(error.what()));
  }
}

}  // namespace

// The list's view: column titles in the current language and the principal's icon.
class PermissionListProxy : public SortProxy {
public:
  PermissionListProxy(SharedListModel<PermissionRow>* model, QObject* parent)
      : SortProxy(parent), model_(model), user_icon_(SvgIcon(icoUsers, 16)), group_icon_(SvgIcon(icoGroups, 16)) {
    setSourceModel(model);
  }

  // Adds the icon to the name column and leaves the rest to the base class. The index belongs to
  // the sorted view, so it is mapped to the source row before model_ is asked. A principal that is
  // not a group gets the user icon, and a row without a principal gets none.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DecorationRole && index.column() == colName) {
      const std::shared_ptr<PermissionRow> row = model_->At(mapToSource(index).row());
      if (!row || !row->principal) return {};
      return dynamic_cast<const TKVLGroupObject*>(row->principal.get()) != nullptr ? group_icon_ : user_icon_;
    }
    return SortProxy::data(index, role);
  }

  // The titles are translated on each call instead of being stored in the model, whose column
  // definitions carry empty ones. After a language change a repaint of the header is therefore
  // enough, and Retranslate asks for it.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
      return SortProxy::headerData(section, orientation, role);
    switch (section) {
      case colName: return TfrmPermissions::tr("Name");
      case colValidFrom: return TfrmPermissions::tr("Valid from");
      case colValidTo: return TfrmPermissions::tr("Valid to");
      case colRights: return TfrmPermissions::tr("Rights");
      case colIssuer: return TfrmPermissions::tr("Issuer");
      case colSeal: return TfrmPermissions::tr("Seal status");
      default: return {};
    }
  }

private:
  SharedListModel<PermissionRow>* model_;
  QIcon user_icon_;
  QIcon group_icon_;
};

// The details tree's view: the database row's rights and colour, which no item carries.
class PermissionDetailsProxy : public SortProxy {
public:
  PermissionDetailsProxy(TfrmPermissions& page, EntryTreeModel* model, QObject* parent)
      : SortProxy(parent), page_(page), model_(model) {
    setSourceModel(model);
  }

  // A node without a parent is the database's own row, and only that row is answered here. Column
  // 4 is right 0 of the table, column 5 is right 1 and so on; columns 0 to 3 give a negative
  // number and fall through to the base class. The values are read from the page at every call, so
  // a new selection needs no change to the model.
  QVariant data(const QModelIndex& index, int role) const override {
    const QModelIndex source = mapToSource(index);
    const CheckTreeModel::Node* node = model_->NodeAt(source);
    if (node != nullptr && node->parent == nullptr) {
      const auto table = PermissionRightsTable();
      const int right = index.column() - kTreeOwnColumns;
      if (role == Qt::DisplayRole && right >= 0 && right < static_cast<int>(table.size())) {
        const bool granted = (page_.FEffectiveRightsOnFile & table[static_cast<std::size_t>(right)].bit) != 0;
        return granted ? QString::fromUtf8("\u2713") : QString();
      }
      // With no permission selected the row keeps its normal colour. A permission whose principal
      // was not found is drawn in the disabled colour; otherwise green or red tells whether
      // kRightAccess is among the rights.
      if (role == Qt::ForegroundRole && page_.FPermission) {
        if (!page_.FPrincipal) return QBrush(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
        return QBrush(AccessColour((page_.FEffectiveRightsOnFile & kRightAccess) != 0));
      }
    }
    return SortProxy::data(index, role);
  }

  // The rights columns share what is left of the width: their whole captions show as hints.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    const auto table = PermissionRightsTable();
    const int right = section - kTreeOwnColumns;
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && right >= 0 &&
        right < static_cast<int>(table.size())) {
      return table[static_cast<std::size_t>(right)].ColumnText();
    }
    return SortProxy::headerData(section, orientation, role);
  }

private:
  TfrmPermissions& page_;
  EntryTreeModel* model_;
};

void RegisterPermissionsPage() {
  RegisterPageFactory(MainForm::secPermissions, [](MainForm& main) { return std::make_unique<TfrmPermissions>(main); });
}

// Properties stays available on a mirror, while New and Delete need a writable server. Delete also
// asks for the server administrator role: with two rows selected on a writable server, a user with
// only RoleDBAdmin gets New and Properties but not Delete. Select All depends on the number of
// rows alone.
PermissionCommands EnabledPermissionCommands(const ConsoleState& state, int selected, int rows) {
  const bool in = state.LoggedIn;
  const bool db_admin = in && (state.RoleDBAdmin || state.RoleServerAdmin);
  const bool writable = state.MirrorRole != kPageMirrorServer;
  PermissionCommands commands;
  commands.add = db_admin && writable;
  commands.properties = db_admin && selected > 0;
  commands.remove = commands.properties && state.RoleServerAdmin && writable;
  commands.select_all = rows > 0;
  return commands;
}

// ordered_json keeps the members in the order in which SaveToJSON adds them; the plain json type
// would sort them by name.
std::string PermissionJSON(const TKVLAccessRights& permission) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  permission.SaveToJSON(object);
  return object.dump();
}

void SendAddPermission(SessionClient& session, const QString& database_id, const TKVLAccessRights& permission) {
  Request(session, kRequestAddPermission, database_id, permission.ID, PermissionJSON(permission));
}

void SendModifyPermission(SessionClient& session, const QString& database_id, const TKVLAccessRights& permission) {
  Request(session, kRequestModifyPermission, database_id, permission.ID, PermissionJSON(permission));
}

// The IDs travel as one text with a line end after each, the last included: A1 and B2 become
// "A1\r\nB2\r\n". An empty list would send a request without data, which acPermissionDeleteExecute
// prevents by returning first.
void SendDeletePermissions(SessionClient& session, const QString& database_id, const QStringList& ids) {
  std::string data;
  for (const QString& id : ids) data += id.toStdString() + "\r\n";
  Request(session, kRequestDeletePermissions, database_id, data);
}

// The key is held here as a QString and as a std::string. The first is overwritten as soon as the
// second exists, the second after the request on both the normal and the failing path, which is
// why the exception is caught and thrown again. An empty key leaves the packet's data unset.
void SendPermissionsRefresh(SessionClient& session, const QString& database_id) {
  QString key = session.State().OpenDatabaseKey(database_id);
  std::string key_text = key.toStdString();
  std::fill(key.begin(), key.end(), QChar(0));
  try {
    Request(session, kRequestGetDatabaseXML, database_id, key_text);
  } catch (...) {
    OPENSSL_cleanse(key_text.data(), key_text.size());
    throw;
  }
  OPENSSL_cleanse(key_text.data(), key_text.size());
}

// Deny wins over allow. If the policy leaves the allow bits 0111 as they are and the deny is 0010,
// the text names the rights of 0101; if the policy also takes away the lowest bit, 0100 remains.
QString PermissionRightsText(const ConsoleState& state, const TKVLAccessRights& permission) {
  // The policy acts on the allow bits before the deny, as the server applies it.
  return QString::fromStdString(
      RightsToText(PageDefaultPolicy(state).ModifyAttr(permission.Attr) & ~permission.AttrDeny));
}

// Each view gets its model through a sorting proxy, so view rows are proxy rows and must be mapped
// before model_ or details_ is asked. The page is the QObject parent of the models, proxies and
// actions and deletes them with itself.
TfrmPermissions::TfrmPermissions(MainForm& main) : TfrmBaseForm(nullptr), main_(main) {
  setObjectName(QStringLiteral("frmPermissions"));
  Image1->setPixmap(SvgIcon(icoPermissions, main.ToolbarIconSize()).pixmap(main.ToolbarIconSize()));

  // Gives the date columns a real date to sort by, as the order of the displayed texts depends on
  // their format. A day that is not valid counts as the first of January of year 1, so such rows
  // stand together before the dated ones in ascending order.
  const auto day_key = [](TDateTime value) -> QVariant {
    const QDate day = DayOfDate(value);
    return day.isValid() ? QVariant(day) : QVariant(QDate(1, 1, 1));
  };
  model_ = new SharedListModel<PermissionRow>(
      {
          {QString(), [](const PermissionRow& row) { return QVariant(row.name); }, {}},
          {QString(), [](const PermissionRow& row) { return QVariant(DayText(row.permission.ValidFrom)); },
           [day_key](const PermissionRow& row) { return day_key(row.permission.ValidFrom); }},
          {QString(), [](const PermissionRow& row) { return QVariant(DayText(row.permission.ExpiryDate)); },
           [day_key](const PermissionRow& row) { return day_key(row.permission.ExpiryDate); }},
          {QString(), [](const PermissionRow& row) { return QVariant(row.rights); }, {}},
          {QString(), [](const PermissionRow& row) { return QVariant(row.issuer); }, {}},
          {QString(),
           [](const PermissionRow& row) {
             // Status 0 shows an empty cell, yet the column still sorts by the number and not by
             // the text.
             return row.permission.SealStatus != 0 ? QVariant(SealStatusToStr(row.permission.SealStatus))
                                                   : QVariant(QString());
           },
           [](const PermissionRow& row) { return QVariant(static_cast<int>(row.permission.SealStatus)); }},
      },
      [](const PermissionRow& row) { return QString::fromStdString(row.permission.ID); }, {}, this);
  sorted_ = new PermissionListProxy(model_, this);

  auto* splitter = new QSplitter(Qt::Vertical, pnlClient);
  splitter->setObjectName(QStringLiteral("splitDetails"));
  vtPermissions = new QTreeView(splitter);
  vtPermissions->setObjectName(QStringLiteral("vtPermissions"));
  vtPermissions->setRootIsDecorated(false);
  vtPermissions->setUniformRowHeights(true);
  vtPermissions->setAllColumnsShowFocus(true);
  vtPermissions->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtPermissions->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtPermissions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtPermissions->setSortingEnabled(true);
  vtPermissions->setModel(sorted_);
  vtPermissions->sortByColumn(colName, Qt::AscendingOrder);
  vtPermissions->header()->setStretchLastSection(false);
  vtPermissions->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
  for (int column = colValidFrom; column < colCount; ++column) {
    vtPermissions->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }

  pcDetails = new QTabWidget(splitter);
  pcDetails->setObjectName(QStringLiteral("pcDetails"));
  TabSheet1 = new QWidget(pcDetails);
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  // The tree asks for an item's ticks through this callback, and the row style below asks
  // ComputeEntryRights in the same way. Both capture the page, so they follow the current
  // selection without the tree being rebuilt.
  details_ = new EntryTreeModel(
      EntryTreeModel::RightsTickColumns([this](const TInfo2Item& item) { return ComputeEntryRights(&item); }), this);
  details_->SetCheckable(false);
  // An empty QVariant leaves the look of the row to the model's default. This covers the items
  // only; the colour of the database row comes from PermissionDetailsProxy.
  details_->SetRowStyle([this](const TInfo2Item& item, int role) -> QVariant {
    if (!FPermission) return {};
    if (role == Qt::FontRole) {
      if (!HasOwnLine(item)) return {};
      QFont font = QApplication::font();
      font.setBold(true);
      return font;
    }
    if (!FPrincipal) return QBrush(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    return QBrush(AccessColour((ComputeEntryRights(&item) & kRightAccess) != 0));
  });
  details_sorted_ = new PermissionDetailsProxy(*this, details_, this);
  vtPasswords = new QTreeView(TabSheet1);
  vtPasswords->setObjectName(QStringLiteral("vtPasswords"));
  vtPasswords->setUniformRowHeights(true);
  vtPasswords->setAllColumnsShowFocus(true);
  vtPasswords->setSelectionMode(QAbstractItemView::SingleSelection);
  vtPasswords->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtPasswords->setSortingEnabled(true);
  vtPasswords->setModel(details_sorted_);
  vtPasswords->sortByColumn(0, Qt::AscendingOrder);
  vtPasswords->setColumnHidden(1, true);
  vtPasswords->header()->setStretchLastSection(false);
  // Must not exceed the 8 pixels ResizeRightsColumns uses as its lower bound: a larger header
  // minimum would override the narrow widths computed there.
  vtPasswords->header()->setMinimumSectionSize(8);
  vtPasswords->setColumnWidth(0, 180);
  vtPasswords->setColumnWidth(2, 90);
  vtPasswords->setColumnWidth(3, 110);
  // The filter sits on the viewport because the rights columns share its width, which also changes
  // when a scroll bar appears or goes.
  vtPasswords->viewport()->installEventFilter(this);
  auto* tab_layout = new QVBoxLayout(TabSheet1);
  tab_layout->setContentsMargins(0, 0, 0, 0);
  tab_layout->addWidget(vtPasswords);
  pcDetails->addTab(TabSheet1, QString());
  splitter->addWidget(vtPermissions);
  splitter->addWidget(pcDetails);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  ClientLayout()->addWidget(splitter, 1);

  // The shortcut context limits the keys to the widget the action is added to and its children, so
  // Ctrl+N or Ctrl+A pressed elsewhere in the window does not reach this page.
  const auto make = [this](const char* name, QKeySequence shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
  };
  acPermissionNew = make("acPermissionNew", QKeySequence(Qt::CTRL | Qt::Key_N));
  acPermissionEdit = make("acPermissionEdit", QKeySequence(Qt::ALT | Qt::Key_Return));
  acPermissionDelete = make("acPermissionDelete", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  acPermissionSelectAll = make("acPermissionSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
  const QStyle& style = *QApplication::style();
  acPermissionNew->setIcon(SvgIcon(icoPermissions, main.MediumIconSize()));
  acPermissionEdit->setIcon(style.standardIcon(QStyle::SP_FileDialogInfoView));
  acPermissionDelete->setIcon(style.standardIcon(QStyle::SP_TrashIcon));
  acPermissionSelectAll->setIcon(style.standardIcon(QStyle::SP_DialogApplyButton));

  // Evaluated anew at each call, so the answer follows the current login, selection and row count.
  // New has the further condition that the shown database is still in the cache, since the dialog
  // works on that object.
  const auto commands = [this] {
    PermissionCommands enabled = EnabledPermissionCommands(main_.State(), SelectedCount(), sorted_->rowCount());
    enabled.add = enabled.add && FileObject() != nullptr;
    return enabled;
  };
  AddPageAction(acPermissionNew, [commands] { return commands().add; });
  AddPageAction(acPermissionEdit, [commands] { return commands().properties; });
  AddPageAction(acPermissionDelete, [commands] { return commands().remove; });
  AddPageAction(acPermissionSelectAll, [commands] { return commands().select_all; });
  connect(acPermissionNew, &QAction::triggered, this, guardedSlot([this](bool) { acPermissionNewExecute(); }));
  connect(acPermissionEdit, &QAction::triggered, this, guardedSlot([this](bool) { acPermissionEditExecute(); }));
  connect(acPermissionDelete, &QAction::triggered, this, guardedSlot([this](bool) { acPermissionDeleteExecute(); }));
  connect(acPermissionSelectAll, &QAction::triggered, this, [this] { vtPermissions->selectAll(); });

  ConnectList(vtPermissions, acPermissionEdit);
  // Select all stands apart in the pop-up menu.
  disconnect(vtPermissions, &QWidget::customContextMenuRequested, this, nullptr);
  // UpdateActions runs before the menu is filled, so the entries reflect the state at the moment
  // of the click. The separator is added only when Select All is last and something stands above
  // it.
  connect(vtPermissions, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateActions();
    QMenu menu;
    FillPopupMenu(menu);
    const QList<QAction*> items = menu.actions();
    if (items.size() > 1 && items.last() == acPermissionSelectAll) menu.insertSeparator(acPermissionSelectAll);
    if (!menu.isEmpty()) menu.exec(vtPermissions->viewport()->mapToGlobal(at));
  });
  // Has to come after setModel, which gives the view a new selection model; a connection made
  // earlier would listen to the former one.
  connect(vtPermissions->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          guardedSlot([this](const QItemSelection&, const QItemSelection&) { SelectionChanged(); }));
  // Retranslate writes to the actions, the tab and the list header, so it can run only once they
  // all exist.
  Retranslate();
  ArrangeButtons();
}

TfrmPermissions::~TfrmPermissions() = default;

// Besides a change of language, a change of database calls for this, because the page header
// carries the database's name.
void TfrmPermissions::Retranslate() {
  const std::shared_ptr<TKVLFileObject> database = FileObject();
  lblHeader->setText(database ? tr("PERMISSIONS - %1").arg(QString::fromStdString(database->Name()))
                              : tr("PERMISSIONS"));
  acPermissionNew->setText(tr("New"));
  acPermissionEdit->setText(tr("Properties"));
  acPermissionDelete->setText(tr("Delete"));
  acPermissionSelectAll->setText(tr("Select All"));
  pcDetails->setTabText(0, FPrincipal ? tr("Effective rights for %1").arg(QString::fromStdString(FPrincipal->Name()))
                                      : tr("Effective rights"));
  RefreshButtons();
  vtPermissions->header()->viewport()->update();
}

// Looks the database up by its ID at every call, so a reload of the cache is followed and a
// database that has gone gives nullptr. The caller gets shared ownership, which keeps the object
// alive while a dialog is open even if the cache drops it meanwhile.
std::shared_ptr<TKVLFileObject> TfrmPermissions::FileObject() const {
  if (database_id_.isEmpty()) return nullptr;
  const ConsoleState& state = main_.State();
  TKVLFileObject* found = state.FindDatabaseByID(database_id_);
  return found != nullptr ? state.Databases.SharedOf(found) : nullptr;
}

// PopulateList reloads the tree only for a database whose outline differs from the shown one. The
// explicit load covers the rest: an unknown ID, which must empty the tree, and two databases
// without an outline, where the top row would keep the former name.
void TfrmPermissions::SetDatabaseID(const QString& id) {
  database_id_ = id;
  Retranslate();
  PopulateList();
  LoadPasswordsTree();
}

// Rebuilds the rows from the cache, selects the last shown permission again and then works out its
// rights. Without a database the list becomes empty and the status says that no permissions are
// granted.
void TfrmPermissions::PopulateList() {
  const ConsoleState& state = main_.State();
  const std::shared_ptr<TKVLFileObject> database = FileObject();
  // An answer with the database's entries brings a new outline: the tree follows it.
  if (database && database->FileData != outline_) LoadPasswordsTree();
  const QString term = FSearchTerm.trimmed();
  std::vector<std::shared_ptr<PermissionRow>> rows;
  std::size_t total = 0;
  if (database) {
    total = database->AccessUsers.Count();
    for (const TKVLAccessRights& permission : database->AccessUsers) {
      auto row = std::make_shared<PermissionRow>();
      row->principal = SharedUserOrGroup(state, permission.UserID);
      row->name = row->principal ? QString::fromStdString(row->principal->Name()) : tr("<Not found>");
      // A search term also hides the rows whose principal was not found, even if the term would
      // match the placeholder name. The skipped rows still count in the total, so 3 hits among 12
      // read as "3 of 12".
      if (!term.isEmpty() && (!row->principal || !row->name.contains(term, Qt::CaseInsensitive))) continue;
      row->permission = permission;
      row->rights = PermissionRightsText(state, permission);
      // An issuer is looked for among the users only, while the principal above may be a user or a
      // group.
      const TKVLUserObject* issuer = state.FindUserByID(QString::fromStdString(permission.Issuer));
      row->issuer = issuer != nullptr ? QString::fromStdString(issuer->Name()) : tr("<Unknown>");
      rows.push_back(std::move(row));
    }
  }
  const int listed = static_cast<int>(rows.size());
  const QString last_id = FLastID;
  vtPermissions->setUpdatesEnabled(false);
  // Reset and SelectLastID can both change the selection. While the flag is set, SelectionChanged
  // updates the buttons but does not compute rights for a passing state.
  populating_ = true;
  model_->Reset(std::move(rows));
  SelectLastID(*vtPermissions, last_id, ObjectIdRole);
  populating_ = false;
  vtPermissions->setUpdatesEnabled(true);
  if (!term.isEmpty()) {
    SetStatus(tr("Filtered permissions | %1 of %2 total").arg(listed).arg(total));
  } else if (listed > 0) {
    SetStatus(tr("All permissions | %1 total").arg(listed));
  } else {
    SetStatus(tr("No permissions granted"));
  }
  // Needed even when the same permission is selected again: FPermission is a copy, and the refill
  // may have brought new values under the same ID.
  ShowSelectedPermission();
  ArrangeButtons();
}

void TfrmPermissions::ClearList() {
  model_->Clear();
  // The tree is emptied before outline_ lets go of the items it shows.
  details_->Clear();
  outline_.reset();
  database_id_.clear();
  FPermission.reset();
  FPrincipal.reset();
  FLastID.clear();
  item_rights_.clear();
  FEffectiveRightsOnFile = 0;
  Retranslate();
  SetStatus(tr("No permissions granted"));
  ArrangeButtons();
}

// Rebuilds the tree with the database as its top row and its entries beneath. Taking a share in
// the outline keeps the items alive while the tree and item_rights_ refer to them by address, even
// after the cache has replaced its own.
void TfrmPermissions::LoadPasswordsTree() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  vtPasswords->setUpdatesEnabled(false);
  const std::shared_ptr<TKVLFileObject> database = FileObject();
  outline_ = database ? database->FileData : nullptr;
  // The map's keys are addresses in the former outline. A new item could be given an old address
  // and would then show the old item's rights.
  item_rights_.clear();
  if (database) {
    std::vector<QVariant> top = {QString::fromStdString(database->Name()), tr("Database"), QString(), QString()};
    details_->BuildUnderTop(std::move(top), SvgIcon(icoDatabases, 16), outline_ ? &outline_->Passwords : nullptr);
    vtPasswords->expand(details_sorted_->index(0, 0));
  } else {
    details_->Clear();
  }
  // The kind of the rows is not shown. Shown and hidden again after every rebuild: the header
  // otherwise keeps the hidden column's old width in the positions of the columns after it.
  vtPasswords->setColumnHidden(1, false);
  vtPasswords->setColumnHidden(1, true);
  vtPasswords->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
  ResizeRightsColumns();
}

int TfrmPermissions::SelectedCount() const {
  return static_cast<int>(vtPermissions->selectionModel()->selectedRows().size());
}

// Walks the sorted rows from the top, because the selection model does not promise its rows in
// display order. acPermissionEditExecute relies on this when it takes the first ID as the topmost
// selected row.
QStringList TfrmPermissions::SelectedPermissionIDs() const {
  QStringList ids;
  const QItemSelectionModel* selection = vtPermissions->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (selection->isRowSelected(row, {})) ids << sorted_->index(row, colName).data(ObjectIdRole).toString();
  }
  return ids;
}

void TfrmPermissions::SelectionChanged() {
  ArrangeButtons();
  // A refill selects again and shows the permission once it is done.
  if (!populating_) ShowSelectedPermission();
}

// With several rows selected the topmost one in the current sort order is shown. With none
// selected FLastID keeps its former value, so a later refill can still select that permission
// again.
void TfrmPermissions::ShowSelectedPermission() {
  FPermission.reset();
  FPrincipal.reset();
  const QItemSelectionModel* selection = vtPermissions->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (!selection->isRowSelected(row, {})) continue;
    const std::shared_ptr<PermissionRow> found = model_->At(sorted_->mapToSource(sorted_->index(row, 0)).row());
    if (!found) break;
    // A copy of its own, so the selected permission outlives the row when the list is refilled.
    FPermission = std::make_shared<TKVLAccessRights>(found->permission);
    FPrincipal = SharedUserOrGroup(main_.State(), found->permission.UserID);
    FLastID = QString::fromStdString(found->permission.ID);
    break;
  }
  pcDetails->setTabText(0, FPrincipal ? tr("Effective rights for %1").arg(QString::fromStdString(FPrincipal->Name()))
                                      : tr("Effective rights"));
  ComputeEffectiveRights();
  // The rights cells are asked on every paint: a repaint shows the new ones. Only an order by
  // a rights column needs the rows sorted again.
  if (vtPasswords->header()->sortIndicatorSection() >= kTreeOwnColumns) details_sorted_->invalidate();
  vtPasswords->viewport()->update();
}

// Expects FPermission and FPrincipal to be set already. The results for single items are dropped
// first, because they were derived from the former database_rights_.
void TfrmPermissions::ComputeEffectiveRights() {
  item_rights_.clear();
  database_rights_ = {};
  const std::shared_ptr<TKVLFileObject> database = FileObject();
  if (FPermission && FPrincipal && database) {
    // The database's whole permission list goes in, not just the selected permission, so the
    // result is what the principal holds altogether.
    database_rights_ = EffectiveRightsFor(main_.State(), FPrincipal.get(), database->AccessUsers);
    FEffectiveRightsOnFile = database_rights_.Result();
  } else if (FPermission) {
    // A principal that no cache holds has no rights.
    FEffectiveRightsOnFile = 0;
  } else {
    // No permission chosen: every right the default policy does not switch off.
    FEffectiveRightsOnFile = PageDefaultPolicy(main_.State()).ModifyAttr(0xFFFFFFFFu);
  }
}

// The tree asks for the same item once per rights column and again for its colour, so the first
// result is kept and reused. The map is mutable because painting goes through const methods.
// Without a selected permission or a known principal the answer is 0 and nothing is stored.
std::uint32_t TfrmPermissions::ComputeEntryRights(const TInfo2Item* item) const {
  if (item == nullptr || !FPermission || !FPrincipal) return 0;
  const auto found = item_rights_.find(item);
  if (found != item_rights_.end()) return found->second;
  const std::uint32_t rights = EntryRightsFrom(database_rights_, ConsolePrincipal(FPrincipal.get()), *item);
  item_rights_.emplace(item, rights);
  return rights;
}

bool TfrmPermissions::HasOwnLine(const TInfo2Item& item) const {
  return FPermission && (IndexOfName(FPermission->ItemAllowRights.Lines, item.FingerPrint) ||
                         IndexOfName(FPermission->ItemDenyRights.Lines, item.FingerPrint));
}

// Pending events run first and may change the page or end the login, so both conditions are tested
// after them. The list is refilled from the cache whether or not the request succeeded.
void TfrmPermissions::Refresh() {
  QCoreApplication::processEvents();
  if (database_id_.isEmpty() || !main_.State().LoggedIn) return;
  Shown([this] { SendPermissionsRefresh(main_.Session(), database_id_); });
  // The answer refills the page; a database the server no longer lists leaves the page as it is.
  PopulateList();
}

void TfrmPermissions::acPermissionNewExecute() {
  const std::shared_ptr<TKVLFileObject> database = FileObject();
  if (!database) return;
  ConsoleState& state = main_.State();
  TKVLAccessRights permission;
  {
    // The dialog works on the database's list with the new permission in it.
    TKVLAccessRights& added = database->AccessUsers.Add();
    // The whole part of a TDateTime counts days and the fraction is the time of day: 45000.75
    // becomes 45000.0, the start of the same day.
    added.ValidFrom = std::trunc(Now());
    permission = added;
  }
  bool accepted = false;
  try {
    accepted = ShowPermissionProps(state, *database, permission, true, this);
  } catch (...) {
    // The entry is searched by its ID again instead of through the reference from Add, which a
    // change to the list during the dialog could leave dangling. It has to go on the failing path
    // too, or the cache would list a permission the server never received.
    if (TKVLAccessRights* left = database->AccessUsers.FindByFingerPrint(permission.ID)) {
      database->AccessUsers.Remove(left);
    }
    throw;
  }
  // The cache holds what the server holds: the refresh brings the new permission when it was taken.
  if (TKVLAccessRights* left = database->AccessUsers.FindByFingerPrint(permission.ID)) {
    database->AccessUsers.Remove(left);
  }
  if (accepted) {
    // Set before the refresh, so that the refill selects the new permission once the server has
    // returned it.
    FLastID = QString::fromStdString(permission.ID);
    Shown([&] { SendAddPermission(main_.Session(), database_id_, permission); });
  }
  Refresh();
}

void TfrmPermissions::acPermissionEditExecute() {
  const std::shared_ptr<TKVLFileObject> database = FileObject();
  const QStringList ids = SelectedPermissionIDs();
  if (!database || ids.isEmpty()) return;
  const TKVLAccessRights* found = database->AccessUsers.FindByFingerPrint(ids.front().toStdString());
  if (found == nullptr) return;
  // The dialog edits a copy. After a cancel or a refusal the cached permission is therefore
  // unchanged, and an accepted change reaches the cache with the server's answer.
  TKVLAccessRights permission = *found;
  if (ShowPermissionProps(main_.State(), *database, permission, false, this)) {
    Shown([&] { SendModifyPermission(main_.Session(), database_id_, permission); });
  }
  Refresh();
}

void TfrmPermissions::acPermissionDeleteExecute() {
  // Taken before the question is asked, so exactly the permissions selected at that moment are
  // deleted, whatever happens to the selection while it is open.
  const QStringList ids = SelectedPermissionIDs();
  if (ids.isEmpty() || database_id_.isEmpty()) return;
  if (!CurrentUi().confirm(tr("Are you sure you want to delete the selected permissions?"))) return;
  Shown([&] { SendDeletePermissions(main_.Session(), database_id_, ids); });
  Refresh();
}

// Divides what the visible columns 0, 2 and 3 leave of the viewport. At 900 pixels with widths
// 180, 90 and 110, 520 remain, so each of the 16 rights gets 32 and 8 pixels stay unused. When too
// little or nothing is left the width stays at 8 and the columns run past the edge.
void TfrmPermissions::ResizeRightsColumns() {
  const int rights = static_cast<int>(PermissionRightsTable().size());
  int left = vtPasswords->viewport()->width();
  for (int column : {0, 2, 3}) left -= vtPasswords->columnWidth(column);
  const int width = std::max(8, left / rights);
  for (int r = 0; r < rights; ++r) vtPasswords->setColumnWidth(kTreeOwnColumns + r, width);
}

// Only reacts to the resize and passes the event on, so the tree still handles it itself.
bool TfrmPermissions::eventFilter(QObject* watched, QEvent* event) {
  if (watched == vtPasswords->viewport() && event->type() == QEvent::Resize) ResizeRightsColumns();
  return TfrmBaseForm::eventFilter(watched, event);
}

void TfrmPermissions::showEvent(QShowEvent* event) {
  TfrmBaseForm::showEvent(event);
  const QString selected = main_.SelectedDatabaseID();
  // If nothing is selected on the Databases page, the page keeps the database it showed before.
  if (!selected.isEmpty()) database_id_ = selected;
  Retranslate();
  // The tree first, so that the list's refill finds it current and does not build it twice.
  LoadPasswordsTree();
  PopulateList();
  if (vtPermissions->isVisible() && vtPermissions->isEnabled()) vtPermissions->setFocus();
}

void TfrmPermissions::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  TfrmBaseForm::changeEvent(event);
}

}  // namespace kx
