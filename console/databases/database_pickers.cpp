/*
 * Lets the user pick databases from the console's list, or tick entries inside one database for an
 * alert. Each form narrows its rows by a search box, shows them through a sorting proxy and
 * enables OK only while something is chosen. The databases come from the console state as already
 * loaded; the entries need the database's FileData, which is requested from the server when it is
 * still missing. The two calls at the end run the forms modally and touch the caller's list only
 * after OK, so a cancelled dialog leaves it as it was.
 */
#include "console/databases/database_pickers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/session_client.h"
#include "console/session/session_host.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/filter_edit.h"
#include "console/widgets/refresh_enabled.h"
#include "console/widgets/sort_helpers.h"
#include "core/model/alert.h"
#include "core/model/file_object.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"

namespace kx {

namespace {

// Shows the wait cursor for as long as the object lives, early returns and exceptions included. Qt
// keeps override cursors on a stack, so each set needs exactly one restore; a copy would restore
// twice, hence no copying.
class WaitCursor {
public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A value that can't be decoded becomes an invalid QDateTime, which QLocale turns into empty text.
// The model's column functions call this, so an exception would otherwise escape into the view
// while it paints or sorts.
QDateTime ToQDateTime(TDateTime value) {
  try {
    const DateParts parts = DecodeDateTime(value);
    return {QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second)};
  } catch (const std::exception&) {
    return {};
  }
}

QIcon DatabaseIcon() { return QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon); }

// The databases' sizes read right-aligned.
class DatabaseSortProxy : public SortProxy {
public:
  using SortProxy::SortProxy;
  // Answers two roles itself, the alignment of the size column and the icon of the name column,
  // and leaves the rest to the base class. The column numbers follow the column list in
  // TfrmSelectDatabase's constructor, so change both together.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::TextAlignmentRole && index.column() == 1) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::DecorationRole && index.column() == 0) return DatabaseIcon();
    return SortProxy::data(index, role);
  }
};

QTreeView* ListView(QWidget* parent, const char* name) {
  auto* view = new QTreeView(parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setSortingEnabled(true);
  view->sortByColumn(0, Qt::AscendingOrder);
  // Lets the view measure one row instead of each of them, which requires that rows are equally
  // high.
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  return view;
}

FilterEdit* SearchBox(QWidget* parent, QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("lblSearch"));
  label->setText(QCoreApplication::translate("kx::DatabasePickers", "Filter:"));
  auto* edit = new FilterEdit(parent);
  edit->setObjectName(QStringLiteral("edtSearch"));
  label->setBuddy(edit);
  row->addWidget(label);
  row->addWidget(edit, 1);
  layout->addLayout(row);
  return edit;
}

// Creates both buttons as children of the dialog and hands them back through the references. OK is
// the default button, so Enter confirms.
void Buttons(QDialog* dialog, QVBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel) {
  ok = new QPushButton(QCoreApplication::translate("kx::DatabasePickers", "OK"), dialog);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  cancel = new QPushButton(QCoreApplication::translate("kx::DatabasePickers", "Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

// ---- databases ----

TfrmSelectDatabase::TfrmSelectDatabase(const ConsoleState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("frmSelectDatabase"));
  setWindowTitle(tr("Select database"));
  auto* layout = new QVBoxLayout(this);
  edtSearch = SearchBox(this, layout);
  // A column has a title, a text and optionally a separate value to sort by. Size and Modified
  // need one: compared as text, "10" would come before "9", and dates would follow the locale's
  // spelling instead of time.
  model_ = new SharedListModel<TKVLFileObject>(
      {
          {tr("Name"), [](const TKVLFileObject& db) { return QString::fromStdString(db.Name()); }, {}},
          {tr("Size"), [](const TKVLFileObject& db) { return SizeText(db.Size); },
           [](const TKVLFileObject& db) { return QVariant::fromValue<qint64>(db.Size); }},
          {tr("Modified"),
           [](const TKVLFileObject& db) {
             return QLocale().toString(ToQDateTime(db.LastModified()), QLocale::ShortFormat);
           },
           [](const TKVLFileObject& db) { return ToQDateTime(db.LastModified()); }},
      },
      [](const TKVLFileObject& db) { return QString::fromStdString(db.ID()); }, {}, this);
  sorted_ = new DatabaseSortProxy(this);
  sorted_->setSourceModel(model_);
  vtDatabases = ListView(this, "vtDatabases");
  vtDatabases->setRootIsDecorated(false);
  vtDatabases->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtDatabases->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtDatabases->setModel(sorted_);
  layout->addWidget(vtDatabases, 1);
  Buttons(this, layout, btnOk, btnCancel);
  // Set up after setModel(), because the view gets a new selection model with each model it is
  // given.
  refresher_ = new RefreshEnabled(this, [this] { RefreshButtons(); });
  refresher_->Watch(vtDatabases);
  connect(edtSearch, &FilterEdit::filterChanged, this, guardedSlot([this](const QString&) { Fill(); }));
  connect(vtDatabases, &QTreeView::doubleClicked, this, [this] {
    // Brings OK up to date now, as the refresher may not have run since the click changed the
    // selection; a double click confirms only what the button would.
    RefreshButtons();
    if (btnOk->isEnabled()) accept();
  });
  resize(520, 360);
  // Comes last, since it uses the search box, the model and the OK button created above.
  Fill();
}

TfrmSelectDatabase::~TfrmSelectDatabase() = default;

// Rebuilds the rows from the console state on opening and on each change of the filter. Blanks
// around the search text and letter case don't count: " led " finds "Ledger.kvbe", and a blank
// filter lists all databases.
void TfrmSelectDatabase::Fill() {
  const WaitCursor busy;
  const QString search = edtSearch->text().trimmed();
  std::vector<std::shared_ptr<TKVLFileObject>> rows;
  for (std::size_t i = 0; i < state_.Databases.Count(); ++i) {
    // Shared ownership keeps a row's object alive even if the state's list is replaced while the
    // dialog is open.
    std::shared_ptr<TKVLFileObject> db = state_.Databases.Shared(i);
    if (search.isEmpty() || QString::fromStdString(db->Name()).contains(search, Qt::CaseInsensitive)) {
      rows.push_back(std::move(db));
    }
  }
  model_->Reset(std::move(rows));
  RefreshButtons();
}

// Walks the sorted rows, so the IDs come in the order shown on screen, not in the order of
// clicking.
QStringList TfrmSelectDatabase::SelectedIds() const {
  QStringList ids;
  const QItemSelectionModel* selection = vtDatabases->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    const QModelIndex index = sorted_->index(row, 0);
    if (selection->isRowSelected(row, {})) ids << index.data(ObjectIdRole).toString();
  }
  return ids;
}

void TfrmSelectDatabase::RefreshButtons() { btnOk->setEnabled(vtDatabases->selectionModel()->hasSelection()); }

// ---- entries ----

TfrmSelectEntries::TfrmSelectEntries(SessionClient& session, QWidget* parent) : QDialog(parent), session_(session) {
  setObjectName(QStringLiteral("frmSelectEntries"));
  setWindowTitle(tr("Select entries"));
  auto* layout = new QVBoxLayout(this);
  auto* database_row = new QHBoxLayout;
  auto* database_label = new QLabel(tr("Database:"), this);
  database_label->setObjectName(QStringLiteral("lblDatabase"));
  cbDatabase = new QComboBox(this);
  cbDatabase->setObjectName(QStringLiteral("cbDatabase"));
  database_label->setBuddy(cbDatabase);
  database_row->addWidget(database_label);
  database_row->addWidget(cbDatabase, 1);
  layout->addLayout(database_row);
  edtSearch = SearchBox(this, layout);
  model_ = new EntryTreeModel({}, this);
  sorted_ = new SortProxy(this);
  sorted_->setSourceModel(model_);
  vtPasswords = ListView(this, "vtPasswords");
  vtPasswords->setModel(sorted_);
  layout->addWidget(vtPasswords, 1);
  Buttons(this, layout, btnOk, btnCancel);

  const ConsoleState& state = session.State();
  for (std::size_t i = 0; i < state.Databases.Count(); ++i) {
    const TKVLFileObject& db = state.Databases.Items(i);
    cbDatabase->addItem(DatabaseIcon(), QString::fromStdString(db.Name()), QString::fromStdString(db.ID()));
  }
  // Adding the first item makes a combo box select it. Without this line the first database would
  // look chosen while selected_ is still null and the tree empty.
  cbDatabase->setCurrentIndex(-1);
  refresher_ = new RefreshEnabled(this, [this] { RefreshButtons(); });
  connect(model_, &CheckTreeModel::checksChanged, refresher_, &RefreshEnabled::Arm);
  // A rebuilt tree can have other ticks than before, so a reset has to update OK just as a tick
  // does.
  connect(model_, &QAbstractItemModel::modelReset, refresher_, &RefreshEnabled::Arm);
  // activated fires only on the user's choice, so filling the box in code loads nothing.
  connect(cbDatabase, &QComboBox::activated, this, [this](int line) { ChooseDatabase(line); });
  connect(edtSearch, &FilterEdit::filterChanged, this, guardedSlot([this](const QString&) { BuildTree(); }));
  connect(vtPasswords, &QTreeView::doubleClicked, this, [this] {
    RefreshButtons();
    if (btnOk->isEnabled()) accept();
  });
  resize(640, 440);
  vtPasswords->header()->resizeSection(0, 220);
  RefreshButtons();
}

TfrmSelectEntries::~TfrmSelectEntries() = default;

// Switches the tree to another database, fetching its content if needed. The line is turned into
// an ID and looked up in the current state, because the state may have changed since the box was
// filled; a database no longer listed, or the one already chosen, changes nothing.
void TfrmSelectEntries::ChooseDatabase(int line) {
  std::shared_ptr<TKVLFileObject> chosen;
  const ConsoleState& state = session_.State();
  const QString id = cbDatabase->itemData(line).toString();
  for (std::size_t i = 0; i < state.Databases.Count() && !id.isEmpty(); ++i) {
    if (QString::fromStdString(state.Databases.Items(i).ID()) == id) chosen = state.Databases.Shared(i);
  }
  if (chosen == nullptr || chosen == selected_) return;
  bool progress = false;
  try {
    // Empties the tree before document_ is released, as its nodes refer to items of that document.
    model_->Build(nullptr, {});
    document_.reset();
    selected_ = chosen;
    // Content that is already there is used as it is, so going back to a database loaded before
    // sends no request.
    if (selected_->FileData == nullptr) {
      ShowProgress(tr("Receiving the database metadata..."), 0);
      progress = true;
      const bool received = GetFileProperties(session_, *selected_);
      // Cleared before the window is closed, so the handlers below close it only if it is still
      // up, and not a second time.
      progress = false;
      CloseProgress();
      if (!received) return;
    }
    BuildTree();
  } catch (const EAbort&) {
    // An abort ends quietly; other errors are shown to the user.
    if (progress) CloseProgress();
  } catch (const std::exception& error) {
    if (progress) CloseProgress();
    CurrentUi().warning(QString::fromUtf8(error.what()));
  }
}

void TfrmSelectEntries::BuildTree() {
  const WaitCursor busy;
  // The form holds the document itself, so the items behind the tree stay alive while it shows
  // them.
  document_ = selected_ != nullptr ? selected_->FileData : nullptr;
  // Without a document the model gets null and shows an empty tree, so typing a filter before
  // choosing a database does no harm.
  model_->Build(document_ != nullptr ? &document_->Passwords : nullptr, edtSearch->text());
  RefreshButtons();
}

void TfrmSelectEntries::RefreshButtons() { btnOk->setEnabled(selected_ != nullptr && model_->AnyChecked()); }

void TfrmSelectEntries::Result(TKVLAlertEntries& entries) const {
  entries.Clear();
  for (const CheckTreeModel::Node* node : model_->Checked()) {
    const TInfo2Item* item = EntryTreeModel::ItemOf(*node);
    // Keeps one entry for each fingerprint: if two ticked nodes share one, the first in the order
    // of Checked() is taken and the second skipped.
    if (item == nullptr || entries.FindEntry(item->FingerPrint) >= 0) continue;
    // selected_ can't be null after OK, since RefreshButtons() enables that button only with a
    // database chosen.
    entries.Add({item->FingerPrint, item->ID, item->IsGroup, selected_->ID()});
  }
}

// ---- the calls ----

bool ShowSelectDatabase(const ConsoleState& state, TStrings& ids, QWidget* main_window) {
  TfrmSelectDatabase form(state, main_window);
  if (form.exec() != QDialog::Accepted) return false;
  // The old IDs are dropped only after OK, so the result replaces the caller's list and isn't
  // added to it.
  ids.Clear();
  for (const QString& id : form.SelectedIds()) ids.Add(id.toStdString());
  return true;
}

bool ShowSelectEntries(SessionClient& session, TKVLAlertEntries& entries) {
  // Uses the session's window as the parent, so the dialog is modal over the window the session
  // belongs to.
  TfrmSelectEntries form(session, session.Host().SessionWindow());
  if (form.exec() != QDialog::Accepted) return false;
  form.Result(entries);
  return true;
}

}  // namespace kx
