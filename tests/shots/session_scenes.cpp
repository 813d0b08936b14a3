// Scenes of console/session: the two-factor prompts (the activation dialog with a real QR code
// from the server's encoder, the code dialog when trusting is not allowed) and the database
// password prompt.

#include <string>

#include "console/session/two_factor_prompts.h"
#include "server/core/login/qr_code.h"
#include "tests/shots/scene.h"

namespace {

constexpr const char* kSecret = "JBSWY3DPEHPK3PXP";

std::unique_ptr<QWidget> ActivationDialog() {
  const std::vector<kx::Byte> png = kx::GenerateQRCode(
      std::string("otpauth://totp/Kelvane%20Server:admin?secret=") + kSecret + "&issuer=Kelvane%20Server");
  return std::make_unique<kx::TfrmTwoFactorActivate>(
      nullptr, QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())), kSecret);
}

std::unique_ptr<QWidget> CodeDialogWithoutTrust() {
  return std::make_unique<kx::TfrmTwoFactorCode>(
      nullptr, "Enter the code shown in your authenticator app for the account admin.", false);
}

std::unique_ptr<QWidget> PasswordPrompt() { return std::make_unique<kx::TfrmAskPassword>(nullptr); }

}  // namespace

KX_SCENE(two_factor_activate_en, 1, ActivationDialog);
KX_SCENE(two_factor_activate_de, 2, ActivationDialog);
KX_SCENE(two_factor_code_no_trust_en, 1, CodeDialogWithoutTrust);
KX_SCENE(two_factor_code_no_trust_de, 2, CodeDialogWithoutTrust);
KX_SCENE(ask_password_en, 1, PasswordPrompt);
