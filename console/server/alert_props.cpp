/*
 * Edits one notification rule in a dialog with a general and an advanced page. ShowAlertProps
 * drives it: LoadAlert copies the rule into FAlert and fills the widgets, and after OK StoreAlert
 * copies FAlert out, so the caller's rule stays untouched until then. While the dialog is open,
 * the chosen users, databases and entries live in FAlert and their lists are rebuilt from it after
 * each change; event, notes, recipients and radio choices live in the widgets until SaveData
 * collects them. The event's row in the AlertEvents table decides which groups of the advanced
 * page are shown.
 */
#include "console/server/alert_props.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <set>

#include "console/app/console_dialogs.h"
#include "console/app/icon_list.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/base/ui.h"
#include "console/databases/database_pickers.h"
#include "console/permissions/select_users.h"
#include "console/server/alert_events.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/property_grid.h"
#include "console/widgets/refresh_enabled.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

namespace {

// LoadAlert puts one of these two into the dialog's "kxHelpContext" property, depending on whether
// the rule is new.
constexpr int kHelpNew = 25;
constexpr int kHelpEdit = 26;
// The mirror role of a server that copies its principal and takes no changes.
constexpr int kMirrorServer = 2;
// The id of the threshold row of the grid.
constexpr int kParamRow = 1;
// The value of the threshold row when the rule holds no number.
constexpr int kDefaultParam = 10;
// What a list row stands for: the id of a user, group or database, or the index of an entry.
constexpr int kIdRole = Qt::UserRole;

// Rows sorted by their shown texts, locale-aware and case-sensitive.
class LocaleItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // The tree widget calls this when it sorts. An item outside a tree has no sort column, so the
  // first one is compared.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    return QString::localeAwareCompare(text(column), other.text(column)) < 0;
  }
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Compares with SameIdentifier rather than as plain strings, the same test the remove actions use,
// so adding and removing agree on what counts as the same id.
bool Contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::any_of(ids.begin(), ids.end(), [&id](const std::string& held) { return SameIdentifier(held, id); });
}

QTreeWidget* MakeList(QWidget* parent, const char* name, int columns) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setColumnCount(columns);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setAllColumnsShowFocus(true);
  return list;
}

// "Add..." and "Remove" beside a list, each the button of its action.
QAction* MakeAction(QWidget* owner, const char* name) {
  auto* action = new QAction(owner);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

// Moves the list into a new panel together with its two buttons, so hiding the panel hides all
// three.
QWidget* ListWithButtons(QWidget* parent, QTreeWidget* list, QAction* add, QAction* remove) {
  auto* panel = new QWidget(parent);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  list->setParent(panel);
  row->addWidget(list, 1);
  auto* buttons = new QVBoxLayout;
  for (QAction* action : {add, remove}) {
    auto* button = new QToolButton(panel);
    // Drops the "ac" of the action's name: "acAddUser" gives the button "btnAddUser".
    button->setObjectName(QStringLiteral("btn") + action->objectName().mid(2));
    // The button takes its text and enabled state from the action, so RefreshButtons only has to
    // switch the actions.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumWidth(90);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  row->addLayout(buttons);
  return panel;
}

// The ids of the selected rows of a list.
std::vector<QString> SelectedIds(const QTreeWidget& list) {
  std::vector<QString> ids;
  for (const QTreeWidgetItem* item : list.selectedItems()) ids.push_back(item->data(0, kIdRole).toString());
  return ids;
}

}  // namespace

void RegisterAlertDialogs(ConsoleDialogs& dialogs) {
  dialogs.ShowAlertProps = [](QWidget* parent, SessionClient& session, TKVLAlertObject& alert, bool adding_new) {
    return ShowAlertProps(parent, session, alert, adding_new);
  };
}

// The order matters: StoreAlert runs only after Execute succeeded, and the program options are
// saved last, when the addresses SaveData put into g_RecentEMails are in place.
bool ShowAlertProps(QWidget* parent, SessionClient& session, TKVLAlertObject& alert, bool adding_new) {
  TfrmAlertProps form(session, parent);
  form.LoadAlert(alert, adding_new);
  if (!form.Execute()) return false;
  form.StoreAlert(alert);
  SaveProgramOptions();
  return true;
}

TfrmAlertProps::TfrmAlertProps(SessionClient& session, QWidget* parent)
    : PropertyDialog(parent), session_(session), state_(session.State()) {
  setObjectName(QStringLiteral("frmAlertProps"));
  SetCaption(tr("Notification properties"));
  resize(620, 560);
  // Both pages are built before anything is connected. The connections need the widgets, and the
  // default choices set while building must not run the handlers on a half-built dialog.
  BuildGeneralPage();
  BuildAdvancedPage();
  Pages()->setCurrentIndex(0);

  refresher_ = new RefreshEnabled(this, [this] { RefreshButtons(); });
  refresher_->WatchChildren();
  connect(cbEventType, &QComboBox::currentIndexChanged, this, [this] { ApplyEventType(); });
  // A change of choice emits toggled twice, from the button switched off and from the one switched
  // on. Acting on the second only runs ApplyObjectsChoice once, with the new state complete.
  for (QRadioButton* button : {rbAllFiles, rbSelectedFiles, rbSelectedEntries}) {
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ApplyObjectsChoice();
    });
  }
  // One button of the pair is enough: the two exclude each other, so this one toggles on every
  // change between them.
  connect(rbSelectedUsers, &QRadioButton::toggled, this, [this] { ApplyUsersChoice(); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnReplace, &QPushButton::clicked, this, [this] { btnReplaceClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(lbRecipients, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { cbRecipient->setEditText(item->text()); });
  connect(acAddUser, &QAction::triggered, this, guardedSlot([this](bool) { acAddUserExecute(); }));
  connect(acRemoveUser, &QAction::triggered, this, [this] { acRemoveUserExecute(); });
  connect(acAddDatabase, &QAction::triggered, this, guardedSlot([this](bool) { acAddDatabaseExecute(); }));
  connect(acRemoveDatabase, &QAction::triggered, this, [this] { acRemoveDatabaseExecute(); });
  connect(acAddEntry, &QAction::triggered, this, guardedSlot([this](bool) { acAddEntryExecute(); }));
  connect(acRemoveEntry, &QAction::triggered, this, [this] { acRemoveEntryExecute(); });
}

TfrmAlertProps::~TfrmAlertProps() = default;

void TfrmAlertProps::BuildGeneralPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsGeneral"));
  Pages()->addTab(page, tr("General"));
  auto* layout = new QVBoxLayout(page);

  auto* event_label = new QLabel(tr("Event:"), page);
  layout->addWidget(event_label);
  cbEventType = new QComboBox(page);
  cbEventType->setObjectName(QStringLiteral("cbEventType"));
  const QIcon icon = SvgIcon(icoNotifications, 16);
  // Items are added in table order, so an item's index is the event's ordinal. LoadAlert and
  // SaveData use the index as AlertType directly; sorting this box would break that.
  for (int type = 0; type < kAlertEventCount; ++type) cbEventType->addItem(icon, AlertTypeCaption(type));
  // A combo box selects its first item when it is filled. Clearing that leaves a rule without a
  // known event with no choice, which keeps OK disabled until the user picks one.
  cbEventType->setCurrentIndex(-1);
  event_label->setBuddy(cbEventType);
  layout->addWidget(cbEventType);

  auto* notes_label = new QLabel(tr("Notes to include in notification:"), page);
  layout->addWidget(notes_label);
  reNotes = new QPlainTextEdit(page);
  reNotes->setObjectName(QStringLiteral("reNotes"));
  notes_label->setBuddy(reNotes);
  layout->addWidget(reNotes, 1);

  auto* recipients_label = new QLabel(tr("Send email notification to recipients:"), page);
  layout->addWidget(recipients_label);
  cbRecipient = new QComboBox(page);
  cbRecipient->setObjectName(QStringLiteral("cbRecipient"));
  cbRecipient->setEditable(true);
  // Pressing Enter must not put unchecked text into the drop-down list; addresses get there
  // through RememberInCombo after they passed the check.
  cbRecipient->setInsertPolicy(QComboBox::NoInsert);
  cbRecipient->addItems(g_RecentEMails);
  // Filling the box shows its first address in the edit field, as if the user had typed it; the
  // field starts empty instead.
  cbRecipient->setEditText(QString());
  auto* combo_row = new QHBoxLayout;
  combo_row->addWidget(cbRecipient, 1);
  layout->addLayout(combo_row);

  auto* list_row = new QHBoxLayout;
  lbRecipients = new QListWidget(page);
  lbRecipients->setObjectName(QStringLiteral("lbRecipients"));
  recipients_label->setBuddy(lbRecipients);
  list_row->addWidget(lbRecipients, 1);
  auto* buttons = new QVBoxLayout;
  btnAdd = new QPushButton(tr("Add"), page);
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  btnReplace = new QPushButton(tr("Replace"), page);
  btnReplace->setObjectName(QStringLiteral("btnReplace"));
  btnDelete = new QPushButton(tr("Delete"), page);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  for (QPushButton* button : {btnAdd, btnReplace, btnDelete}) {
    // In a dialog, push buttons are auto-default, so Enter could press one of these instead of the
    // dialog's own default button.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  list_row->addLayout(buttons);
  layout->addLayout(list_row, 1);
}

void TfrmAlertProps::BuildAdvancedPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsAdvanced"));
  Pages()->addTab(page, tr("Advanced"));
  auto* layout = new QVBoxLayout(page);

  grParams = new QGroupBox(tr("Parameters:"), page);
  grParams->setObjectName(QStringLiteral("grParams"));
  auto* params = new QVBoxLayout(grParams);
  vtGeneral = new PropertyGrid(grParams);
  vtGeneral->setObjectName(QStringLiteral("vtGeneral"));
  vtGeneral->setHeaderHidden(true);
  vtGeneral->setRootIsDecorated(false);
  // One row, tall enough for the number editor that opens over its value.
  const int row_height = vtGeneral->fontMetrics().height() + 12;
  // With a font height of 16, a row is 28 pixels high and the grid, fixed at two rows, 56.
  vtGeneral->setStyleSheet(QStringLiteral("QTreeView::item { min-height: %1px; }").arg(row_height));
  vtGeneral->setFixedHeight(row_height * 2);
  params->addWidget(vtGeneral);
  layout->addWidget(grParams);

  // The text with its blanks is the key of the translation, so it is looked up unchanged and
  // trimmed afterwards.
  grUsers = new QGroupBox(tr(" Users and groups: ").trimmed(), page);
  grUsers->setObjectName(QStringLiteral("grUsers"));
  auto* users = new QVBoxLayout(grUsers);
  rbAllUsers = new QRadioButton(tr("All users and groups"), grUsers);
  rbAllUsers->setObjectName(QStringLiteral("rbAllUsers"));
  // Radio buttons exclude each other among the children of one parent. The users pair and the
  // databases trio sit in different group boxes and are therefore chosen independently.
  rbAllUsers->setChecked(true);
  rbSelectedUsers = new QRadioButton(tr("Selected users and groups:"), grUsers);
  rbSelectedUsers->setObjectName(QStringLiteral("rbSelectedUsers"));
  users->addWidget(rbAllUsers);
  users->addWidget(rbSelectedUsers);
  vtUsers = MakeList(grUsers, "vtUsers", 3);
  vtUsers->setHeaderLabels({tr("Name"), tr("Type"), tr("Description")});
  vtUsers->setSortingEnabled(true);
  vtUsers->sortByColumn(0, Qt::AscendingOrder);
  vtUsers->setColumnWidth(0, 150);
  vtUsers->setColumnWidth(1, 130);
  acAddUser = MakeAction(this, "acAddUser");
  acRemoveUser = MakeAction(this, "acRemoveUser");
  users->addWidget(ListWithButtons(grUsers, vtUsers, acAddUser, acRemoveUser), 1);
  layout->addWidget(grUsers, 1);

  grFiles = new QGroupBox(tr(" Objects: ").trimmed(), page);
  grFiles->setObjectName(QStringLiteral("grFiles"));
  auto* files = new QVBoxLayout(grFiles);
  auto* choices = new QHBoxLayout;
  rbAllFiles = new QRadioButton(tr("All databases"), grFiles);
  rbAllFiles->setObjectName(QStringLiteral("rbAllFiles"));
  rbAllFiles->setChecked(true);
  rbSelectedFiles = new QRadioButton(tr("Selected databases"), grFiles);
  rbSelectedFiles->setObjectName(QStringLiteral("rbSelectedFiles"));
  rbSelectedEntries = new QRadioButton(tr("Selected entries"), grFiles);
  rbSelectedEntries->setObjectName(QStringLiteral("rbSelectedEntries"));
  for (QRadioButton* button : {rbAllFiles, rbSelectedFiles, rbSelectedEntries}) choices->addWidget(button);
  choices->addStretch(1);
  files->addLayout(choices);
  vtDatabases = MakeList(grFiles, "vtDatabases", 1);
  vtDatabases->setHeaderLabels({tr("Name")});
  acAddDatabase = MakeAction(this, "acAddDatabase");
  acRemoveDatabase = MakeAction(this, "acRemoveDatabase");
  // The list gets its panel here, and ApplyObjectsChoice later shows either this panel or the one
  // for entries in the same place.
  pnlDatabases = ListWithButtons(grFiles, vtDatabases, acAddDatabase, acRemoveDatabase);
  pnlDatabases->setObjectName(QStringLiteral("pnlDatabases"));
  files->addWidget(pnlDatabases, 1);
  vtPasswords = MakeList(grFiles, "vtPasswords", 2);
  vtPasswords->setHeaderLabels({tr("Name"), tr("Database")});
  vtPasswords->setColumnWidth(0, 220);
  acAddEntry = MakeAction(this, "acAddEntry");
  acRemoveEntry = MakeAction(this, "acRemoveEntry");
  pnlEntries = ListWithButtons(grFiles, vtPasswords, acAddEntry, acRemoveEntry);
  pnlEntries->setObjectName(QStringLiteral("pnlEntries"));
  files->addWidget(pnlEntries, 1);
  layout->addWidget(grFiles, 1);

  lblNoSettings = new QLabel(tr("No advanced settings associated with this type of notification."), page);
  lblNoSettings->setObjectName(QStringLiteral("lblNoSettings"));
  lblNoSettings->setAlignment(Qt::AlignCenter);
  lblNoSettings->setWordWrap(true);
  layout->addWidget(lblNoSettings, 1);

  // The buttons show the icon text, which would lose the dots of "Add...".
  for (QAction* add : {acAddUser, acAddDatabase, acAddEntry}) {
    add->setText(tr("Add..."));
    add->setIconText(add->text());
  }
  for (QAction* remove : {acRemoveUser, acRemoveDatabase, acRemoveEntry}) remove->setText(tr("Remove"));
}

// Fills the whole dialog from the rule. FAlert has to be copied first, since the event type and
// the three lists are read from it. Read-only mode comes near the end, just before the final
// RefreshButtons, which then disables the editing buttons.
void TfrmAlertProps::LoadAlert(const TKVLAlertObject& alert, bool adding_new) {
  FAddingNew = adding_new;
  alert.AssignTo(FAlert);
  {
    // The event's own change applies it below, once.
    const QSignalBlocker blocker(cbEventType);
    // An ordinal outside the table selects nothing instead of asking the box for an item it lacks.
    cbEventType->setCurrentIndex(AlertEvent(FAlert.AlertType) != nullptr ? FAlert.AlertType : -1);
  }
  reNotes->setPlainText(Q(FAlert.Description()));
  lbRecipients->clear();
  for (const std::string& recipient : FAlert.Recipients) lbRecipients->addItem(Q(recipient));
  if (lbRecipients->count() > 0) {
    // The edit field follows mouse clicks on the list, not a row set by code, so the first
    // recipient's text is copied into it here.
    lbRecipients->setCurrentRow(0);
    cbRecipient->setEditText(lbRecipients->item(0)->text());
  }
  ApplyEventType();
  FillUsers();
  FillDatabases();
  FillEntries();
  // If a rule carries both flags, entries win over databases, because the radio buttons can show
  // only one choice.
  if (FAlert.UseSelEntries) {
    rbSelectedEntries->setChecked(true);
  } else if (FAlert.UseSelFiles) {
    rbSelectedFiles->setChecked(true);
  } else {
    rbAllFiles->setChecked(true);
  }
  // Called explicitly because setting a button that is already checked emits nothing. "All
  // databases" is checked from the start, so a rule for all databases would otherwise leave both
  // panels as they were built. The same holds for the users choice below.
  ApplyObjectsChoice();
  (FAlert.UseSelUsers ? rbSelectedUsers : rbAllUsers)->setChecked(true);
  ApplyUsersChoice();
  SetCaption(adding_new ? tr("New notification") : tr("Notification properties"));
  setProperty("kxHelpContext", adding_new ? kHelpNew : kHelpEdit);
  // Against a mirror the rule is shown, never changed.
  if (state_.MirrorRole == kMirrorServer) SetReadOnly();
  RefreshButtons();
}

// Adapts the advanced page to the chosen event by its table row. Without a chosen event it returns
// at once and the page stays as it is.
void TfrmAlertProps::ApplyEventType() {
  const AlertEventInfo* event = AlertEvent(cbEventType->currentIndex());
  if (event == nullptr) return;
  const bool params = event->param_caption != nullptr;
  grParams->setVisible(params);
  grFiles->setVisible(event->objects);
  grUsers->setVisible(event->users);
  // The threshold need not be asked about: each event in the table that has one also offers
  // objects.
  lblNoSettings->setVisible(!event->objects && !event->users);
  rbSelectedEntries->setEnabled(event->entries && !ReadOnly());
  // Moves the choice off single entries when the event does not offer them. Going from
  // "strSPasswordAdded" to "strSFileDeleted" with "Selected entries" checked ends at "All
  // databases"; the toggle then runs ApplyObjectsChoice, which swaps the panels.
  if (rbSelectedEntries->isChecked() && !event->entries) rbAllFiles->setChecked(true);
  // The row shows the rule's stored value: one typed for another event is dropped.
  vtGeneral->Rows()->Clear();
  if (params) {
    bool number = false;
    // The rule keeps its threshold as text. "25" gives 25, while an empty text or "abc" fails the
    // conversion and gives the default of 10, which lies within the bounds of all three events
    // that have a threshold.
    const int value = Q(FAlert.Params).trimmed().toInt(&number);
    PropertyRow row;
    row.Caption = AlertParamCaption(cbEventType->currentIndex());
    row.Kind = pkNumber;
    row.Id = kParamRow;
    row.Value = number ? value : kDefaultParam;
    row.Min = event->param_min;
    row.Max = event->param_max;
    vtGeneral->Rows()->AddRow(std::move(row));
    vtGeneral->resizeColumnToContents(PropertyGridModel::colSetting);
    vtGeneral->setColumnWidth(PropertyGridModel::colSetting, vtGeneral->columnWidth(0) + 24);
  }
}

// The databases panel also stays visible for "All databases", with its list disabled, so the
// chosen rows remain in sight. Only "Selected entries" replaces it with the entries panel.
void TfrmAlertProps::ApplyObjectsChoice() {
  vtPasswords->setEnabled(rbSelectedEntries->isChecked());
  vtDatabases->setEnabled(rbSelectedFiles->isChecked());
  pnlDatabases->setVisible(!rbSelectedEntries->isChecked());
  pnlEntries->setVisible(rbSelectedEntries->isChecked());
  RefreshButtons();
}

void TfrmAlertProps::ApplyUsersChoice() {
  vtUsers->setEnabled(rbSelectedUsers->isChecked());
  RefreshButtons();
}

// Rebuilds the list by walking the caches and picking the objects whose ids the rule holds. An id
// without a cached object gets no row but stays in FAlert.SelectedUsers, so it is stored again
// with the rule.
void TfrmAlertProps::FillUsers() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int size = 16;
  const QIcon group_icon = SvgIcon(icoGroups, size);
  const QIcon user_icon = SvgIcon(icoUsers, size);
  vtUsers->setUpdatesEnabled(false);
  // With sorting on, each new row would be sorted in as it is added. Switching it back on after
  // the loop sorts once, by the column and order the header shows.
  vtUsers->setSortingEnabled(false);
  vtUsers->clear();
  const auto add = [&](const TKVLItem& item, const QString& third, const QIcon& icon) {
    QString role;
    // A role text that cannot be produced leaves its cell empty; the user or group is still listed
    // and can be removed.
    try {
      role = GetRolesString(&item);
    } catch (const std::exception&) {
    }
    auto* row = new LocaleItem(vtUsers, QStringList{Q(item.Name()), role, third});
    row->setIcon(0, icon);
    // SelectedIds reads the id back from here, as names need not be unique.
    row->setData(0, kIdRole, Q(item.ID()));
  };
  for (std::size_t i = 0; i < state_.Groups.Count(); ++i) {
    const TKVLGroupObject& group = state_.Groups.Items(i);
    if (Contains(FAlert.SelectedUsers, group.ID())) add(group, Q(group.Description()), group_icon);
  }
  for (std::size_t i = 0; i < state_.Users.Count(); ++i) {
    const TKVLUserObject& user = state_.Users.Items(i);
    if (Contains(FAlert.SelectedUsers, user.ID())) add(user, Q(user.FullName), user_icon);
  }
  vtUsers->setSortingEnabled(true);
  vtUsers->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
}

void TfrmAlertProps::FillDatabases() {
  const QIcon icon = SvgIcon(icoDatabases, 16);
  vtDatabases->setUpdatesEnabled(false);
  vtDatabases->clear();
  for (const std::string& id : FAlert.SelectedFiles) {
    const TKVLFileObject* database = state_.FindDatabaseByID(Q(id));
    // A database that cannot be found is not shown, but its id stays in FAlert.SelectedFiles and
    // is kept when the rule is stored.
    if (database == nullptr) continue;
    auto* row = new QTreeWidgetItem(vtDatabases, QStringList{Q(database->Name())});
    row->setIcon(0, icon);
    row->setData(0, kIdRole, Q(id));
  }
  vtDatabases->setUpdatesEnabled(true);
}

// Gives each entry a row, in the order of FAlert.SelectedEntries, even when its database is
// unknown. The row carries the entry's position in that list, which acRemoveEntryExecute relies
// on, so an entry skipped here still has to advance the index.
void TfrmAlertProps::FillEntries() {
  const QStyle& style = *QApplication::style();
  const QIcon folder = style.standardIcon(QStyle::SP_DirIcon);
  const QIcon entry = style.standardIcon(QStyle::SP_FileIcon);
  vtPasswords->setUpdatesEnabled(false);
  vtPasswords->clear();
  int index = 0;
  for (const TKVLAlertEntry& item : FAlert.SelectedEntries) {
    const TKVLFileObject* database = state_.FindDatabaseByID(Q(item.DB));
    const QString database_name = database != nullptr ? Q(database->Name()) : tr("Unknown database");
    auto* row = new QTreeWidgetItem(vtPasswords, QStringList{Q(item.name), database_name});
    row->setIcon(0, item.IsGroup ? folder : entry);
    row->setData(0, kIdRole, index++);
  }
  vtPasswords->setUpdatesEnabled(true);
}

// Decides for both Add and Replace. The text is trimmed, has to pass as an e-mail address and must
// not be in the list yet, letter case ignored. The row to be replaced counts as well, so Replace
// needs an address that is new to the whole list.
bool TfrmAlertProps::MayAddRecipient() const {
  const QString text = cbRecipient->currentText().trimmed();
  if (text.isEmpty() || !IsValidEMail(text)) return false;
  for (int row = 0; row < lbRecipients->count(); ++row) {
    if (lbRecipients->item(row)->text().compare(text, Qt::CaseInsensitive) == 0) return false;
  }
  return true;
}

void TfrmAlertProps::RememberInCombo(const QString& address) {
  // This match flag compares whole texts and ignores letter case, like the check against the
  // recipients.
  if (cbRecipient->findText(address, Qt::MatchFixedString) >= 0) return;
  // Inserting into an empty box makes the new item current and rewrites the edit field, so the
  // typed text is put back afterwards.
  const QString text = cbRecipient->currentText();
  cbRecipient->insertItem(0, address);
  cbRecipient->setEditText(text);
}

void TfrmAlertProps::btnAddClick() {
  // The condition is checked again here instead of relying on the button, whose state may be older
  // than the text.
  if (ReadOnly() || !MayAddRecipient()) return;
  const QString address = cbRecipient->currentText().trimmed();
  lbRecipients->addItem(address);
  // Selects the new row, so Delete can take it back at once. Add and Replace turn off, as the text
  // in the edit field is now in the list.
  lbRecipients->setCurrentRow(lbRecipients->count() - 1);
  RememberInCombo(address);
  RefreshButtons();
}

void TfrmAlertProps::btnReplaceClick() {
  QListWidgetItem* selected = lbRecipients->currentItem();
  if (ReadOnly() || selected == nullptr || !MayAddRecipient()) return;
  const QString address = cbRecipient->currentText().trimmed();
  selected->setText(address);
  RememberInCombo(address);
  RefreshButtons();
}

void TfrmAlertProps::btnDeleteClick() {
  if (ReadOnly()) return;
  // Deleting the item also takes it out of the list widget. Without a current item this deletes a
  // null pointer, which does nothing.
  delete lbRecipients->currentItem();
  RefreshButtons();
}

// Stores ids, not the picked objects, and skips those already held, so picking a user twice leaves
// one entry. Cancel returns before anything changes.
void TfrmAlertProps::acAddUserExecute() {
  TUsersArray chosen;
  if (!ShowSelectUsers(state_, chosen, smAll, this)) return;
  for (const std::shared_ptr<TKVLItem>& item : chosen) {
    if (item && !Contains(FAlert.SelectedUsers, item->ID())) FAlert.SelectedUsers.push_back(item->ID());
  }
  FillUsers();
  RefreshButtons();
}

void TfrmAlertProps::acRemoveUserExecute() {
  // The ids are collected as copies before anything is erased. The rows themselves are only
  // replaced by FillUsers after the loop.
  for (const QString& id : SelectedIds(*vtUsers)) {
    std::erase_if(FAlert.SelectedUsers,
                  [&id](const std::string& held) { return SameIdentifier(held, id.toStdString()); });
  }
  FillUsers();
  RefreshButtons();
}

// Works like the adding of users: ids already held are skipped, and the list is rebuilt from
// FAlert afterwards.
void TfrmAlertProps::acAddDatabaseExecute() {
  TStrings ids;
  if (!ShowSelectDatabase(state_, ids, window())) return;
  for (const std::string& id : ids.Lines) {
    if (!Contains(FAlert.SelectedFiles, id)) FAlert.SelectedFiles.push_back(id);
  }
  FillDatabases();
  RefreshButtons();
}

void TfrmAlertProps::acRemoveDatabaseExecute() {
  for (const QString& id : SelectedIds(*vtDatabases)) {
    std::erase_if(FAlert.SelectedFiles,
                  [&id](const std::string& held) { return SameIdentifier(held, id.toStdString()); });
  }
  FillDatabases();
  RefreshButtons();
}

void TfrmAlertProps::acAddEntryExecute() {
  TKVLAlertEntries chosen;
  if (!ShowSelectEntries(session_, chosen)) return;
  for (const TKVLAlertEntry& entry : chosen) {
    // A negative result of FindEntry means the entry is not held yet. New entries go to the end,
    // so positions already given out stay the same.
    if (FAlert.SelectedEntries.FindEntry(entry.ID) < 0) FAlert.SelectedEntries.Add(entry);
  }
  FillEntries();
  RefreshButtons();
}

void TfrmAlertProps::acRemoveEntryExecute() {
  // Positions are deleted from the highest down, so a deletion never moves one still to come. With
  // rows 1 and 3 of five selected, 3 goes first, then 1; the other way round, deleting 1 would
  // move row 3 to 2 and the next deletion would hit the former row 4.
  std::set<int, std::greater<>> rows;
  for (const QTreeWidgetItem* item : vtPasswords->selectedItems()) rows.insert(item->data(0, kIdRole).toInt());
  for (const int row : rows) {
    if (row >= 0 && static_cast<std::size_t>(row) < FAlert.SelectedEntries.Count()) {
      FAlert.SelectedEntries.Delete(static_cast<std::size_t>(row));
    }
  }
  // The rows have to be rebuilt after a deletion, because the positions they carry no longer fit
  // the shortened list.
  FillEntries();
  RefreshButtons();
}

// Derives all button states from the widgets in one place, so handlers call it after a change
// without tracking what was affected. It changes no data and can run at any time after the pages
// are built.
void TfrmAlertProps::RefreshButtons() {
  if (ReadOnly()) {
    for (QWidget* button :
         {static_cast<QWidget*>(btnAdd), static_cast<QWidget*>(btnReplace), static_cast<QWidget*>(btnDelete)}) {
      button->setEnabled(false);
    }
    for (QAction* action : {acAddUser, acRemoveUser, acAddDatabase, acRemoveDatabase, acAddEntry, acRemoveEntry}) {
      action->setEnabled(false);
    }
    // A view-only dialog can still be closed with OK, even if the rule has no recipients or no
    // known event.
    OkButton()->setEnabled(true);
    return;
  }
  const bool add = MayAddRecipient();
  // Being current is not enough: a row can keep the focus after it was deselected, and Replace and
  // Delete should then be off.
  const bool selected = lbRecipients->currentItem() != nullptr && lbRecipients->currentItem()->isSelected();
  btnAdd->setEnabled(add);
  btnReplace->setEnabled(add && selected);
  btnDelete->setEnabled(selected);
  // A rule needs an event and at least one recipient before it can be confirmed.
  OkButton()->setEnabled(cbEventType->currentIndex() >= 0 && lbRecipients->count() > 0);
  const bool users = rbSelectedUsers->isChecked();
  acAddUser->setEnabled(users);
  // Removing needs selected rows as well as the matching choice, since a disabled list keeps its
  // selection. Databases and entries follow the same pattern.
  acRemoveUser->setEnabled(users && !vtUsers->selectedItems().isEmpty());
  const bool databases = rbSelectedFiles->isChecked();
  acAddDatabase->setEnabled(databases);
  acRemoveDatabase->setEnabled(databases && !vtDatabases->selectedItems().isEmpty());
  const bool entries = rbSelectedEntries->isChecked();
  acAddEntry->setEnabled(entries);
  acRemoveEntry->setEnabled(entries && !vtPasswords->selectedItems().isEmpty());
}

// A number still being typed exists only in the open editor. Sending the delegate's own signals
// makes the view write it into the row and then close the editor; closing first would lose the
// value.
void TfrmAlertProps::CommitGridEdit() {
  if (!vtGeneral->Editing()) return;
  if (QWidget* editor = vtGeneral->Editor()) {
    emit vtGeneral->itemDelegate()->commitData(editor);
    emit vtGeneral->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

// Points into the grid's row, so the result has to be used before the rows change. Null means that
// the chosen event has no threshold.
const QVariant* TfrmAlertProps::ParamValue() const {
  const PropertyRow* row = vtGeneral->Rows()->FindRow(kParamRow);
  return row != nullptr ? &row->Value : nullptr;
}

// Moves what lives in the widgets into FAlert. The grid edit is committed first, or ParamValue
// would still see the number from before the typing. The chosen users, databases and entries need
// no collecting, as their actions change FAlert directly.
void TfrmAlertProps::SaveData() {
  CommitGridEdit();
  const int type = cbEventType->currentIndex();
  FAlert.AlertType = type;
  FAlert.SetDescription(reNotes->toPlainText().toStdString());
  FAlert.Recipients.clear();
  for (int row = 0; row < lbRecipients->count(); ++row) {
    FAlert.Recipients.push_back(lbRecipients->item(row)->text().toStdString());
  }
  // Last to first, each new one on top: the rule's first recipient ends first.
  for (auto it = FAlert.Recipients.rbegin(); it != FAlert.Recipients.rend(); ++it) {
    const QString address = Q(*it);
    // An address already remembered keeps its place. With recipients A and B and only C
    // remembered, B goes on top, then A, giving A, B, C; had B been remembered, only A would be
    // added.
    const bool known = std::any_of(g_RecentEMails.begin(), g_RecentEMails.end(), [&address](const QString& held) {
      return held.compare(address, Qt::CaseInsensitive) == 0;
    });
    if (!known) g_RecentEMails.prepend(address);
  }
  FAlert.UseSelFiles = rbSelectedFiles->isChecked();
  FAlert.UseSelEntries = rbSelectedEntries->isChecked();
  // Asks whether the group was hidden explicitly, not whether it is visible: a group on the tab
  // page that is not in front is invisible too, and its choice would be lost. For an event without
  // users the flag is false, whatever the radio button says.
  FAlert.UseSelUsers = !grUsers->isHidden() && rbSelectedUsers->isChecked();
  const AlertEventInfo* event = AlertEvent(type);
  // An event without a threshold leaves the stored text as it was, so changing the event does not
  // erase it.
  if (event != nullptr && event->param_caption != nullptr) {
    if (const QVariant* value = ParamValue()) FAlert.Params = QString::number(value->toInt()).toStdString();
  }
}

// Clears the lists whose choice is off in the target only. FAlert keeps them, so switching between
// "Selected databases" and "All databases" while the dialog is open loses nothing; with "All
// databases" at the end, the stored rule has an empty SelectedFiles.
void TfrmAlertProps::StoreAlert(TKVLAlertObject& alert) const {
  FAlert.AssignTo(alert);
  if (!alert.UseSelFiles) alert.SelectedFiles.clear();
  if (!alert.UseSelEntries) alert.SelectedEntries.Clear();
  if (!alert.UseSelUsers) alert.SelectedUsers.clear();
}

}  // namespace kx
