// Scenes of the client security policies: the dialog on its program options, and the policy
// editor on the complexity rule and on an idle time left undefined.

#include <QTreeWidget>

#include "console/server/local_policy_dialog.h"
#include "console/server/policy_editor.h"
#include "console/server/policy_table.h"
#include "console/session/display_texts.h"
#include "core/model/local_policy.h"
#include "tests/shots/scene.h"

namespace {

kx::TPolicyContainer& Policy() {
  static kx::TPolicyContainer policy;
  return policy;
}

std::unique_ptr<QWidget> LocalPolicyOptions() {
  kx::LoadTranslatedStrings();
  kx::TPolicyContainer& policy = Policy();
  policy.Active = true;
  policy.OptionsPolicy.CloseIdle = 600;
  policy.OptionsPolicy.Expiration = 6;
  policy.OptionsPolicy.NumberOfBackups = 5;
  policy.OptionsPolicy.BackupOnSave = 1;
  auto dialog = std::make_unique<kx::TfrmLocalPolicy>(policy);
  QTreeWidgetItem* root = dialog->TreeView->topLevelItem(0);
  dialog->TreeView->setCurrentItem(root->child(root->childCount() - 1));
  dialog->resize(900, 560);
  return dialog;
}

std::unique_ptr<QWidget> Editor(std::uint32_t id) {
  kx::LoadTranslatedStrings();
  kx::TPolicyContainer& policy = Policy();
  policy.OptionsPolicy.CloseIdle = -1;
  policy.MasterPassword.SelectedGroups = kx::kGroupLowerCase | kx::kGroupUpperCase | kx::kGroupDigits;
  policy.MasterPassword.MinGroups = 2;
  const kx::PolicyDef& def = *kx::FindPolicy(id);
  return std::make_unique<kx::TfrmPolicyEditor>(policy, def, kx::PolicyGroupName(def.group), kx::PolicyCaption(def));
}

}  // namespace

KX_SCENE(local_policy_options, 1, LocalPolicyOptions);
KX_SCENE(local_policy_options_de, 2, LocalPolicyOptions);
KX_SCENE(policy_editor_complexity, 1, [] { return Editor(kx::kPolicyComplexity); });
KX_SCENE(policy_editor_seconds, 1, [] { return Editor(0x50004); });
KX_SCENE(policy_editor_seconds_de, 2, [] { return Editor(0x50004); });
