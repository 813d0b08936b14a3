#pragma once
// The "Server mirroring" dialog: the connected server's mirror role and the network addresses of
// the principal and the mirror, on the console's copy of the server's mirror settings. The main
// window's command fetches the settings before and sends them after; the dialog sends nothing.

#include "console/widgets/property_dialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kx {

struct ConsoleDialogs;
class NumberBox;
class ConsoleState;
class SessionClient;

// The addresses matter only to a server that takes part in mirroring.
bool MirrorAddressesEnabled(int role);

class TfrmMirrorSettings : public PropertyDialog {
  Q_OBJECT

public:
  TfrmMirrorSettings(ConsoleState& state, QWidget* parent = nullptr);
  ~TfrmMirrorSettings() override;

  QComboBox* cbMirrorStatus;
  QLineEdit* edtPrincipalAddress;
  NumberBox* sePrincipalPort;
  QLineEdit* edtMirrorAddress;
  NumberBox* seMirrorPort;
  QPlainTextEdit* memStatus;
  QLabel* lblPrincipal;
  QLabel* lblMirror;
  QGroupBox* gbAddresses;

protected:
  // Role, addresses as typed and ports (held to their range) into the console's copy; the status stays the server's.
  void SaveData() override;

private:
  void ApplyRoleRule();

  ConsoleState& state_;
};

// Shows the dialog on the session's mirror settings; true after OK, which alone writes them.
bool ShowMirrorSettings(QWidget* parent, SessionClient& session);

// Puts ShowMirrorSettings in place for the main window's command.
void RegisterMirrorSettingsDialog(ConsoleDialogs& dialogs);

}  // namespace kx
