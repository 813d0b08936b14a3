// Scenes of the server dialogs of console/server: the mirror settings of a principal, and the
// certificate wizard on its root authority card and on its last card with the result.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "console/server/certificate_tools.h"
#include "console/server/mirror_settings_dialog.h"
#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "tests/shots/scene.h"
#include "tests/support/console/recording_session_host.h"

namespace {

struct ServerState {
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  // Built from references to the two members above, so it must stay declared after them: members
  // are built in this order and destroyed in reverse.
  kx::SessionClient client{state, host};

  ServerState() {
    state.LoggedIn = true;
    // The dialog shows the principal's side with role 1 and the addresses of both servers.
    state.MirrorRole = 1;
    state.PrincipalAddress = "kx1.corp.example.org";
    state.PrincipalPort = 25016;
    state.MirrorAddress = "kx2.corp.example.org";
    state.MirrorPort = 25016;
    // Repeats the mirror's address and port as text; keep it in step with the two fields above.
    state.MirrorStatus = "Connected to the mirror kx2.corp.example.org:25016.";
  }
};

// Shared by the scenes in this group and built on the first call, not at registration. It lives to
// the end of the program, so the dialogs can keep references into it.
ServerState& ServerDialogs() {
  static ServerState state;
  return state;
}

std::unique_ptr<QWidget> MirrorSettings() { return std::make_unique<kx::TfrmMirrorSettings>(ServerDialogs().state); }

// The common start of both wizard scenes. It returns the concrete type because the callers still
// have to reach the wizard's fields and cards.
std::unique_ptr<kx::TfrmCertificateTools> Wizard() {
  auto wizard = std::make_unique<kx::TfrmCertificateTools>(ServerDialogs().client);
  // One IPv4 and one IPv6 address, so that both forms occur.
  wizard->Prepare("DE", "corp.example.org", {"192.168.10.20", "2001:db8:10::20"});
  return wizard;
}

std::unique_ptr<QWidget> CertificateWizardRoot() {
  auto wizard = Wizard();
  // The choice of a new authority is made before its properties are filled in and their card is
  // opened.
  wizard->rbNewCA->setChecked(true);
  wizard->edtOrganizationCA->setText("Example Corporation");
  wizard->edtUnitCA->setText("IT Security");
  wizard->edtCityCA->setText("Hamburg");
  wizard->edtProvinceCA->setText("Hamburg");
  wizard->edtEmailCA->setText("pki@corp.example.org");
  wizard->edtPasswordCA->SetText("root authority secret");
  // Goes straight to the card, without stepping through the ones before it.
  wizard->GoTo(kx::TfrmCertificateTools::kRootProperties);
  return wizard;
}

// No certificate is created: the result card gets a fixed text, so the picture needs neither a
// server nor files and does not change with the day it is made.
std::unique_ptr<QWidget> CertificateWizardDone() {
  auto wizard = Wizard();
  // The lines the wizard writes, with the server's paths of a run on 17 December 2026.
  wizard->memLog->setPlainText(
      "Root certificate - public key (this certificate must be installed on client machines in the Trusted Root "
      "Certificates store):\n"
      "/var/lib/kx-server/CA/20261217_CA.crt\n"
      "Run this command as an administrator on the client computer:\n"
      "certutil -addstore \"ROOT\" 20261217_CA.crt\n"
      "\n"
      "Root certificate - private key (keep this file safe for updating expiring server certificates):\n"
      "/var/lib/kx-server/CA/20261217_CA.key\n"
      "Root certificate password: *********************\n"
      "\n"
      "\n"
      "Server certificate - private key:\n"
      "/var/lib/kx-server/Cert/20261217_SERVER.key\n"
      "\n"
      "Server certificate - public key:\n"
      "/var/lib/kx-server/Cert/20261217_SERVER.crt\n"
      "\n"
      "Password: **************");
  // Set before the last card is opened, so the card appears with the option already chosen.
  wizard->chkInstallAsMain->setChecked(true);
  wizard->GoTo(kx::TfrmCertificateTools::kCompleted);
  return wizard;
}

}  // namespace

KX_SCENE(mirror_settings, 1, MirrorSettings);
KX_SCENE(certificate_wizard_root, 1, CertificateWizardRoot);
KX_SCENE(certificate_wizard_done, 1, CertificateWizardDone);
