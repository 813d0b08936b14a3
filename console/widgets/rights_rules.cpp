/*
 * Applies the rule sets that tie the boxes of a rights matrix together. The model's click events
 * enter AllowClicked or DenyClicked, whose changes come back as nested events until nothing
 * changes. Loading cuts this off. Rule sets address rows by position, so they must match the order
 * of the rights table shown.
 */
#include "console/widgets/rights_rules.h"

#include <algorithm>

namespace kx {

CascadeRules EntryCascadeRules() {
  CascadeRules rules;
  rules.access_row = 0;
  rules.needs_access = {1, 2, 3, 4, 5, 6, 7};
  rules.modify_needs_read = true;
  rules.read_row = 1;
  rules.modify_row = 2;
  rules.deny_without_cascade = true;
  rules.deny_access_denies_all = true;
  return rules;
}

CascadeRules AssignmentCascadeRules() {
  CascadeRules rules;
  rules.access_row = 0;
  rules.needs_access = {1, 2, 3, 4};
  rules.admin_row = 12;
  return rules;
}

CascadeRules PermissionCascadeRules() {
  CascadeRules rules;
  rules.access_row = 0;
  rules.needs_access = {1, 2, 3, 4};
  rules.modify_needs_read = true;
  rules.read_row = 1;
  rules.modify_row = 2;
  rules.admin_row = 15;
  return rules;
}

MatrixCascade::MatrixCascade(CheckMatrixModel& model, CascadeRules rules) : model_(model), rules_(std::move(rules)) {
  model_.OnAllowClick = [this](int row) { AllowClicked(row); };
  model_.OnDenyClick = [this](int row) { DenyClicked(row); };
}

// The callbacks capture this object, so they must be gone before it is; the model has to outlive
// it.
MatrixCascade::~MatrixCascade() {
  model_.OnAllowClick = nullptr;
  model_.OnDenyClick = nullptr;
}

void MatrixCascade::AllowClicked(int row) {
  if (Loading) return;
  const auto& rows = model_.Rows();
  const auto in_range = [&](int index) { return index >= 0 && index < model_.Count(); };
  const bool allowed = model_.Row(row).allow;
  const bool enabled = model_.Row(row).allow_enabled;
  // Allow and Deny of one right exclude each other.
  if (allowed && model_.Row(row).deny_enabled) model_.SetDeny(row, false);

  if (std::ranges::find(rules_.needs_access, row) != rules_.needs_access.end()) {
    if (enabled && model_.Row(row).allow && in_range(rules_.access_row) &&
        model_.Row(rules_.access_row).allow_enabled) {
      model_.SetAllow(rules_.access_row, true);
    }
    // Example: allowing Modify while Read is off first checks access, then takes Modify away
    // again.
    if (rules_.modify_needs_read && in_range(rules_.read_row) && in_range(rules_.modify_row) &&
        model_.Row(rules_.read_row).allow_enabled && !model_.Row(rules_.read_row).allow &&
        model_.Row(rules_.modify_row).allow_enabled) {
      model_.SetAllow(rules_.modify_row, false);
    }
  }

  if (row == rules_.admin_row && enabled && model_.Row(row).allow) {
    // Ascending order matters: Read is granted before Modify, whose own nested run would otherwise
    // withdraw it.
    for (int other = 0; other < static_cast<int>(rows.size()); ++other) {
      if (other != row && model_.Row(other).allow_enabled) model_.SetAllow(other, true);
    }
    if (OnAdminGranted) OnAdminGranted();
  }

  if (row == rules_.access_row && enabled && !model_.Row(row).allow) {
    for (int other = 0; other < static_cast<int>(rows.size()); ++other) {
      if (other != row && model_.Row(other).allow_enabled) model_.SetAllow(other, false);
    }
  }

  if (OnChanged) OnChanged();
}

void MatrixCascade::DenyClicked(int row) {
  if (Loading) return;
  // Entry-level matrices: the handler's own changes raise no further rules.
  const bool quiet = rules_.deny_without_cascade;
  // Nested events now return at once, so OnChanged runs once. Loading was false on entry, which
  // makes the reset below correct.
  if (quiet) Loading = true;
  // Entry-level denials hold whatever the boxes' states: a right denied is not allowed, and a
  // denied access denies every right of the row, also those a folder's denial disabled.
  const bool whole_rows = rules_.deny_access_denies_all;
  // Without quiet, this enters AllowClicked, so denying access also clears the other enabled Allow
  // boxes.
  if (model_.Row(row).deny && (whole_rows || model_.Row(row).allow_enabled)) model_.SetAllow(row, false);
  if (whole_rows && row == rules_.access_row && model_.Row(row).deny) {
    for (int other = 0; other < model_.Count(); ++other) {
      if (other == row) continue;
      model_.SetDeny(other, true);
      model_.SetAllow(other, false);
    }
  }
  if (quiet) Loading = false;
  if (OnChanged) OnChanged();
}

}  // namespace kx
