/*
 * Lets an administrator edit a group's name, description, disabled flag and members, with a second
 * dialog that moves a department's users in and out of the member list. While the main dialog is
 * open, the rows of its tree are the current member list. Sorting, regrouping and adding rebuild
 * the tree from FTempGroup, which must first take over the ids of the rows. The caller's group
 * gets the edits only in SaveData, and a change of members is reported through a flag of its own.
 * LoadGroup has to run before the dialog is shown.
 */
#include "console/accounts/group_properties.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

#include "console/app/console_dialogs.h"
#include "console/app/icon_list.h"
#include "console/app/object_copies.h"
#include "console/permissions/select_users.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "core/model/group.h"
#include "core/model/user.h"

namespace kx {

namespace {

// Column 0 of a member row holds the member's id under this role. Header rows have none, and an
// empty id is how the walks over the tree tell headers from members.
constexpr int kIdRole = Qt::UserRole;
constexpr int kIsGroupRole = Qt::UserRole + 1;
// Must agree with the header labels of lvUsers and with the texts FillMembers puts in each row.
constexpr int kColumnCount = 5;
constexpr int kMaxNameLength = 64;
constexpr int kMirrorServer = 2;

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Case-insensitive order of the locale; ties keep their order.
bool CaselessLess(const QString& left, const QString& right) {
  return QString::localeAwareCompare(left.toLower(), right.toLower()) < 0;
}

// One member as it will be shown, with texts in column order. department is filled for users only,
// and roles keeps the raw bits that grouping by type needs.
struct MemberRow {
  QString id;
  bool is_group = false;
  QString texts[kColumnCount];
  QString department;
  std::uint32_t roles = 0;
};

// Folds A to Z only and leaves the bytes of other UTF-8 characters alone. It makes the keys of the
// id lookups, so "8C1B" and "8c1b" are the same member.
std::string AsciiLower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Both the length check and SaveData build their list here, so what is measured is what gets
// stored.
TSortedTextList ListOf(const std::vector<QString>& ids) {
  TSortedTextList list;
  for (const QString& id : ids) list.Add(id.toStdString());
  return list;
}

}  // namespace

// Static, so the next group dialog opens with the sorting and grouping last chosen in this run.
// The direction is 1 for ascending and -1 for descending; it is used as a factor in the
// comparison.
int TfrmGroupProps::FSortColumn = 0;
int TfrmGroupProps::FSortDirection = 1;
int TfrmGroupProps::FGrouping = TfrmGroupProps::grDepartment;

// Lists each department once, ignoring letter case, in the spelling of the first user who has it:
// "Sales" followed by "sales" gives "Sales". Users without a department add nothing.
QStringList UserDepartments(const ConsoleState& state) {
  QStringList departments;
  QSet<QString> seen;
  for (const TKVLUserObject& user : state.Users) {
    const QString department = FromStd(user.Department());
    if (department.isEmpty() || seen.contains(department.toLower())) continue;
    seen.insert(department.toLower());
    departments << department;
  }
  std::stable_sort(departments.begin(), departments.end(), CaselessLess);
  return departments;
}

// Builds both pages, then connects the signals and registers the checks. The fields stay empty
// until LoadGroup.
TfrmGroupProps::TfrmGroupProps(ConsoleState& state, QWidget* parent)
    : PropertyDialog(parent), state_(state), FTempGroup(std::make_unique<TKVLGroupObject>()) {
  setObjectName(QStringLiteral("frmGroupProps"));
  setMinimumSize(640, 480);

  // General.
  tsGeneral = new QWidget;
  tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
  auto* general = new QVBoxLayout(tsGeneral);
  auto* header = new QHBoxLayout;
  auto* picture = new QLabel(tsGeneral);
  picture->setPixmap(SvgIcon(icoGroups, 32).pixmap(32, 32));
  header->addWidget(picture);
  lblName = new QLabel(tsGeneral);
  lblName->setObjectName(QStringLiteral("lblName"));
  QFont bold = lblName->font();
  bold.setBold(true);
  lblName->setFont(bold);
  header->addWidget(lblName, 1);
  general->addLayout(header);
  auto* form = new QFormLayout;
  edtName = new QLineEdit(tsGeneral);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtName->setMaxLength(kMaxNameLength);
  cbType = new QComboBox(tsGeneral);
  cbType->setObjectName(QStringLiteral("cbType"));
  // The kinds the main window names, in the console's language.
  cbType->addItems({tr("Standard Group"), tr("AD Security Group"), tr("Azure AD Group")});
  // Shown only; SaveData does not write the type. The order of the items above must match the
  // index LoadGroup picks.
  cbType->setEnabled(false);
  memDescrpition = new QPlainTextEdit(tsGeneral);
  memDescrpition->setObjectName(QStringLiteral("memDescrpition"));
  chkDisabled = new QCheckBox(tr("Disabled"), tsGeneral);
  chkDisabled->setObjectName(QStringLiteral("chkDisabled"));
  form->addRow(tr("Name:"), edtName);
  form->addRow(tr("Type:"), cbType);
  form->addRow(tr("Description:"), memDescrpition);
  form->addRow(QString(), chkDisabled);
  general->addLayout(form, 1);

  // Members.
  tsMembers = new QWidget;
  tsMembers->setObjectName(QStringLiteral("tsMembers"));
  auto* members = new QVBoxLayout(tsMembers);
  lvUsers = new QTreeWidget(tsMembers);
  lvUsers->setObjectName(QStringLiteral("lvUsers"));
  lvUsers->setColumnCount(kColumnCount);
  lvUsers->setHeaderLabels({tr("Account"), tr("Type"), tr("Full name"), tr("Department"), tr("Description")});
  lvUsers->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The rows stay as FillMembers wrote them. AddUsersByDepartment relies on this when it reads the
  // account name back from column 0.
  lvUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvUsers->setContextMenuPolicy(Qt::CustomContextMenu);
  lvUsers->header()->setSectionsClickable(true);
  lvUsers->header()->setSortIndicatorShown(true);
  lvUsers->header()->resizeSection(0, 140);
  members->addWidget(lvUsers, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnAddUser = new QToolButton(tsMembers);
  btnAddUser->setObjectName(QStringLiteral("btnAddUser"));
  btnAddUser->setPopupMode(QToolButton::MenuButtonPopup);
  btnAddUser->setToolButtonStyle(Qt::ToolButtonTextOnly);
  acAddUsers = new QAction(tr("Add users"), this);
  acAddUsers->setObjectName(QStringLiteral("acAddUsers"));
  acAddByDepartment = new QAction(tr("Add users by Department"), this);
  acAddByDepartment->setObjectName(QStringLiteral("acAddByDepartment"));
  auto* add_menu = new QMenu(btnAddUser);
  add_menu->addAction(acAddUsers);
  add_menu->addAction(acAddByDepartment);
  btnAddUser->setMenu(add_menu);
  // A click on the button itself opens the user picker; the arrow beside it offers both ways of
  // adding.
  btnAddUser->setDefaultAction(acAddUsers);
  btnDeleteUser = new QPushButton(tr("Delete"), tsMembers);
  btnDeleteUser->setObjectName(QStringLiteral("btnDeleteUser"));
  buttons->addWidget(btnAddUser);
  buttons->addWidget(btnDeleteUser);
  members->addLayout(buttons);

  // The list's pop-up menu: the grouping, the current one ticked.
  pmList = new QMenu(this);
  pmList->setObjectName(QStringLiteral("pmList"));
  QMenu* grouping = pmList->addMenu(tr("Group"));
  acByType = grouping->addAction(tr("by Type"));
  acByType->setObjectName(QStringLiteral("acByType"));
  acByDepartment = grouping->addAction(tr("by Department"));
  acByDepartment->setObjectName(QStringLiteral("acByDepartment"));
  grouping->addSeparator();
  acNoGrouping = grouping->addAction(tr("No grouping"));
  acNoGrouping->setObjectName(QStringLiteral("acNoGrouping"));
  auto* exclusive = new QActionGroup(this);
  for (QAction* action : {acByType, acByDepartment, acNoGrouping}) {
    action->setCheckable(true);
    exclusive->addAction(action);
  }
  connect(acByType, &QAction::triggered, this, [this] { SetGrouping(grType); });
  connect(acByDepartment, &QAction::triggered, this, [this] { SetGrouping(grDepartment); });
  connect(acNoGrouping, &QAction::triggered, this, [this] { SetGrouping(grNone); });
  connect(lvUsers, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { OpenListMenu(at); });

  // The pages were made without a parent; addTab hands them to the tab widget, which then owns
  // them.
  Pages()->addTab(tsGeneral, tr("General"));
  Pages()->addTab(tsMembers, tr("Members"));
  Pages()->setCurrentWidget(tsGeneral);

  connect(acAddUsers, &QAction::triggered, this, [this] { AddUsersFromPicker(); });
  connect(acAddByDepartment, &QAction::triggered, this, [this] { AddUsersByDepartment(); });
  connect(btnDeleteUser, &QPushButton::clicked, this, [this] { DeleteSelectedMembers(); });
  connect(lvUsers->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
  connect(lvUsers, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateEnabled(); });
  connect(edtName, &QLineEdit::textChanged, this, [this] { UpdateEnabled(); });

  // Comes after the widgets are made, because the checks are registered with pointers to them.
  AddChecks();
}

// Defined here, where TKVLGroupObject is a complete type, as the unique_ptr needs in order to
// delete it.
TfrmGroupProps::~TfrmGroupProps() = default;

// The checks are registered before a group is loaded. They capture this and read the fields and
// FGroup when they run, not as they are now.
void TfrmGroupProps::AddChecks() {
  AddCheck(
      edtName, [this] { return !edtName->text().trimmed().isEmpty(); }, [] { return tr("No empty name allowed."); });
  // Two groups of one name confuse every picker and log line: a new name, or a rename, may not
  // be another group's (letter case ignored).
  AddCheck(
      edtName,
      [this] {
        const QString name = edtName->text().trimmed();
        // An unchanged name passes even if another group already bears it; otherwise an existing
        // duplicate would block every other edit of the group.
        if (!FAddingNew && FGroup != nullptr && name == FromStd(FGroup->Name())) return true;
        for (const TKVLGroupObject& group : state_.Groups) {
          // The group's own entry in the cache is recognised by id. Without this, renaming "Sales"
          // to "SALES" would be refused as a clash with itself.
          if (!FAddingNew && FGroup != nullptr && group.ID() == FGroup->ID()) continue;
          if (FromStd(group.Name()).compare(name, Qt::CaseInsensitive) == 0) return false;
        }
        return true;
      },
      [] { return tr("A group with the same name already exists."); });
  // The server takes a member list of at most 64 KiB; a longer one would lose the whole save.
  AddCheck(
      lvUsers,
      [this] { return !FMembersModified || MembersTextOfRows().toUtf8().size() <= qsizetype(kMaxMemberListBytes); },
      [] { return tr("The member list is too long to be saved."); });
}

// The member list as text, for the size check. The check compares its length in UTF-8 bytes with
// the limit, and skips this work while the members are unchanged, since they are not written then.
QString TfrmGroupProps::MembersTextOfRows() const { return QString::fromStdString(MembersText(ListOf(MemberIds()))); }

// Keeps a pointer to the caller's group, which must outlive the dialog because SaveData writes to
// it.
void TfrmGroupProps::LoadGroup(TKVLGroupObject& group, bool adding_new) {
  FGroup = &group;
  FAddingNew = adding_new;
  // Sorting, regrouping and adding work on this copy, so a cancelled dialog leaves the real member
  // list as it was.
  group.AssignTo(*FTempGroup);
  lblName->setText(FromStd(group.Name()));
  edtName->setText(FromStd(group.Name()));
  memDescrpition->setPlainText(FromStd(group.Description()));
  const std::uint32_t mode = group.AuthMode();
  // The Windows flag is tested first: with both flags set the index is 1, with Azure alone 2, and
  // with neither 0, the standard group.
  cbType->setCurrentIndex((mode & kAuthModeWindowsAccount) != 0 ? 1 : (mode & kAuthModeAzure) != 0 ? 2 : 0);
  chkDisabled->setChecked(group.Disabled());
  FillMembers();
  // The setters used on OK then report real changes only.
  group.SetModified(false);
  SetCaption(adding_new ? tr("New group") : tr("%1 properties").arg(FromStd(group.Name())));
  UpdateEnabled();
}

// The iterator visits headers and their children alike, so this works with any grouping. The ids
// come in the order shown.
std::vector<QString> TfrmGroupProps::MemberIds() const {
  std::vector<QString> ids;
  for (QTreeWidgetItemIterator it(lvUsers); *it != nullptr; ++it) {
    const QString id = (*it)->data(0, kIdRole).toString();
    if (!id.isEmpty()) ids.push_back(id);
  }
  return ids;
}

// Each header with the ids below it, in the order shown. A header without members gets an empty
// list, and without grouping the result is empty, since every top row is then a member.
std::vector<std::pair<QString, std::vector<QString>>> TfrmGroupProps::GroupHeaders() const {
  std::vector<std::pair<QString, std::vector<QString>>> headers;
  for (int i = 0; i < lvUsers->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* top = lvUsers->topLevelItem(i);
    if (!top->data(0, kIdRole).toString().isEmpty()) continue;
    std::vector<QString> ids;
    for (int j = 0; j < top->childCount(); ++j) ids.push_back(top->child(j)->data(0, kIdRole).toString());
    headers.emplace_back(top->text(0), std::move(ids));
  }
  return headers;
}

// Needed before a rebuild that starts from the rows shown. Deleting removes rows only and leaves
// FTempGroup alone, so without this step a deleted member would return at the next sort.
void TfrmGroupProps::StoreRows() { FTempGroup->Members = ListOf(MemberIds()); }

// Rebuilds the tree from FTempGroup in four steps: look up each member, sort, make the headers of
// the current grouping, and hang the rows below them. It reads no existing rows, so changes made
// there have to be stored first.
void TfrmGroupProps::FillMembers() {
  // The caches by id, as a lookup by id finds them (the first of an id; letter case ignored):
  // one lookup per member would walk the users list thousands of times.
  std::unordered_map<std::string, const TKVLUserObject*> users;
  users.reserve(state_.Users.Count());
  // emplace leaves an existing key alone, which is what keeps the first user of an id.
  for (const TKVLUserObject& user : state_.Users) users.emplace(AsciiLower(user.ID()), &user);
  std::unordered_map<std::string, const TKVLGroupObject*> groups;
  for (const TKVLGroupObject& group : state_.Groups) groups.emplace(AsciiLower(group.ID()), &group);
  // One text per distinct set of roles: 5,000 users with three different sets need three texts.
  std::unordered_map<std::uint32_t, QString> role_texts;

  std::vector<MemberRow> rows;
  rows.reserve(FTempGroup->Members.Count());
  for (const std::string& member : FTempGroup->Members) {
    const QString id = FromStd(member);
    MemberRow row;
    row.id = id;
    const std::string key = AsciiLower(member);
    const auto found_user = users.find(key);
    // Users come first: an id found among them is not looked up among the groups.
    const auto found_group = found_user == users.end() ? groups.find(key) : groups.end();
    if (found_user != users.end()) {
      const TKVLUserObject* user = found_user->second;
      row.texts[0] = FromStd(user->Name());
      auto text = role_texts.find(user->ServerRoles);
      if (text == role_texts.end()) text = role_texts.emplace(user->ServerRoles, GetRolesString(user)).first;
      row.texts[1] = text->second;
      row.texts[2] = FromStd(user->FullName);
      row.texts[3] = FromStd(user->Department());
      row.texts[4] = FromStd(user->Description());
      row.department = row.texts[3];
      row.roles = user->ServerRoles;
    } else if (found_group != groups.end()) {
      const TKVLGroupObject* group = found_group->second;
      row.is_group = true;
      row.texts[0] = FromStd(group->Name());
      row.texts[1] = tr("Group");
      row.texts[2] = FromStd(group->Name());
      row.texts[3] = FromStd(group->Department());
      row.texts[4] = FromStd(group->Description());
    } else {
      // Names nothing the caches hold: dropped, and so from the group when the members are saved.
      continue;
    }
    rows.push_back(std::move(row));
  }
  // The column comes from a static and indexes a fixed array, so it is forced into 0 to 4.
  const int column = std::clamp(FSortColumn, 0, kColumnCount - 1);
  // The locale's order, letter case counting; each text's key made once.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseSensitive);
  // Each key carries the index of its row, so the sort moves these small pairs while the rows stay
  // in place.
  std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(collator.sortKey(rows[i].texts[column]), i);
  std::stable_sort(keys.begin(), keys.end(), [&rows](const auto& a, const auto& b) {
    const MemberRow& left = rows[a.second];
    const MemberRow& right = rows[b.second];
    // Groups before users, both ways round by the direction.
    const int order = left.is_group != right.is_group ? (left.is_group ? -1 : 1) : a.first.compare(b.first);
    // Multiplying by the direction turns the whole order round, groups included. A group compared
    // with a user gives -1; ascending that is below 0 and the group comes first, descending it
    // becomes 1 and the user does. Equal keys give 0 either way, so the stable sort keeps their
    // order.
    return order * FSortDirection < 0;
  });

  // Keeps the half-built tree from being painted; painting is turned on again at the end.
  lvUsers->setUpdatesEnabled(false);
  lvUsers->clear();
  // Built apart from the list and handed to it in one step per header.
  std::vector<QTreeWidgetItem*> headers;
  QStringList departments;
  const auto add_header = [&headers](const QString& text) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    QFont font = item->font(0);
    font.setBold(true);
    item->setFont(0, font);
    // Enabled but not selectable, so a header does not become part of a selection. It gets no id
    // either.
    item->setFlags(Qt::ItemIsEnabled);
    headers.push_back(item);
  };
  // The position of each header in this list is the index used below to place the rows: 0 for
  // groups, 1 and 2 for the two kinds of administrator, 3 for the rest.
  if (FGrouping == grType) {
    for (const QString& text :
         {tr("Group"), tr("Server Administrator"), tr("Database Administrator"), tr("Restricted User")}) {
      add_header(text);
    }
  } else if (FGrouping == grDepartment) {
    // Taken from all users and not just the members, so a department can appear with nothing below
    // it. "No Department" is added last and catches whatever has no place elsewhere.
    departments = UserDepartments(state_);
    for (const QString& department : std::as_const(departments)) add_header(department);
    add_header(tr("No Department"));
  }
  QHash<QString, std::size_t> department_index;
  // Keyed by the lower-case name, the same folding UserDepartments uses to drop duplicates, so
  // every spelling of a department leads to its one header.
  for (qsizetype i = 0; i < departments.size(); ++i) department_index.insert(departments[i].toLower(), std::size_t(i));
  std::vector<QList<QTreeWidgetItem*>> children(headers.size());
  QList<QTreeWidgetItem*> top_level;
  const QIcon user_icon = SvgIcon(icoUsers, 16);
  const QIcon group_icon = SvgIcon(icoGroups, 16);
  for (const auto& key : keys) {
    const MemberRow& row = rows[key.second];
    QStringList texts;
    for (const QString& text : row.texts) texts << text;
    auto* item = new QTreeWidgetItem(texts);
    item->setData(0, kIdRole, row.id);
    item->setData(0, kIsGroupRole, row.is_group);
    item->setIcon(0, row.is_group ? group_icon : user_icon);
    if (FGrouping == grType) {
      // Starts as "Restricted User" and is replaced by the first test that holds. A user with both
      // server and database administrator bits is therefore listed once, under "Server
      // Administrator".
      std::size_t index = 3;
      if (row.is_group) {
        index = 0;
      } else if ((row.roles & (kRoleSuperAdmin | kRoleServerAdmin)) != 0) {
        index = 1;
      } else if ((row.roles & kRoleDBAdmin) != 0) {
        index = 2;
      }
      children[index].append(item);
    } else if (FGrouping == grDepartment) {
      // Starts at the last header, "No Department". Groups stay there even if they have a
      // department, which then shows only in their column.
      std::size_t index = headers.size() - 1;
      if (!row.is_group && !row.department.isEmpty()) index = department_index.value(row.department.toLower(), index);
      children[index].append(item);
    } else {
      top_level.append(item);
    }
  }
  // No headers means no grouping: the other two modes always make at least one.
  if (headers.empty()) {
    lvUsers->addTopLevelItems(top_level);
  } else {
    for (std::size_t i = 0; i < headers.size(); ++i) headers[i]->addChildren(children[i]);
    lvUsers->addTopLevelItems(QList<QTreeWidgetItem*>(headers.begin(), headers.end()));
    // The view keeps this setting, so it can be made only once the headers are in the tree.
    for (QTreeWidgetItem* header : headers) header->setFirstColumnSpanned(true);
  }
  lvUsers->setRootIsDecorated(FGrouping != grNone);
  lvUsers->expandAll();
  // Sized to the first fill's texts once; the administrator's widths stay after that.
  if (!columns_sized_ && !keys.empty()) {
    columns_sized_ = true;
    for (int each = 0; each < kColumnCount; ++each) {
      lvUsers->resizeColumnToContents(each);
      // Eight pixels of air, with a limit of 260: a column of 100 becomes 108, one of 300 becomes
      // 260.
      lvUsers->setColumnWidth(each, std::min(lvUsers->columnWidth(each) + 8, 260));
    }
  }
  // Sets the arrow only; the rows are already in order. A click on a header makes Qt move the
  // arrow by itself, so it is put back in line with the static values here.
  lvUsers->header()->setSortIndicator(column, FSortDirection < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  lvUsers->setUpdatesEnabled(true);
  UpdateEnabled();
}

void TfrmGroupProps::SetGrouping(int grouping) {
  if (grouping == FGrouping) return;
  StoreRows();
  FGrouping = grouping;
  FillMembers();
}

// A click on the current column turns the direction round, any other column starts ascending. From
// column 0 ascending, a click on 0 gives descending, and a click on 3 then gives column 3
// ascending. The old column must be compared before it is overwritten.
void TfrmGroupProps::SortBy(int column) {
  FSortDirection = column == FSortColumn ? -FSortDirection : 1;
  FSortColumn = column;
  StoreRows();
  FillMembers();
}

// The position arrives in the coordinates of the list's viewport, not of the whole widget, hence
// the mapping through the viewport.
void TfrmGroupProps::OpenListMenu(const QPoint& at) {
  // setChecked does not emit triggered, so ticking the current grouping does not call SetGrouping.
  acByType->setChecked(FGrouping == grType);
  acByDepartment->setChecked(FGrouping == grDepartment);
  acNoGrouping->setChecked(FGrouping == grNone);
  pmList->exec(lvUsers->viewport()->mapToGlobal(at));
}

// Adds to the members already shown. An id that no cached user has is skipped.
void TfrmGroupProps::AddUsers(const std::vector<QString>& ids) {
  StoreRows();
  for (const QString& id : ids) {
    if (state_.FindUserByID(id) != nullptr) FTempGroup->Members.Add(id.toStdString());
  }
  FillMembers();
  // Marked even when nothing was new: the caller then sends the list the dialog shows.
  FMembersModified = true;
}

void TfrmGroupProps::AddUsersFromPicker() {
  TUsersArray picked;
  if (!ShowSelectUsers(state_, picked, smUsers, this)) return;
  std::vector<QString> ids;
  for (const auto& item : picked) ids.push_back(FromStd(item->ID()));
  AddUsers(ids);
}

// Hands over every member, groups and users of other departments included, because the returned
// list replaces the members instead of being merged into them. Anything left out here would be
// lost from the group.
void TfrmGroupProps::AddUsersByDepartment() {
  TMemberList list;
  for (QTreeWidgetItemIterator it(lvUsers); *it != nullptr; ++it) {
    const QString id = (*it)->data(0, kIdRole).toString();
    if (!id.isEmpty()) list.emplace_back((*it)->text(0), id);
  }
  if (!ShowAddByDepartment(state_, edtName->text(), list, this)) return;
  std::vector<QString> ids;
  for (const auto& member : list) ids.push_back(member.second);
  FTempGroup->Members = ListOf(ids);
  FillMembers();
  FMembersModified = true;
}

void TfrmGroupProps::DeleteSelectedMembers() {
  std::vector<QTreeWidgetItem*> doomed;
  // Headers are passed over: deleting one would delete all the members below it.
  for (QTreeWidgetItem* item : lvUsers->selectedItems()) {
    if (!item->data(0, kIdRole).toString().isEmpty()) doomed.push_back(item);
  }
  if (doomed.empty()) return;
  // Deleting an item also takes it out of the tree, so MemberIds no longer finds it. FTempGroup
  // still has the id until StoreRows runs.
  for (QTreeWidgetItem* item : doomed) delete item;
  FMembersModified = true;
  UpdateEnabled();
}

void TfrmGroupProps::UpdateEnabled() {
  // In a read-only dialog the buttons are left alone; otherwise selecting a row would enable
  // Delete again.
  if (ReadOnly()) return;
  OkButton()->setEnabled(!edtName->text().trimmed().isEmpty());
  bool selected = false;
  for (const QTreeWidgetItem* item : lvUsers->selectedItems()) {
    selected = selected || !item->data(0, kIdRole).toString().isEmpty();
  }
  btnDeleteUser->setEnabled(selected);
}

// Writes the fields to the caller's group. A rename marks the group as modified explicitly; a
// change of members is not marked here and reaches the caller through MembersModified.
void TfrmGroupProps::SaveData() {
  if (FGroup == nullptr) return;
  const std::string name = edtName->text().trimmed().toStdString();
  if (name != FGroup->Name()) {
    FGroup->SetName(name);
    FGroup->SetModified(true);
  }
  FGroup->SetDescription(memDescrpition->toPlainText().toStdString());
  FGroup->SetDisabled(chkDisabled->isChecked());
  // With the members untouched the list is not written, so it keeps even ids that FillMembers
  // could not resolve and left out of the rows.
  if (FMembersModified) FGroup->Members = ListOf(MemberIds());
}

void TfrmGroupProps::showEvent(QShowEvent* event) {
  PropertyDialog::showEvent(event);
  if (edtName->isEnabled() && !edtName->isReadOnly()) edtName->setFocus();
}

// Works on its own copy of the members; the caller's list changes only when the dialog is
// accepted.
TfrmAddByDepartment::TfrmAddByDepartment(const ConsoleState& state, const QString& group_name,
                                         const TMemberList& members, QWidget* parent)
    : QDialog(parent), state_(state), working_(members) {
  setObjectName(QStringLiteral("frmAddByDepartment"));
  setWindowTitle(tr("Add users to \"%1\" by Department").arg(group_name));
  resize(560, 420);
  auto* layout = new QGridLayout(this);
  auto* department_row = new QHBoxLayout;
  auto* department_label = new QLabel(tr("Department:"), this);
  cbDepartment = new QComboBox(this);
  cbDepartment->setObjectName(QStringLiteral("cbDepartment"));
  department_label->setBuddy(cbDepartment);
  department_row->addWidget(department_label);
  department_row->addWidget(cbDepartment, 1);
  layout->addLayout(department_row, 0, 0, 1, 3);
  layout->addWidget(new QLabel(tr("Department members in the Group"), this), 1, 0);
  layout->addWidget(new QLabel(tr("Other Department members"), this), 1, 2);
  const auto make_list = [this](const char* name) {
    auto* list = new QListWidget(this);
    list->setObjectName(QLatin1String(name));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
  };
  lvGroup = make_list("lvGroup");
  lvDepartment = make_list("lvDepartment");
  layout->addWidget(lvGroup, 2, 0);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  btnAdd = new QPushButton(QStringLiteral("<"), this);
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  btnRemove = new QPushButton(QStringLiteral(">"), this);
  btnRemove->setObjectName(QStringLiteral("btnRemove"));
  for (QPushButton* button : {btnAdd, btnRemove}) {
    button->setFixedWidth(40);
    middle->addWidget(button);
  }
  middle->addStretch(1);
  layout->addLayout(middle, 2, 1);
  layout->addWidget(lvDepartment, 2, 2);
  // The two lists share the width the buttons leave, half each, however the dialog is sized.
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(2, 1);
  layout->setRowStretch(2, 1);
  auto* box = new QDialogButtonBox(this);
  btnOk = box->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = box->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(box, 3, 0, 1, 3);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Filled before the signal is connected, so choosing the first department does not rebuild the
  // lists early. The one call to Rebuild at the end does it, and also covers the case without
  // departments, where the index never changes.
  cbDepartment->addItems(UserDepartments(state));
  connect(cbDepartment, &QComboBox::currentIndexChanged, this, [this] { Rebuild(); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { AddSelected(); });
  connect(btnRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(lvDepartment, &QListWidget::itemDoubleClicked, this, [this] { AddSelected(); });
  connect(lvGroup, &QListWidget::itemDoubleClicked, this, [this] { RemoveSelected(); });
  connect(lvGroup, &QListWidget::itemSelectionChanged, this, [this] { UpdateEnabled(); });
  connect(lvDepartment, &QListWidget::itemSelectionChanged, this, [this] { UpdateEnabled(); });
  Rebuild();
}

// Splits the chosen department's users into those in working_ and those not in it, and fills both
// lists anew. Members that belong to other departments, and groups, are not shown but stay in
// working_.
void TfrmAddByDepartment::Rebuild() {
  // No departments at all: every user is listed.
  const QString department = cbDepartment->currentIndex() >= 0 ? cbDepartment->currentText() : QString();
  QSet<QString> in_group;
  // Membership is decided by account name, ignoring letter case, and not by id.
  for (const auto& member : working_) in_group.insert(member.first.toLower());
  std::vector<std::pair<QString, QString>> inside;
  std::vector<std::pair<QString, QString>> outside;
  for (const TKVLUserObject& user : state_.Users) {
    if (!department.isEmpty() && FromStd(user.Department()).compare(department, Qt::CaseInsensitive) != 0) continue;
    const QString name = FromStd(user.Name());
    (in_group.contains(name.toLower()) ? inside : outside).emplace_back(name, FromStd(user.ID()));
  }
  const auto fill = [](QListWidget* list, std::vector<std::pair<QString, QString>>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return CaselessLess(a.first, b.first); });
    // Clearing deletes the old items and with them the selection, so pointers from selectedItems
    // must not be used after a rebuild.
    list->clear();
    for (const auto& [name, id] : rows) {
      auto* item = new QListWidgetItem(name, list);
      item->setData(kIdRole, id);
    }
  };
  fill(lvGroup, inside);
  fill(lvDepartment, outside);
  UpdateEnabled();
}

void TfrmAddByDepartment::AddSelected() {
  const QList<QListWidgetItem*> selected = lvDepartment->selectedItems();
  if (selected.isEmpty()) return;
  // The right-hand list holds only users whose names are not in working_, so this adds no name
  // that is already there.
  for (const QListWidgetItem* item : selected) working_.emplace_back(item->text(), item->data(kIdRole).toString());
  Rebuild();
}

void TfrmAddByDepartment::RemoveSelected() {
  const QList<QListWidgetItem*> selected = lvGroup->selectedItems();
  if (selected.isEmpty()) return;
  for (const QListWidgetItem* item : selected) {
    const QString id = item->data(kIdRole).toString();
    // Removes every entry with this id, should it be there more than once.
    std::erase_if(working_, [&id](const auto& member) { return member.second == id; });
  }
  Rebuild();
}

void TfrmAddByDepartment::UpdateEnabled() {
  btnAdd->setEnabled(!lvDepartment->selectedItems().isEmpty());
  btnRemove->setEnabled(!lvGroup->selectedItems().isEmpty());
}

// Returns false on Cancel and leaves members untouched. On OK members becomes the whole edited
// list, including the entries the dialog did not show.
bool ShowAddByDepartment(const ConsoleState& state, const QString& group_name, TMemberList& members, QWidget* parent) {
  TfrmAddByDepartment dialog(state, group_name, members, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  members = dialog.Working();
  return true;
}

// Returns true when there is something to save. A new group counts even if nothing was typed after
// loading. members_changed is cleared first, so it is false after a cancel.
bool ShowGroupProps(QWidget* parent, SessionClient& session, TKVLGroupObject& group, bool adding_new,
                    bool& members_changed) {
  members_changed = false;
  TfrmGroupProps dialog(session.State(), parent);
  dialog.LoadGroup(group, adding_new);
  // A mirror takes no changes.
  if (session.State().MirrorRole == kMirrorServer) dialog.SetReadOnly();
  if (!dialog.Execute()) return false;
  members_changed = dialog.MembersModified();
  return group.Modified() || members_changed || adding_new;
}

// Fills the hook through which the group dialog is opened, so this has to run before anyone calls
// it. The lambda captures nothing and depends on no object's lifetime.
void RegisterGroupDialogs(ConsoleDialogs& dialogs) {
  dialogs.ShowGroupProps = [](QWidget* parent, SessionClient& session, TKVLGroupObject& group, bool adding_new,
                              bool& members_changed) {
    return ShowGroupProps(parent, session, group, adding_new, members_changed);
  };
}

}  // namespace kx
