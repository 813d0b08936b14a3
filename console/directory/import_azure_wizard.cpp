/*
 * Walks an administrator through signing in to an Azure AD tenant, searching it for users and
 * security groups, and importing the ticked ones into the server. LoginNext signs in through
 * SignIn and, if asked, lets CheckDeletedObjects collect the server objects whose Azure
 * counterparts are gone. The search page then fills the tree, an extra page lets the user choose
 * what happens to the collected objects, and RunImport handles both sets and shows the result
 * rows. The Graph connector is shared by all these steps, so a sign-in has to succeed before a
 * search or import. Tree rows carry only an index into the vectors behind them, so rows and
 * vectors must be cleared and refilled together.
 */
#include "console/directory/import_azure_wizard.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "console/app/console_dialogs.h"
#include "console/app/icon_list.h"
#include "console/app/main_form.h"
#include "console/base/registry_ini.h"
#include "console/base/ui.h"
#include "console/directory/azure_import.h"
#include "console/server/tenant_sign_in.h"
#include "console/directory/wizard_pages.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/user.h"

namespace kx {

namespace {

using namespace wizard_pages;

// CanSynchronize refuses when the session's MirrorRole has this value, whatever roles the
// administrator holds.
constexpr int kAzureWizardMirrorServer = 2;
// Stands in as the tenant id of a new record until the sign-in reports the real organization id.
// SignIn, WriteSettings and the destructor recognise an unresolved tenant by it.
constexpr char kCommonTenant[] = "common";
// Item data under this role holds the row's position in the vector behind the tree. Sorting moves
// rows but not vector elements, so the row number must not be used for the lookup.
constexpr int kIndexRole = Qt::UserRole + 1;
const QString kSection = QStringLiteral("Azure");

QString WizardQ(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The pages come first and the connector after them. The connector must exist before ReadSettings,
// which stores the remembered tenant id in it, and ReadSettings must run before FillTenants, which
// preselects the tenant with that id.
TfrmImportAzure::TfrmImportAzure(SessionClient& session, AzureImportSignIn sign_in, QWidget* parent,
                                 QString settings_file)
    : KxWizard(parent), session_(session), sign_in_(std::move(sign_in)), settings_file_(std::move(settings_file)) {
  setObjectName(QStringLiteral("frmImportAzure"));
  setWindowTitle(tr("Azure AD Synchronization"));
  // Five columns of ids and principal names side by side.
  resize(1000, 560);

  // The sign-in.
  QWidget* login = PageWith(tr("Welcome to the Wizard for Azure AD Synchronization!"),
                            tr("Select the tenant to sign in to, or sign in to a new one."), this);
  auto* tenant_row = new QHBoxLayout;
  tenant_row->addWidget(new QLabel(tr("Tenant:"), login));
  cbTenants = new QComboBox(login);
  cbTenants->setObjectName(QStringLiteral("cbTenants"));
  cbTenants->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  tenant_row->addWidget(cbTenants, 1);
  btnNew = new QPushButton(tr("&New..."), login);
  btnNew->setObjectName(QStringLiteral("btnNew"));
  tenant_row->addWidget(btnNew);
  login->layout()->addItem(tenant_row);
  chkCheckDeleted = new QCheckBox(tr("Check deleted objects"), login);
  chkCheckDeleted->setObjectName(QStringLiteral("chkCheckDeleted"));
  chkCheckDeleted->setChecked(true);
  login->layout()->addWidget(chkCheckDeleted);
  // addStretch belongs to the box layouts and not to QLayout, so this cast relies on PageWith
  // giving the page a QVBoxLayout.
  static_cast<QVBoxLayout*>(login->layout())->addStretch(1);
  connect(cbTenants, &QComboBox::currentIndexChanged, Refresher(), &RefreshEnabled::Arm);
  connect(btnNew, &QPushButton::clicked, this, guardedSlot([this](bool) {
            // A click that arrives while a query is running is dropped, so a second sign-in cannot
            // start inside the first.
            if (Busy()) return;
            // The returned page can be ignored here because LoginNext itself goes to the search
            // page on success.
            LoginNext(true);
          }));

  // The search.
  QWidget* search = PageWith(tr("Search in Azure AD"),
                             tr("Search for users and security groups, and tick the ones to import."), this);
  auto* criteria = new QHBoxLayout;
  criteria->addWidget(new QLabel(tr("Name:"), search));
  edtSearch = new QLineEdit(search);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  criteria->addWidget(edtSearch, 1);
  criteria->addSpacing(8);
  chkUsers = new QCheckBox(tr("Users"), search);
  chkUsers->setObjectName(QStringLiteral("chkUsers"));
  chkUsers->setChecked(true);
  chkGroups = new QCheckBox(tr("Groups"), search);
  chkGroups->setObjectName(QStringLiteral("chkGroups"));
  chkGroups->setChecked(true);
  criteria->addWidget(chkUsers);
  criteria->addWidget(chkGroups);
  btnSearch = new QPushButton(tr("Search"), search);
  btnSearch->setObjectName(QStringLiteral("btnSearch"));
  btnClear = new QPushButton(tr("Clear"), search);
  btnClear->setObjectName(QStringLiteral("btnClear"));
  criteria->addWidget(btnSearch);
  criteria->addWidget(btnClear);
  search->layout()->addItem(criteria);
  const QStringList columns = {tr("Name"), tr("Type"), tr("Object Id"), tr("UPN"), tr("Status")};
  vtSearch = List(search, "vtSearch", columns);
  vtSearch->setSortingEnabled(true);
  vtSearch->sortByColumn(0, Qt::AscendingOrder);
  search->layout()->addWidget(vtSearch);
  connect(btnSearch, &QPushButton::clicked, this, guardedSlot([this](bool) { btnSearchClick(); }));
  connect(edtSearch, &QLineEdit::returnPressed, this, guardedSlot([this] { btnSearchClick(); }));
  // The vectors are emptied with the tree because the rows' indexes refer to them. Arm is needed
  // as well, since the Next button depends on whether a row is ticked.
  connect(btnClear, &QPushButton::clicked, this, [this] {
    edtSearch->clear();
    vtSearch->clear();
    search_users_.clear();
    search_groups_.clear();
    Refresher()->Arm();
  });
  connect(vtSearch, &QTreeWidget::itemChanged, Refresher(), &RefreshEnabled::Arm);
  // With this policy Qt builds the context menu from the actions added to the tree below, so no
  // menu code is needed.
  vtSearch->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* check_all = new QAction(tr("Check All"), vtSearch);
  check_all->setObjectName(QStringLiteral("acCheckAll"));
  auto* uncheck_all = new QAction(tr("Uncheck All"), vtSearch);
  uncheck_all->setObjectName(QStringLiteral("acUncheckAll"));
  auto* invert = new QAction(tr("Invert selection"), vtSearch);
  invert->setObjectName(QStringLiteral("acInvertSelection"));
  connect(check_all, &QAction::triggered, this, [this] { CheckAll(Qt::Checked); });
  connect(uncheck_all, &QAction::triggered, this, [this] { CheckAll(Qt::Unchecked); });
  connect(invert, &QAction::triggered, this, [this] { InvertChecks(); });
  vtSearch->addActions({check_all, uncheck_all, invert});

  // The server's objects whose Azure objects were deleted.
  QWidget* not_found = PageWith(tr("Users and groups not found in Azure AD"),
                                tr("The following users or groups have been deleted in Azure AD. "
                                   "How would you like to proceed?"),
                                this);
  lvUsers = List(not_found, "lvUsers", {tr("Name"), tr("Type"), tr("Department"), tr("Description"), tr("Action")});
  lvUsers->setSortingEnabled(true);
  lvUsers->sortByColumn(0, Qt::AscendingOrder);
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
  connect(btnIgnore, &QPushButton::clicked, this, [this] { SetAction(NotFoundAction::Ignore); });
  connect(btnDisable, &QPushButton::clicked, this, [this] { SetAction(NotFoundAction::Disable); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { SetAction(NotFoundAction::Delete); });
  connect(lvUsers, &QTreeWidget::itemSelectionChanged, Refresher(), &RefreshEnabled::Arm);

  // The results.
  QWidget* results = PageWith(tr("Synchronization results."), tr("The users and groups handled:"), this);
  vtImport = List(results, "vtImport", columns);
  results->layout()->addWidget(vtImport);

  // Evaluated on demand rather than stored, because the caption depends on the outcome of the
  // deleted-objects check: with entries waiting there is one more page to visit, without them the
  // next click starts the import.
  const auto search_caption = [this] { return not_found_.empty() ? tr("Synchronize") : tr("Next >"); };
  // The callbacks that lead onward return the page to show, or -1 when the wizard should not move,
  // either because the step failed or because it has already called GoTo itself.
  AddPage({login,
           tr("Sign In"),
           [this] { return cbTenants->currentIndex() >= 0; },
           {},
           [this] { return LoginNext(false); },
           {}});
  AddPage({search,
           tr("Synchronize"),
           [this] { return CanSynchronize() && (HasChecked() || !not_found_.empty()); },
           {},
           [this] {
             if (!not_found_.empty()) return int(tsNotFound);
             // The page changes before the import because RunImport does not return until the run
             // is over. The -1 then keeps the wizard from moving again.
             GoTo(tsProgress);
             RunImport();
             return -1;
           },
           [] { return int(tsLogin); },
           search_caption});
  AddPage({not_found,
           tr("Synchronize"),
           [this] { return CanSynchronize() && !not_found_.empty(); },
           {},
           [this] {
             GoTo(tsProgress);
             RunImport();
             return -1;
           },
           [] { return int(tsSearch); }});
  // Back leads to the search page even if the run was started from the not-found page.
  AddPage({results, {}, [this] { return processing_import_; }, {}, [] { return -1; }, [] { return int(tsSearch); }});
  const auto actions_enabled = [this] {
    const bool selected = !lvUsers->selectedItems().isEmpty();
    btnIgnore->setEnabled(selected);
    btnDisable->setEnabled(selected);
    btnDelete->setEnabled(selected);
  };
  connect(lvUsers, &QTreeWidget::itemSelectionChanged, this, actions_enabled);
  // The signal fires only on a change, so one direct call sets the initial state, with the three
  // buttons disabled while no row is selected.
  actions_enabled();

  connector_ = std::make_unique<GraphHttpConnector>(sign_in_.endpoints, sign_in_.form_factory);
  connector_->AddScope("Directory.Read.All");
  // This scope asks the identity platform for a refresh token, which lets access be renewed
  // without another sign-in window.
  connector_->AddScope("offline_access");
  // The exception leaves through the connector's query, so abort_on_cancel_ may be set only where
  // EAbort is caught. CheckDeletedObjects and RunImport do both. During a sign-in or a plain
  // search the flag is false and a cancel does not throw from here.
  connector_->OnProgress = [this](GraphHttpConnector&) {
    UpdateProgress(tr("Querying Azure AD. Please wait..."), 0, 0);
    // Long queries stop at the next page when the run is cancelled.
    if (abort_on_cancel_ && g_ProgressCancelled.load()) throw EAbort();
  };
  // After a synchronisation the administrator may go back to Search and synchronise again.
  SetPagesAfterFinish(true);
  ReadSettings();
  FillTenants();
  GoTo(tsLogin);
}

TfrmImportAzure::~TfrmImportAzure() {
  // A new tenant whose organization never became known is not one to keep.
  ConsoleState& state = session_.State();
  // Runs until the lookup finds nothing, so several unresolved records would all go.
  while (TAzureTenant* pending = state.AzureTenants.FindByTenantId(kCommonTenant)) {
    state.AzureTenants.Remove(pending);
  }
  // The check box can still be read here: Qt deletes child widgets in the base class destructor,
  // which runs after this body.
  WriteSettings();
}

// Without a settings file the default RegistryIni is used, here and in WriteSettings, so both
// address the same store. The tenant id goes into the connector, from where FillTenants picks the
// preselected entry. On a first run no tenant is remembered and the deleted-objects check is on.
void TfrmImportAzure::ReadSettings() {
  const RegistryIni ini = settings_file_.isEmpty() ? RegistryIni() : RegistryIni(settings_file_);
  connector_->tenant_id = ini.readString(kSection, QStringLiteral("tenant_id"), {}).toStdString();
  chkCheckDeleted->setChecked(ini.readBool(kSection, QStringLiteral("chkCheckDeleted"), true));
}

void TfrmImportAzure::WriteSettings() const {
  const RegistryIni ini = settings_file_.isEmpty() ? RegistryIni() : RegistryIni(settings_file_);
  ini.write(kSection, QStringLiteral("chkCheckDeleted"), chkCheckDeleted->isChecked());
  // A new tenant never resolved is no tenant to come back to.
  if (WizardQ(connector_->tenant_id).compare(QLatin1String(kCommonTenant), Qt::CaseInsensitive) != 0) {
    ini.write(kSection, QStringLiteral("tenant_id"), WizardQ(connector_->tenant_id));
  }
}

// Needs one of the two admin roles and a server that is not in the excluded mirror role. A user
// admin with MirrorRole 2 gets false, with MirrorRole 0 true. It gates the page buttons, the
// storing of tenants in SignIn and the start of RunImport.
bool TfrmImportAzure::CanSynchronize() const {
  const ConsoleState& state = session_.State();
  return (state.RoleServerAdmin || state.RoleUserAdmin) && state.MirrorRole != kAzureWizardMirrorServer;
}

// Rebuilds the box from the session's tenants and selects the one whose id the connector holds.
// Without a match the index stays -1, which keeps the sign-in page's Next button disabled.
void TfrmImportAzure::FillTenants() {
  // Clearing and adding would emit currentIndexChanged along the way; the single Arm at the end
  // replaces those signals.
  const QSignalBlocker block(cbTenants);
  cbTenants->clear();
  const QIcon icon = SvgIcon(icoServer, 16);
  int selected = -1;
  for (const TAzureTenant& tenant : session_.State().AzureTenants) {
    cbTenants->addItem(icon, tr("%1 (%2)").arg(WizardQ(tenant.DisplayName), WizardQ(tenant.TenantId)),
                       WizardQ(tenant.TenantId));
    if (WizardQ(tenant.TenantId).compare(WizardQ(connector_->tenant_id), Qt::CaseInsensitive) == 0) {
      // The entry has just been added, so its index is the count minus one: a match on the second
      // tenant gives 2 - 1 = 1.
      selected = cbTenants->count() - 1;
    }
  }
  cbTenants->setCurrentIndex(selected);
  Refresher()->Arm();
}

// Looks the tenant up by the id stored in the entry, not by its position, so a list that changed
// since FillTenants cannot yield the wrong record. Null means nothing is selected or no record has
// that id.
TAzureTenant* TfrmImportAzure::SelectedTenant() const {
  if (cbTenants->currentIndex() < 0) return nullptr;
  return session_.State().AzureTenants.FindByTenantId(cbTenants->currentData().toString().toStdString());
}

// Signs in to the selected tenant or a new one and leaves the connector ready for queries. On
// success the record holds the organization's real id and name, and tenant_in_use_ is set for the
// import. On failure it returns false, and a new record stays pending under the placeholder id
// until the next attempt or the destructor.
bool TfrmImportAzure::SignIn(bool new_tenant) {
  ConsoleState& state = session_.State();
  TAzureTenant* tenant = nullptr;
  if (new_tenant) {
    // A pending record from an earlier failed attempt is used again, so repeated attempts do not
    // pile up entries.
    tenant = state.AzureTenants.FindByTenantId(kCommonTenant);
    if (tenant == nullptr) tenant = &state.AzureTenants.Add();
    tenant->ClientId = sign_in_.client_id.toStdString();
    tenant->TenantId = kCommonTenant;
  } else {
    tenant = SelectedTenant();
  }
  if (tenant == nullptr) return false;
  // Keep the record alive whatever the lists do meanwhile.
  std::shared_ptr<TAzureTenant> keep;
  for (std::size_t i = 0; i < state.AzureTenants.Count(); ++i) {
    if (&state.AzureTenants.Items(i) == tenant) keep = state.AzureTenants.Shared(i);
  }
  GraphHttpConnector& connector = *connector_;
  // A placeholder is no token: the session's own tokens take its place, else the window asks once.
  PrepareTenantConnector(state, connector, *tenant);
  // The organization is queried only after a successful login, and both must succeed because
  // everything below depends on the id it reports.
  const bool signed_in = connector.LoginAsUser(tenant->TenantId) && connector.GetOrganization();
  if (!signed_in) {
    FillTenants();
    return false;
  }
  // One record per organization: a sign-in through "common" that reached a known tenant updates
  // that one, with the application its tokens belong to (a refresh under another client id
  // fails); its client secret stays.
  TAzureTenant* known = state.AzureTenants.FindByTenantId(connector.Organization.id);
  // If known equals tenant, this is a repeated sign-in to the same record and nothing is merged.
  // Otherwise, say a pending "common" record that turned out to be the already listed organization
  // X, X takes over the client id, the pending record goes and the rest of the method works on X.
  if (known != nullptr && known != tenant) {
    known->ClientId = tenant->ClientId;
    state.AzureTenants.Remove(tenant);
    tenant = known;
  }
  // Replacing the placeholder id here is what keeps a new record from being removed by the
  // destructor.
  tenant->TenantId = connector.Organization.id;
  KeepSessionTokens(state, connector, *tenant);
  tenant->DisplayName = connector.Organization.displayName;
  tenant->LastAccessed = Now();
  // FillTenants selects by this id and WriteSettings remembers it, so it must be set before the
  // list is refilled.
  connector.tenant_id = tenant->TenantId;
  tenant_in_use_ = WizardQ(tenant->TenantId);
  // A mirror or an AD operator alone cannot store tenants: the tokens stay for this session.
  if (CanSynchronize()) UpdateTenant(session_, *tenant);
  FillTenants();
  return true;
}

// Returns tsSearch after a successful sign-in, or -1 to stay. A new tenant needs a configured
// client id, because SignIn copies it into the new record; an existing tenant brings its own.
int TfrmImportAzure::LoginNext(bool new_tenant) {
  if (new_tenant && sign_in_.client_id.isEmpty()) {
    CurrentUi().warning(AzureSignInSettings::MissingClientIdText());
    return -1;
  }
  SetBusy(true);
  // Its destructor ends the busy state on every way out, including an exception.
  struct Idle {
    TfrmImportAzure* self;
    ~Idle() {
      self->SetBusy(false);
      self->Refresher()->Arm();
    }
  } idle{this};
  {
    // The inner block closes the progress display before the focus moves to the search field,
    // while the busy state lasts until the method returns.
    const ProgressScope progress(tr("Querying Azure AD. Please wait..."), 0);
    if (!SignIn(new_tenant)) return -1;
    GoTo(tsSearch);
    // A cancel at this point does not undo the sign-in. It only skips the check for deleted
    // objects.
    if (ProgressCancelled()) {
      edtSearch->setFocus();
      return tsSearch;
    }
    if (chkCheckDeleted->isChecked()) CheckDeletedObjects();
  }
  edtSearch->setFocus();
  return tsSearch;
}

// Collects the server objects matching Azure's deleted groups, then those matching its deleted
// users. Each half is stored once it is complete, so a cancel or failure during the user query
// keeps the group entries, while a failed group query ends the check before users are asked for.
void TfrmImportAzure::CheckDeletedObjects() {
  not_found_.clear();
  const int setting = session_.State().Options.ADSyncAction;
  // The server option gives only the starting action, which SetAction can change per entry: 2
  // means delete, 1 disable, and any other value, such as 0, ignore.
  const NotFoundAction action = setting == 2   ? NotFoundAction::Delete
                                : setting == 1 ? NotFoundAction::Disable
                                               : NotFoundAction::Ignore;
  abort_on_cancel_ = true;
  // Rebuilding the list in the destructor makes it match not_found_ however the check ends. The
  // flag is dropped first, so later queries do not throw on a cancel.
  struct Reset {
    TfrmImportAzure* self;
    ~Reset() {
      self->abort_on_cancel_ = false;
      self->ShowNotFoundList();
    }
  } reset{this};
  GraphHttpConnector& connector = *connector_;
  try {
    if (!connector.GetDeletedGroups()) {
      CurrentUi().warning(WizardQ(connector.LastError));
      return;
    }
    not_found_ = AzureImport::BuildNotFoundList(session_, connector.FDeletedGroups, {}, action, ProgressCancelled);
    if (!connector.GetDeletedUsers()) {
      CurrentUi().warning(WizardQ(connector.LastError));
      return;
    }
    auto users = AzureImport::BuildNotFoundList(session_, {}, connector.FDeletedUsers, action, ProgressCancelled);
    not_found_.insert(not_found_.end(), users.begin(), users.end());
  } catch (const EAbort&) {
  }
}

// Replaces the previous result with a new one, groups first and then users. If the user query
// fails, the groups already listed remain and can be imported.
void TfrmImportAzure::btnSearchClick() {
  vtSearch->clear();
  search_users_.clear();
  search_groups_.clear();
  SetBusy(true);
  struct Idle {
    TfrmImportAzure* self;
    ~Idle() {
      self->SetBusy(false);
      self->Refresher()->Arm();
    }
  } idle{this};
  const ProgressScope progress(tr("Querying Azure AD..."), 0);
  GraphHttpConnector& connector = *connector_;
  const std::string parameter = AzureSearchParameter(edtSearch->text());
  // With sorting on, each inserted row would be sorted into place. Switching it back on in the
  // destructor sorts once, also after an early return.
  vtSearch->setSortingEnabled(false);
  struct Sorting {
    QTreeWidget* tree;
    ~Sorting() { tree->setSortingEnabled(true); }
  } sorting{vtSearch};
  const auto add_row = [this](const QStringList& texts, bool is_user, std::size_t index) {
    auto* item = new QTreeWidgetItem(vtSearch, texts);
    item->setIcon(0, SvgIcon(is_user ? icoUsers : icoGroups, 16));
    item->setData(0, kIsUserRole, is_user);
    item->setData(0, kIndexRole, static_cast<qulonglong>(index));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for items that have a check state, so the initial Unchecked is
    // needed besides the flag.
    item->setCheckState(0, Qt::Unchecked);
  };
  if (chkGroups->isChecked()) {
    if (!connector.GetGroups(parameter)) {
      CurrentUi().warning(WizardQ(connector.LastError));
      return;
    }
    for (const TAzureGroup& group : connector.Groups.Items) {
      // Skipped groups are not stored either, so the index counts only kept ones: if the second of
      // three groups is not security enabled, the third gets index 1.
      if (!group.FSecurityEnabled) continue;
      search_groups_.push_back(group);
      // A search row has no status until a synchronisation handles its object.
      add_row({WizardQ(group.FDisplayName), tr("Security Group"), WizardQ(group.FId), WizardQ(group.FMail), QString()},
              false, search_groups_.size() - 1);
    }
  }
  if (chkUsers->isChecked()) {
    if (!connector.GetUsers(parameter)) {
      CurrentUi().warning(WizardQ(connector.LastError));
      return;
    }
    for (const TAzureUser& user : connector.Users.Items) {
      search_users_.push_back(user);
      add_row({WizardQ(user.FDisplayName), WizardQ(user.FUserType), WizardQ(user.FId), WizardQ(user.FUserPrincipalName),
               QString()},
              true, search_users_.size() - 1);
    }
  }
  for (int column = 0; column < vtSearch->columnCount() - 1; ++column) vtSearch->resizeColumnToContents(column);
}

bool TfrmImportAzure::HasChecked() const {
  for (int i = 0; i < vtSearch->topLevelItemCount(); ++i) {
    if (vtSearch->topLevelItem(i)->checkState(0) == Qt::Checked) return true;
  }
  return false;
}

void TfrmImportAzure::CheckAll(Qt::CheckState state) {
  for (int i = 0; i < vtSearch->topLevelItemCount(); ++i) vtSearch->topLevelItem(i)->setCheckState(0, state);
  Refresher()->Arm();
}

void TfrmImportAzure::InvertChecks() {
  for (int i = 0; i < vtSearch->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = vtSearch->topLevelItem(i);
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
  Refresher()->Arm();
}

// Rebuilds the list from not_found_, which holds the actual choices; the texts are only a view of
// it. Clearing the list also loses the selection, so SetAction has to restore it.
void TfrmImportAzure::ShowNotFoundList() {
  // Sorting stays off while the rows are filled and is applied once at the end. Each row keeps its
  // vector index, so the new order does not matter to SetAction.
  lvUsers->setSortingEnabled(false);
  lvUsers->clear();
  for (std::size_t i = 0; i < not_found_.size(); ++i) {
    const NotFoundEntry& entry = not_found_[i];
    const QString action = entry.action == NotFoundAction::Delete    ? tr("Delete")
                           : entry.action == NotFoundAction::Disable ? tr("Disable")
                                                                     : tr("Ignore");
    auto* item = new NotFoundItem(
        lvUsers, QStringList{WizardQ(entry.object->Name()), GetRolesString(entry.object.get()),
                             WizardQ(entry.object->Department()), WizardQ(entry.object->Description()), action});
    item->setIcon(0, SvgIcon(entry.is_user ? icoUsers : icoGroups, 16));
    item->setData(0, kIndexRole, static_cast<qulonglong>(i));
    item->setData(0, kIsUserRole, entry.is_user);
  }
  lvUsers->setSortingEnabled(true);
  for (int column = 0; column < lvUsers->columnCount() - 1; ++column) lvUsers->resizeColumnToContents(column);
  Refresher()->Arm();
}

void TfrmImportAzure::SetAction(NotFoundAction action) {
  // The selected items are destroyed by the rebuild, so their vector indexes are remembered
  // instead. If rows with indexes 4 and 1 were selected, the loop at the end finds the new rows
  // carrying 4 and 1, wherever sorting has put them.
  std::vector<std::size_t> keep;
  for (QTreeWidgetItem* item : lvUsers->selectedItems()) {
    const auto index = static_cast<std::size_t>(item->data(0, kIndexRole).toULongLong());
    if (index < not_found_.size()) {
      not_found_[index].action = action;
      keep.push_back(index);
    }
  }
  ShowNotFoundList();
  for (int row = 0; row < lvUsers->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = lvUsers->topLevelItem(row);
    const auto index = static_cast<std::size_t>(item->data(0, kIndexRole).toULongLong());
    if (std::find(keep.begin(), keep.end(), index) != keep.end()) item->setSelected(true);
  }
}

// Imports the ticked rows, then applies the chosen actions to the not-found entries. Cancelling or
// an error in the first part therefore means the second is not reached. The rows handled up to
// that point are shown in every case.
void TfrmImportAzure::RunImport() {
  if (!CanSynchronize()) return;
  rows_.clear();
  vtImport->clear();
  processing_import_ = true;
  abort_on_cancel_ = true;
  // The action's data is saved before it is set to 1, so that the value it had before the run can
  // be put back afterwards.
  const QVariant marker = sign_in_.refresh_marker != nullptr ? sign_in_.refresh_marker->data() : QVariant();
  if (sign_in_.refresh_marker != nullptr) sign_in_.refresh_marker->setData(1);
  SetBusy(true);
  // Declared before the progress display and the importer, so it is destroyed after them, and
  // after the handlers below have filled rows_. The flags and the marker are reset first, then
  // both lists are redrawn and the wizard is finished, on success, cancel and error alike.
  struct Done {
    TfrmImportAzure* self;
    QVariant marker;
    ~Done() {
      self->processing_import_ = false;
      self->abort_on_cancel_ = false;
      if (self->sign_in_.refresh_marker != nullptr) self->sign_in_.refresh_marker->setData(marker);
      self->SetBusy(false);
      self->ShowResults();
      self->ShowNotFoundList();
      self->FinishOk();
    }
  } done{this, marker};
  const ProgressScope progress(tr("Importing users..."), 0);
  AzureImport import(session_, *connector_, tenant_in_use_, ProgressCancelled, ShowStep);
  try {
    // The ticked rows in the order shown.
    for (int i = 0; i < vtSearch->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = vtSearch->topLevelItem(i);
      if (item->checkState(0) != Qt::Checked) continue;
      const auto index = static_cast<std::size_t>(item->data(0, kIndexRole).toULongLong());
      if (item->data(0, kIsUserRole).toBool()) {
        // A row whose index no longer fits the vector is passed over rather than read out of
        // range.
        if (index >= search_users_.size()) continue;
        ShowStep(tr("Importing users..."), WizardQ(search_users_[index].FDisplayName));
        if (ProgressCancelled()) throw EAbort();
        import.ImportUser(search_users_[index]);
      } else {
        if (index >= search_groups_.size()) continue;
        // Both import calls get this copy, so neither can change the stored search result, which a
        // later run from the search page reads again.
        TAzureGroup group = search_groups_[index];
        ShowStep(tr("Importing groups..."), WizardQ(group.FDisplayName));
        // Checked once for each row before its import starts, and reported as EAbort so that it
        // ends the same way as a cancel inside a connector query.
        if (ProgressCancelled()) throw EAbort();
        import.ImportGroup(group);
        import.ImportGroupMembers(group);
      }
    }
    import.ProcessNotFoundList(not_found_);
    rows_ = import.Rows();
  } catch (const EAbort&) {
    rows_ = import.Rows();
  } catch (const std::exception& error) {
    rows_ = import.Rows();
    // The rows are drawn before the warning opens, so the user can see how far the run got while
    // reading the message.
    ShowResults();
    CurrentUi().warning(QString::fromUtf8(error.what()));
  }
}

void TfrmImportAzure::ShowRows(std::vector<ImportRow> rows) {
  rows_ = std::move(rows);
  ShowResults();
}

void TfrmImportAzure::ShowResults() {
  // Cleared first because one run may call this more than once, after an error and again at its
  // end.
  vtImport->clear();
  for (const ImportRow& row : rows_) {
    auto* item = new QTreeWidgetItem(vtImport, {row.Name, row.ObjClass, row.GUID, row.UPN, row.Status});
    item->setIcon(0, SvgIcon(row.ImageIndex == kGroupImage ? icoGroups : icoUsers, 16));
  }
  for (int column = 0; column < vtImport->columnCount() - 1; ++column) vtImport->resizeColumnToContents(column);
}

// Installs the function that opens the wizard. The factory is captured by value because the stored
// function outlives this call.
void RegisterImportAzureDialog(ConsoleDialogs& dialogs, SignInFormFactory form_factory) {
  dialogs.ShowImportAzure = [form_factory](QWidget* parent, SessionClient& session) {
    // A parent that is not the main form gives null here. The wizard then works with the default
    // settings store and without a refresh marker.
    auto* form = qobject_cast<MainForm*>(parent);
    const QString settings_file = form != nullptr ? form->SettingsFile() : QString();
    // The console's Azure AD settings, shared with the server options' sign-in.
    const AzureSignInSettings settings = AzureSignInSettings::Load(
        settings_file.isEmpty() ? RegistryIni() : RegistryIni(settings_file), RegistryIni(RegistryIni::MachineFile()));
    AzureImportSignIn sign_in;
    sign_in.endpoints = settings.Endpoints;
    sign_in.client_id = settings.ClientId;
    // A factory given at registration takes precedence over the standard sign-in window.
    sign_in.form_factory = form_factory ? form_factory : SignInWindowFactory(parent, settings);
    sign_in.refresh_marker = form != nullptr ? form->acRefresh : nullptr;
    // The wizard lives on the stack, so its destructor, which drops unresolved tenants and writes
    // the settings, runs before the caller gets the result.
    TfrmImportAzure wizard(session, std::move(sign_in), parent, settings_file);
    return wizard.exec() == QDialog::Accepted;
  };
}

}  // namespace kx
