// Scenes of console/base: the Program Options dialog in both languages.

#include "console/base/language_switch.h"
#include "console/base/options_dialog.h"
#include "console/base/program_options.h"
#include "tests/shots/scene.h"

namespace {

std::unique_ptr<QWidget> OptionsDialog() {
  kx::g_ActiveLanguage = kx::LanguageSwitch::Instance().Active();
  kx::g_UseSSL = true;
  kx::g_SSLVerifyPeer = true;
  return std::make_unique<kx::TfrmOptions>();
}

}  // namespace

KX_SCENE(options_en, 1, OptionsDialog);
KX_SCENE(options_de, 2, OptionsDialog);
