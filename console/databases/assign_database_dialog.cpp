/*
 * Assigns a database to accounts in two stages. While the dialog is open it collects the choice of
 * database, the checked accounts and a rights template; after OK, ApplyAssignment turns them into
 * a list of requests and hands it to RunBatch. ShowAssignFile keeps the required order: construct,
 * InitAssignment, exec, then ApplyAssignment while the widgets still exist. Row i of lvItems
 * belongs to FUsersArray[i], and the rights are copied into permissions only after ReadTemplate
 * has fetched them from the matrix.
 */
#include "console/databases/assign_database_dialog.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/app/batch_runner.h"
#include "console/app/database_upload.h"
#include "console/app/icon_list.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/server_loaders.h"
#include "console/session/session_client.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/rights_rules.h"
#include "console/widgets/rights_tables.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/database_name.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The console may hold no policy yet: then the initial values, as on a server without one.
const TKVLPolicyObject& DefaultPolicyOf(const ConsoleState& state) {
  // Static because a reference to it is returned and has to stay valid after the call.
  static const TKVLPolicyObject kInitialPolicy;
  return state.Policies.Count() > 0 ? state.Policies.Items(0) : kInitialPolicy;
}

// Every bit that a row of the matrix shows.
std::uint32_t RowBits() {
  std::uint32_t bits = 0;
  for (const RightsRow& row : AssignmentRightsTable()) bits |= row.bit;
  return bits;
}

// One request and its answer; a refusal raises the server's text.
void Send(SessionClient& session, std::uint32_t code, const std::string& text, const std::string& data,
          const std::string& data2) {
  // Empty blocks are left out of the packet, so passing {} for data still lets data2 travel alone,
  // as the request that adds a permission does. The answer is read before returning, which keeps
  // requests and answers paired when several are sent in a row.
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  if (!data2.empty()) packet.SetData2(data2);
  session.SendDataPacket(packet);
  session.GetServerResponse();
}

// The characters the server's database-name rule refuses, and "%", which private names have
// never carried.
bool RefusedInPrivateName(char c) {
  // Where char is signed, the bytes of non-ASCII UTF-8 characters are negative and would pass for
  // control characters; the cast keeps them above 0x7F, so such letters stay in the name.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || std::string_view("/\\:<>\"|?*%").find(c) != std::string_view::npos;
}

std::string WithExtension(const std::string& name) { return name + std::string(kDatabaseExtension); }

// Looks in two places: the cached server list, and the names handed out earlier in the same run,
// which the server has not been asked to create yet. The set holds folded names, so the lookup
// folds as well.
bool NameTaken(const TKVLFileObjects& databases, const std::set<std::string>& taken, const std::string& name) {
  const std::string stored = WithExtension(name);
  return databases.FindByName(stored) != nullptr || taken.count(FoldName(stored)) > 0;
}

// Restores the dialog's caption and enabling when the run ends, however it ends.
class RunningDialog {
public:
  // The old caption is saved in the initializer list, before the body replaces it.
  RunningDialog(QDialog& dialog, const QString& caption) : dialog_(dialog), caption_(dialog.windowTitle()) {
    dialog_.setEnabled(false);
    dialog_.setWindowTitle(caption);
  }
  ~RunningDialog() {
    dialog_.setEnabled(true);
    dialog_.setWindowTitle(caption_);
  }
  // Not copyable, since a copy would enable the dialog as soon as the first of the two was
  // destroyed.
  RunningDialog(const RunningDialog&) = delete;
  RunningDialog& operator=(const RunningDialog&) = delete;

private:
  QDialog& dialog_;
  QString caption_;
};

}  // namespace

// Returns the name without its extension and records it in taken. Suppose "Private_DB_a_b.kvbe" is
// listed: the base "Private_DB_a/b" becomes "Private_DB_a_b", which is taken, so the result is
// "Private_DB_a_b (2)". If "Private_DB_a:b" follows with the same set, it cleans to the same text
// and gets "(3)". Each refused byte becomes one underscore, so the length does not change.
std::string PrivateDatabaseName(const TKVLFileObjects& databases, std::set<std::string>& taken,
                                const std::string& base) {
  std::string name = base;
  for (char& c : name) {
    if (RefusedInPrivateName(c)) c = '_';
  }
  std::string result = name;
  // Numbers are appended to the cleaned name, not to the previous attempt, so the suffixes do not
  // pile up.
  for (int n = 2; NameTaken(databases, taken, result); ++n) result = name + " (" + std::to_string(n) + ")";
  // Recorded with extension and folding, the same form that NameTaken looks up; otherwise later
  // accounts could be given the same name.
  taken.insert(FoldName(WithExtension(result)));
  return result;
}

TfrmAssignFile::TfrmAssignFile(ConsoleState& state, std::vector<std::shared_ptr<TKVLItem>> accounts, QWidget* parent)
    : QDialog(parent), state_(state), FUsersArray(std::move(accounts)) {
  setObjectName(QStringLiteral("frmAssignFile"));
  setWindowTitle(tr("Assign Database"));

  pcPages = new QTabWidget(this);
  pcPages->setObjectName(QStringLiteral("pcPages"));
  tsDatabase = new QWidget(pcPages);
  tsDatabase->setObjectName(QStringLiteral("tsDatabase"));
  tsPermissions = new QWidget(pcPages);
  tsPermissions->setObjectName(QStringLiteral("tsPermissions"));
  pcPages->addTab(tsDatabase, tr("Database"));
  pcPages->addTab(tsPermissions, tr("Permissions"));

  // The database page: the accounts on the left, the three options on the right.
  auto* lblItems = new QLabel(tr("Selected accounts:"), tsDatabase);
  lvItems = new QTreeWidget(tsDatabase);
  lvItems->setObjectName(QStringLiteral("lvItems"));
  lvItems->setHeaderHidden(true);
  lvItems->setRootIsDecorated(false);
  lvItems->setColumnCount(1);
  lvItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lblItems->setBuddy(lvItems);

  rbExistingFile = new QRadioButton(tr("Select an existing database:"), tsDatabase);
  rbExistingFile->setObjectName(QStringLiteral("rbExistingFile"));
  cbExistingFile = new QComboBox(tsDatabase);
  cbExistingFile->setObjectName(QStringLiteral("cbExistingFile"));
  rbNewFile = new QRadioButton(tr("Create a new database:"), tsDatabase);
  rbNewFile->setObjectName(QStringLiteral("rbNewFile"));
  edtNewFile = new QLineEdit(tsDatabase);
  edtNewFile->setObjectName(QStringLiteral("edtNewFile"));
  edtNewFile->setPlaceholderText(tr("File name"));
  edtNewFile->setToolTip(tr("File name"));
  lblComments = new QLabel(tr("Comments:"), tsDatabase);
  lblComments->setObjectName(QStringLiteral("lblComments"));
  memComments = new QPlainTextEdit(tsDatabase);
  memComments->setObjectName(QStringLiteral("memComments"));
  memComments->setTabChangesFocus(true);
  lblComments->setBuddy(memComments);
  rbAutoFile = new QRadioButton(tr("Create a private database:"), tsDatabase);
  rbAutoFile->setObjectName(QStringLiteral("rbAutoFile"));
  edtAutoName = new QLineEdit(QStringLiteral("Private_DB"), tsDatabase);
  edtAutoName->setObjectName(QStringLiteral("edtAutoName"));
  edtAutoName->setPlaceholderText(tr("Filename prefix"));
  edtAutoName->setToolTip(tr("Filename prefix"));
  // Shows how ApplyAssignment composes the name: prefix, underscore, account name, extension. A
  // change there has to be repeated here.
  lblAutoName = new QLabel(QStringLiteral("+ _<USERNAME>.kvbe"), tsDatabase);
  lblAutoName->setObjectName(QStringLiteral("lblAutoName"));

  auto* options = new QGridLayout;
  constexpr int kIndent = 22;
  // Column 0 is only an indent: the radio buttons span all three columns, while the fields
  // belonging to them start in column 1.
  options->setColumnMinimumWidth(0, kIndent);
  options->addWidget(rbExistingFile, 0, 0, 1, 3);
  options->addWidget(cbExistingFile, 1, 1, 1, 2);
  options->addWidget(rbNewFile, 2, 0, 1, 3);
  options->addWidget(edtNewFile, 3, 1, 1, 2);
  options->addWidget(lblComments, 4, 1, 1, 2);
  options->addWidget(memComments, 5, 1, 1, 2);
  options->addWidget(rbAutoFile, 6, 0, 1, 3);
  options->addWidget(edtAutoName, 7, 1);
  options->addWidget(lblAutoName, 7, 2);
  options->setColumnStretch(1, 1);
  // Row 5 holds the comments, which take the spare height.
  options->setRowStretch(5, 1);

  auto* accounts_column = new QVBoxLayout;
  accounts_column->addWidget(lblItems);
  accounts_column->addWidget(lvItems, 1);
  auto* database_page = new QHBoxLayout(tsDatabase);
  database_page->addLayout(accounts_column, 2);
  database_page->addSpacing(8);
  database_page->addLayout(options, 3);

  // The permissions page.
  cmRights = new CheckMatrix(tsPermissions);
  cmRights->setObjectName(QStringLiteral("cmRights"));
  auto* header = new CheckMatrixHeader(*cmRights, tr("Permissions:"), tsPermissions);
  auto* permissions_page = new QVBoxLayout(tsPermissions);
  permissions_page->addWidget(header);
  permissions_page->addWidget(cmRights, 1);

  auto* buttons = new QDialogButtonBox(this);
  btOK = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  btCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  // Goes to this class's accept, not QDialog's, so a name that already exists can keep the dialog
  // open.
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmAssignFile::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcPages, 1);
  layout->addWidget(buttons);
  setMinimumSize(600, 480);

  // The existing databases: those under the server's key, in the cache's order.
  for (std::size_t i = 0; i < state_.Databases.Count(); ++i) {
    const TKVLFileObject& database = state_.Databases.Items(i);
    if (database.KeyType != 0) continue;
    // The ID travels with the entry, because ApplyAssignment finds the database by ID and uses the
    // name only for messages.
    cbExistingFile->addItem(FromUtf8(database.Name()), FromUtf8(database.ID()));
  }
  if (cbExistingFile->count() > 0) cbExistingFile->setCurrentIndex(0);
  // With no database to list, the combo box stays at index -1 and OkReady refuses this option, so
  // OK remains disabled until another one is chosen.
  rbExistingFile->setChecked(true);
  // The server creates databases for server administrators only.
  rbNewFile->setEnabled(state_.RoleServerAdmin);
  rbAutoFile->setEnabled(state_.RoleServerAdmin);

  // Comes after cmRights, whose model it works on, and before FillMatrix, which sets its Loading
  // flag.
  cascade_ = std::make_unique<MatrixCascade>(cmRights->Model(), AssignmentCascadeRules());
  cascade_->OnAdminGranted = [this] {
    // Granting admin rights repeatedly brings up the message only once for each dialog.
    if (FWarnShown) return;
    FWarnShown = true;
    CurrentUi().information(
        tr("If you grant a user admin rights to a database, they will as a result have full access to the data "
           "file. The user then will be able to add other users or deny them access. Please be aware that in order "
           "to do so, the respective user has to be a database administrator (server role in the user "
           "properties)."));
  };
  FillMatrix();

  for (QRadioButton* option : {rbExistingFile, rbNewFile, rbAutoFile}) {
    // Changing the option emits toggled twice, for the button going off and for the one coming on.
    // UpdateControls derives everything from the current state, so the extra call does no harm.
    connect(option, &QRadioButton::toggled, this, [this] { UpdateControls(); });
  }
  connect(cbExistingFile, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  connect(edtNewFile, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  pcPages->setCurrentWidget(tsDatabase);
  // The first option was checked before the signals were connected, so the initial enabling has to
  // be worked out here.
  UpdateControls();
}

TfrmAssignFile::~TfrmAssignFile() {
  // The matrix's model outlives the rules that listen to it only while this object lives.
  cascade_.reset();
  disconnect(pcPages, nullptr, this, nullptr);
}

void TfrmAssignFile::FillMatrix() {
  const std::span<const RightsRow> table = AssignmentRightsTable();
  CheckMatrixModel& model = cmRights->Model();
  // Marks the changes up to the end of the fill as made by the program, so the cascade can tell
  // them from the user's clicks.
  cascade_->Loading = true;
  // The rows must exist first, since the masks and the enabling below address them by index.
  model.SetRows(MatrixRows(table));
  FAccessRights.Attr = kAssignmentTemplateAttr;
  FAccessRights.AttrDeny = 0;
  LoadMasks(model, table, FAccessRights.Attr, FAccessRights.AttrDeny);
  const TKVLPolicyObject& policy = DefaultPolicyOf(state_);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The Allow box depends on the default policy as well as on the administrator role, the Deny
    // box on the role alone.
    model.SetAllowEnabled(static_cast<int>(i), AllowBoxEnabled(table[i], policy, state_.RoleServerAdmin));
    model.SetDenyEnabled(static_cast<int>(i), DenyBoxEnabled(table[i], state_.RoleServerAdmin));
  }
  cascade_->Loading = false;
}

// Has to run between construction and exec; until then the account list is empty and no new name
// is suggested.
void TfrmAssignFile::InitAssignment() {
  QStringList names;
  for (const auto& account : FUsersArray) names << FromUtf8(account->Name());
  setWindowTitle(tr("Assign database to %1").arg(names.join(QStringLiteral(", "))));

  QString suggested = tr("New Database");
  // Counts up until the name is free: with "New Database.kvbe" on the server the suggestion is
  // "New Database (2)", and if that is taken too, "New Database (3)".
  for (int n = 2; FileExistsOnServer(state_.Databases, suggested + QStringLiteral(".kvbe")); ++n) {
    suggested = tr("New Database (%1)").arg(n);
  }
  edtNewFile->setText(suggested);

  lvItems->clear();
  // Rows are added in the order of FUsersArray and after a clear, which keeps the indexes that
  // ApplyAssignment relies on in step.
  for (const auto& account : FUsersArray) {
    auto* row = new QTreeWidgetItem(lvItems, QStringList{FromUtf8(account->Name())});
    // Users and groups arrive through the same base type, so the dynamic type decides the icon.
    const bool group = dynamic_cast<const TKVLGroupObject*>(account.get()) != nullptr;
    row->setIcon(0, SvgIcon(group ? icoGroups : icoUsers, 16));
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Checked);
  }
  UpdateControls();
}

// Returns the name in its stored form, or an empty string when the text cannot name a database.
// OkReady, accept and ApplyAssignment all take the name from here, so the one that was checked is
// also the one sent.
std::string TfrmAssignFile::NewFileName() const {
  const std::string trimmed = Utf8(edtNewFile->text().trimmed());
  // A name that is only an extension names no database.
  if (trimmed.empty() || trimmed.front() == '.') return {};
  return StoredDatabaseName(trimmed).value_or(std::string());
}

bool TfrmAssignFile::OkReady() const {
  if (rbExistingFile->isChecked()) return cbExistingFile->currentIndex() >= 0;
  if (rbNewFile->isChecked()) return !NewFileName().empty();
  // A private database needs no check of the prefix: ApplyAssignment cleans and numbers the names,
  // so even an empty prefix gives a usable one.
  return rbAutoFile->isChecked();
}

// Can be called at any time, as it reads only the present state. Fields of the options not chosen
// are disabled but keep their content, so switching back loses nothing.
void TfrmAssignFile::UpdateControls() {
  cbExistingFile->setEnabled(rbExistingFile->isChecked());
  const bool create = rbNewFile->isChecked();
  edtNewFile->setEnabled(create);
  lblComments->setEnabled(create);
  memComments->setEnabled(create);
  edtAutoName->setEnabled(rbAutoFile->isChecked());
  lblAutoName->setEnabled(rbAutoFile->isChecked());
  btOK->setEnabled(OkReady());
}

void TfrmAssignFile::accept() {
  // Repeats the test behind the button, because accept is a slot that can also be reached without
  // a click on OK.
  if (!OkReady()) return;
  if (rbNewFile->isChecked()) {
    const std::string name = NewFileName();
    // A duplicate name is reported here instead of disabling OK, so the user learns the reason;
    // returning early leaves the dialog open for another name.
    if (state_.Databases.FindByName(name) != nullptr) {
      CurrentUi().warning(tr("\"%1\" already exists.").arg(FromUtf8(name)));
      return;
    }
  }
  QDialog::accept();
}

void TfrmAssignFile::ReadTemplate() {
  const std::span<const RightsRow> table = AssignmentRightsTable();
  const CheckMatrixModel& model = cmRights->Model();
  const std::uint32_t rows = RowBits();
  // Replaces the bits that have a row and keeps the others. With rows covering 0110, a stored 1011
  // and the box for 0100 checked, 1011 & ~0110 leaves 1001, and adding 0100 gives 1101.
  FAccessRights.Attr = (FAccessRights.Attr & ~rows) | AllowMask(model, table);
  FAccessRights.AttrDeny = (FAccessRights.AttrDeny & ~rows) | DenyMask(model, table);
}

// Copies the template as it stands, so ReadTemplate must have run before; otherwise the permission
// would carry the rights set by FillMatrix.
TKVLAccessRights TfrmAssignFile::NewPermission(const TKVLItem& account) const {
  TKVLAccessRights permission;  // a new ID, the built-in administrator as issuer, no dates
  permission.UserID = account.ID();
  permission.Attr = FAccessRights.Attr;
  permission.AttrDeny = FAccessRights.AttrDeny;
  return permission;
}

// Writes the database's own fields into the root and then an AccessRights element with one Client
// for each permission. The element is present even when the list is empty.
std::string TfrmAssignFile::DatabaseDocument(const TKVLItem& database,
                                             const std::vector<TKVLAccessRights>& permissions) {
  const XmlDocument document = InitTempXML();
  XmlNode root = document.DocumentElement();
  database.SaveToXML(root);
  XmlNode rights = root.AddChild("AccessRights");
  for (const TKVLAccessRights& permission : permissions) permission.SaveToXML(rights.AddChild("Client"));
  return root.Xml();
}

bool TfrmAssignFile::ApplyAssignment(SessionClient& session) {
  // Lives until the function returns, so the dialog is restored on an exception too.
  const RunningDialog running(*this, tr("Please wait..."));
  ReadTemplate();

  std::vector<std::shared_ptr<TKVLItem>> checked;
  // Pairs each row with the account at the same index; the second bound prevents reading past the
  // array should the list ever hold more rows.
  for (int i = 0; i < lvItems->topLevelItemCount() && i < static_cast<int>(FUsersArray.size()); ++i) {
    if (lvItems->topLevelItem(i)->checkState(0) == Qt::Checked)
      checked.push_back(FUsersArray[static_cast<std::size_t>(i)]);
  }
  const auto wait_text = [](const TKVLItem& account, const std::string& file) {
    return FromUtf8(account.Name()) + QStringLiteral(" - ") + FromUtf8(file);
  };

  std::vector<BatchItem> items;
  // When no account is checked no items are added, so opening the dialog and unchecking everybody
  // sends no assignment. The private option needs no such condition, because its loop simply does
  // not run.
  if (rbExistingFile->isChecked() && !checked.empty()) {
    const QString id = cbExistingFile->currentData().toString();
    const std::string file = Utf8(cbExistingFile->currentText());
    // The access list as the server holds it now, not as the list showed it.
    items.push_back({FromUtf8(file), {}, [this, &session, id, file] {
                       // Looked up by ID when the item runs, and again in the items below, rather
                       // than captured as a pointer that a change of the list could leave
                       // dangling.
                       TKVLFileObject* database = state_.FindDatabaseByID(id);
                       if (database == nullptr) {
                         throw Exception(Utf8(tr("The database \"%1\" is no longer listed.").arg(FromUtf8(file))));
                       }
                       // A failure has been shown already.
                       if (!GetFileProperties(session, *database)) throw EAbort();
                     }});
    for (const auto& account : checked) {
      // Whether to add or to modify is decided when the item runs, after the first item has
      // fetched the current access list; deciding while building the items would go by the older
      // cached one.
      items.push_back({FromUtf8(account->Name()), wait_text(*account, file), [this, &session, id, file, account] {
                         TKVLFileObject* database = state_.FindDatabaseByID(id);
                         if (database == nullptr) {
                           throw Exception(Utf8(tr("The database \"%1\" is no longer listed.").arg(FromUtf8(file))));
                         }
                         const TKVLAccessRights* held = database->AccessUsers.FindByID(account->ID());
                         if (held == nullptr) {
                           nlohmann::ordered_json json = nlohmann::ordered_json::object();
                           NewPermission(*account).SaveToJSON(json);
                           // The empty third argument leaves the data block out, and the
                           // permission goes into the second one.
                           Send(session, kRequestAddPermission, database->ID(), {}, json.dump());
                         } else {
                           // Only the rights change; entry lines, dates, issuer, seal and approvers stay.
                           const nlohmann::ordered_json json = {{"Attr", std::to_string(FAccessRights.Attr)},
                                                                {"AttrDeny", std::to_string(FAccessRights.AttrDeny)}};
                           // Here both blocks are used: the first names the entry to change, the
                           // second holds the two masks, written as decimal strings, so a mask of
                           // 5 is sent as "5".
                           Send(session, kRequestModifyPermission, database->ID(), held->ID, json.dump());
                         }
                       }});
    }
  } else if (rbNewFile->isChecked() && !checked.empty()) {
    // A single request creates the database together with the permissions of all checked accounts,
    // so there is one item rather than one for each account.
    const std::string file = NewFileName();
    std::vector<TKVLAccessRights> permissions;
    QStringList names;
    for (const auto& account : checked) {
      permissions.push_back(NewPermission(*account));
      names << FromUtf8(account->Name());
    }
    const std::string comments = Utf8(memComments->toPlainText());
    // Everything but the session is captured by value, so the item does not depend on the widgets
    // or on locals of this branch.
    items.push_back({FromUtf8(file), names.join(QStringLiteral(", ")) + QStringLiteral(" - ") + FromUtf8(file),
                     [&session, file, comments, permissions] {
                       TKVLFileObject database;
                       database.SetName(file);
                       Send(session, kRequestCreateDatabase, file, comments, DatabaseDocument(database, permissions));
                     }});
  } else if (rbAutoFile->isChecked()) {
    // Shared by the whole loop: the names are settled before the first request goes out, so
    // accounts whose names clean to the same text still get different files.
    std::set<std::string> taken;
    const QString prefix = edtAutoName->text();
    for (const auto& account : checked) {
      // The prefix "Private_DB" and the account "Ann" give "Private_DB_Ann", to which the
      // extension is added below. Trimming comes after joining, so blanks between the parts
      // survive.
      const std::string base = Utf8((prefix + QStringLiteral("_") + FromUtf8(account->Name())).trimmed());
      const std::string file = WithExtension(PrivateDatabaseName(state_.Databases, taken, base));
      const TKVLAccessRights permission = NewPermission(*account);
      items.push_back({FromUtf8(account->Name()), wait_text(*account, file), [&session, file, account, permission] {
                         TKVLFileObject database;
                         database.SetName(file);
                         // The owner's ID goes into the first data block; the document in the
                         // second grants rights to that one account.
                         Send(session, kRequestCreatePrivateDatabase, file, account->ID(),
                              DatabaseDocument(database, {permission}));
                       }});
    }
  }

  const BatchOutcome outcome = RunBatch(items, [&session] { session.SendRefresh(0); });
  // Any outcome but Completed counts as failure, even if some requests had succeeded by then;
  // nothing here takes those back.
  return outcome == BatchOutcome::Completed;
}

// False means either that the dialog was cancelled, in which case nothing was sent, or that the
// batch did not complete, in which case part of the work may be done. A caller cannot tell the two
// apart from the result.
bool ShowAssignFile(QWidget* parent, SessionClient& session, const std::vector<std::shared_ptr<TKVLItem>>& accounts) {
  TfrmAssignFile dialog(session.State(), accounts, parent);
  dialog.InitAssignment();
  if (dialog.exec() != QDialog::Accepted) return false;
  return dialog.ApplyAssignment(session);
}

}  // namespace kx
