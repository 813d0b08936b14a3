/*
 * Builds the mirroring dialog and moves its values between the widgets and the ConsoleState it
 * refers to. The constructor fills the fields from that state once, ApplyRoleRule then follows the
 * chosen role, and SaveData writes the fields back. No request is sent here, so a caller has to
 * fetch the settings before showing the dialog and send them after it returns true.
 */
#include "console/server/mirror_settings_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "console/app/console_dialogs.h"
#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"

namespace kx {

namespace {

// Both port boxes share these bounds, so a typed 80 is stored as 1024 and 99999 as 65535.
constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;

NumberBox* PortBox(QWidget* parent, const char* name) {
  auto* box = new NumberBox(kLowestPort, kHighestPort, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setToolTip(TfrmMirrorSettings::tr("Port"));
  box->setMinimumWidth(90);
  return box;
}

QLineEdit* AddressEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setToolTip(TfrmMirrorSettings::tr("Address"));
  return edit;
}

}  // namespace

// Principal (1) and mirror (2) both need the addresses; only role 0 goes without them.
bool MirrorAddressesEnabled(int role) { return role != 0; }

TfrmMirrorSettings::TfrmMirrorSettings(ConsoleState& state, QWidget* parent) : PropertyDialog(parent), state_(state) {
  setObjectName(QStringLiteral("frmMirrorSettings"));
  SetCaption(tr("Server mirroring"));

  // Created without a parent; the tab widget takes ownership when the page is added below. The
  // widgets made on it are its children and are deleted with it.
  auto* general = new QWidget;
  general->setObjectName(QStringLiteral("tsGeneral"));
  cbMirrorStatus = new QComboBox(general);
  cbMirrorStatus->setObjectName(QStringLiteral("cbMirrorStatus"));
  // The position of an item is the role number that is loaded and saved: 0 none, 1 principal, 2
  // mirror. Reordering the items or inserting one would change the meaning of stored roles.
  cbMirrorStatus->addItems({tr("No mirroring"), tr("Principal"), tr("Mirror")});
  auto* lblRole = new QLabel(tr("Server role:"), general);
  lblRole->setBuddy(cbMirrorStatus);

  gbAddresses = new QGroupBox(tr("Server network addresses:"), general);
  gbAddresses->setObjectName(QStringLiteral("gbAddresses"));
  edtPrincipalAddress = AddressEdit(gbAddresses, "edtPrincipalAddress");
  sePrincipalPort = PortBox(gbAddresses, "sePrincipalPort");
  edtMirrorAddress = AddressEdit(gbAddresses, "edtMirrorAddress");
  seMirrorPort = PortBox(gbAddresses, "seMirrorPort");
  lblPrincipal = new QLabel(tr("Principal:"), gbAddresses);
  lblPrincipal->setObjectName(QStringLiteral("lblPrincipal"));
  lblPrincipal->setBuddy(edtPrincipalAddress);
  lblMirror = new QLabel(tr("Mirror:"), gbAddresses);
  lblMirror->setObjectName(QStringLiteral("lblMirror"));
  lblMirror->setBuddy(edtMirrorAddress);
  auto* addresses = new QGridLayout(gbAddresses);
  addresses->addWidget(lblPrincipal, 0, 0);
  addresses->addWidget(edtPrincipalAddress, 0, 1);
  addresses->addWidget(new QLabel(QStringLiteral(":"), gbAddresses), 0, 2);
  addresses->addWidget(sePrincipalPort, 0, 3);
  addresses->addWidget(lblMirror, 1, 0);
  addresses->addWidget(edtMirrorAddress, 1, 1);
  addresses->addWidget(new QLabel(QStringLiteral(":"), gbAddresses), 1, 2);
  addresses->addWidget(seMirrorPort, 1, 3);
  // Only the address column takes up extra width; the ports keep to their own size.
  addresses->setColumnStretch(1, 1);

  memStatus = new QPlainTextEdit(general);
  memStatus->setObjectName(QStringLiteral("memStatus"));
  memStatus->setReadOnly(true);
  auto* lblStatus = new QLabel(tr("Status:"), general);
  lblStatus->setBuddy(memStatus);

  auto* role = new QFormLayout;
  role->addRow(lblRole, cbMirrorStatus);
  auto* layout = new QVBoxLayout(general);
  layout->addLayout(role);
  layout->addWidget(gbAddresses);
  layout->addWidget(lblStatus);
  layout->addWidget(memStatus, 1);
  Pages()->addTab(general, tr("General"));
  resize(480, 380);

  // Loading: the console's copy, the status text, then the enabling rule.
  cbMirrorStatus->setCurrentIndex(std::clamp(state.MirrorRole, 0, 2));
  edtPrincipalAddress->setText(state.PrincipalAddress);
  sePrincipalPort->setValue(state.PrincipalPort);
  edtMirrorAddress->setText(state.MirrorAddress);
  seMirrorPort->setValue(state.MirrorPort);
  memStatus->setPlainText(state.MirrorStatus);
  // Called directly because the signal is not connected yet, and would not fire for role 0 anyway:
  // the box already stands at index 0 once its items are added. Without this call the addresses
  // would open enabled under "No mirroring".
  ApplyRoleRule();
  connect(cbMirrorStatus, &QComboBox::currentIndexChanged, this, [this] { ApplyRoleRule(); });
}

TfrmMirrorSettings::~TfrmMirrorSettings() = default;

void TfrmMirrorSettings::ApplyRoleRule() {
  // Disabled fields keep their values: they are stored and sent all the same.
  const bool enabled = MirrorAddressesEnabled(cbMirrorStatus->currentIndex());
  // The list type is spelled out because the pointers are of different classes and no common type
  // could be deduced. The group box itself is not in the list, so its title and the colons between
  // address and port stay enabled.
  for (QWidget* widget : std::initializer_list<QWidget*>{lblPrincipal, edtPrincipalAddress, sePrincipalPort, lblMirror,
                                                         edtMirrorAddress, seMirrorPort}) {
    widget->setEnabled(enabled);
  }
}

// Writes all five values whatever the role, so addresses entered earlier survive a change to "No
// mirroring".
void TfrmMirrorSettings::SaveData() {
  // The role saved is the one shown. Loading limits it to 0 to 2, so a role of 5 in the state
  // appears as "Mirror" and is written back as 2 after OK.
  state_.MirrorRole = cbMirrorStatus->currentIndex();
  state_.PrincipalAddress = edtPrincipalAddress->text();
  // Value() gives the number held to the box's range, not the raw text typed.
  state_.PrincipalPort = sePrincipalPort->Value();
  state_.MirrorAddress = edtMirrorAddress->text();
  state_.MirrorPort = seMirrorPort->Value();
}

bool ShowMirrorSettings(QWidget* parent, SessionClient& session) {
  // The dialog holds a reference to the session's own state, so the edits are already there when
  // Execute returns and the dialog goes away.
  TfrmMirrorSettings dialog(session.State(), parent);
  return dialog.Execute();
}

// The main window reaches the dialog through this function slot, so the command depends on
// ConsoleDialogs and not on the dialog class.
void RegisterMirrorSettingsDialog(ConsoleDialogs& dialogs) { dialogs.ShowMirrorSettings = ShowMirrorSettings; }

}  // namespace kx
