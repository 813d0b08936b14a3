// Scenes of the rights widgets of console/widgets: the allow/deny matrix with rows a policy and
// the console user's role disable, and the effective-rights view in its two variants.

#include <QDialog>
#include <QVBoxLayout>

#include "console/widgets/check_matrix.h"
#include "console/widgets/effective_rights_dialog.h"
#include "console/widgets/rights_tables.h"
#include "core/model/policy.h"
#include "core/storage/document/access_rights.h"
#include "tests/shots/scene.h"

namespace {

class MatrixForm : public QDialog {
public:
  // The matrix is filled in a fixed order: the rows, then the masks, then which boxes are enabled.
  // Each step works on what the one before it left in the model.
  MatrixForm() {
    setWindowTitle(QStringLiteral("Finance - Permissions for alice"));
    auto* layout = new QVBoxLayout(this);
    matrix_ = new kx::CheckMatrix(this);
    matrix_->setObjectName(QStringLiteral("cmRights"));
    layout->addWidget(new kx::CheckMatrixHeader(*matrix_, QStringLiteral("Permissions:"), this));
    layout->addWidget(matrix_, 1);

    // Printing withdrawn by the policy; the console user is no server administrator.
    kx::TKVLPolicyObject policy;
    policy.SetField(kx::pfAllowPrint, kx::Variant(false));
    const auto table = kx::PermissionRightsTable();
    kx::CheckMatrixModel& model = matrix_->Model();
    model.SetRows(kx::MatrixRows(table));
    // Print is in the first mask although the policy withdraws it, so its row starts out allowed
    // and the loop below has a mark to clear.
    kx::LoadMasks(model, table, kx::kRightAccess | kx::kRightRead | kx::kRightModify | kx::kRightPrint,
                  kx::kRightExport | kx::kRightSaveAs);
    // Model row i is taken to be table row i, so the rows must come from this same table and stay
    // in its order.
    for (int i = 0; i < model.Count(); ++i) {
      const auto& row = table[static_cast<std::size_t>(i)];
      model.SetAllowEnabled(i, kx::AllowBoxEnabled(row, policy, false));
      model.SetDenyEnabled(i, kx::DenyBoxEnabled(row, false));
      // Read back after the enabling step: a box the user cannot change must not stand there as
      // allowed. Only the allow mark is cleared; a deny mark stays.
      if (!model.Row(i).allow_enabled) model.SetAllow(i, false);
    }
    resize(480, 560);
  }

private:
  // A child of the form, which deletes it; the pointer does not own it.
  kx::CheckMatrix* matrix_ = nullptr;
};

std::unique_ptr<QWidget> RightsMatrix() { return std::make_unique<MatrixForm>(); }

// The second argument selects the variant: false for a whole database, true for a single entry as
// in the next function. The parent is null, so the returned pointer is the sole owner.
std::unique_ptr<QWidget> EffectiveRightsDatabase() {
  auto dialog = std::make_unique<kx::EffectiveRightsDialog>(
      nullptr, false, "alice", "Finance",
      kx::kRightAccess | kx::kRightRead | kx::kRightModify | kx::kRightInsert | kx::kRightAutoComplete |
          kx::kRightAddonFill | kx::kRightPrint | kx::kRightSynchronize | kx::kRightDictionaryCheck);
  return dialog;
}

std::unique_ptr<QWidget> EffectiveRightsEntry() {
  return std::make_unique<kx::EffectiveRightsDialog>(nullptr, true, "alice", "db01",
                                                      kx::kRightAccess | kx::kRightRead | kx::kRightShare);
}

}  // namespace

KX_SCENE(rights_matrix, 1, RightsMatrix);
KX_SCENE(rights_matrix_de, 2, RightsMatrix);
KX_SCENE(effective_rights_database, 1, EffectiveRightsDatabase);
KX_SCENE(effective_rights_entry, 1, EffectiveRightsEntry);
KX_SCENE(effective_rights_entry_de, 2, EffectiveRightsEntry);
