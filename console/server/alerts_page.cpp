/*
 * Lists the server's notification rules and hands the commands on the selected ones to the main
 * window. PopulateList takes the rules that match the search from the console state into a
 * SharedListModel, and AlertsProxy sorts them for the tree view and adds the titles and the icon.
 * The current row's id is kept in FLastID, by which a refill finds the same rule again. The
 * selection, the user's role and the mirror state together decide which actions are enabled.
 * RegisterAlertsPage has to run before the window opens the section.
 */
#include "console/server/alerts_page.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/app/icon_list.h"
#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/ui.h"
#include "console/server/alert_events.h"
#include "console/session/console_state.h"
#include "console/widgets/shared_list_model.h"
#include "console/widgets/sort_helpers.h"
#include "core/model/alert.h"

namespace kx {

namespace {

// The order must match the column list given to the model in the constructor, since the proxy and
// the view address the columns by these numbers.
enum Column { colID, colType, colNotes, colRecipients, colCount };

// The mirror role of a server that copies its principal and takes no changes.
constexpr int kAlertsMirrorServer = 2;
constexpr int kHelpContext = 24;

// A cell's text, or the message of what went wrong producing it.
template <typename F>
QVariant Guarded(F text) {
  // Qt's views call the cell functions while painting and sorting, and an exception must not pass
  // through Qt's code. It ends here, and one bad rule spoils a single cell instead of the page.
  try {
    return text();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
}

}  // namespace

// The page's view of the model: titles in the current language, the number right-aligned, the
// notification icon in the first column.
class AlertsProxy : public SortProxy {
public:
  AlertsProxy(int icon_size, QObject* parent) : SortProxy(parent), icon_(SvgIcon(icoNotifications, icon_size)) {}

  QVariant data(const QModelIndex& index, int role) const override {
    if (index.column() == colID) {
      if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      if (role == Qt::DecorationRole) return icon_;
    }
    return SortProxy::data(index, role);
  }

  // The titles are translated each time the view asks for them, so after a change of language it
  // is enough to repaint the header.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return SortProxy::headerData(section, orientation, role);
    if (role == Qt::TextAlignmentRole) {
      return QVariant((section == colID ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return SortProxy::headerData(section, orientation, role);
    switch (section) {
      case colID: return TfrmAlerts::tr("ID");
      case colType: return TfrmAlerts::tr("Type");
      case colNotes: return TfrmAlerts::tr("Notes");
      case colRecipients: return TfrmAlerts::tr("Recipients");
      default: return {};
    }
  }

private:
  QIcon icon_;
};

void RegisterAlertsPage() {
  RegisterPageFactory(MainForm::secNotifications, [](MainForm& main) { return std::make_unique<TfrmAlerts>(main); });
}

// Properties does not depend on the mirror state, so that a rule can still be looked at there. For
// an administrator on a mirror with one of three rows selected, add and remove are false while
// properties and select_all are true.
AlertCommands EnabledAlertCommands(const ConsoleState& state, int selected, int rows) {
  const bool admin = state.LoggedIn && state.RoleServerAdmin;
  const bool writable = state.MirrorRole != kAlertsMirrorServer;
  AlertCommands commands;
  commands.add = admin && writable;
  commands.properties = admin && selected > 0;
  commands.remove = admin && selected > 0 && writable;
  commands.select_all = state.LoggedIn && rows > 0;
  return commands;
}

QString AlertRecipientsText(const TKVLAlertObject& alert) {
  QStringList recipients;
  for (const std::string& recipient : alert.Recipients) recipients << QString::fromStdString(recipient);
  QString text = recipients.join(QStringLiteral("; ")).trimmed();
  if (text.endsWith(u';')) text.chop(1);
  return text;
}

// The value the ID column sorts by, so that 10 comes after 9. A name that is no number, or one too
// large for an int, counts as 0 and sorts ahead of the positive numbers.
int AlertNumber(const TKVLAlertObject& alert) {
  bool number = false;
  const int value = QString::fromStdString(alert.Name()).trimmed().toInt(&number);
  return number ? value : 0;
}

TfrmAlerts::TfrmAlerts(MainForm& main) : TfrmBaseForm(nullptr), main_(main) {
  setObjectName(QStringLiteral("frmAlerts"));
  setProperty("kxHelpContext", kHelpContext);
  Image1->setPixmap(SvgIcon(icoNotifications, main.ToolbarIconSize()).pixmap(main.ToolbarIconSize()));

  using Alert = TKVLAlertObject;
  // The titles stay empty because the proxy supplies them. The ID column gives its number next to
  // the text, since sorting by the text would put "10" before "2".
  model_ = new SharedListModel<Alert>(
      {
          {QString(), [](const Alert& a) { return Guarded([&] { return QString::fromStdString(a.Name()); }); },
           [](const Alert& a) { return QVariant(AlertNumber(a)); }},
          {QString(), [](const Alert& a) { return Guarded([&] { return AlertTypeCaption(a.AlertType); }); }, {}},
          {QString(),
           [](const Alert& a) { return Guarded([&] { return QString::fromStdString(a.Description()); }); },
           {}},
          {QString(), [](const Alert& a) { return Guarded([&] { return AlertRecipientsText(a); }); },
           [](const Alert& a) {
             return Guarded([&] {
               QStringList lines;
               for (const std::string& r : a.Recipients) lines << QString::fromStdString(r);
               return lines.join(u'\n');
             });
           }},
      },
      [](const Alert& a) { return QString::fromStdString(a.ID()); }, {}, this);
  sorted_ = new AlertsProxy(main.MediumIconSize(), this);
  sorted_->setSourceModel(model_);

  vtAlerts = new QTreeView(pnlClient);
  vtAlerts->setObjectName(QStringLiteral("vtAlerts"));
  vtAlerts->setRootIsDecorated(false);
  vtAlerts->setUniformRowHeights(true);
  vtAlerts->setAllColumnsShowFocus(true);
  vtAlerts->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtAlerts->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtAlerts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtAlerts->setSortingEnabled(true);
  // Setting the model gives the view a new selection model, so the selection signals further down
  // can be connected only after this line.
  vtAlerts->setModel(sorted_);
  vtAlerts->sortByColumn(colID, Qt::AscendingOrder);
  vtAlerts->header()->setSectionsMovable(true);
  vtAlerts->header()->setStretchLastSection(true);
  vtAlerts->setIconSize(QSize(main.MediumIconSize(), main.MediumIconSize()));
  vtAlerts->setColumnWidth(colID, 70);
  vtAlerts->setColumnWidth(colType, 270);
  vtAlerts->setColumnWidth(colNotes, 170);
  ClientLayout()->addWidget(vtAlerts, 1);

  const auto make = [this](const char* name, QKeySequence shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // The page's commands act while the page is shown, not from another page of the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
  };
  acAlertAdd = make("acAlertAdd", QKeySequence(Qt::CTRL | Qt::Key_N));
  acAlertEdit = make("acAlertEdit", QKeySequence(Qt::ALT | Qt::Key_Return));
  acAlertDelete = make("acAlertDelete", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  acAlertSelectAll = make("acAlertSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
  // The folded side menu shows only the icons: every command has one.
  const QStyle& style = *QApplication::style();
  acAlertAdd->setIcon(SvgIcon(icoNotifications, main.MediumIconSize()));
  acAlertEdit->setIcon(style.standardIcon(QStyle::SP_FileDialogInfoView));
  acAlertDelete->setIcon(style.standardIcon(QStyle::SP_TrashIcon));
  acAlertSelectAll->setIcon(style.standardIcon(QStyle::SP_DialogApplyButton));

  // Worked out afresh at each call, so the actions follow the current role, mirror state and
  // selection. The row count is the proxy's, which leaves out rules hidden by a search.
  const auto commands = [this] { return EnabledAlertCommands(main_.State(), SelectedCount(), sorted_->rowCount()); };
  AddPageAction(acAlertAdd, [commands] { return commands().add; });
  AddPageAction(acAlertEdit, [commands] { return commands().properties; });
  AddPageAction(acAlertDelete, [commands] { return commands().remove; });
  AddPageAction(acAlertSelectAll, [commands] { return commands().select_all; });

  connect(acAlertAdd, &QAction::triggered, this, guardedSlot([this](bool) { acAlertAddExecute(); }));
  connect(acAlertEdit, &QAction::triggered, this, guardedSlot([this](bool) { acAlertEditExecute(); }));
  connect(acAlertDelete, &QAction::triggered, this, guardedSlot([this](bool) { acAlertDeleteExecute(); }));
  connect(acAlertSelectAll, &QAction::triggered, this, [this] { vtAlerts->selectAll(); });

  // The disconnect below takes every slot of this page off the pop-up signal. It therefore has to
  // follow this call and precede the page's own connection, or two menus would open or none.
  ConnectList(vtAlerts, acAlertEdit);
  // The page's pop-up menu sets Select all apart.
  disconnect(vtAlerts, &QWidget::customContextMenuRequested, this, nullptr);
  connect(vtAlerts, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu shows the same actions as the page, so their enabled state is refreshed before it
    // opens.
    UpdateActions();
    QMenu menu;
    FillAlertsMenu(menu);
    if (!menu.isEmpty()) menu.exec(vtAlerts->viewport()->mapToGlobal(at));
  });
  connect(vtAlerts->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
  connect(vtAlerts->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionChanged(); });
  connect(vtAlerts, &QAbstractItemView::clicked, this, [this] { ArrangeButtons(); });
  // Comes last because it writes to the actions and the header made above. The model is still
  // empty at this point, so the list is not filled yet.
  Retranslate();
  ArrangeButtons();
}

TfrmAlerts::~TfrmAlerts() = default;

void TfrmAlerts::Retranslate() {
  lblHeader->setText(tr("Notifications").toUpper());
  acAlertAdd->setText(tr("New notification"));
  acAlertEdit->setText(tr("Properties"));
  acAlertDelete->setText(tr("Delete"));
  acAlertSelectAll->setText(tr("Select all"));
  for (QAction* action : {acAlertAdd, acAlertEdit, acAlertDelete, acAlertSelectAll}) {
    action->setToolTip(action->text());
  }
  RefreshButtons();
  vtAlerts->header()->viewport()->update();
  // The type column follows the language.
  if (model_->rowCount() > 0) PopulateList();
}

// A rule is listed when its number, its notes or the caption of its event contains the trimmed
// term, regardless of case. The rows share ownership with the state, so a listed rule stays valid
// even after the state has dropped it.
void TfrmAlerts::PopulateList() {
  const ConsoleState& state = main_.State();
  const QString term = FSearchTerm.trimmed();
  std::vector<std::shared_ptr<TKVLAlertObject>> rows;
  for (std::size_t i = 0; i < state.Alerts.Count(); ++i) {
    std::shared_ptr<TKVLAlertObject> alert = state.Alerts.Shared(i);
    const bool listed = term.isEmpty() || QString::fromStdString(alert->Name()).contains(term, Qt::CaseInsensitive) ||
                        QString::fromStdString(alert->Description()).contains(term, Qt::CaseInsensitive) ||
                        AlertTypeCaption(alert->AlertType).contains(term, Qt::CaseInsensitive);
    if (listed) rows.push_back(std::move(alert));
  }
  const int listed = static_cast<int>(rows.size());
  // A copy is needed: the refill moves the current row, and SelectionChanged may then overwrite
  // FLastID before the rule is looked up.
  const QString last_id = FLastID;
  vtAlerts->setUpdatesEnabled(false);
  model_->Reset(std::move(rows));
  // The refill cleared the selection; the remembered rule is chosen again, else the first.
  SelectLastID(*vtAlerts, last_id, ObjectIdRole);
  vtAlerts->setUpdatesEnabled(true);
  // A search without a hit still reports its counts, such as 0 of 3, so that it is not taken for a
  // server without rules.
  if (!term.isEmpty()) {
    SetStatus(tr("Filtered notifications | %1 of %2 total").arg(listed).arg(state.Alerts.Count()));
  } else if (listed > 0) {
    SetStatus(tr("All notifications | %1 total").arg(listed));
  } else {
    SetStatus(tr("No notifications available"));
  }
  ArrangeButtons();
}

void TfrmAlerts::ClearList() {
  model_->Clear();
  ArrangeButtons();
}

void TfrmAlerts::FillAlertsMenu(QMenu& menu) const {
  FillGroupedPopupMenu(menu, {{acAlertAdd, acAlertEdit, acAlertDelete}, {acAlertSelectAll}});
}

// Walks the rows as displayed, so the result runs from top to bottom whatever the order of the
// clicks. Each row is mapped back to the model, whose own order differs from the sorted one.
std::vector<std::shared_ptr<TKVLAlertObject>> TfrmAlerts::SelectedAlerts() const {
  std::vector<std::shared_ptr<TKVLAlertObject>> selected;
  const QItemSelectionModel* selection = vtAlerts->selectionModel();
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    if (!selection->isRowSelected(row, {})) continue;
    const QModelIndex source = sorted_->mapToSource(sorted_->index(row, colID));
    if (std::shared_ptr<TKVLAlertObject> alert = model_->At(source.row())) selected.push_back(std::move(alert));
  }
  return selected;
}

// With several rows selected this is the topmost one, and Properties opens that rule.
std::shared_ptr<TKVLAlertObject> TfrmAlerts::SelectedAlert() const {
  const std::vector<std::shared_ptr<TKVLAlertObject>> selected = SelectedAlerts();
  return selected.empty() ? nullptr : selected.front();
}

int TfrmAlerts::SelectedCount() const { return static_cast<int>(vtAlerts->selectionModel()->selectedRows().size()); }

void TfrmAlerts::SelectionChanged() {
  const QModelIndex current = vtAlerts->currentIndex();
  // Without a current row the old id is kept, so emptying the list does not forget the rule and
  // the next fill can select it again.
  if (current.isValid()) FLastID = current.data(ObjectIdRole).toString();
  ArrangeButtons();
}

void TfrmAlerts::acAlertAddExecute() { main_.Commands().acAlertAddExecute(); }

void TfrmAlerts::acAlertEditExecute() {
  // The shared pointer keeps the rule alive for the whole call, even if a refresh replaces the
  // state's list meanwhile.
  if (std::shared_ptr<TKVLAlertObject> alert = SelectedAlert()) main_.Commands().acAlertEditExecute(alert);
}

void TfrmAlerts::acAlertDeleteExecute() {
  const std::vector<std::shared_ptr<TKVLAlertObject>> alerts = SelectedAlerts();
  if (!alerts.empty()) main_.Commands().acAlertDeleteExecute(alerts);
}

// Refills the list each time the page appears, so changes that arrived while it was hidden are
// shown.
void TfrmAlerts::showEvent(QShowEvent* event) {
  TfrmBaseForm::showEvent(event);
  PopulateList();
  if (vtAlerts->isVisible() && vtAlerts->isEnabled()) vtAlerts->setFocus();
}

void TfrmAlerts::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  TfrmBaseForm::changeEvent(event);
}

}  // namespace kx
