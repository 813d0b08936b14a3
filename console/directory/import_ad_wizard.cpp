/*
 * Synchronizes the server's users and groups with an LDAP directory through a wizard: sign in,
 * pick objects in a tree or a search, decide about those gone from the directory, import, show the
 * result. NextPage signs in and fixes search_mode_, which the later pages and RunImport follow.
 * ConnectDirectory creates connection_ and queries_ first, since the tree, the search and the
 * import all work through them. The tree view mirrors the DirectoryTree model: a tick goes into
 * the model and SyncTreeChecks copies the marks back, with syncing_checks_ muting the echo. Slow
 * directory calls go through RunDirectoryCall, and small guard structs restore the flags on
 * return, cancel and error alike.
 */
#include "console/directory/import_ad_wizard.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QSysInfo>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "console/app/console_dialogs.h"
#include "console/app/icon_list.h"
#include "console/app/main_form.h"
#include "console/base/registry_ini.h"
#include "console/base/ui.h"
#include "console/directory/wizard_pages.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/off_thread.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/group.h"
#include "core/model/user.h"

namespace kx {

namespace {

using namespace wizard_pages;

// CanSynchronize refuses a server whose MirrorRole has this value.
constexpr int kMirrorServer = 2;
// One role with two meanings: in vtDirectory it holds a DirectoryTreeNode pointer, in vtSearch and
// lvUsers an index into search_results_ or not_found_. Code that reads it must know which list the
// item belongs to.
constexpr int kNodeRole = Qt::UserRole + 1;

// The not-found list's order outlives the wizard: the next opening in this console session
// sorts the same way.
int g_NotFoundSortColumn = 0;
Qt::SortOrder g_NotFoundSortOrder = Qt::AscendingOrder;

// Rows compared by the shown texts with the locale's (case-sensitive) order.
class LocaleSortedItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Compares by whichever column the tree is sorted by at the moment. An item that is in no tree
  // has no sort column, so column 0 stands in.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    return QString::localeAwareCompare(text(column), other.text(column)) < 0;
  }
};

// The switch has no default, so a compiler can point out a newly added DirectoryCheck value.
// Unchecked leaves the switch and shares the final return.
Qt::CheckState QtCheck(DirectoryCheck check) {
  switch (check) {
    case DirectoryCheck::Checked: return Qt::Checked;
    case DirectoryCheck::Mixed: return Qt::PartiallyChecked;
    case DirectoryCheck::Unchecked: break;
  }
  return Qt::Unchecked;
}

// Bold follows the check in both directions, so calling this again after a check is removed takes
// the bold away. The font and colour changes make the tree emit itemChanged, which is why callers
// working on vtDirectory hold syncing_checks_ meanwhile.
void StyleNode(QTreeWidgetItem* item, bool checked, bool disabled) {
  QFont font = item->font(0);
  font.setBold(checked);
  item->setFont(0, font);
  if (disabled) item->setForeground(0, QApplication::palette().brush(QPalette::Disabled, QPalette::Text));
}

// The pictures behind the nodes' image indexes, from the console's own icons: a user, a group, any
// other class as a folder, an attribute as a sheet.
QIcon DirectoryIcon(int image_index) {
  // Function-local statics are built at the first call, when the application object already
  // exists, and are then shared by the rows of all lists.
  static const QIcon user = SvgIcon(icoUsers, 16);
  static const QIcon group = SvgIcon(icoGroups, 16);
  static const QIcon folder = SvgIcon(icoPolicyGroup, 16);
  static const QIcon attribute = SvgIcon(icoLog, 16);
  switch (image_index) {
    case kUserImage: return user;
    case kGroupImage: return group;
    case kAttributeImage: return attribute;
    default: return folder;
  }
}

// Yields what follows the first dot: "pc1.corp.local" gives dot = 3 and so "corp.local", while a
// bare "pc1" gives dot = -1 and an empty string.
QString MachineDomain() {
  // The DNS domain of the machine's own name, when it has one.
  const QString host = QSysInfo::machineHostName();
  const qsizetype dot = host.indexOf(u'.');
  return dot < 0 ? QString() : host.mid(dot + 1);
}

}  // namespace

// Builds the widgets page by page, registers the pages with their callbacks, and only then loads
// the settings, because ReadSettings writes straight into the controls. The page callbacks capture
// this and read the members when they are called, so they see later changes to search_mode_ and
// not_found_.
TfrmImportAD::TfrmImportAD(SessionClient& session, QWidget* parent, QString settings_file)
    : KxWizard(parent), session_(session), settings_file_(std::move(settings_file)) {
  setObjectName(QStringLiteral("frmImportAD"));
  setWindowTitle(tr("Active Directory Synchronization"));
  resize(720, 560);

  // The first page: path, sign-in and options.
  QWidget* login = PageWith(tr("Welcome to the Wizard for Active Directory Synchronization!"),
                            tr("Please specify a LDAP path and account settings."), this);
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(new QLabel(tr("LDAP Path:"), login));
  cbCatalog = new QComboBox(login);
  cbCatalog->setObjectName(QStringLiteral("cbCatalog"));
  cbCatalog->addItems({QStringLiteral("LDAP://"), QStringLiteral("GC://")});
  path_row->addWidget(cbCatalog);
  cbConnection = new QComboBox(login);
  cbConnection->setObjectName(QStringLiteral("cbConnection"));
  cbConnection->setEditable(true);
  cbConnection->lineEdit()->setPlaceholderText(QStringLiteral("DC=example,DC=com"));
  path_row->addWidget(cbConnection, 1);
  // layout() returns the QLayout base, which offers addItem but no addLayout. The widgets in the
  // row were created with the page as their parent, so they do not depend on the layout for that.
  login->layout()->addItem(path_row);

  auto* sign_in = new QGroupBox(tr("Sign In:"), login);
  auto* sign_grid = new QGridLayout(sign_in);
  rbCurrentUser = new QRadioButton(tr("Sign in as current user"), sign_in);
  rbCurrentUser->setObjectName(QStringLiteral("rbCurrentUser"));
  rbUseThisAccount = new QRadioButton(tr("Use this account:"), sign_in);
  rbUseThisAccount->setObjectName(QStringLiteral("rbUseThisAccount"));
  edtUsername = new QLineEdit(sign_in);
  edtUsername->setObjectName(QStringLiteral("edtUsername"));
  edtPassword = new PasswordEditXP(sign_in);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  sign_grid->addWidget(rbCurrentUser, 0, 0, 1, 2);
  sign_grid->addWidget(rbUseThisAccount, 1, 0, 1, 2);
  sign_grid->addWidget(new QLabel(tr("User name:"), sign_in), 2, 0);
  sign_grid->addWidget(edtUsername, 2, 1);
  sign_grid->addWidget(new QLabel(tr("Password:"), sign_in), 3, 0);
  sign_grid->addWidget(edtPassword, 3, 1);
  login->layout()->addWidget(sign_in);

  auto* options = new QGroupBox(tr("Additional options:"), login);
  auto* options_grid = new QGridLayout(options);
  chkRecursive = new QCheckBox(tr("Recursively scan all containers"), options);
  chkRecursive->setObjectName(QStringLiteral("chkRecursive"));
  chkScanDeleted = new QCheckBox(tr("Check deleted objects"), options);
  chkScanDeleted->setObjectName(QStringLiteral("chkScanDeleted"));
  chkScanDeleted->setChecked(true);
  chkUseSSLforLDAP = new QCheckBox(tr("Use SSL"), options);
  chkUseSSLforLDAP->setObjectName(QStringLiteral("chkUseSSLforLDAP"));
  // Comes from the session's options rather than the settings file; ConnectDirectory writes the
  // choice back there at each sign-in.
  chkUseSSLforLDAP->setChecked(session_.State().Options.UseSSLforLDAP);
  rbExplorer = new QRadioButton(tr("Explorer mode"), options);
  rbExplorer->setObjectName(QStringLiteral("rbExplorer"));
  rbExplorer->setChecked(true);
  rbSearch = new QRadioButton(tr("Search mode"), options);
  rbSearch->setObjectName(QStringLiteral("rbSearch"));
  options_grid->addWidget(chkRecursive, 0, 0);
  options_grid->addWidget(rbExplorer, 0, 1);
  options_grid->addWidget(chkScanDeleted, 1, 0);
  options_grid->addWidget(rbSearch, 1, 1);
  options_grid->addWidget(chkUseSSLforLDAP, 2, 0);
  login->layout()->addWidget(options);
  static_cast<QVBoxLayout*>(login->layout())->addStretch(1);
  // The name and password fields are open only while the account option is chosen. Kept as a named
  // lambda because the constructor also has to call it once by itself.
  const auto account_click = [this] {
    const bool own = rbUseThisAccount->isChecked();
    edtUsername->setEnabled(own);
    edtPassword->setEnabled(own);
  };
  // Connecting one of the two radio buttons is enough: they are exclusive within their group box,
  // so choosing either one toggles this one as well.
  connect(rbCurrentUser, &QRadioButton::toggled, this, account_click);

  // The explorer.
  QWidget* explorer = PageWith(tr("Active Directory Explorer"),
                               tr("Select users and groups you want to import or update."), this);
  edtFilter = new QLineEdit(explorer);
  edtFilter->setObjectName(QStringLiteral("edtFilter"));
  edtFilter->setPlaceholderText(tr("Filter"));
  edtFilter->setClearButtonEnabled(true);
  // Enter in the filter must not move on to the synchronisation.
  edtFilter->installEventFilter(this);
  explorer->layout()->addWidget(edtFilter);
  filter_timer_ = new QTimer(this);
  filter_timer_->setSingleShot(true);
  // Each keystroke restarts the single-shot timer, so the tree is filtered once, 200 ms after the
  // last change. Three letters typed 100 ms apart cause one walk through the tree, not three.
  filter_timer_->setInterval(200);
  connect(edtFilter, &QLineEdit::textChanged, filter_timer_, qOverload<>(&QTimer::start));
  connect(filter_timer_, &QTimer::timeout, this, [this] { ApplyTreeFilter(); });
  auto* splitter = new QSplitter(Qt::Vertical, explorer);
  vtDirectory = new QTreeWidget(splitter);
  vtDirectory->setObjectName(QStringLiteral("vtDirectory"));
  vtDirectory->setHeaderHidden(true);
  vtAttributes = List(splitter, "vtAttributes", {tr("Attribute"), tr("Value")});
  vtAttributes->setSortingEnabled(true);
  vtAttributes->sortByColumn(0, Qt::AscendingOrder);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  explorer->layout()->addWidget(splitter);
  // Children are loaded on demand: opening a node that has not been read yet makes
  // vtDirectoryExpanding query the directory.
  connect(vtDirectory, &QTreeWidget::itemExpanded, this,
          guardedSlot([this](QTreeWidgetItem* item) { vtDirectoryExpanding(item); }));
  connect(vtDirectory, &QTreeWidget::currentItemChanged, this,
          guardedSlot([this](QTreeWidgetItem*, QTreeWidgetItem*) { vtDirectoryChange(); }));
  // itemChanged fires for changes made by code as well as for the user's ticks. The handler tells
  // them apart by syncing_checks_, so code that alters items of this tree has to set that flag
  // first.
  connect(vtDirectory, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int) { vtDirectoryItemChanged(item); });

  // The search.
  QWidget* search = PageWith(tr("Search in Active Directory"), tr("Specify search criteria to find users and groups."),
                             this);
  auto* criteria = new QGridLayout;
  edtName = new QLineEdit(search);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtDescription = new QLineEdit(search);
  edtDescription->setObjectName(QStringLiteral("edtDescription"));
  chkUsers = new QCheckBox(tr("Users"), search);
  chkUsers->setObjectName(QStringLiteral("chkUsers"));
  chkUsers->setChecked(true);
  chkGroups = new QCheckBox(tr("Groups"), search);
  chkGroups->setObjectName(QStringLiteral("chkGroups"));
  btnSearch = new QPushButton(tr("Search"), search);
  btnSearch->setObjectName(QStringLiteral("btnSearch"));
  btnSearchClear = new QPushButton(tr("Clear"), search);
  btnSearchClear->setObjectName(QStringLiteral("btnSearchClear"));
  criteria->addWidget(new QLabel(tr("Name:"), search), 0, 0);
  criteria->addWidget(edtName, 0, 1);
  criteria->addWidget(btnSearch, 0, 2);
  criteria->addWidget(new QLabel(tr("Description:"), search), 1, 0);
  criteria->addWidget(edtDescription, 1, 1);
  criteria->addWidget(btnSearchClear, 1, 2);
  auto* kinds = new QHBoxLayout;
  kinds->addWidget(chkUsers);
  kinds->addWidget(chkGroups);
  kinds->addStretch(1);
  criteria->addLayout(kinds, 2, 1);
  search->layout()->addItem(criteria);
  search->layout()->addWidget(new QLabel(tr("Search results:"), search));
  vtSearch = List(search, "vtSearch", {tr("Name"), tr("Type"), tr("Description")});
  vtSearch->setSortingEnabled(true);
  vtSearch->sortByColumn(0, Qt::AscendingOrder);
  // While a search field has the focus, Enter searches instead of moving on.
  edtName->installEventFilter(this);
  // The same filter object serves edtFilter too; eventFilter distinguishes the fields by the
  // watched pointer.
  edtDescription->installEventFilter(this);
  search->layout()->addWidget(vtSearch);
  connect(btnSearch, &QPushButton::clicked, this, guardedSlot([this](bool) { btnSearchClick(); }));
  connect(btnSearchClear, &QPushButton::clicked, this, [this] {
    edtName->clear();
    edtDescription->clear();
    vtSearch->clear();
    // Rows hold indexes into search_results_, so the two are emptied together.
    search_results_.clear();
    edtName->setFocus();
    Refresher()->Arm();
  });
  // The import condition of the search page depends on the check marks, so a changed row has to
  // arm the refresher.
  connect(vtSearch, &QTreeWidget::itemChanged, Refresher(), &RefreshEnabled::Arm);

  // The server's objects whose directory objects were deleted.
  QWidget* not_found = PageWith(tr("Users and groups not found in Active Directory"),
                                tr("The following users or groups have not been found in the Active Directory. "
                                   "How would you like to proceed?"),
                                this);
  lblDeletedWarning = new QLabel(not_found);
  lblDeletedWarning->setObjectName(QStringLiteral("lblDeletedWarning"));
  // The directory's own text: shown as it is, never as markup.
  lblDeletedWarning->setTextFormat(Qt::PlainText);
  lblDeletedWarning->setWordWrap(true);
  lblDeletedWarning->hide();
  not_found->layout()->addWidget(lblDeletedWarning);
  lvUsers = List(not_found, "lvUsers", {tr("Name"), tr("Type"), tr("Department"), tr("Description"), tr("Action")});
  lvUsers->setSortingEnabled(true);
  lvUsers->sortByColumn(g_NotFoundSortColumn, g_NotFoundSortOrder);
  // Connected after the remembered order has been applied, so that setting up the header cannot
  // overwrite the remembered values before they are used.
  connect(lvUsers->header(), &QHeaderView::sortIndicatorChanged, this, [](int column, Qt::SortOrder order) {
    g_NotFoundSortColumn = column;
    g_NotFoundSortOrder = order;
  });
  not_found->layout()->addWidget(lvUsers);
  auto* actions = new QHBoxLayout;
  btnIgnore = new QPushButton(tr("Ignore"), not_found);
  btnIgnore->setObjectName(QStringLiteral("btnIgnore"));
  btnDisable = new QPushButton(tr("Disable"), not_found);
  btnDisable->setObjectName(QStringLiteral("btnDisable"));
  btnDelete = new QPushButton(tr("Delete"), not_found);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  actions->addWidget(btnIgnore);
  actions->addWidget(btnDisable);
  actions->addWidget(btnDelete);
  actions->addStretch(1);
  not_found->layout()->addItem(actions);
  not_found->layout()->addWidget(new QLabel(tr("Click \"Synchronize\" to continue."), not_found));
  // The three buttons change the planned action of the selected entries and nothing on the server;
  // the actions are carried out when RunImport hands not_found_ to the import.
  connect(btnIgnore, &QPushButton::clicked, this, [this] { SetAction(NotFoundAction::Ignore); });
  connect(btnDisable, &QPushButton::clicked, this, [this] { SetAction(NotFoundAction::Disable); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { SetAction(NotFoundAction::Delete); });
  connect(lvUsers, &QTreeWidget::itemSelectionChanged, Refresher(), &RefreshEnabled::Arm);

  // The results.
  QWidget* results = PageWith(tr("Synchronization results."),
                              tr("Synchronization completed. Additionally, you can define settings for regular "
                                 "automatic synchronization with the Active Directory."),
                              this);
  vtImport = List(results, "vtImport", {tr("Name"), tr("Type"), tr("Description"), tr("Status")});
  results->layout()->addWidget(vtImport);

  lblReadOnly = new QLabel(tr("Synchronizing needs the server or user administrator role on a server that is not "
                              "a mirror. You can browse and search the directory."),
                           this);
  lblReadOnly->setObjectName(QStringLiteral("lblReadOnly"));
  lblReadOnly->setWordWrap(true);
  lblReadOnly->setVisible(!CanSynchronize());
  explorer->layout()->addWidget(lblReadOnly);

  // Entries in the not-found list are reason enough to go on even when no object is checked,
  // because they need a decision of their own.
  const auto import_next = [this] { return HasChecked() || !not_found_.empty(); };
  // The deleted objects' page comes first when it has entries.
  const auto import_caption = [this] { return not_found_.empty() ? tr("Synchronize") : tr("Next >"); };
  AddPage({login, tr("Sign In"), {}, {}, [this] { return NextPage(); }, {}});
  // The explorer and the search share their conditions and ImportPage. What differs is where
  // HasChecked looks, and it finds that out from the current page.
  AddPage({explorer, tr("Synchronize"), [this, import_next] { return CanSynchronize() && import_next(); },
           [this] { return !building_tree_; }, [this] { return ImportPage(); }, [] { return tsLogin; },
           import_caption});
  AddPage({search, tr("Synchronize"), [this, import_next] { return CanSynchronize() && import_next(); },
           [this] { return !building_tree_; }, [this] { return ImportPage(); }, [] { return tsLogin; },
           import_caption});
  AddPage({not_found,
           tr("Synchronize"),
           [this] { return CanSynchronize(); },
           {},
           [this] {
             // The progress page has to be showing before RunImport starts, since that call
             // returns only after the import has ended. The -1 tells that no further page is to be
             // opened from here.
             GoTo(tsProgress);
             RunImport();
             return -1;
           },
           [this] { return search_mode_ ? tsSearch : tsExplorer; }});
  AddPage({results,
           {},
           [this] { return processing_import_; },
           {},
           [] { return -1; },
           [this] { return search_mode_ ? tsSearch : tsExplorer; }});
  // Both trees get the same three actions. CheckAll and InvertChecks pick the list by the current
  // page, so the actions need not know which tree they belong to.
  for (QTreeWidget* tree : {vtDirectory, vtSearch}) {
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* check_all = new QAction(tr("Check All"), tree);
    auto* uncheck_all = new QAction(tr("Uncheck All"), tree);
    auto* invert = new QAction(tr("Invert selection"), tree);
    connect(check_all, &QAction::triggered, this, [this] { CheckAll(Qt::Checked); });
    connect(uncheck_all, &QAction::triggered, this, [this] { CheckAll(Qt::Unchecked); });
    connect(invert, &QAction::triggered, this, [this] { InvertChecks(); });
    tree->addActions({check_all, uncheck_all, invert});
  }
  ReadSettings();
  // Must follow ReadSettings: the query is built from the controls and from the configured server
  // and CA file which that call fills in.
  SuggestNamingContext();
  // Needed even though the toggled signal is connected. With a stored own account, rbCurrentUser
  // goes from unchecked to unchecked, emits nothing, and the fields would keep their initial
  // state.
  account_click();
  GoTo(tsLogin);
}

// Runs however the wizard ended, so the settings are kept after a cancel too. The child widgets
// still exist here, as they are destroyed later by the base class. The password is not among the
// written values.
TfrmImportAD::~TfrmImportAD() {
  WriteSettings();
  edtPassword->SecureClear();
}

// Fills the sign-in page from the section "ADs" and works out from the session's objects whether a
// conversion is due. An empty settings_file_ selects the default RegistryIni.
void TfrmImportAD::ReadSettings() {
  const RegistryIni ini = settings_file_.isEmpty() ? RegistryIni() : RegistryIni(settings_file_);
  const QString section = QStringLiteral("ADs");
  cbConnection->addItems(SplitDelimited(ini.readString(section, "cbConnectionD", {})));
  // Has to come after addItems: the first item added to an empty combo box becomes current and
  // would replace the text set here.
  cbConnection->setEditText(ini.readString(section, "cbConnection", {}));
  // Any stored number other than 1 falls back to index 0, so a damaged value cannot select a
  // missing entry.
  cbCatalog->setCurrentIndex(ini.readInt(section, "cbCatalog", 0) == 1 ? 1 : 0);
  edtUsername->setText(ini.readString(section, "edtUsername", {}));
  const bool own_account = ini.readBool(section, "rbUseThisAccount", false);
  rbUseThisAccount->setChecked(own_account);
  rbCurrentUser->setChecked(!own_account);
  chkScanDeleted->setChecked(ini.readBool(section, "chkScanDeleted", true));
  const bool search = ini.readBool(section, "rbSearch", false);
  rbSearch->setChecked(search);
  rbExplorer->setChecked(!search);
  // Objects still bound by a legacy path are found only when the whole tree is loaded.
  bool conversion = false;
  for (const auto& user : session_.State().Users) {
    conversion = conversion || QString::fromStdString(user.AdsPath()).contains("WinNT://", Qt::CaseInsensitive);
  }
  for (const auto& group : session_.State().Groups) {
    conversion = conversion || QString::fromStdString(group.AdsPath()).contains("WinNT://", Qt::CaseInsensitive);
  }
  conversion_required_ = conversion;
  chkRecursive->setChecked(conversion);
  ReadDirectorySettings();
}

// Separate from ReadSettings because ConnectDirectory calls it again before each sign-in, when the
// controls must not be reset to their stored values.
void TfrmImportAD::ReadDirectorySettings() {
  const RegistryIni ini = settings_file_.isEmpty() ? RegistryIni() : RegistryIni(settings_file_);
  const QString section = QStringLiteral("Directory");
  configured_server_ = ini.readString(section, "Server", {});
  ca_file_ = ini.readString(section, "CAFile", {});
}

// Stores the state of the sign-in page under the keys of the section "ADs". The list of recent
// paths is joined into one string, which ReadSettings splits again.
void TfrmImportAD::WriteSettings() const {
  const RegistryIni ini = settings_file_.isEmpty() ? RegistryIni() : RegistryIni(settings_file_);
  const QString section = QStringLiteral("ADs");
  QStringList recent;
  for (int i = 0; i < cbConnection->count(); ++i) recent << cbConnection->itemText(i);
  ini.write(section, "cbConnectionD", JoinDelimited(recent));
  ini.write(section, "cbConnection", cbConnection->currentText());
  ini.write(section, "cbCatalog", cbCatalog->currentIndex());
  ini.write(section, "edtUsername", edtUsername->text());
  ini.write(section, "rbUseThisAccount", rbUseThisAccount->isChecked());
  ini.write(section, "chkScanDeleted", chkScanDeleted->isChecked());
  ini.write(section, "chkRecursive", chkRecursive->isChecked());
  ini.write(section, "rbExplorer", rbExplorer->isChecked());
  ini.write(section, "rbSearch", rbSearch->isChecked());
}

// In the explorer the marks are set in the model and then copied to the view in one go. Setting
// the tree items one by one would send each through vtDirectoryItemChanged. The walk reaches nodes
// the filter hides, but not children that have not been loaded.
void TfrmImportAD::CheckAll(Qt::CheckState state) {
  if (CurrentPage() == tsSearch) {
    for (int i = 0; i < vtSearch->topLevelItemCount(); ++i) vtSearch->topLevelItem(i)->setCheckState(0, state);
  } else if (CurrentPage() == tsExplorer && tree_) {
    // A std::function rather than auto, because the lambda has to name itself to recurse.
    std::function<void(DirectoryTreeNode&)> walk = [&](DirectoryTreeNode& node) {
      node.check = state == Qt::Checked ? DirectoryCheck::Checked : DirectoryCheck::Unchecked;
      for (auto& child : node.children) walk(*child);
    };
    if (tree_->Root() != nullptr) walk(*tree_->Root());
    SyncTreeChecks();
  }
  Refresher()->Arm();
}

// Works like CheckAll, on the list of the current page.
void TfrmImportAD::InvertChecks() {
  if (CurrentPage() == tsSearch) {
    for (int i = 0; i < vtSearch->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = vtSearch->topLevelItem(i);
      item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
  } else if (CurrentPage() == tsExplorer && tree_) {
    std::function<void(DirectoryTreeNode&)> walk = [&](DirectoryTreeNode& node) {
      // A Mixed node is left as it is. With one child checked and one not, inverting swaps the two
      // children and their folder is still mixed.
      if (node.check == DirectoryCheck::Checked) {
        node.check = DirectoryCheck::Unchecked;
      } else if (node.check == DirectoryCheck::Unchecked) {
        node.check = DirectoryCheck::Checked;
      }
      for (auto& child : node.children) walk(*child);
    };
    if (tree_->Root() != nullptr) walk(*tree_->Root());
    SyncTreeChecks();
  }
  Refresher()->Arm();
}

// Either administrator role is enough, but a mirror server rules the import out for both. The
// pages use this for their conditions and RunImport checks it again before it starts.
bool TfrmImportAD::CanSynchronize() const {
  const ConsoleState& state = session_.State();
  return (state.RoleServerAdmin || state.RoleUserAdmin) && state.MirrorRole != kMirrorServer;
}

void TfrmImportAD::Warn(const QString& caption, const QString& text) {
  TaskDialogRequest request;
  request.title = caption;
  request.instruction = caption;
  request.content = text;
  request.icon = TaskDialogIcon::Warning;
  request.buttons = {{tr("OK"), 1}};
  CurrentUi().taskDialog(request);
}

// Copies the controls into a plain struct up front, so that the directory call can work without
// touching widgets. The password is left out; ConnectDirectory adds it when an own account is
// used.
DirectorySignIn TfrmImportAD::SignInSettings() const {
  DirectorySignIn sign_in;
  sign_in.provider = ProviderOfIndex(cbCatalog->currentIndex());
  sign_in.path_text = cbConnection->currentText();
  sign_in.search_mode = search_mode_;
  sign_in.use_ssl = chkUseSSLforLDAP->isChecked();
  sign_in.current_user = rbCurrentUser->isChecked();
  sign_in.user_name = edtUsername->text();
  sign_in.configured_server = configured_server_;
  sign_in.machine_domain = MachineDomain();
  sign_in.ca_file = ca_file_;
  return sign_in;
}

// Runs a directory call behind the wait window. Exceptions, including the EAbort of a cancel,
// reach the caller after the wizard has been enabled again.
void TfrmImportAD::RunDirectoryCall(const std::function<void()>& call, const QString& text) {
  // The wait window disables its owner (the main window, and with it this wizard) until it
  // closes; a shown wizard it leaves enabled is disabled for the call: no input may reach the
  // pages whose data the call works on (a hidden one takes none).
  struct Disable {
    QWidget* self;
    bool was_enabled;
    // Being a destructor, this also runs when the call throws. It enables the wizard only if this
    // call disabled it, so a state set by someone else stays.
    ~Disable() {
      if (was_enabled) self->setEnabled(true);
    }
  } disable{this, isVisible() && isEnabled()};
  if (disable.was_enabled) setEnabled(false);
  OffThread::Run(call, text);
}

// Offers the directory's own naming context as a path. This is a convenience at opening, so a
// failure ends silently and leaves the restored text in place.
void TfrmImportAD::SuggestNamingContext() {
  DirectorySignIn sign_in = SignInSettings();
  // At the wizard's opening: a directory that does not answer soon is not waited for.
  sign_in.timeout = std::chrono::seconds(5);
  QString naming_context;
  try {
    OffThread::Run([&] { naming_context = ReadRootNamingContext(sign_in); }, QString(), true);
  } catch (const std::exception&) {
    return;
  }
  if (naming_context.isEmpty()) return;
  // A context already in the list changes nothing. Otherwise it is appended and selected: with one
  // stored path, the new one gets index 1 and its text replaces the one in the edit field.
  for (int i = 0; i < cbConnection->count(); ++i) {
    if (cbConnection->itemText(i) == naming_context) return;
  }
  cbConnection->addItem(naming_context);
  cbConnection->setCurrentIndex(cbConnection->count() - 1);
}

// Drops the previous connection and signs in again with the current controls. On false the wizard
// is already back on the sign-in page, so the caller has nothing left to undo.
bool TfrmImportAD::ConnectDirectory() {
  // Taken down from the outside in: the view items point at nodes of tree_, the tree was built
  // from queries_, and queries_ from the directory in connection_. Clearing the view first leaves
  // no item with a pointer to a deleted node.
  vtDirectory->clear();
  tree_.reset();
  queries_.reset();
  connection_.reset();
  session_.State().Options.UseSSLforLDAP = chkUseSSLforLDAP->isChecked();
  // A CA file named after the wizard opened (the remedy of a refused certificate) counts now.
  ReadDirectorySettings();
  DirectorySignIn sign_in = SignInSettings();
  // Read from the field only for an own account; signing in as the current user leaves it unset.
  if (!sign_in.current_user) sign_in.password = SecureString(edtPassword->Text().toStdString());
  // Cancel cannot interrupt the sign-in itself; once it is done, a cancelled wait drops it.
  try {
    RunDirectoryCall([&] { connection_ = std::make_unique<DirectoryConnection>(ConnectToDirectory(sign_in)); },
                     tr("Querying Active Directory..."));
  } catch (const EAbort&) {
    GoTo(tsLogin);
    return false;
  } catch (const EDirectoryError& error) {
    GoTo(tsLogin);
    Warn(tr("Error accessing Active Directory."), DirectoryErrorText(error));
    return false;
  }
  if (g_ProgressCancelled.load()) {
    connection_.reset();
    GoTo(tsLogin);
    return false;
  }
  queries_ = std::make_unique<DirectoryQueries>(*connection_->directory, connection_->path.root_server,
                                                ProgressCancelled);
  // Read before clear(), which empties the edit field together with the list.
  const QString typed = cbConnection->currentText();
  QStringList recent;
  for (int i = 0; i < cbConnection->count(); ++i) recent << cbConnection->itemText(i);
  recent = AddRecentDirectoryPath(recent, typed);
  cbConnection->clear();
  cbConnection->addItems(recent);
  cbConnection->setCurrentIndex(0);
  return true;
}

// Handles Next on the sign-in page: connects, converts old bindings if there are some, then opens
// the search or the explorer. It returns the page it went to, or -1 when the sign-in failed and
// ConnectDirectory has already gone back.
int TfrmImportAD::NextPage() {
  // Fixed before ConnectDirectory, because SignInSettings passes it on. Later code reads this
  // member instead of the radio button.
  search_mode_ = rbSearch->isChecked();
  SetBusy(true);
  struct Idle {
    TfrmImportAD* self;
    ~Idle() { self->SetBusy(false); }
  } idle{this};
  {
    // The inner block ends this progress scope before the explorer is filled, as
    // BuildDirectoryTree opens one of its own.
    const ProgressScope progress(tr("Querying Active Directory..."), 0);
    if (!ConnectDirectory()) return -1;
    // Done before the tree is built or a search is run. If the conversion throws, the exception
    // leaves this method and Idle still ends the busy state.
    if (conversion_required_) {
      const QString converting = tr("Converting AD objects into the new format...");
      DirectoryImport(session_, *queries_, ProgressCancelled)
          .ConvertLegacyObjects(connection_->naming_context,
                                [&converting](int visited, int total) { UpdateProgress(converting, visited, total); });
    }
  }
  if (search_mode_) {
    GoTo(tsSearch);
    edtName->setFocus();
    return tsSearch;
  }
  GoTo(tsExplorer);
  // The page is shown first and filled afterwards, still within the busy state set above.
  BuildDirectoryTree();
  return tsExplorer;
}

// Creates view items for the loaded descendants of a node, recursively. The caller must hold
// syncing_checks_, since the items already belong to the tree while they are being filled.
void TfrmImportAD::AddTreeItems(QTreeWidgetItem* parent_item, DirectoryTreeNode& parent) {
  for (auto& child : parent.children) {
    auto* item = new QTreeWidgetItem(parent_item);
    item->setText(0, child->object.Name);
    item->setIcon(0, DirectoryIcon(child->object.ImageIndex));
    // A bare pointer that owns nothing: it is valid as long as tree_ keeps the node, so the view
    // has to be cleared before tree_ is replaced.
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(child.get())));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, QtCheck(child->check));
    StyleNode(item, child->check == DirectoryCheck::Checked, child->object.Disabled);
    // An expandable node shows the arrow before it has children. Without it the user could not
    // open the node, and opening it is what loads the children.
    item->setChildIndicatorPolicy(child->expandable ? QTreeWidgetItem::ShowIndicator
                                                    : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (!child->children.empty()) AddTreeItems(item, *child);
  }
}

// Reads the root, builds the model, mirrors it in the view and, if asked for, compiles the
// not-found list. Returns at once while another build or expansion is running or when there is no
// connection.
void TfrmImportAD::BuildDirectoryTree() {
  if (building_tree_ || !queries_) return;
  building_tree_ = true;
  syncing_checks_ = true;
  struct Done {
    TfrmImportAD* self;
    // Clears the flags on each way out. The refresher is armed last, when the pages' conditions
    // can already see building_tree_ as false.
    ~Done() {
      self->building_tree_ = false;
      self->syncing_checks_ = false;
      self->Refresher()->Arm();
    }
  } done{this};
  const ProgressScope progress(tr("Enumerating AD objects..."), 0);
  vtDirectory->clear();
  // The not-found list is built again only with "Check deleted objects"; otherwise it keeps what
  // an earlier build left in it.
  try {
    tree_ = std::make_unique<DirectoryTree>(*queries_, KnownObjectsSnapshot(session_.State()));
    const bool recursive = chkRecursive->isChecked();
    const QString root_dn = connection_->root_dn;
    // Filled in by the call below. If that call throws, control goes to the handlers and the
    // pointer is not used.
    DirectoryTreeNode* built = nullptr;
    RunDirectoryCall(
        [&] {
          const auto root_object = queries_->ReadObject(root_dn);
          // A missing root counts as a directory error and is reported by the handler below,
          // instead of an empty tree being shown.
          if (!root_object) throw EDirectoryError(kLdapNoSuchObject, tr("No such object").toStdString());
          built = &tree_->Build(*root_object, recursive);
        },
        tr("Enumerating AD objects..."));
    DirectoryTreeNode& root = *built;
    auto* root_item = new QTreeWidgetItem(vtDirectory);
    root_item->setText(0, root.object.Name);
    root_item->setIcon(0, DirectoryIcon(root.object.ImageIndex));
    root_item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&root)));
    root_item->setFlags(root_item->flags() | Qt::ItemIsUserCheckable);
    root_item->setCheckState(0, QtCheck(root.check));
    AddTreeItems(root_item, root);
    // Also emits itemExpanded, but building_tree_ is still set, so vtDirectoryExpanding ignores it
    // and no second load starts.
    root_item->setExpanded(true);
    // Making the root current triggers vtDirectoryChange, which fills the attribute list for it.
    vtDirectory->setCurrentItem(root_item);
    // Comes last, so that a cancel or an error while reading deleted objects leaves the finished
    // tree in the view.
    if (chkScanDeleted->isChecked()) BuildNotFoundList();
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    Warn(tr("Error reading Active Directory."), QString::fromUtf8(error.what()));
  }
}

// Loads a node's children the first time it is opened. A node marked as loaded returns early, so
// closing and opening it again costs no query.
void TfrmImportAD::vtDirectoryExpanding(QTreeWidgetItem* item) {
  if (building_tree_ || !tree_) return;
  auto* node = reinterpret_cast<DirectoryTreeNode*>(item->data(0, kNodeRole).value<quintptr>());
  if (node == nullptr || node->loaded) return;
  building_tree_ = true;
  syncing_checks_ = true;
  // The wait window keeps events flowing: the wizard must not close under the expansion.
  const bool was_busy = Busy();
  SetBusy(true);
  struct Done {
    TfrmImportAD* self;
    bool was_busy;
    ~Done() {
      self->building_tree_ = false;
      self->syncing_checks_ = false;
      self->SetBusy(was_busy);
      self->Refresher()->Arm();
    }
  } done{this, was_busy};
  const ProgressScope progress(tr("Enumerating AD objects..."), 0);
  try {
    const bool recursive = chkRecursive->isChecked();
    RunDirectoryCall([&] { tree_->Expand(*node, recursive); }, tr("Enumerating AD objects..."));
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    CurrentUi().warning(QString::fromUtf8(error.what()));
  }
  // Reached after a cancel or an error as well, so children that did arrive are shown.
  AddTreeItems(item, *node);
  // The arrow was a promise made before the children were known; a node that turns out to have
  // none loses it.
  if (node->children.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  SyncTreeChecks();
  // The new items start out visible and have to pass the filter text that is already set.
  ApplyTreeFilter();
}

// Copies check marks and styles from the model to the view, never the other way round.
void TfrmImportAD::SyncTreeChecks() {
  // The former value is put back at the end. A caller such as vtDirectoryExpanding already holds
  // the flag, and resetting it to false here would lift that guard too early.
  const bool was = syncing_checks_;
  syncing_checks_ = true;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    const auto* node = reinterpret_cast<const DirectoryTreeNode*>(item->data(0, kNodeRole).value<quintptr>());
    if (node != nullptr) {
      item->setCheckState(0, QtCheck(node->check));
      StyleNode(item, node->check == DirectoryCheck::Checked, node->object.Disabled);
    }
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < vtDirectory->topLevelItemCount(); ++i) walk(vtDirectory->topLevelItem(i));
  syncing_checks_ = was;
}

// Hides the items that do not match the filter but keeps the path to each match: with "sales", a
// folder "Berlin" stays visible if it contains "Sales EU". The top-level item is always shown, and
// an empty filter shows everything.
void TfrmImportAD::ApplyTreeFilter() {
  if (filtering_) return;
  filtering_ = true;
  const QString filter = edtFilter->text().trimmed();
  std::function<bool(QTreeWidgetItem*, bool)> walk = [&](QTreeWidgetItem* item, bool is_root) {
    bool visible = is_root || filter.isEmpty() || item->text(0).contains(filter, Qt::CaseInsensitive);
    // The recursive call stands left of ||, so it runs even when the item is already visible. The
    // other way round, the children of a matching folder would be skipped and keep their old
    // hidden state.
    for (int i = 0; i < item->childCount(); ++i) visible = walk(item->child(i), false) || visible;
    item->setHidden(!visible);
    return visible;
  };
  for (int i = 0; i < vtDirectory->topLevelItemCount(); ++i) walk(vtDirectory->topLevelItem(i), true);
  if (vtDirectory->topLevelItemCount() > 0) vtDirectory->scrollToTop();
  filtering_ = false;
}

// Takes a tick of the user into the model, lets SetChecked work out the consequences, and brings
// the whole view into line with it.
void TfrmImportAD::vtDirectoryItemChanged(QTreeWidgetItem* item) {
  if (syncing_checks_) return;
  auto* node = reinterpret_cast<DirectoryTreeNode*>(item->data(0, kNodeRole).value<quintptr>());
  if (node == nullptr) return;
  // Anything but Unchecked counts as checked. A click on a mixed item gives Checked, the node is
  // not yet Checked, and so it gets checked in full.
  const bool checked = item->checkState(0) != Qt::Unchecked;
  // Model and view already agree, so the signal came from something other than a new tick.
  if (checked == (node->check == DirectoryCheck::Checked)) return;
  DirectoryTree::SetChecked(*node, checked);
  SyncTreeChecks();
  Refresher()->Arm();
}

// Shows the attributes of the current node. The list is emptied first, so no rows of the former
// node remain when there is no current item or no connection, as after the tree has been cleared.
void TfrmImportAD::vtDirectoryChange() {
  vtAttributes->clear();
  QTreeWidgetItem* item = vtDirectory->currentItem();
  if (item == nullptr || !queries_) return;
  const auto* node = reinterpret_cast<const DirectoryTreeNode*>(item->data(0, kNodeRole).value<quintptr>());
  if (node == nullptr) return;
  // With sorting on, each inserted row would be sorted into place; switching it back on afterwards
  // sorts the list once.
  vtAttributes->setSortingEnabled(false);
  for (const auto& row : queries_->ReadAttributes(node->object.DN)) {
    auto* attribute = new LocaleSortedItem(vtAttributes, QStringList{row.name, row.value});
    attribute->setIcon(0, DirectoryIcon(kAttributeImage));
  }
  vtAttributes->setSortingEnabled(true);
  vtAttributes->resizeColumnToContents(0);
}

// Runs a search and lists the hits, with objects the server already knows checked in advance.
// Needs the queries_ object of a successful sign-in.
void TfrmImportAD::btnSearchClick() {
  if (!queries_) return;
  // Old rows go before the results they index.
  vtSearch->clear();
  search_results_.clear();
  SetBusy(true);
  struct Idle {
    TfrmImportAD* self;
    ~Idle() {
      self->SetBusy(false);
      self->Refresher()->Arm();
    }
  } idle{this};
  const ProgressScope progress(tr("Querying Active Directory..."), 0);
  DirectoryObjectSearch request;
  request.name = edtName->text();
  request.description = edtDescription->text();
  request.users = chkUsers->isChecked();
  request.groups = chkGroups->isChecked();
  // A failure or a Cancel keeps the rows read before it.
  QString failure;
  try {
    const QString root_dn = connection_->root_dn;
    RunDirectoryCall([&] { queries_->Search(root_dn, request, search_results_); }, tr("Querying Active Directory..."));
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  const KnownObjectCheck known = KnownObjectsOf(session_.State());
  vtSearch->setSortingEnabled(false);
  for (std::size_t i = 0; i < search_results_.size(); ++i) {
    const DirectoryObject& object = search_results_[i];
    auto* item = new LocaleSortedItem(vtSearch, QStringList{object.Name, object.ObjClass, object.Description});
    item->setIcon(0, DirectoryIcon(object.ImageIndex));
    // An index, not a row number: sorting moves the rows, but the index still leads RunImport to
    // the right object.
    item->setData(0, kNodeRole, static_cast<qulonglong>(i));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const bool checked = known(object);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    StyleNode(item, checked, object.Disabled);
  }
  vtSearch->setSortingEnabled(true);
  if (!failure.isEmpty()) CurrentUi().warning(failure);
}

// Called within the try block of BuildDirectoryTree, which handles its cancel and its errors. If
// reading the deleted objects throws, not_found_ is left untouched.
void TfrmImportAD::BuildNotFoundList() {
  lblDeletedWarning->hide();
  DeletedObjects deleted;
  const QString naming_context = connection_->naming_context;
  RunDirectoryCall([&] { deleted = queries_->ReadDeletedObjects(naming_context); }, tr("Enumerating AD objects..."));
  // A warning does not stop the list from being built; it is shown above it.
  if (!deleted.warning.isEmpty()) {
    lblDeletedWarning->setText(deleted.warning);
    lblDeletedWarning->show();
  }
  DirectoryImport import(session_, *queries_);
  const int action = session_.State().Options.ADSyncAction;
  // The server option gives the entries their initial action: 2 deletes, 1 disables, any other
  // value ignores. SetAction can change it for each entry afterwards.
  not_found_ = import.BuildNotFoundList(deleted.guids, action == 2   ? NotFoundAction::Delete
                                                       : action == 1 ? NotFoundAction::Disable
                                                                     : NotFoundAction::Ignore);
  ShowNotFoundList();
}

// Rebuilds the rows from not_found_, which holds the true state. All old items are deleted, so
// pointers to them and the selection are lost; SetAction restores the selection itself.
void TfrmImportAD::ShowNotFoundList() {
  lvUsers->setSortingEnabled(false);
  lvUsers->clear();
  for (std::size_t i = 0; i < not_found_.size(); ++i) {
    const NotFoundEntry& entry = not_found_[i];
    const QString action = entry.action == NotFoundAction::Delete    ? tr("Delete")
                           : entry.action == NotFoundAction::Disable ? tr("Disable")
                                                                     : tr("Ignore");
    auto* item = new NotFoundItem(lvUsers, QStringList{QString::fromStdString(entry.object->Name()),
                                                       GetRolesString(entry.object.get()),
                                                       QString::fromStdString(entry.object->Department()),
                                                       QString::fromStdString(entry.object->Description()), action});
    item->setData(0, kNodeRole, static_cast<qulonglong>(i));
    item->setData(0, kIsUserRole, entry.is_user);
    item->setIcon(0, DirectoryIcon(ClassImageIndex(entry.is_user ? DirectoryClass::User : DirectoryClass::Group)));
  }
  lvUsers->setSortingEnabled(true);
  // The last column is left out: of the five columns, 0 to 3 are fitted to their contents.
  for (int column = 0; column < lvUsers->columnCount() - 1; ++column) lvUsers->resizeColumnToContents(column);
}

// Changes the entries behind the selected rows, redraws the list and selects the same entries
// again, so that another action can be chosen for them directly.
void TfrmImportAD::SetAction(NotFoundAction action) {
  for (QTreeWidgetItem* item : lvUsers->selectedItems()) {
    const auto index = item->data(0, kNodeRole).toULongLong();
    if (index < not_found_.size()) not_found_[index].action = action;
  }
  const auto selected = lvUsers->selectedItems();
  std::vector<std::size_t> keep;
  // The indexes are saved before ShowNotFoundList, which deletes the items this list points to.
  // With entries 0 and 3 selected, keep holds 0 and 3, whatever rows they land on.
  for (QTreeWidgetItem* item : selected) keep.push_back(item->data(0, kNodeRole).toULongLong());
  ShowNotFoundList();
  // Rows are sorted: find the entries again by their index, not by their row.
  for (int row = 0; row < lvUsers->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = lvUsers->topLevelItem(row);
    const auto index = static_cast<std::size_t>(item->data(0, kNodeRole).toULongLong());
    if (std::find(keep.begin(), keep.end(), index) != keep.end()) item->setSelected(true);
  }
}

// Moves the default button, the one Enter presses in a dialog, along with the focus. It consumes
// no event; each is passed on to the base class.
bool TfrmImportAD::eventFilter(QObject* watched, QEvent* event) {
  const bool in = event->type() == QEvent::FocusIn;
  if (in || event->type() == QEvent::FocusOut) {
    if (watched == edtName || watched == edtDescription) {
      if (in) {
        btnSearch->setDefault(true);
      } else {
        // Leaving a search field gives the default back to Next. When the focus goes from one
        // search field to the other, the FocusIn that follows makes Search the default again.
        btnSearch->setDefault(false);
        NextButton()->setDefault(true);
      }
    } else if (watched == edtFilter) {
      // No other button takes over here, because the filter applies itself through its timer.
      NextButton()->setDefault(!in);
    }
  }
  return KxWizard::eventFilter(watched, event);
}

// The name field is enabled only for an own account; for the current user the focus is left where
// the base class put it.
void TfrmImportAD::showEvent(QShowEvent* event) {
  KxWizard::showEvent(event);
  if (CurrentPage() == tsLogin && edtUsername->isEnabled()) edtUsername->setFocus();
}

// The search page is judged by its rows, the explorer by the model rather than its items. Without
// a tree the answer is false.
bool TfrmImportAD::HasChecked() const {
  if (CurrentPage() == tsSearch) {
    for (int i = 0; i < vtSearch->topLevelItemCount(); ++i) {
      if (vtSearch->topLevelItem(i)->checkState(0) == Qt::Checked) return true;
    }
    return false;
  }
  return tree_ && !tree_->CheckedNodes().empty();
}

// Next on the explorer and the search page. Entries without a decision take the user to the
// not-found page first; otherwise the import starts right away, in the same way as from that page.
int TfrmImportAD::ImportPage() {
  if (!not_found_.empty()) return tsNotFound;
  GoTo(tsProgress);
  RunImport();
  return -1;
}

// Imports the checked objects and carries out the not-found actions, then shows the result rows.
// It returns after the run has ended, with its rows kept in rows_ even after a cancel or an error.
void TfrmImportAD::RunImport() {
  if (!CanSynchronize() || !queries_) return;
  processing_import_ = true;
  SetBusy(true);
  // The refresh mark: the session reloads no list after each add or delete of the run (a reload
  // of every user per added user), the main window reloads them once when the wizard ends.
  auto* form = qobject_cast<MainForm*>(parentWidget());
  QAction* refresh = form != nullptr ? form->acRefresh : nullptr;
  struct Done {
    TfrmImportAD* self;
    QAction* refresh;
    QVariant tag;
    // Declared before the progress scope and the import object, so it runs after both are gone.
    // The former mark is put back first, and the wizard is finished last, when the results are in
    // place.
    ~Done() {
      if (refresh != nullptr) refresh->setData(tag);
      self->processing_import_ = false;
      self->SetBusy(false);
      self->ShowResults();
      self->FinishOk();
    }
  } done{this, refresh, refresh != nullptr ? refresh->data() : QVariant()};
  if (refresh != nullptr) refresh->setData(1);
  const ProgressScope progress(tr("Importing users and groups..."), 0);
  DirectoryImport import(session_, *queries_, ProgressCancelled, ShowStep);
  try {
    // search_mode_ decides, not the current page: the wizard already stands on the progress page.
    if (search_mode_) {
      std::vector<DirectoryObject> checked;
      for (int i = 0; i < vtSearch->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = vtSearch->topLevelItem(i);
        const auto index = item->data(0, kNodeRole).toULongLong();
        // Only full checks count, and the index is tested against the results before it is used.
        if (item->checkState(0) == Qt::Checked && index < search_results_.size()) {
          checked.push_back(search_results_[index]);
        }
      }
      import.ImportSearchResults(checked, not_found_);
    } else if (tree_) {
      import.ImportCheckedObjects(*tree_, not_found_);
    }
    rows_ = import.Rows();
  } catch (const EAbort&) {
    rows_ = import.Rows();
  } catch (const std::exception& error) {
    rows_ = import.Rows();
    // Shown before the message, so the rows imported up to the error are already listed when the
    // user reads it.
    ShowResults();
    CurrentUi().warning(QString::fromUtf8(error.what()));
  }
  // The import was given not_found_, so the list is drawn again from its present contents.
  ShowNotFoundList();
}

// Replaces the rows from outside, so that the result list can be shown without a run of the
// import.
void TfrmImportAD::ShowRows(std::vector<ImportRow> rows) {
  rows_ = std::move(rows);
  ShowResults();
}

// Redraws the result list from rows_. RunImport can call it twice, once before an error message
// and once at the end; clearing first keeps the rows from doubling.
void TfrmImportAD::ShowResults() {
  vtImport->clear();
  for (const ImportRow& row : rows_) {
    auto* item = new QTreeWidgetItem(vtImport, {row.Name, row.ObjClass, row.Description, row.Status});
    item->setIcon(0, DirectoryIcon(row.ImageIndex));
  }
  for (int column = 0; column < vtImport->columnCount() - 1; ++column) vtImport->resizeColumnToContents(column);
}

// Installs the function that opens the wizard, so callers need only ConsoleDialogs and not this
// class.
void RegisterImportADDialog(ConsoleDialogs& dialogs) {
  dialogs.ShowImportAD = [](QWidget* parent, SessionClient& session) {
    const auto* form = qobject_cast<const MainForm*>(parent);
    // Lives on the stack for the length of exec(), so its destructor saves the settings before the
    // caller gets the answer. A parent that is no MainForm gives an empty file name, and with it
    // the default settings store.
    TfrmImportAD wizard(session, parent, form != nullptr ? form->SettingsFile() : QString());
    return wizard.exec() == QDialog::Accepted;
  };
}

}  // namespace kx
