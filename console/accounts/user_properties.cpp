/*
 * Builds and runs the dialog that edits one user account or several at once. A show function
 * constructs the dialog, loads the users into its controls, makes it read-only when changes are
 * not allowed, and executes it; SaveData copies the controls back into the same user objects. With
 * several users, fields they disagree on start grey or unset, and only settled or touched values
 * are written, so that untouched differences survive. The checks added in the constructor test the
 * fields against each other and against the session's user list. Loading must come before the
 * read-only switch, because the enabling rules stop working once the dialog is read-only.
 */
#include "console/accounts/user_properties.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <optional>
#include <utility>

#include "console/app/console_dialogs.h"
#include "console/app/icon_list.h"
#include "console/permissions/select_users.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/secure_string.h"
#include "core/model/group.h"
#include "core/model/settings_conversion.h"
#include "core/model/user.h"
#include "core/model/user_management.h"

namespace kx {

namespace {

// Column 0 of each row in lvGroups carries the group's ID under this role. AddGroups writes it and
// SaveSingle reads it back, so the visible text is never used to identify a group.
constexpr int kUserIdRole = Qt::UserRole;
// The spin box is limited to these two bounds, so a port outside them is shown as the nearer
// bound: 80 would appear as 25100 and 40000 as 35000.
constexpr int kMinWebSocketPort = 25100;
constexpr int kMaxWebSocketPort = 35000;

// QString::fromStdString and toStdString both use UTF-8, so names outside ASCII survive the trip
// from the model to the controls and back.
QString UserFromStd(const std::string& text) { return QString::fromStdString(text); }
std::string ToStd(const QString& text) { return text.toStdString(); }

QString WithoutBlanks(const QString& text) {
  QString result = text;
  result.remove(QLatin1Char(' '));
  return result;
}

// Checks exactly one button of an exclusive group, or none.
void CheckOnly(QButtonGroup* group, QAbstractButton* button) {
  // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted while
  // the states are set. Without this, passing a null button could not leave the group with nothing
  // chosen, which the loaders need when no method applies or the users differ.
  group->setExclusive(false);
  for (QAbstractButton* each : group->buttons()) each->setChecked(each == button);
  group->setExclusive(true);
}

// Shows one flag for several users. If they differ the box turns grey and the first user's value
// is ignored; if they agree the box shows that value and cannot be clicked back to grey.
void SetTriState(QCheckBox* box, bool first, bool differs) {
  box->setTristate(differs);
  box->setCheckState(differs ? Qt::PartiallyChecked : (first ? Qt::Checked : Qt::Unchecked));
}

// The state of a box for several users: nothing while it is grey.
std::optional<bool> Decided(const QCheckBox* box) {
  // An empty result means "leave each user's own value alone", which is different from a definite
  // false. SaveMultiple relies on that difference.
  if (box->checkState() == Qt::PartiallyChecked) return std::nullopt;
  return box->checkState() == Qt::Checked;
}

// Splits an address into numbers that can be compared part by part. IPv6 fills all eight 16-bit
// parts, IPv4 the first four, with the rest zero. A colon anywhere selects IPv6. On failure the
// result is empty and v6 keeps the caller's value, so v6 means something only when a result came
// back.
std::optional<std::array<quint16, 8>> IPParts(const QString& text, bool& v6) {
  const QString trimmed = WithoutBlanks(text);
  if (trimmed.contains(QLatin1Char(':'))) {
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, trimmed.toLatin1().constData(), bytes.data()) != 1) return std::nullopt;
    std::array<quint16, 8> parts{};
    // Each pair of bytes is joined with the high byte first, as inet_pton writes network order.
    // For "fe80::1" bytes 0xfe and 0x80 give parts[0] = 0xfe80, and the last pair, 0 and 1, gives
    // parts[7] = 1.
    for (int i = 0; i < 8; ++i) parts[i] = static_cast<quint16>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    v6 = true;
    return parts;
  }
  const QStringList octets = trimmed.split(QLatin1Char('.'));
  // Exactly four pieces are required. Empty text splits into one empty piece and fails here, while
  // "1..2.3" has four pieces and fails on the empty one below.
  if (octets.size() != 4) return std::nullopt;
  std::array<quint16, 8> parts{};
  for (int i = 0; i < 4; ++i) {
    const QString& octet = octets[i];
    // At most three characters are allowed, so the conversion to int below cannot overflow.
    // Leading zeros pass and are read as decimal: "010" is 10.
    if (octet.isEmpty() || octet.size() > 3) return std::nullopt;
    for (const QChar c : octet) {
      // Testing the characters one by one keeps out signs such as "+1", which toInt would accept,
      // and digits from other scripts.
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const int value = octet.toInt();
    if (value > 255) return std::nullopt;
    parts[i] = static_cast<quint16>(value);
  }
  v6 = false;
  return parts;
}

// This helper and the two after it create a control owned by its Qt parent and give it an object
// name equal to its member name, so it can be found by name.
QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

QCheckBox* NewCheck(const QString& text, QWidget* parent, const char* name) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

QRadioButton* NewRadio(const QString& text, QWidget* parent, const char* name) {
  auto* button = new QRadioButton(text, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

// Accepts an IPv4 or IPv6 address after spaces are removed. Empty text is not an address.
bool IsIPAddressText(const QString& text) {
  bool v6 = false;
  return IPParts(text, v6).has_value();
}

bool IsIPRangeText(const QString& from, const QString& to) {
  bool from_v6 = false;
  bool to_v6 = false;
  const auto low = IPParts(from, from_v6);
  const auto high = IPParts(to, to_v6);
  if (!low || !high || from_v6 != to_v6) return false;
  for (std::size_t i = 0; i < low->size(); ++i) {
    if ((*low)[i] > (*high)[i]) return false;
  }
  return true;
}

// Names up to three users for the window caption and expects at least one. Users A, B and C give
// "[A, B, C]"; with a fourth the result is "[A, B, C, ...]".
QString MultipleUsersCaption(const std::vector<std::shared_ptr<TKVLUserObject>>& users) {
  QString text = QStringLiteral("[");
  for (std::size_t index = 0; index < users.size() && index < 3; ++index) {
    text += UserFromStd(users[index]->Name()) + QStringLiteral(", ");
  }
  if (users.size() < 4) {
    // With three users or fewer the last name still has its ", " behind it, and these two
    // characters are cut off. With four or more the separator stays and the dots follow it.
    text.chop(2);
  } else {
    text += QStringLiteral("...");
  }
  return text + QStringLiteral("]");
}

// Creates the pages and their controls, then sets default choices, connects the signals and adds
// the checks. No user is known yet, so the dialog needs LoadSingle or LoadMultiple before it is
// executed.
TfrmUserProps::TfrmUserProps(ConsoleState& state, QWidget* parent) : PropertyDialog(parent), state_(state) {
  setObjectName(QStringLiteral("frmUserProps"));
  setMinimumSize(640, 480);

  // General.
  tsGeneral = new QWidget;
  tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
  auto* general = new QVBoxLayout(tsGeneral);
  auto* header = new QHBoxLayout;
  auto* picture = new QLabel(tsGeneral);
  picture->setPixmap(SvgIcon(icoUsers, 32).pixmap(32, 32));
  header->addWidget(picture);
  lblName = new QLabel(tsGeneral);
  lblName->setObjectName(QStringLiteral("lblName"));
  QFont bold = lblName->font();
  bold.setBold(true);
  lblName->setFont(bold);
  header->addWidget(lblName, 1);
  general->addLayout(header);
  auto* general_form = new QFormLayout;
  edClientName = NewEdit(tsGeneral, "edClientName");
  edClientEmail = NewEdit(tsGeneral, "edClientEmail");
  edtDepartment = NewEdit(tsGeneral, "edtDepartment");
  edtDescription = NewEdit(tsGeneral, "edtDescription");
  edClientPhone = NewEdit(tsGeneral, "edClientPhone");
  general_form->addRow(tr("Full name:"), edClientName);
  general_form->addRow(tr("Email:"), edClientEmail);
  general_form->addRow(tr("Department:"), edtDepartment);
  general_form->addRow(tr("Description:"), edtDescription);
  general_form->addRow(tr("Phone:"), edClientPhone);
  general->addLayout(general_form);
  general->addStretch(1);

  // Account.
  tsAccount = new QWidget;
  tsAccount->setObjectName(QStringLiteral("tsAccount"));
  auto* account = new QVBoxLayout(tsAccount);
  auto* authentication_box = new QGroupBox(tr(" Authentication: "), tsAccount);
  auto* authentication = new QGridLayout(authentication_box);
  rbKXServer = NewRadio(tr("Kelvane credentials"), authentication_box, "rbKXServer");
  lblLogin = new QLabel(tr("User name:"), authentication_box);
  edClientLogin = NewEdit(authentication_box, "edClientLogin");
  edClientLogin->setMaxLength(64);
  lblLogin->setBuddy(edClientLogin);
  lblPassword = new QLabel(tr("Password:"), authentication_box);
  edClientPassword = new PasswordEditXP(authentication_box);
  edClientPassword->setObjectName(QStringLiteral("edClientPassword"));
  lblPassword->setBuddy(edClientPassword);
  rbWindows = NewRadio(tr("On-Premises Active Directory"), authentication_box, "rbWindows");
  rbAzure = NewRadio(tr("Azure Active Directory"), authentication_box, "rbAzure");
  authentication->addWidget(rbKXServer, 0, 0, 1, 3);
  authentication->setColumnMinimumWidth(0, 16);
  authentication->addWidget(lblLogin, 1, 1);
  authentication->addWidget(edClientLogin, 1, 2);
  authentication->addWidget(lblPassword, 2, 1);
  authentication->addWidget(edClientPassword, 2, 2);
  authentication->addWidget(rbWindows, 3, 0, 1, 3);
  authentication->addWidget(rbAzure, 4, 0, 1, 3);
  authentication->setColumnStretch(2, 1);
  // The explicit group lets CheckOnly clear the choice completely, which the loaders need for a
  // user without a known method.
  authentication_ = new QButtonGroup(this);
  for (QRadioButton* button : {rbKXServer, rbWindows, rbAzure}) authentication_->addButton(button);
  account->addWidget(authentication_box);
  account->addWidget(new QLabel(tr("Account options:"), tsAccount));
  chkDisabled = NewCheck(tr("Account deactivated"), tsAccount, "chkDisabled");
  chkCannotChangePassword = NewCheck(tr("User may not change password"), tsAccount, "chkCannotChangePassword");
  chkTwoFactorDisabled = NewCheck(tr("2-Factor Authentication deactivated"), tsAccount, "chkTwoFactorDisabled");
  chkMustChangePassword = NewCheck(tr("User must change password at next logon"), tsAccount, "chkMustChangePassword");
  for (QCheckBox* box : {chkDisabled, chkCannotChangePassword, chkTwoFactorDisabled, chkMustChangePassword}) {
    account->addWidget(box);
  }
  account->addStretch(1);

  // Roles.
  tsRoles = new QWidget;
  tsRoles->setObjectName(QStringLiteral("tsRoles"));
  auto* roles = new QVBoxLayout(tsRoles);
  gbRoles = new QGroupBox(tr(" Server roles: "), tsRoles);
  gbRoles->setObjectName(QStringLiteral("gbRoles"));
  auto* roles_box = new QVBoxLayout(gbRoles);
  chkRoleServerAdmin = NewCheck(tr("Server Administrator"), gbRoles, "chkRoleServerAdmin");
  chkRoleDBAdmin = NewCheck(tr("Database Administrator"), gbRoles, "chkRoleDBAdmin");
  chkRoleUserAdmin = NewCheck(tr("Account Administrator"), gbRoles, "chkRoleUserAdmin");
  chkRoleLogReader = NewCheck(tr("Event Log Reader"), gbRoles, "chkRoleLogReader");
  chkRoleADOperator = NewCheck(tr("Active Directory Operator"), gbRoles, "chkRoleADOperator");
  for (QCheckBox* box : {chkRoleServerAdmin, chkRoleDBAdmin, chkRoleUserAdmin, chkRoleLogReader, chkRoleADOperator}) {
    roles_box->addWidget(box);
  }
  roles->addWidget(gbRoles);
  roles->addStretch(1);

  // Member of.
  tsMemberOf = new QWidget;
  tsMemberOf->setObjectName(QStringLiteral("tsMemberOf"));
  auto* member_of = new QVBoxLayout(tsMemberOf);
  member_of->addWidget(new QLabel(tr("Member of groups:"), tsMemberOf));
  lvGroups = new QTreeWidget(tsMemberOf);
  lvGroups->setObjectName(QStringLiteral("lvGroups"));
  lvGroups->setRootIsDecorated(false);
  lvGroups->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvGroups->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvGroups->setHeaderLabels({tr("Name"), tr("Type"), tr("Description")});
  member_of->addWidget(lvGroups, 1);
  auto* group_buttons = new QHBoxLayout;
  group_buttons->addStretch(1);
  btnAddGroup = new QPushButton(tr("Add group"), tsMemberOf);
  btnAddGroup->setObjectName(QStringLiteral("btnAddGroup"));
  btnDeleteGroup = new QPushButton(tr("Delete"), tsMemberOf);
  btnDeleteGroup->setObjectName(QStringLiteral("btnDeleteGroup"));
  group_buttons->addWidget(btnAddGroup);
  group_buttons->addWidget(btnDeleteGroup);
  member_of->addLayout(group_buttons);

  // Active Directory.
  tsActiveDirectory = new QWidget;
  tsActiveDirectory->setObjectName(QStringLiteral("tsActiveDirectory"));
  auto* directory = new QVBoxLayout(tsActiveDirectory);
  auto* directory_form = new QFormLayout;
  edtUPN = NewEdit(tsActiveDirectory, "edtUPN");
  edtADsPath = NewEdit(tsActiveDirectory, "edtADsPath");
  edtGUID = NewEdit(tsActiveDirectory, "edtGUID");
  edtSamAccountName = NewEdit(tsActiveDirectory, "edtSamAccountName");
  directory_form->addRow(tr("User Principal Name:"), edtUPN);
  directory_form->addRow(tr("ADs Path:"), edtADsPath);
  directory_form->addRow(tr("Object GUID:"), edtGUID);
  directory_form->addRow(tr("Logon Name:"), edtSamAccountName);
  directory->addLayout(directory_form);
  directory->addStretch(1);

  // Azure AD.
  tsAzure = new QWidget;
  tsAzure->setObjectName(QStringLiteral("tsAzure"));
  auto* azure = new QVBoxLayout(tsAzure);
  auto* azure_form = new QFormLayout;
  edtAzureId = NewEdit(tsAzure, "edtAzureId");
  edtAzureUPN = NewEdit(tsAzure, "edtAzureUPN");
  edtAzureType = NewEdit(tsAzure, "edtAzureType");
  azure_form->addRow(tr("Object ID:"), edtAzureId);
  azure_form->addRow(tr("User Principal Name:"), edtAzureUPN);
  azure_form->addRow(tr("User Type:"), edtAzureType);
  azure->addLayout(azure_form);
  azure->addStretch(1);

  // Advanced.
  tsAdvanced = new QWidget;
  tsAdvanced->setObjectName(QStringLiteral("tsAdvanced"));
  auto* advanced = new QVBoxLayout(tsAdvanced);
  auto* ip_box = new QGroupBox(tr(" IP address verification: "), tsAdvanced);
  auto* ip = new QGridLayout(ip_box);
  ckbVerifyIP = NewCheck(tr("Verify IP"), ip_box, "ckbVerifyIP");
  rbtnFixed = NewRadio(tr("Fixed IP:"), ip_box, "rbtnFixed");
  edClientFixedIP = NewEdit(ip_box, "edClientFixedIP");
  rbtnIPRange = NewRadio(tr("IP Range:"), ip_box, "rbtnIPRange");
  lblIPFrom = new QLabel(tr("From:"), ip_box);
  edClientIPFrom = NewEdit(ip_box, "edClientIPFrom");
  lblIPTo = new QLabel(tr("To:"), ip_box);
  edClientIPTo = NewEdit(ip_box, "edClientIPTo");
  ip->addWidget(ckbVerifyIP, 0, 0, 1, 3);
  ip->addWidget(rbtnFixed, 1, 0);
  ip->addWidget(edClientFixedIP, 1, 1, 1, 2);
  ip->addWidget(rbtnIPRange, 2, 0);
  ip->addWidget(lblIPFrom, 3, 0, Qt::AlignRight);
  ip->addWidget(edClientIPFrom, 3, 1, 1, 2);
  ip->addWidget(lblIPTo, 4, 0, Qt::AlignRight);
  ip->addWidget(edClientIPTo, 4, 1, 1, 2);
  ip->setColumnStretch(2, 1);
  // The two address radio buttons need a group of their own, separate from the authentication and
  // port choices, so that picking one kind does not disturb the others.
  ip_kind_ = new QButtonGroup(this);
  ip_kind_->addButton(rbtnFixed);
  ip_kind_->addButton(rbtnIPRange);
  advanced->addWidget(ip_box);
  auto* socket_box = new QGroupBox(tr("WebSockets port for browser add-ons:"), tsAdvanced);
  auto* socket = new QGridLayout(socket_box);
  // The plain captions are kept because LoadSingle appends the user's port to them. Building from
  // the stored text rather than from the button's current text keeps a second load from adding the
  // port twice.
  default_caption_ = tr("Use global settings");
  auto_caption_ = tr("Auto-generate unique port number");
  rbWebSocketDefault = NewRadio(default_caption_, socket_box, "rbWebSocketDefault");
  rbWebSocketAuto = NewRadio(auto_caption_, socket_box, "rbWebSocketAuto");
  rbWebSocketCustom = NewRadio(tr("Use custom port number"), socket_box, "rbWebSocketCustom");
  seWebSocketCustom = new QSpinBox(socket_box);
  seWebSocketCustom->setObjectName(QStringLiteral("seWebSocketCustom"));
  seWebSocketCustom->setRange(kMinWebSocketPort, kMaxWebSocketPort);
  seWebSocketCustom->setValue(kDefaultWebSocketPort);
  socket->addWidget(rbWebSocketDefault, 0, 0, 1, 2);
  socket->addWidget(rbWebSocketAuto, 1, 0, 1, 2);
  socket->addWidget(rbWebSocketCustom, 2, 0);
  socket->addWidget(seWebSocketCustom, 2, 1);
  socket->setColumnStretch(2, 1);
  web_socket_ = new QButtonGroup(this);
  for (QRadioButton* button : {rbWebSocketDefault, rbWebSocketAuto, rbWebSocketCustom}) web_socket_->addButton(button);
  advanced->addWidget(socket_box);
  advanced->addStretch(1);

  // The pages were created without a parent, and addTab gives them to the tab widget, which owns
  // them from here on. The loaders hide tabs by looking up the page with indexOf, so they do not
  // depend on this order.
  Pages()->addTab(tsGeneral, tr("General"));
  Pages()->addTab(tsAccount, tr("Account"));
  Pages()->addTab(tsRoles, tr("Roles"));
  Pages()->addTab(tsMemberOf, tr("Member of"));
  Pages()->addTab(tsActiveDirectory, tr("Active Directory DS"));
  Pages()->addTab(tsAzure, tr("Azure AD"));
  Pages()->addTab(tsAdvanced, tr("Advanced"));
  Pages()->setCurrentWidget(tsAccount);

  // The defaults are set before the signals are connected, so no handler runs while the dialog is
  // half built.
  rbKXServer->setChecked(true);
  rbtnFixed->setChecked(true);
  rbWebSocketDefault->setChecked(true);

  for (QRadioButton* button : {rbKXServer, rbWindows, rbAzure}) {
    // The clicked signal comes from the user and not from setChecked, so the loaders must call
    // ApplyAuthenticationRules themselves after choosing a method.
    connect(button, &QRadioButton::clicked, this, [this] { ApplyAuthenticationRules(); });
  }
  connect(ckbVerifyIP, &QCheckBox::clicked, this, [this] {
    // Filling the box from code does not emit clicked, so this flag means that the administrator
    // used it. SaveMultiple leaves NeedVerifyIP alone while the flag is false.
    verify_touched_ = true;
    // Once clicked out of its grey state, the box says yes or no for every user.
    if (ckbVerifyIP->checkState() != Qt::PartiallyChecked) ckbVerifyIP->setTristate(false);
    ApplyIPRules();
  });
  for (QRadioButton* button : {rbtnFixed, rbtnIPRange}) {
    connect(button, &QRadioButton::clicked, this, [this] {
      // Marks the addresses as changed by hand. With several users this both turns on the address
      // check in IPFieldsValid and makes SaveMultiple write the addresses to each of them.
      ip_touched_ = true;
      ApplyIPRules();
    });
  }
  for (QLineEdit* edit : {edClientFixedIP, edClientIPFrom, edClientIPTo}) {
    // The textEdited signal, unlike textChanged, is not sent for setText, so loading the addresses
    // does not count as a change.
    connect(edit, &QLineEdit::textEdited, this, [this] { ip_touched_ = true; });
  }
  for (QCheckBox* box : {chkDisabled, chkCannotChangePassword, chkTwoFactorDisabled, chkMustChangePassword}) {
    connect(box, &QCheckBox::clicked, this, [box] {
      // A box that starts grey leaves that state for good at the first click that gives a definite
      // answer. From then on it only switches between yes and no, and SaveMultiple writes that
      // answer to the users.
      if (box->checkState() != Qt::PartiallyChecked) box->setTristate(false);
    });
  }
  // The signal buttonToggled also fires when code changes the choice, so the custom port field
  // follows both clicks and loading.
  connect(web_socket_, &QButtonGroup::buttonToggled, this, [this] { UpdateEnabled(); });
  for (QLineEdit* edit : {edClientName, edClientLogin, edtSamAccountName}) {
    connect(edit, &QLineEdit::textChanged, this, [this] {
      UpdateHeader();
      UpdateEnabled();
    });
  }
  connect(edtAzureUPN, &QLineEdit::textChanged, this, [this] { UpdateEnabled(); });
  connect(lvGroups, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateEnabled(); });
  connect(btnAddGroup, &QPushButton::clicked, this, [this] { AddGroupFromPicker(); });
  connect(btnDeleteGroup, &QPushButton::clicked, this, [this] { DeleteSelectedGroups(); });

  AddChecks();
}

// Covers closing without saving: SaveData wipes the password field itself, but a cancelled dialog
// never gets there. The child controls still exist at this point, since Qt deletes them later, in
// the base class destructors.
TfrmUserProps::~TfrmUserProps() { WipePassword(); }

// Adds the conditions for accepting the input. Each condition returns true when the input is fine
// or when the condition does not apply to the chosen method. They are added before any user is
// loaded, so they read the members and controls when they run, not now.
void TfrmUserProps::AddChecks() {
  // The login name and password matter only for a single user with the server's own credentials.
  // The checks capture this helper by value, because the local variable is gone once this method
  // returns.
  const auto own = [this] { return rbKXServer->isChecked() && !FMultipleObjects; };
  AddCheck(
      edClientLogin,
      [this, own] {
        const QString name = edClientLogin->text().trimmed();
        // An empty name passes here, so that the next check can report it with the fitting
        // message.
        if (!own() || name.isEmpty()) return true;
        for (const TKVLUserObject& user : state_.Users) {
          // The edited user is in the list too. Without skipping it by ID, saving an account under
          // its unchanged name would be reported as a duplicate.
          if (FClient != nullptr && user.ID() == FClient->ID()) continue;
          // Names are compared without outer blanks and without regard to case, so "Anna " clashes
          // with "anna".
          if (UserFromStd(user.Name()).trimmed().compare(name, Qt::CaseInsensitive) == 0) return false;
        }
        return true;
      },
      [this] { return tr("The user account \"%1\" already exists.").arg(edClientLogin->text()); });
  AddCheck(
      edClientLogin, [this, own] { return !own() || !edClientLogin->text().trimmed().isEmpty(); },
      [] { return tr("The \"Username\" field must not be empty."); });
  // The server refuses such a name: the log-in looks up only the part after the backslash.
  AddCheck(
      edClientLogin, [this, own] { return !own() || !edClientLogin->text().contains(QLatin1Char('\\')); },
      [] { return tr("This user name cannot be used to log in."); });
  AddCheck(
      edClientPassword, [this] { return !PasswordRequired() || !edClientPassword->Text().isEmpty(); },
      [] { return tr("The \"Password\" field must not be empty."); });
  // For new users this covers all methods, including the directory and Azure names that the first
  // check passes over. It tests the name from NameToSave, the one SaveSingle will store. Existing
  // users are exempt, and here no list entry is skipped by ID.
  AddCheck(
      edClientLogin,
      [this] {
        if (!FAddingNew || FMultipleObjects) return true;
        const QString name = NameToSave().trimmed();
        if (name.isEmpty()) return true;
        for (const TKVLUserObject& user : state_.Users) {
          if (UserFromStd(user.Name()).trimmed().compare(name, Qt::CaseInsensitive) == 0) return false;
        }
        return true;
      },
      [] { return tr("This user name already exists."); });
  AddCheck(
      edClientFixedIP, [this] { return IPFieldsValid(); }, [] { return tr("Invalid IP address."); });
}

// A password is demanded for a new user and also for an existing directory user being switched to
// the server's own credentials, since neither had own credentials when loaded. A user who had them
// may leave the field empty and keeps the old password.
bool TfrmUserProps::PasswordRequired() const {
  return rbKXServer->isChecked() && !FMultipleObjects && !had_own_credentials_;
}

bool TfrmUserProps::IPFieldsValid() const {
  // Several users: the addresses are written only when an IP control was changed.
  if (FMultipleObjects && !ip_touched_) return true;
  // Only a clearly unchecked box skips the address test. A grey box means that some of the users
  // have verification on, so the addresses still have to be valid.
  if (ckbVerifyIP->checkState() == Qt::Unchecked) return true;
  if (rbtnFixed->isChecked()) return IsIPAddressText(edClientFixedIP->text());
  return IsIPRangeText(edClientIPFrom->text(), edClientIPTo->text());
}

// Gives the name the user will have after saving and must choose it the same way as SaveSingle.
// The directory fields supply a name only for a new user; an existing directory or Azure user
// keeps its stored name even if those fields were edited.
QString TfrmUserProps::NameToSave() const {
  if (rbKXServer->isChecked()) return edClientLogin->text().trimmed();
  if (FAddingNew && rbAzure->isChecked()) return edtAzureUPN->text();
  if (FAddingNew && rbWindows->isChecked()) return edtSamAccountName->text();
  return FClient != nullptr ? UserFromStd(FClient->Name()) : QString();
}

bool TfrmUserProps::Manageable() const {
  const TKVLUserObject* caller = state_.FindUserByID(state_.FMyID);
  // Without its own entry the console cannot tell; the server decides.
  if (caller == nullptr) return true;
  if (FMultipleObjects) {
    // One user beyond the caller's roles is enough to make the whole selection unmanageable,
    // because the dialog is read-only as a whole or not at all.
    for (const auto& user : FClients) {
      if (!MayManage(*caller, user->ServerRoles)) return false;
    }
    return true;
  }
  return FClient == nullptr || MayManage(*caller, FClient->ServerRoles);
}

// Fills the controls from one user. Only the address of the user is kept, and the checks and
// SaveData use it later, so the object must outlive the dialog's use.
void TfrmUserProps::LoadSingle(TKVLUserObject& user, bool adding_new) {
  FClient = &user;
  FAddingNew = adding_new;
  FMultipleObjects = false;
  edClientName->setText(UserFromStd(user.FullName));
  edClientEmail->setText(UserFromStd(user.EMail));
  edClientPhone->setText(UserFromStd(user.TelephoneMobile));
  edtDescription->setText(UserFromStd(user.Description()));
  edtDepartment->setText(UserFromStd(user.Department()));

  const std::uint32_t mode = user.AuthMode();
  QAbstractButton* method = nullptr;
  // When several bits are set the last match wins: Azure before Windows, Windows before own
  // credentials. With none set no button is checked and the OK button stays disabled until a
  // method is picked.
  if ((mode & kAuthModeOwn) != 0) method = rbKXServer;
  if ((mode & kAuthModeWindowsAccount) != 0) method = rbWindows;
  if ((mode & kAuthModeAzure) != 0) method = rbAzure;
  const bool super_admin = user.IsSuperAdmin();
  // The super administrator's password log-in is the server's last way in: never a directory's.
  if (super_admin) method = rbKXServer;
  CheckOnly(authentication_, method);
  rbWindows->setEnabled(!super_admin);
  rbAzure->setEnabled(!super_admin);
  // Read after CheckOnly, so it reflects the method really shown, including the one forced for the
  // super administrator. PasswordRequired depends on it.
  had_own_credentials_ = !adding_new && rbKXServer->isChecked();
  // The name goes into the field of the active method. Azure has no branch here, since its
  // principal name is filled from AzureUPN further down.
  if (rbWindows->isChecked()) {
    edtSamAccountName->setText(UserFromStd(user.Name()));
  } else if (rbKXServer->isChecked()) {
    edClientLogin->setText(UserFromStd(user.Name()));
  }
  // The placeholder tells the administrator that an empty field leaves the password as it is;
  // SaveSingle skips the password when nothing was typed.
  if (had_own_credentials_) edClientPassword->setPlaceholderText(tr("unchanged"));

  if (super_admin) {
    chkDisabled->setChecked(false);
    chkCannotChangePassword->setChecked(false);
    chkMustChangePassword->setChecked(false);
    chkDisabled->setEnabled(false);
    chkCannotChangePassword->setEnabled(false);
  } else {
    chkDisabled->setChecked(user.Disabled());
    chkCannotChangePassword->setChecked(user.CannotChangePass);
    chkMustChangePassword->setChecked(user.MustChangePass);
  }

  ckbVerifyIP->setChecked(user.NeedVerifyIP);
  // A stored single address selects the fixed form. Otherwise the range form is chosen, even when
  // both ends are empty, so a user without any addresses opens with an empty range.
  if (!user.IP.empty()) {
    edClientFixedIP->setText(UserFromStd(user.IP));
    rbtnFixed->setChecked(true);
  } else {
    edClientIPFrom->setText(UserFromStd(user.IPRangeLow));
    edClientIPTo->setText(UserFromStd(user.IPRangeHigh));
    rbtnIPRange->setChecked(true);
  }
  // Needs the method and the account boxes to be set already: for Windows and Azure it checks "may
  // not change password" over the loaded value.
  ApplyAuthenticationRules();

  lvGroups->clear();
  std::vector<QString> ids;
  for (const std::string& id : user.MemberOfGroups) ids.push_back(UserFromStd(id));
  AddGroups(ids);
  // Making the first row current also selects it, which enables the Delete button.
  if (lvGroups->topLevelItemCount() > 0) lvGroups->setCurrentItem(lvGroups->topLevelItem(0));

  // While the server option is off the box is shown unchecked and disabled. That is display only:
  // SaveSingle skips the flag in this case, so the stored value survives.
  chkTwoFactorDisabled->setEnabled(state_.Options.TwoFactorEnabled);
  chkTwoFactorDisabled->setChecked(state_.Options.TwoFactorEnabled && user.TwoFactorDisabled);

  // For the default and automatic modes the port is shown in the caption, for example " [ 25300 ]"
  // after the text. In custom mode the spin box shows it instead.
  const QString port = QStringLiteral(" [ %1 ]").arg(user.WebSocketPort);
  switch (user.WebSocketMode) {
    case 1:
      rbWebSocketAuto->setChecked(true);
      rbWebSocketAuto->setText(auto_caption_ + port);
      break;
    case 2: rbWebSocketCustom->setChecked(true); break;
    // Catches mode 0 and any value other than 1 and 2. WriteWebSocket stores such a user as mode 0
    // if the choice is left alone.
    default:
      rbWebSocketDefault->setChecked(true);
      rbWebSocketDefault->setText(default_caption_ + port);
      break;
  }
  // The spin box is filled in every mode, so switching to a custom port starts from the user's
  // current one, moved into the allowed range if needed.
  seWebSocketCustom->setValue(user.WebSocketPort);

  chkRoleServerAdmin->setChecked(user.RoleServerAdmin());
  chkRoleDBAdmin->setChecked(user.RoleDBAdmin());
  chkRoleUserAdmin->setChecked(user.RoleUserAdmin());
  chkRoleLogReader->setChecked(user.RoleLogReader());
  chkRoleADOperator->setChecked(user.RoleADOperator());

  edtUPN->setText(UserFromStd(user.UPN));
  edtADsPath->setText(UserFromStd(user.AdsPath()));
  edtGUID->setText(UserFromStd(user.GUID()));
  edtAzureId->setText(UserFromStd(user.AzureId()));
  edtAzureUPN->setText(UserFromStd(user.AzureUPN));
  edtAzureType->setText(UserFromStd(user.AzureType));

  // Callers without the server administrator role do not see this tab. Its boxes are filled all
  // the same, because SaveSingle writes the roles back from them even when the tab is hidden.
  Pages()->setTabVisible(Pages()->indexOf(tsRoles), state_.RoleServerAdmin);
  gbRoles->setEnabled(state_.RoleServerAdmin);
  SetCaptionFor();
  UpdateHeader();
  UpdateEnabled();
}

// Prepares the dialog for a shared edit. Identity fields get a marker text and are locked, flags
// become grey where the users differ, and pages that SaveMultiple does not write are hidden. An
// empty list leaves the dialog untouched, and a single user is loaded the normal way.
void TfrmUserProps::LoadMultiple(const std::vector<std::shared_ptr<TKVLUserObject>>& users) {
  if (users.empty()) return;
  if (users.size() == 1) {
    FClients = users;
    LoadSingle(*users.front(), false);
    return;
  }
  // Keeps shared ownership of the users until the dialog is gone, which also keeps FClient, a
  // plain pointer to the first of them, valid.
  FClients = users;
  FClient = users.front().get();
  FAddingNew = false;
  FMultipleObjects = true;
  const TKVLUserObject& first = *FClient;
  const QString multiple = tr("<Multiple values>");
  for (QLineEdit* edit : {edClientName, edClientEmail, edClientPhone, edtDescription, edtDepartment, edtUPN, edtADsPath,
                          edtGUID, edtAzureId}) {
    // The marker text is for display only. SaveMultiple reads none of these fields, so it cannot
    // end up in a user.
    edit->setText(multiple);
    edit->setEnabled(false);
  }
  const std::uint32_t mode = first.AuthMode();
  QAbstractButton* method = nullptr;
  if ((mode & kAuthModeOwn) != 0) method = rbKXServer;
  if ((mode & kAuthModeWindowsAccount) != 0) method = rbWindows;
  if ((mode & kAuthModeAzure) != 0) method = rbAzure;
  CheckOnly(authentication_, method);
  // The method cannot be changed for several users at once; SaveMultiple does not write it.
  for (QRadioButton* button : {rbKXServer, rbWindows, rbAzure}) button->setEnabled(false);
  if (rbWindows->isChecked()) {
    edtSamAccountName->setText(multiple);
    edtSamAccountName->setEnabled(false);
  } else if (rbKXServer->isChecked()) {
    edClientLogin->setText(multiple);
    edClientPassword->setPlaceholderText(multiple);
  }
  for (QWidget* page : {tsMemberOf, tsActiveDirectory, tsAzure, tsRoles}) {
    Pages()->setTabVisible(Pages()->indexOf(page), false);
  }

  // Comparing each user with the first is enough: if none differs from the first, they are all
  // equal.
  const auto differs = [&users](const auto& value_of) {
    for (const auto& user : users) {
      if (value_of(*user) != value_of(*users.front())) return true;
    }
    return false;
  };
  const auto disabled = [](const TKVLUserObject& u) { return u.Disabled(); };
  const auto cannot_change = [](const TKVLUserObject& u) { return u.CannotChangePass; };
  const auto must_change = [](const TKVLUserObject& u) { return u.MustChangePass; };
  const auto two_factor = [](const TKVLUserObject& u) { return u.TwoFactorDisabled; };
  const auto verify = [](const TKVLUserObject& u) { return u.NeedVerifyIP; };
  SetTriState(chkDisabled, first.Disabled(), differs(disabled));
  SetTriState(chkCannotChangePassword, first.CannotChangePass, differs(cannot_change));
  SetTriState(chkMustChangePassword, first.MustChangePass, differs(must_change));
  SetTriState(chkTwoFactorDisabled, first.TwoFactorDisabled, differs(two_factor));
  SetTriState(ckbVerifyIP, first.NeedVerifyIP, differs(verify));
  chkTwoFactorDisabled->setEnabled(state_.Options.TwoFactorEnabled);

  // Mode and port are compared as a pair, so two users who both have mode 1 but ports 25101 and
  // 25102 count as different.
  const auto socket = [](const TKVLUserObject& u) { return std::pair(u.WebSocketMode, u.WebSocketPort); };
  if (!differs(socket)) {
    seWebSocketCustom->setValue(first.WebSocketPort);
    CheckOnly(web_socket_, first.WebSocketMode == 1   ? rbWebSocketAuto
                           : first.WebSocketMode == 2 ? rbWebSocketCustom
                                                      : rbWebSocketDefault);
  } else {
    // With no button checked, SaveMultiple leaves each user's port settings alone until the
    // administrator picks one.
    CheckOnly(web_socket_, nullptr);
  }

  // The first user's range is only a starting point. Neither setChecked nor setText marks the
  // addresses as touched, so they are not written unless an address control is used.
  rbtnIPRange->setChecked(true);
  edClientIPFrom->setText(UserFromStd(first.IPRangeLow));
  edClientIPTo->setText(UserFromStd(first.IPRangeHigh));
  ApplyAuthenticationRules();
  SetCaptionFor();
  UpdateHeader();
  UpdateEnabled();
}

void TfrmUserProps::SetCaptionFor() {
  if (FAddingNew) {
    SetCaption(tr("Add user"));
  } else if (FMultipleObjects) {
    SetCaption(tr("Properties of %1").arg(MultipleUsersCaption(FClients)));
  } else {
    SetCaption(tr("Properties of %1").arg(FClient != nullptr ? UserFromStd(FClient->Name()) : QString()));
  }
}

// Enables the controls that fit the chosen method. It runs after loading and on each click on a
// method, so it must give the right state from any earlier one.
void TfrmUserProps::ApplyAuthenticationRules() {
  // These rules switch controls on again, which would undo a read-only dialog. The other two
  // enabling methods stop for the same reason.
  if (ReadOnly()) return;
  const bool own = rbKXServer->isChecked();
  const bool credentials = own && !FMultipleObjects;
  for (QWidget* widget : std::initializer_list<QWidget*>{lblLogin, edClientLogin, lblPassword, edClientPassword}) {
    widget->setEnabled(credentials);
  }
  // For administrators, the two password restriction boxes cannot be changed here. In a shared
  // edit FClient is the first user, so that user decides for the dialog.
  const bool admin = FClient != nullptr && FClient->IsAdmin();
  chkCannotChangePassword->setEnabled(own && !admin);
  chkMustChangePassword->setEnabled(own && !admin);
  if (rbWindows->isChecked() || rbAzure->isChecked()) {
    // A directory keeps the password. With several users the box stays as it is (grey until
    // clicked), so that saving them changes nothing the administrator did not touch.
    if (!FMultipleObjects) chkCannotChangePassword->setChecked(true);
    chkMustChangePassword->setEnabled(false);
  }
  UpdateEnabled();
}

void TfrmUserProps::ApplyIPRules() {
  if (ReadOnly()) return;
  // Grey counts as on, so that the addresses can be edited when only some of the users have
  // verification.
  const bool verify = ckbVerifyIP->checkState() != Qt::Unchecked;
  rbtnFixed->setEnabled(verify);
  rbtnIPRange->setEnabled(verify);
  const bool fixed = verify && rbtnFixed->isChecked();
  const bool range = verify && rbtnIPRange->isChecked();
  edClientFixedIP->setEnabled(fixed);
  for (QWidget* widget : std::initializer_list<QWidget*>{lblIPFrom, edClientIPFrom, lblIPTo, edClientIPTo}) {
    widget->setEnabled(range);
  }
}

// Picks the first text that is present: full name, then login name, then directory logon name. The
// edits call this on each change, so the heading follows the typing.
void TfrmUserProps::UpdateHeader() {
  if (FMultipleObjects) {
    lblName->setText(tr("Multiple users selected."));
  } else if (!edClientName->text().isEmpty()) {
    lblName->setText(edClientName->text());
  } else if (!edClientLogin->text().isEmpty()) {
    lblName->setText(edClientLogin->text());
  } else {
    lblName->setText(edtSamAccountName->text());
  }
}

// Keeps the Delete button, the custom port field and the OK button in step with the input. OK
// needs a name for the chosen method. The test is coarse: a login of blanks enables OK, and the
// trimmed check in AddChecks then rejects it.
void TfrmUserProps::UpdateEnabled() {
  if (ReadOnly()) return;
  btnDeleteGroup->setEnabled(!lvGroups->selectedItems().isEmpty());
  seWebSocketCustom->setEnabled(rbWebSocketCustom->isChecked());
  bool ok = false;
  if (FMultipleObjects) {
    // The names are not written for several users, so there is nothing to wait for.
    ok = true;
  } else if (rbKXServer->isChecked()) {
    ok = !edClientLogin->text().isEmpty();
  } else if (rbWindows->isChecked()) {
    ok = !edtSamAccountName->text().isEmpty();
  } else if (rbAzure->isChecked()) {
    ok = !edtAzureUPN->text().isEmpty();
  }
  OkButton()->setEnabled(ok);
}

void TfrmUserProps::showEvent(QShowEvent* event) {
  // The loaders do not apply the address rules, so this gives the address fields their first
  // enabled state, once the user's values and the read-only choice are in place.
  ApplyIPRules();
  PropertyDialog::showEvent(event);
}

// Appends a row for each group that is known and not yet listed. It serves both loading and the
// picker, so choosing a group the user already has does nothing. IDs without a group in the
// session state get no row.
void TfrmUserProps::AddGroups(const std::vector<QString>& ids) {
  for (const QString& id : ids) {
    const TKVLGroupObject* group = state_.FindGroupByID(id);
    if (group == nullptr) continue;
    bool listed = false;
    for (int row = 0; row < lvGroups->topLevelItemCount(); ++row) {
      // IDs are matched without regard to case, so the same ID in another spelling does not give a
      // second row.
      if (lvGroups->topLevelItem(row)->data(0, kUserIdRole).toString().compare(id, Qt::CaseInsensitive) == 0) {
        listed = true;
      }
    }
    if (listed) continue;
    auto* item = new QTreeWidgetItem(
        lvGroups, {UserFromStd(group->Name()), GroupTypeToStr(group->AuthMode()), UserFromStd(group->Description())});
    item->setData(0, kUserIdRole, UserFromStd(group->ID()));
    item->setIcon(0, SvgIcon(icoGroups, 16));
  }
  for (int column = 0; column < lvGroups->columnCount(); ++column) lvGroups->resizeColumnToContents(column);
  UpdateEnabled();
}

void TfrmUserProps::AddGroupFromPicker() {
  TUsersArray picked;
  // If the picker returns false the list stays as it was.
  if (!ShowSelectUsers(state_, picked, smGroups, this)) return;
  std::vector<QString> ids;
  for (const auto& item : picked) ids.push_back(UserFromStd(item->ID()));
  AddGroups(ids);
}

void TfrmUserProps::DeleteSelectedGroups() {
  // Deleting a tree item also takes it out of the tree, and selectedItems returns a separate list,
  // so the loop is not disturbed. The user object changes only when SaveSingle rebuilds the
  // memberships from the remaining rows.
  qDeleteAll(lvGroups->selectedItems());
  UpdateEnabled();
}

void TfrmUserProps::WipePassword() {
  if (edClientPassword != nullptr && !edClientPassword->text().isEmpty()) edClientPassword->SecureClear();
}

// Writes to the loaded user or users and then clears the typed password, which has no further use
// once it has been handed over.
void TfrmUserProps::SaveData() {
  if (FMultipleObjects) {
    for (const auto& user : FClients) SaveMultiple(*user);
  } else if (FClient != nullptr) {
    SaveSingle(*FClient);
  }
  WipePassword();
}

// Stores one form and clears the other, so a fixed address and a range never remain side by side.
// LoadSingle depends on this when it picks the form by whether IP is empty.
void TfrmUserProps::WriteIP(TKVLUserObject& user) const {
  if (rbtnFixed->isChecked()) {
    user.IP = ToStd(WithoutBlanks(edClientFixedIP->text()));
    user.IPRangeLow.clear();
    user.IPRangeHigh.clear();
  } else {
    user.IP.clear();
    user.IPRangeLow = ToStd(WithoutBlanks(edClientIPFrom->text()));
    user.IPRangeHigh = ToStd(WithoutBlanks(edClientIPTo->text()));
  }
}

// The port is written only in custom mode. In the other two the user keeps its current port,
// whatever the disabled spin box shows.
void TfrmUserProps::WriteWebSocket(TKVLUserObject& user) const {
  if (rbWebSocketAuto->isChecked()) {
    user.WebSocketMode = 1;
  } else if (rbWebSocketCustom->isChecked()) {
    user.WebSocketMode = 2;
    user.WebSocketPort = seWebSocketCustom->value();
  } else {
    user.WebSocketMode = 0;
  }
}

// Copies every page back, hidden ones included, so LoadSingle must have filled all the controls
// first; a field it left out would overwrite the user's value with an empty one.
void TfrmUserProps::SaveSingle(TKVLUserObject& user) {
  user.FullName = ToStd(edClientName->text());
  user.EMail = ToStd(edClientEmail->text());
  user.TelephoneMobile = ToStd(edClientPhone->text());
  user.SetDepartment(ToStd(edtDepartment->text()));
  user.UPN = ToStd(edtUPN->text());
  user.SetAdsPath(ToStd(edtADsPath->text()));
  user.SetGUID(ToStd(edtGUID->text()));
  user.SetAzureId(ToStd(edtAzureId->text()));
  user.AzureUPN = ToStd(edtAzureUPN->text());
  user.AzureType = ToStd(edtAzureType->text());
  user.SetDisabled(chkDisabled->isChecked());
  user.CannotChangePass = chkCannotChangePassword->isChecked();
  user.MustChangePass = chkMustChangePassword->isChecked();
  user.NeedVerifyIP = ckbVerifyIP->isChecked();
  user.SetDescription(ToStd(edtDescription->text()));

  // The mode is built afresh from the exclusive buttons, so it holds one method at most.
  std::uint32_t mode = 0;
  if (rbKXServer->isChecked()) mode |= kAuthModeOwn;
  if (rbWindows->isChecked()) mode |= kAuthModeDirectory;
  if (rbAzure->isChecked()) mode |= kAuthModeAzure;
  user.SetAuthMode(mode);

  if (rbKXServer->isChecked()) {
    user.SetName(ToStd(edClientLogin->text().trimmed()));
    const QString typed = edClientPassword->Text();
    // An empty field means "unchanged": neither the password nor its hash is touched.
    if (!typed.isEmpty()) {
      QByteArray utf8 = typed.toUtf8();
      const SecureString password(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
      // QByteArray does not clear its memory when released, so these bytes are overwritten by
      // hand. OPENSSL_cleanse is used because a plain memset just before release may be optimised
      // away. It must come after the SecureString has been built from the buffer.
      OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
      user.SetPassword(password);
      user.PassHash = PasswordHash(password);
    }
  } else if (FAddingNew && rbAzure->isChecked()) {
    user.SetName(ToStd(edtAzureUPN->text()));
  } else if (FAddingNew && rbWindows->isChecked()) {
    user.SetName(ToStd(edtSamAccountName->text()));
  }

  WriteIP(user);

  // The rows are the full new membership, so the old list is emptied first; otherwise removed
  // groups would stay and kept ones would be added again.
  user.MemberOfGroups.Clear();
  for (int row = 0; row < lvGroups->topLevelItemCount(); ++row) {
    user.MemberOfGroups.Add(ToStd(lvGroups->topLevelItem(row)->data(0, kUserIdRole).toString()));
  }
  if (state_.Options.TwoFactorEnabled) user.TwoFactorDisabled = chkTwoFactorDisabled->isChecked();
  WriteWebSocket(user);

  // The box writes the server administrator bit only: the super administrator stays one.
  user.SetRoleServerAdmin(chkRoleServerAdmin->isChecked());
  user.SetRoleDBAdmin(chkRoleDBAdmin->isChecked());
  user.SetRoleUserAdmin(chkRoleUserAdmin->isChecked());
  user.SetRoleLogReader(chkRoleLogReader->isChecked());
  user.SetRoleADOperator(chkRoleADOperator->isChecked());
}

// Applies the shared edit to one user. A value is written only if its box is not grey and, for the
// password, two-factor and IP settings, only if the control was open to change or was used.
void TfrmUserProps::SaveMultiple(TKVLUserObject& user) const {
  if (const auto disabled = Decided(chkDisabled)) user.SetDisabled(*disabled);
  // The super administrator is the server's last way in: never deactivated.
  if (user.IsSuperAdmin()) user.SetDisabled(false);
  // A disabled box shows a state that nobody could choose, so it is not applied to the users.
  if (chkCannotChangePassword->isEnabled()) {
    if (const auto value = Decided(chkCannotChangePassword)) user.CannotChangePass = *value;
  }
  if (chkMustChangePassword->isEnabled()) {
    if (const auto value = Decided(chkMustChangePassword)) user.MustChangePass = *value;
  }
  if (state_.Options.TwoFactorEnabled) {
    if (const auto value = Decided(chkTwoFactorDisabled)) user.TwoFactorDisabled = *value;
  }
  if (verify_touched_) {
    if (const auto value = Decided(ckbVerifyIP)) user.NeedVerifyIP = *value;
  }
  // Once an address control was used, all the selected users get the same addresses, replacing
  // their own.
  if (ip_touched_) WriteIP(user);
  // No checked button means that the users differed and nothing was picked.
  if (web_socket_->checkedButton() != nullptr) WriteWebSocket(user);
}

bool ShowUserProps(QWidget* parent, SessionClient& session, TKVLUserObject& user, bool adding_new) {
  TfrmUserProps dialog(session.State(), parent);
  // The user has to be loaded before the read-only decision: Manageable looks at the loaded user,
  // and the enabling rules do nothing in a read-only dialog. A new user is not tested for
  // manageability, as it has no existing roles to protect.
  dialog.LoadSingle(user, adding_new);
  // A mirror takes no changes, and the server refuses changes to a user beyond the caller's roles.
  if (session.State().MirrorRole == 2 || (!adding_new && !dialog.Manageable())) dialog.SetReadOnly();
  return dialog.Execute();
}

bool ShowUserPropsMultiple(QWidget* parent, SessionClient& session,
                           const std::vector<std::shared_ptr<TKVLUserObject>>& users) {
  // Nothing selected counts as not accepted. One user gets the full dialog with all its pages
  // instead of the reduced shared form.
  if (users.empty()) return false;
  if (users.size() == 1) return ShowUserProps(parent, session, *users.front(), false);
  TfrmUserProps dialog(session.State(), parent);
  dialog.LoadMultiple(users);
  if (session.State().MirrorRole == 2 || !dialog.Manageable()) dialog.SetReadOnly();
  return dialog.Execute();
}

// Fills the two entries in ConsoleDialogs through which other parts of the console open these
// dialogs, so they need not know this class. It has to run before either entry is called.
void RegisterUserDialogs(ConsoleDialogs& dialogs) {
  dialogs.ShowUserProps = [](QWidget* parent, SessionClient& session, TKVLUserObject& user, bool adding_new) {
    return ShowUserProps(parent, session, user, adding_new);
  };
  dialogs.ShowUserPropsMultiple = [](QWidget* parent, SessionClient& session,
                                     const std::vector<std::shared_ptr<TKVLUserObject>>& users) {
    return ShowUserPropsMultiple(parent, session, users);
  };
}

}  // namespace kx
