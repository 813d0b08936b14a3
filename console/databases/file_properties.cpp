/*
 * Shows the properties of one database in a dialog, with its connected users and its access and
 * key settings. The dialog edits a copy of the cached database: SaveData puts the two check boxes
 * into it, and ShowFileProps copies it into the cache once the dialog is accepted. A changed key
 * type is the exception and reaches the cache at once. The database is remembered by its ID and
 * looked up again when needed, because a refresh may replace the cached objects. Disconnecting
 * users, refreshing and changing the key talk to the server while the dialog is open.
 */
#include "console/databases/file_properties.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "console/app/icon_list.h"
#include "console/base/ui.h"
#include "console/databases/change_password.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// Kept on column 0 of each row of the user list. The ID is what DisconnectSelected sends, so it
// must not be taken from the visible cells.
constexpr int kIdRole = Qt::UserRole;
constexpr int kIsGroupRole = Qt::UserRole + 1;

// A value that cannot be decoded gives an invalid QDateTime instead of an exception, and QLocale
// writes that as empty text. Fractions of a second are dropped.
QDateTime FileToQDateTime(TDateTime value) {
  try {
    const DateParts parts = DecodeDateTime(value);
    return {QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second)};
  } catch (const std::exception&) {
    return {};
  }
}

// May throw for a time that cannot be encoded; FillConnectedUsers catches that.
TDateTime ToDateTime(const QDateTime& value) {
  const QDate date = value.date();
  const QTime time = value.time();
  return EncodeDateTime(DateParts{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0});
}

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Tries the fixed format first, so its meaning does not depend on this machine's locale, then the
// locale's short and long formats. Text that none of them reads, empty text included, counts as
// the current time, so the result is valid in every case.
QDateTime ParseOpenTime(const QString& text) {
  const QString trimmed = text.trimmed();
  QDateTime parsed = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!parsed.isValid()) parsed = QLocale().toDateTime(trimmed, QLocale::ShortFormat);
  if (!parsed.isValid()) parsed = QLocale().toDateTime(trimmed, QLocale::LongFormat);
  if (!parsed.isValid()) parsed = QDateTime::currentDateTime();
  return parsed;
}

// Builds both tabs, connects the signals and only then loads the database. The session is held by
// reference and must outlive the dialog, while the database is copied and need not.
TfrmFileProps::TfrmFileProps(SessionClient& session, const TKVLFileObject& database, QWidget* parent)
    : PropertyDialog(parent), session_(session), id_(FromStd(database.ID())) {
  setObjectName(QStringLiteral("frmFileProps"));
  setMinimumSize(400, 400);
  // Both patterns keep their %1 until LoadItem puts in the name.
  caption_pattern_ = tr("%1 Properties");
  list_pattern_ = tr("Users currently connected to \"%1\":");

  // General.
  auto* general = new QWidget;
  general->setObjectName(QStringLiteral("tsGeneral"));
  auto* general_layout = new QVBoxLayout(general);
  auto* header = new QHBoxLayout;
  auto* picture = new QLabel(general);
  picture->setPixmap(SvgIcon(icoDatabases, 32).pixmap(32, 32));
  header->addWidget(picture);
  edtName = new QLineEdit(general);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtName->setReadOnly(true);
  edtName->setMaxLength(64);
  header->addWidget(edtName, 1);
  general_layout->addLayout(header);
  auto* facts = new QFormLayout;
  lblFileTypeValue = new QLabel(general);
  lblFileTypeValue->setObjectName(QStringLiteral("lblFileType"));
  lblSizeValue = new QLabel(general);
  lblSizeValue->setObjectName(QStringLiteral("lblSize"));
  lblModifiedValue = new QLabel(general);
  lblModifiedValue->setObjectName(QStringLiteral("lblModified"));
  facts->addRow(tr("File type:"), lblFileTypeValue);
  facts->addRow(tr("Size:"), lblSizeValue);
  facts->addRow(tr("Modified:"), lblModifiedValue);
  general_layout->addLayout(facts);
  lblWriteBy = new QLabel(general);
  lblWriteBy->setObjectName(QStringLiteral("lblWriteBy"));
  general_layout->addWidget(lblWriteBy);
  lvWriteBy = new QTreeWidget(general);
  lvWriteBy->setObjectName(QStringLiteral("lvWriteBy"));
  lvWriteBy->setRootIsDecorated(false);
  lvWriteBy->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvWriteBy->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvWriteBy->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvWriteBy->setHeaderLabels({tr("Name"), tr("Type"), tr("Department"), tr("Description"), tr("Time")});
  lvWriteBy->setContextMenuPolicy(Qt::CustomContextMenu);
  general_layout->addWidget(lvWriteBy, 1);
  auto* list_buttons = new QHBoxLayout;
  list_buttons->addStretch(1);
  btnRefresh = new QPushButton(tr("Refresh"), general);
  btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
  btnDisconnect = new QPushButton(tr("Disconnect"), general);
  btnDisconnect->setObjectName(QStringLiteral("btnDisconnect"));
  list_buttons->addWidget(btnRefresh);
  list_buttons->addWidget(btnDisconnect);
  general_layout->addLayout(list_buttons);
  Pages()->addTab(general, tr("General"));

  // Advanced.
  auto* advanced = new QWidget;
  advanced->setObjectName(QStringLiteral("tsAdvanced"));
  auto* advanced_layout = new QVBoxLayout(advanced);
  chkLogAccess = new QCheckBox(tr("Monitor and log all cases of user access to entries."), advanced);
  chkLogAccess->setObjectName(QStringLiteral("chkLogAccess"));
  chkReasonDelete = new QCheckBox(tr("Users must specify a reason when deleting any entry."), advanced);
  chkReasonDelete->setObjectName(QStringLiteral("chkReasonDelete"));
  advanced_layout->addWidget(chkLogAccess);
  advanced_layout->addWidget(chkReasonDelete);
  auto* security = new QGroupBox(tr(" Security: "), advanced);
  auto* security_layout = new QVBoxLayout(security);
  security_layout->addWidget(new QLabel(tr("Encrypt Database on Server with:"), security));
  cbKeyType = new QComboBox(security);
  cbKeyType->setObjectName(QStringLiteral("cbKeyType"));
  // The position of these two entries matters: LoadItem and ChangeSettings choose index 0 for the
  // administrator password and 1 for the database's own key.
  cbKeyType->addItem(tr("Administrator password (Automatic access to permissions management)"));
  cbKeyType->addItem(tr("Custom password (Permissions management requires verification)"));
  // The box only shows the key type. Changing it goes through the button below, which runs
  // ChangeSettings.
  cbKeyType->setEnabled(false);
  security_layout->addWidget(cbKeyType);
  btnChangeKey = new QPushButton(tr("Change settings"), security);
  btnChangeKey->setObjectName(QStringLiteral("btnChangeKey"));
  auto* change_row = new QHBoxLayout;
  change_row->addStretch(1);
  change_row->addWidget(btnChangeKey);
  security_layout->addLayout(change_row);
  advanced_layout->addWidget(security);
  advanced_layout->addStretch(1);
  Pages()->addTab(advanced, tr("Advanced"));
  Pages()->setCurrentIndex(0);

  connect(chkLogAccess, &QCheckBox::toggled, this, &TfrmFileProps::OnLogAccessToggled);
  connect(btnRefresh, &QPushButton::clicked, this, guardedSlot([this](bool) { RefreshDatabase(); }));
  connect(btnDisconnect, &QPushButton::clicked, this, guardedSlot([this](bool) { DisconnectSelected(); }));
  connect(btnChangeKey, &QPushButton::clicked, this, guardedSlot([this](bool) { ChangeSettings(); }));
  connect(lvWriteBy, &QTreeWidget::itemSelectionChanged, this, &TfrmFileProps::UpdateActions);
  // The menu takes its texts and enabled states from the two buttons and clicks them, so both ways
  // run the same handler under the same conditions. A menu closed without a choice returns
  // nullptr, which matches neither action.
  connect(lvWriteBy, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    QAction* refresh = menu.addAction(btnRefresh->text());
    refresh->setEnabled(btnRefresh->isEnabled());
    QAction* disconnect = menu.addAction(btnDisconnect->text());
    disconnect->setEnabled(btnDisconnect->isEnabled());
    QAction* chosen = menu.exec(lvWriteBy->viewport()->mapToGlobal(at));
    if (chosen == refresh) btnRefresh->click();
    if (chosen == disconnect) btnDisconnect->click();
  });

  // Comes last because it fills the widgets made above and creates item_, which the handlers use.
  LoadItem(database);
}

TfrmFileProps::~TfrmFileProps() = default;

// Looks the database up on each call, so no pointer outlives a refresh. Gives nullptr once a
// refresh has found the database gone; callers must check for that.
TKVLFileObject* TfrmFileProps::Current() const {
  return gone_ ? nullptr : session_.State().FindDatabaseByID(id_);
}

// Runs at construction and after each successful refresh. While loading_ is set, ticking the log
// box from code does not raise the question meant for the user. A reload puts the loaded values
// into both check boxes, replacing ticks not yet confirmed with OK.
void TfrmFileProps::LoadItem(const TKVLFileObject& database) {
  loading_ = true;
  auto item = std::make_unique<TKVLFileObject>();
  database.AssignTo(*item);
  item_ = std::move(item);
  const QString name = FromStd(item_->Name());
  edtName->setText(name);
  // The caption and the list's label take the name once; a refresh keeps them.
  if (!caption_pattern_.isEmpty()) {
    SetCaption(caption_pattern_.arg(name));
    lblWriteBy->setText(list_pattern_.arg(name));
    // The emptied caption pattern marks both texts as done, which is why list_pattern_ needs no
    // check of its own.
    caption_pattern_.clear();
  }
  chkLogAccess->setChecked(item_->LogAccess);
  chkReasonDelete->setChecked(item_->ReasonDelete);
  lblFileTypeValue->setText(tr("KVBE Database"));
  lblSizeValue->setText(tr("%1 Bytes").arg(static_cast<qint64>(item_->Size)));
  lblModifiedValue->setText(QLocale().toString(FileToQDateTime(item_->LastModified()), QLocale::ShortFormat));
  // Any key type other than kDatabaseKeyOwn is shown as the administrator password.
  cbKeyType->setCurrentIndex(item_->KeyType == kDatabaseKeyOwn ? 1 : 0);
  FillConnectedUsers();
  loading_ = false;
  UpdateActions();
}

// Turns the database's lines of the form ID=time into rows. An ID is looked up among the users
// first and then among the groups, and only a user gets a time.
void TfrmFileProps::FillConnectedUsers() {
  struct Row {
    QString id;
    bool group;
    QString name;
    QStringList cells;
  };
  const ConsoleState& state = session_.State();
  std::vector<Row> rows;
  for (const std::string& line : item_->RWUsers.Lines) {
    const auto equals = line.find('=');
    const QString id = FromStd(line.substr(0, equals)).trimmed();
    // The check for npos is needed: npos + 1 wraps to 0, so a line without "=" would otherwise
    // give itself as its time. Such a line is all ID, its value stays empty, and ParseOpenTime
    // then yields the current time. For "{A}=x", equals is 3, the ID is "{A}" and the value "x".
    const QString value = equals == std::string::npos ? QString() : FromStd(line.substr(equals + 1));
    QString time;
    const TKVLItem* entry = nullptr;
    bool group = false;
    if (TKVLUserObject* user = state.FindUserByID(id)) {
      const QDateTime opened = ParseOpenTime(value);
      try {
        // This also updates the cached user, not just the row. If the time cannot be encoded, the
        // user keeps the former value and the row is still listed.
        user->FileOpenTime = ToDateTime(opened);
      } catch (const std::exception&) {
      }
      time = QLocale().toString(opened, QLocale::ShortFormat);
      entry = user;
    } else if (const TKVLGroupObject* found = state.FindGroupByID(id)) {
      entry = found;
      group = true;
    } else {
      // An ID that is neither a cached user nor a cached group has no name to show and gets no
      // row.
      continue;
    }
    const QString name = FromStd(entry->Name());
    rows.push_back(Row{id, group, name,
                       {name, GetRolesString(entry), FromStd(entry->Department()), FromStd(entry->Description()),
                        time}});
  }
  // Groups come before users, each sorted by name under the locale's rules. The sort is stable, so
  // entries whose names compare equal keep the order of the lines.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.group != b.group) return a.group;
    return QString::localeAwareCompare(a.name, b.name) < 0;
  });
  lvWriteBy->clear();
  for (const Row& row : rows) {
    auto* item = new QTreeWidgetItem(lvWriteBy, row.cells);
    item->setData(0, kIdRole, row.id);
    item->setData(0, kIsGroupRole, row.group);
    item->setIcon(0, SvgIcon(row.group ? icoGroups : icoUsers, 16));
  }
  for (int column = 0; column < lvWriteBy->columnCount(); ++column) lvWriteBy->resizeColumnToContents(column);
}

void TfrmFileProps::OnLogAccessToggled(bool checked) {
  // Only the user's switching on is asked about. Switching off needs no consent, and loading is
  // not a choice of the user.
  if (loading_ || !checked) return;
  const QString question =
      tr("Activating this feature may significantly increase the size of the log and loading of server and clients. "
         "Use monitoring only when really required. Continue?");
  if (!CurrentUi().confirm(question)) {
    // Taking the tick back is not a new choice, so toggled stays silent for it.
    const QSignalBlocker blocker(chkLogAccess);
    chkLogAccess->setChecked(false);
  }
}

// Rules out the built-in administrator and the user of this session. IDs are compared without
// regard to letter case. If the session's own ID is empty, only the built-in administrator is
// ruled out.
bool TfrmFileProps::Disconnectable(const QString& id) const {
  if (id.compare(QLatin1String(kBuiltInAdministratorID), Qt::CaseInsensitive) == 0) return false;
  const QString& mine = session_.State().FMyID;
  return mine.isEmpty() || id.compare(mine, Qt::CaseInsensitive) != 0;
}

// One selected row that may be disconnected is enough to enable the button, since
// DisconnectSelected passes over the others. With the built-in administrator and one other user
// selected, it is enabled and only the other is sent. OK goes off when the database is gone.
void TfrmFileProps::UpdateActions() {
  bool acts = false;
  if (session_.State().RoleServerAdmin && !ReadOnly()) {
    for (const QTreeWidgetItem* row : lvWriteBy->selectedItems()) {
      if (Disconnectable(row->data(0, kIdRole).toString())) acts = true;
    }
  }
  btnDisconnect->setEnabled(acts);
  OkButton()->setEnabled(!gone_);
}

void TfrmFileProps::DisconnectSelected() {
  // Asked again here and not left to the button's state alone.
  if (!session_.State().RoleServerAdmin) return;
  // The rows in the list's order, not in the order they were selected.
  std::vector<QString> ids;
  // The IDs are collected before the first request. The loop below processes events, during which
  // the selection could change.
  for (int index = 0; index < lvWriteBy->topLevelItemCount(); ++index) {
    const QTreeWidgetItem* row = lvWriteBy->topLevelItem(index);
    if (row->isSelected()) ids.push_back(row->data(0, kIdRole).toString());
  }
  lvWriteBy->setUpdatesEnabled(false);
  // Turns painting back on however the function is left, also when a request throws.
  struct Resume {
    QTreeWidget* list;
    ~Resume() { list->setUpdatesEnabled(true); }
  } resume{lvWriteBy};
  for (const QString& id : ids) {
    if (!Disconnectable(id)) continue;
    TCSDataPacket packet;
    packet.dwRequestType = kRequestDisconnectUser;
    packet.SetText(id.toStdString());
    session_.SendDataPacket(packet);
    // Each answer is taken before the next packet goes out, so that requests and answers stay
    // paired.
    session_.GetServerResponse();
    // Keeps the window responding between the requests of a long selection.
    QApplication::processEvents();
  }
}

// Works in two steps: the refresh renews the cache, then the properties of this one database are
// requested and loaded into the dialog.
void TfrmFileProps::RefreshDatabase() {
  ProgressScope wait(tr("Receiving the database metadata..."), 0);
  setEnabled(false);
  // Enables the dialog again on every way out, the early return and exceptions included.
  struct Enable {
    QWidget* dialog;
    ~Enable() { dialog->setEnabled(true); }
  } enable{this};
  session_.SendRefresh(0);
  // Current() will not do here: after an earlier refresh that found nothing, gone_ is set and it
  // would give nullptr for good. The direct lookup lets the dialog recover when the database is
  // listed again.
  TKVLFileObject* current = session_.State().FindDatabaseByID(id_);
  if (current == nullptr) {
    // Nothing in the cache is this database any more: OK would have nothing to write into.
    gone_ = true;
    UpdateActions();
    CurrentUi().warning(tr("Could not access the file object."));
    return;
  }
  gone_ = false;
  UpdateActions();
  // Held for the request: the answer may replace the cache's objects again.
  const std::shared_ptr<TKVLFileObject> held = session_.State().Databases.SharedOf(current);
  // If the request fails, the dialog keeps the copy and the values it had.
  if (GetFileProperties(session_, *held)) LoadItem(*held);
}

// ShowChangePassword works on the dialog's copy; when it returns false, nothing here changes.
void TfrmFileProps::ChangeSettings() {
  if (!ShowChangePassword(this, session_, *item_)) return;
  // Written to the cache at once and not left for OK, so closing the dialog with Cancel does not
  // bring the former key type back there.
  if (TKVLFileObject* current = Current()) current->KeyType = item_->KeyType;
  cbKeyType->setCurrentIndex(item_->KeyType == kDatabaseKeyOwn ? 1 : 0);
  // A key remembered from before the change must not be used for this database any longer.
  session_.State().ForgetOpenDatabaseKey(id_);
}

// Fills only the dialog's copy. The cached database gets the values from ShowFileProps after
// Execute.
void TfrmFileProps::SaveData() {
  item_->LogAccess = chkLogAccess->isChecked();
  item_->ReasonDelete = chkReasonDelete->isChecked();
}

// Returns true only if the values were written into the cache. No database given, a cancelled
// dialog, and a database that vanished while the dialog was open all give false and leave the
// caller's pointer as it was.
bool ShowFileProps(QWidget* parent, SessionClient& session, std::shared_ptr<TKVLFileObject>& database) {
  if (!database) return false;
  TfrmFileProps dialog(session, *database, parent);
  // A mirror takes no changes: the dialog only shows the database there.
  if (session.State().MirrorRole == 2) dialog.SetReadOnly();
  if (!dialog.Execute()) return false;
  // Looked up only now, since a refresh inside the dialog may have replaced the object the caller
  // passed in.
  TKVLFileObject* current = dialog.Current();
  if (current == nullptr) return false;
  dialog.Item().AssignTo(*current);
  // The caller's pointer is moved to the object now in the cache, the one that holds the new
  // values.
  database = session.State().Databases.SharedOf(current);
  return true;
}

}  // namespace kx
