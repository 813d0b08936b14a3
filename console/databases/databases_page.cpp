/*
 * Shows the server's databases in a sortable list and turns commands on the selected rows into
 * requests or into calls to the main window. PopulateList filters the session's cached databases
 * into a shared model; a sorting proxy adds titles, icon and in-place naming, and the tree view
 * shows the result. A rename goes from the editor through the proxy and a queued call to
 * RenameConfirmed, which sends the request and then refreshes. The enabled commands follow from
 * the session state and the selection, and FLastID carries the chosen database over a refill.
 */
#include "console/databases/databases_page.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "console/app/icon_list.h"
#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/databases/file_properties.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/session_client.h"
#include "console/widgets/shared_list_model.h"
#include "console/widgets/sort_helpers.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"

namespace kx {

namespace {

// The values are the positions in the model's column list built in the constructor, so both must
// be changed together. colCount ends the loop over the columns.
enum Column { colName, colSize, colModified, colConnections, colEntries, colCount };

// The mirror role of a server that copies its principal and takes no changes.
constexpr int kMirrorServer = 2;

// A value that cannot be decoded becomes an invalid QDateTime instead of an exception, since this
// runs while the list is painted and sorted; its text is then empty.
QDateTime PageToQDateTime(TDateTime value) {
  try {
    const DateParts parts = DecodeDateTime(value);
    return {QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second)};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// The page's view of the model: the column titles in the current language, the numbers
// right-aligned, the database icon, and the name editable in place. An edited name is not written
// into the row: it goes to the page, and the row shows it once the server holds it.
class DatabasesProxy : public SortProxy {
public:
  // The icon is made once here, because data is asked for it each time a row is painted.
  DatabasesProxy(int icon_size, QObject* parent) : SortProxy(parent), icon_(SvgIcon(icoDatabases, icon_size)) {}

  // Gets the database id and the text as typed. While it is empty, edits are dropped.
  std::function<void(const QString& id, const QString& text)> OnRename;

  QVariant data(const QModelIndex& index, int role) const override {
    switch (role) {
      case Qt::TextAlignmentRole:
        if (index.column() == colSize || index.column() == colConnections || index.column() == colEntries) {
          return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        break;
      case Qt::DecorationRole:
        if (index.column() == colName) return icon_;
        break;
      case Qt::EditRole:
        // The editor opens with the name the row shows.
        if (index.column() == colName) return SortProxy::data(index, Qt::DisplayRole);
        break;
      default: break;
    }
    return SortProxy::data(index, role);
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = SortProxy::flags(index);
    // This flag alone opens no editor: the view has its edit triggers turned off, and
    // acFileRenameExecute calls edit itself.
    if (index.isValid() && index.column() == colName) flags |= Qt::ItemIsEditable;
    return flags;
  }

  // Returns false even when the edit was passed on, because the row has not changed at this point.
  // The id is handed over rather than the index, which a sort or refill could make point to
  // another database.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || index.column() != colName || !OnRename) return false;
    OnRename(index.data(ObjectIdRole).toString(), value.toString());
    return false;
  }

  // The titles are translated each time they are asked for, and the model's own are empty. A
  // change of language therefore needs no more than a repaint of the header.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return SortProxy::headerData(section, orientation, role);
    if (role == Qt::TextAlignmentRole) {
      const bool right = section == colSize || section == colConnections || section == colEntries;
      return QVariant((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return SortProxy::headerData(section, orientation, role);
    switch (section) {
      case colName: return TfrmDatabases::tr("Name");
      case colSize: return TfrmDatabases::tr("Size");
      case colModified: return TfrmDatabases::tr("Modified");
      case colConnections: return TfrmDatabases::tr("Connections");
      case colEntries: return TfrmDatabases::tr("Entries");
      default: return {};
    }
  }

private:
  QIcon icon_;
};

// Registers how the page is made; the page itself and its links to the main window come into being
// when the factory is called.
void RegisterDatabasesPage() {
  RegisterPageFactory(MainForm::secDatabases, [](MainForm& main) {
    auto page = std::make_unique<TfrmDatabases>(main);
    // The window asks the page which database's entries a refresh of the permissions fetches;
    // the page lives as long as the window.
    QPointer<TfrmDatabases> databases(page.get());
    // The callback is kept by the window and holds a guarded pointer, so it answers with an empty
    // id when the page is gone or no row is selected.
    main.OnSelectedDatabaseID = [databases] {
      if (!databases) return QString();
      const std::shared_ptr<TKVLFileObject> selected = databases->SelectedFileObject();
      return selected ? QString::fromStdString(selected->ID()) : QString();
    };
    // New, Properties and Delete are the main window's database commands, the first two once
    // their dialogs are in place (without them, Properties shows the dialog on its own).
    MainForm* window = &main;
    // Whether the dialog exists is tested once, when the page is made, so a dialog put in place
    // later is not picked up. Without it OnAddDatabase stays empty and New database does nothing.
    if (main.Dialogs.ShowAddFile) page->OnAddDatabase = [window] { window->Commands().acFileAddExecute(); };
    if (main.Dialogs.ShowFileProps) {
      page->OnDatabaseProperties = [window](const std::shared_ptr<TKVLFileObject>& database) {
        window->Commands().acFilePropertiesExecute(database);
      };
    }
    page->OnDeleteDatabases = [window](const std::vector<std::shared_ptr<TKVLFileObject>>& selection) {
      window->Commands().acFileDeleteExecute(selection);
    };
    return page;
  });
}

// Works out the commands from the roles and the counts alone, so it can be called without a page.
// For example, a database administrator who is not a server administrator, with one row selected,
// gets properties, permissions and rename; with two rows selected, none of these. Delete takes one
// or more rows but needs the server administrator.
DatabaseCommands EnabledDatabaseCommands(const ConsoleState& state, int selected, int rows) {
  const bool in = state.LoggedIn;
  const bool server_admin = in && state.RoleServerAdmin;
  const bool db_admin = in && (state.RoleDBAdmin || state.RoleServerAdmin);
  // A mirror server takes away adding, renaming and deleting. Properties and permissions can still
  // be opened there.
  const bool writable = state.MirrorRole != kMirrorServer;
  DatabaseCommands commands;
  commands.add = server_admin && writable;
  commands.properties = db_admin && selected == 1;
  commands.rename = db_admin && selected == 1 && writable;
  commands.permissions = db_admin && selected == 1;
  commands.remove = server_admin && selected > 0 && writable;
  // Selecting acts on the list alone, so it asks for neither login nor role.
  commands.select_all = rows > 0;
  return commands;
}

// Builds from the inside out: model, proxy, view, actions, then connections. Retranslate comes
// near the end because it sets texts on actions and a header that must exist by then.
TfrmDatabases::TfrmDatabases(MainForm& main) : TfrmBaseForm(nullptr), main_(main) {
  setObjectName(QStringLiteral("frmDatabases"));
  Image1->setPixmap(SvgIcon(icoDatabases, main.ToolbarIconSize()).pixmap(main.ToolbarIconSize()));

  const auto text_of = [](const TKVLFileObject& db) { return QString::fromStdString(db.Name()); };
  // Each column gives a title, a text and a value to sort by. The titles are left empty for the
  // proxy to fill. Sizes, dates and counts have a typed sort value, as their texts would sort
  // wrongly: as text "10" comes before "9".
  model_ = new SharedListModel<TKVLFileObject>(
      {
          {QString(), text_of, {}},
          {QString(), [](const TKVLFileObject& db) { return SizeText(db.Size); },
           [](const TKVLFileObject& db) { return QVariant::fromValue<qint64>(db.Size); }},
          {QString(),
           [](const TKVLFileObject& db) {
             return QLocale().toString(PageToQDateTime(db.LastModified()), QLocale::ShortFormat);
           },
           [](const TKVLFileObject& db) { return PageToQDateTime(db.LastModified()); }},
          {QString(), [](const TKVLFileObject& db) { return QString::number(db.RWUsers.Count()); },
           [](const TKVLFileObject& db) { return QVariant::fromValue<qint64>(db.RWUsers.Count()); }},
          {QString(), [](const TKVLFileObject& db) { return QString::number(db.EntriesCount); },
           [](const TKVLFileObject& db) { return QVariant::fromValue<qint64>(db.EntriesCount); }},
      },
      [](const TKVLFileObject& db) { return QString::fromStdString(db.ID()); }, {}, this);
  sorted_ = new DatabasesProxy(main.MediumIconSize(), this);
  sorted_->setSourceModel(model_);
  // The edit is confirmed while the editor closes: the request runs after that, not inside it.
  sorted_->OnRename = [this](const QString& id, const QString& text) {
    // Id and text are captured by value, since the editor and its index may be gone when the call
    // runs. With the page as context object, a call still waiting when the page is destroyed is
    // dropped.
    QMetaObject::invokeMethod(this, [this, id, text] { RenameConfirmed(id, text); }, Qt::QueuedConnection);
  };

  vtFiles = new QTreeView(pnlClient);
  vtFiles->setObjectName(QStringLiteral("vtFiles"));
  vtFiles->setRootIsDecorated(false);
  vtFiles->setUniformRowHeights(true);
  vtFiles->setAllColumnsShowFocus(true);
  vtFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Only Rename opens the editor, and only on the name.
  vtFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtFiles->setSortingEnabled(true);
  vtFiles->setModel(sorted_);
  // Sets the first order, by name; a click on a column header changes it.
  vtFiles->sortByColumn(colName, Qt::AscendingOrder);
  vtFiles->header()->setSectionsMovable(true);
  // Otherwise the last column would take the spare width too, and the name is the one meant to
  // stretch.
  vtFiles->header()->setStretchLastSection(false);
  vtFiles->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
  vtFiles->setIconSize(QSize(main.MediumIconSize(), main.MediumIconSize()));
  // The numbers and dates take the room they need; the name the rest.
  for (int column = colSize; column < colCount; ++column) {
    vtFiles->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  ClientLayout()->addWidget(vtFiles, 1);

  // Makes an action owned by the page, without a text: Retranslate sets the texts, so that they
  // follow the language.
  const auto make = [this](const char* name, QKeySequence shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // The page's commands act while the page is shown, not from another page of the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
  };
  acFileAdd = make("acFileAdd", QKeySequence(Qt::CTRL | Qt::Key_N));
  acPermissions = make("acPermissions", QKeySequence(Qt::CTRL | Qt::Key_B));
  acFileEdit = make("acFileEdit", QKeySequence(Qt::ALT | Qt::Key_Return));
  acFileDelete = make("acFileDelete", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  acFileRename = make("acFileRename", QKeySequence(Qt::Key_F2));
  acFileSelectAll = make("acFileSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
  acFileAdd->setIcon(SvgIcon(icoDatabases, main.MediumIconSize()));
  acPermissions->setIcon(SvgIcon(icoPermissions, main.MediumIconSize()));
  // The folded side menu shows only the icons: every command has one.
  const QStyle& style = *QApplication::style();
  acFileEdit->setIcon(style.standardIcon(QStyle::SP_FileDialogInfoView));
  acFileDelete->setIcon(style.standardIcon(QStyle::SP_TrashIcon));
  acFileRename->setIcon(style.standardIcon(QStyle::SP_FileDialogDetailedView));
  acFileSelectAll->setIcon(style.standardIcon(QStyle::SP_DialogApplyButton));

  // Worked out anew at each call, so the predicates below see the current roles, selection and row
  // count rather than those of when the page was built.
  const auto commands = [this] {
    return EnabledDatabaseCommands(main_.State(), SelectedCount(), sorted_->rowCount());
  };
  // The order of these calls matters to the pop-up menu: FillDatabasesMenu draws its separator
  // only when Select all comes last.
  AddPageAction(acFileAdd, [commands] { return commands().add; });
  AddPageAction(acPermissions, [commands] { return commands().permissions; });
  AddPageAction(acFileEdit, [commands] { return commands().properties; });
  AddPageAction(acFileDelete, [commands] { return commands().remove; });
  AddPageAction(acFileRename, [commands] { return commands().rename; });
  AddPageAction(acFileSelectAll, [commands] { return commands().select_all; });

  connect(acFileAdd, &QAction::triggered, this, guardedSlot([this](bool) {
            if (OnAddDatabase) OnAddDatabase();
          }));
  connect(acPermissions, &QAction::triggered, this, guardedSlot([this](bool) { acPermissionsExecute(); }));
  connect(acFileEdit, &QAction::triggered, this, guardedSlot([this](bool) { acFileEditExecute(); }));
  connect(acFileDelete, &QAction::triggered, this, guardedSlot([this](bool) { acFileDeleteExecute(); }));
  connect(acFileRename, &QAction::triggered, this, guardedSlot([this](bool) { acFileRenameExecute(); }));
  connect(acFileSelectAll, &QAction::triggered, this, [this] { vtFiles->selectAll(); });

  ConnectList(vtFiles, acPermissions);
  // The page's pop-up menu sets Select all apart.
  disconnect(vtFiles, &QWidget::customContextMenuRequested, this, nullptr);
  // Takes the place of the menu handler just disconnected, so it has to come after ConnectList.
  // The actions are updated first, so that the menu is filled according to the present selection;
  // an empty menu is not shown.
  connect(vtFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateActions();
    QMenu menu;
    FillDatabasesMenu(menu);
    if (!menu.isEmpty()) menu.exec(vtFiles->viewport()->mapToGlobal(at));
  });
  // Must follow setModel, which gives the view a new selection model; a connection made to an
  // earlier one would not hear these changes.
  connect(vtFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
  // A click on a row that is already the selection changes nothing there and so sends no
  // selectionChanged; the buttons are arranged for it as well.
  connect(vtFiles, &QAbstractItemView::clicked, this, [this] { ArrangeButtons(); });
  Retranslate();
  ArrangeButtons();
}

TfrmDatabases::~TfrmDatabases() = default;

// Called at the end of the constructor and again at each language change, so it sets texts and
// creates nothing.
void TfrmDatabases::Retranslate() {
  lblHeader->setText(tr("Databases").toUpper());
  acFileAdd->setText(tr("New database"));
  acPermissions->setText(tr("Permissions"));
  acFileEdit->setText(tr("Properties"));
  acFileDelete->setText(tr("Delete"));
  acFileRename->setText(tr("Rename"));
  acFileSelectAll->setText(tr("Select all"));
  RefreshButtons();
  // The column titles come from the proxy's headerData, so repainting is enough to show them in
  // the new language.
  vtFiles->header()->viewport()->update();
}

// Refills the list from the session's cache without asking the server. The search text is trimmed
// and matched anywhere in the name in any letter case; an empty one keeps all rows.
void TfrmDatabases::PopulateList() {
  const ConsoleState& state = main_.State();
  const QString term = FSearchTerm.trimmed();
  std::vector<std::shared_ptr<TKVLFileObject>> rows;
  for (std::size_t i = 0; i < state.Databases.Count(); ++i) {
    // The row shares the cached object, so it stays valid for the list even if the cache lets go
    // of it.
    std::shared_ptr<TKVLFileObject> db = state.Databases.Shared(i);
    if (term.isEmpty() || QString::fromStdString(db->Name()).contains(term, Qt::CaseInsensitive)) {
      rows.push_back(std::move(db));
    }
  }
  const int listed = static_cast<int>(rows.size());
  // A copy, because a change of selection during the refill can write FLastID, and the row to look
  // for must not change with it.
  const QString last_id = FLastID;
  // Painting is held back until the selection is restored, so the list is not drawn with no row
  // selected in between.
  vtFiles->setUpdatesEnabled(false);
  model_->Reset(std::move(rows));
  // The refill cleared the selection; the remembered database is chosen again, else the first.
  SelectLastID(*vtFiles, last_id, ObjectIdRole);
  vtFiles->setUpdatesEnabled(true);
  // With a search term the text gives both numbers, for example "2 of 5 total", even when nothing
  // matched. The message that no databases are installed is thus kept for an empty list without a
  // search.
  if (!term.isEmpty()) {
    SetStatus(tr("Filtered databases | %1 of %2 total").arg(listed).arg(state.Databases.Count()));
  } else if (listed > 0) {
    SetStatus(tr("All databases | %1 total").arg(listed));
  } else {
    SetStatus(tr("No databases installed"));
  }
  ArrangeButtons();
}

void TfrmDatabases::FillDatabasesMenu(QMenu& menu) const {
  FillPopupMenu(menu);
  const QList<QAction*> items = menu.actions();
  // Asks for more than one item, so that a menu holding just Select all does not begin with a
  // separator.
  if (items.size() > 1 && items.last() == acFileSelectAll) menu.insertSeparator(acFileSelectAll);
}

void TfrmDatabases::ClearList() {
  // FLastID is not reset here, so a later refill can still look for the database chosen before.
  model_->Clear();
  ArrangeButtons();
}

// Goes through the rows from top to bottom as shown, whatever order they were selected in. The
// caller gets shared pointers, so the objects outlive a refill of the list during a request or a
// dialog.
std::vector<std::shared_ptr<TKVLFileObject>> TfrmDatabases::SelectedFileObjects() const {
  std::vector<std::shared_ptr<TKVLFileObject>> selected;
  const QItemSelectionModel* selection = vtFiles->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (!selection->isRowSelected(row, {})) continue;
    // Row numbers of the view are those of the proxy. Without mapping them back, a sorted list
    // would give the wrong database from the model.
    const QModelIndex source = sorted_->mapToSource(sorted_->index(row, colName));
    if (std::shared_ptr<TKVLFileObject> db = model_->At(source.row())) selected.push_back(std::move(db));
  }
  return selected;
}

// The topmost selected row as shown, or null when none is selected. Commands for one database use
// it, and they are enabled only with exactly one row selected.
std::shared_ptr<TKVLFileObject> TfrmDatabases::SelectedFileObject() const {
  const QItemSelectionModel* selection = vtFiles->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (selection->isRowSelected(row, {})) return model_->At(sorted_->mapToSource(sorted_->index(row, 0)).row());
  }
  return nullptr;
}

int TfrmDatabases::SelectedCount() const {
  return static_cast<int>(vtFiles->selectionModel()->selectedRows().size());
}

// Remembers the current row if it is also selected. Deselecting leaves FLastID alone, so the next
// refill chooses the last database again.
void TfrmDatabases::SelectionChanged() {
  const QModelIndex current = vtFiles->currentIndex();
  if (current.isValid() && vtFiles->selectionModel()->isRowSelected(current.row(), {})) {
    FLastID = current.data(ObjectIdRole).toString();
  }
  if (!vtFiles->selectionModel()->hasSelection()) {
    // No database chosen: the permissions node goes away until Permissions opens it again.
    if (QTreeWidgetItem* node = main_.FindSection(MainForm::secPermissions)) node->setHidden(true);
  }
  ArrangeButtons();
}

// The shared pointer keeps the database alive while the request runs. The section is opened after
// the metadata has arrived, and stays closed when the request fails.
void TfrmDatabases::acPermissionsExecute() {
  const std::shared_ptr<TKVLFileObject> database = SelectedFileObject();
  if (!database) return;
  // Its failure is shown by the request.
  if (GetDatabaseMetadata(main_.Session(), database.get())) main_.OpenSection(MainForm::secPermissions);
}

void TfrmDatabases::acFileEditExecute() {
  std::shared_ptr<TKVLFileObject> database = SelectedFileObject();
  if (!database) return;
  // When set, the window's command takes over completely, including whatever refresh it needs.
  if (OnDatabaseProperties) {
    OnDatabaseProperties(database);
    return;
  }
  // Without the window's command the dialog shows the database, and nothing edited is sent: the
  // list is fetched again, so that the cache holds what the server holds.
  if (ShowFileProps(this, main_.Session(), database)) main_.Session().SendRefresh(0);
}

void TfrmDatabases::acFileDeleteExecute() {
  const std::vector<std::shared_ptr<TKVLFileObject>> databases = SelectedFileObjects();
  if (!databases.empty() && OnDeleteDatabases) OnDeleteDatabases(databases);
}

// Opens the editor on the topmost selected name, scrolled into view first so that the editor is
// visible. It returns at once: the typed name arrives later, through the proxy's setData and the
// queued RenameConfirmed.
void TfrmDatabases::acFileRenameExecute() {
  const QItemSelectionModel* selection = vtFiles->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (!selection->isRowSelected(row, {})) continue;
    const QModelIndex name = sorted_->index(row, colName);
    vtFiles->scrollTo(name);
    vtFiles->edit(name);
    return;
  }
}

// Runs from the event loop after the editor has closed. The database is looked up again by id,
// since the cache may have changed in between; if it is gone, the edit is dropped.
void TfrmDatabases::RenameConfirmed(const QString& id, const QString& text) {
  ConsoleState& state = main_.State();
  TKVLFileObject* database = state.FindDatabaseByID(id);
  if (database == nullptr) return;
  const QString old_name = QString::fromStdString(database->Name());
  const QString wanted = RenamedDatabaseName(old_name, text);
  // Nothing typed, or the name as it was: no request and no refresh.
  if (wanted.isEmpty() || wanted == old_name) return;
  // The request gets the text as typed; the name worked out above served to decide whether to send
  // one.
  RenameDatabase(main_.Session(), *database, text);
  // Whatever the server answered, the list shows what it holds now.
  try {
    // The refresh can replace the cached objects, so the database pointer is not used from here
    // on. Errors are caught here because this is a queued call with no guarded slot around it: an
    // abort ends quietly, other failures are shown as a warning.
    main_.Session().SendRefresh(0);
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    CurrentUi().warning(QString::fromUtf8(error.what()));
  }
}

// Fills the list at each showing, so changes to the cache made while another page was open appear.
void TfrmDatabases::showEvent(QShowEvent* event) {
  TfrmBaseForm::showEvent(event);
  PopulateList();
  // The shortcuts act while the focus is inside the page, so giving it to the list makes them work
  // without a click first.
  if (vtFiles->isVisible() && vtFiles->isEnabled()) vtFiles->setFocus();
}

// The texts are renewed before the base class handles the event; other changes go straight to it.
void TfrmDatabases::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  TfrmBaseForm::changeEvent(event);
}

}  // namespace kx
