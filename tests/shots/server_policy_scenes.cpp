// Scenes of the server policies dialog: the permissions page with a withdrawn and a granted right,
// the password rules, and the supported entry types with one type unticked.

#include <QTabWidget>

#include "console/server/server_policy_dialog.h"
#include "console/session/display_texts.h"
#include "core/model/policy.h"
#include "tests/shots/scene.h"

namespace {

std::unique_ptr<QWidget> PolicyDialog(int page) {
  kx::LoadTranslatedStrings();
  static kx::TKVLPolicyObject policy;
  policy.SetField(kx::pfAllowPrint, kx::Variant(false));
  policy.SetField(kx::pfAllowRead, kx::Variant(true));
  policy.SetField(kx::pfPolicySelectedGroups, kx::Variant(7));
  policy.SetField(kx::pfPolicyMinGroups, kx::Variant(2));
  policy.SetField(kx::pfPolicyMinLength, kx::Variant(12));
  policy.SetInfoClasses(0x7FFFF7FF);
  auto dialog = std::make_unique<kx::TfrmPolicy>(policy);
  dialog->Pages()->setCurrentIndex(page);
  return dialog;
}

}  // namespace

KX_SCENE(policy_permissions, 1, [] { return PolicyDialog(0); });
KX_SCENE(policy_security, 1, [] { return PolicyDialog(1); });
KX_SCENE(policy_entries, 1, [] { return PolicyDialog(2); });
KX_SCENE(policy_permissions_de, 2, [] { return PolicyDialog(0); });
KX_SCENE(policy_security_de, 2, [] { return PolicyDialog(1); });
