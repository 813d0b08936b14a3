#pragma once
// What a click on a rights matrix changes further. Each rights dialog has its rule set; the sets
// share their steps and differ only in the data below, so one engine runs them all. The engine
// listens to the model's click events; since the model raises an event for every change made by
// code too, a rule's change runs the rules again for the changed box (the cascade), and a change
// that leaves a box as it was ends the chain.
//
// Rules look only at the rows' own enabled flags: a box whose row is disabled is never changed by
// a rule (the matrix's own enabling is about the user, not about the rights), except an
// entry-level Deny, which holds for whole rows (deny_access_denies_all).

#include <functional>
#include <vector>

#include "console/widgets/check_matrix.h"

namespace kx {

struct CascadeRules {
  // The access row: checking a right of needs_access checks it; unchecking it unchecks every
  // other Allow.
  int access_row = 0;
  std::vector<int> needs_access;
  // When set, Modify cannot stay allowed while Read is not.
  bool modify_needs_read = false;
  int read_row = 1;
  int modify_row = 2;
  // The admin row (or -1): allowing it allows every other row.
  int admin_row = -1;
  // Entry-level matrices: a Deny click changes other boxes without cascading further, and Deny on
  // the access row denies every row (and takes every Allow away), disabled boxes included; a
  // Deny takes its row's Allow away even when that box is disabled.
  bool deny_without_cascade = false;
  bool deny_access_denies_all = false;
};

// The entry-level set: access, read, modify, add, delete, share, seal, second password.
CascadeRules EntryCascadeRules();
// The database assignment dialog's set (AssignmentRightsTable): Read to Delete need access, the
// admin row 12 allows every row, and Modify does not depend on Read.
CascadeRules AssignmentCascadeRules();
// The permission dialog's database-level set (PermissionRightsTable's rows): access with Read,
// Modify, Add and Delete needing it, Modify needing Read, the admin row granting every right.
CascadeRules PermissionCascadeRules();

class MatrixCascade {
public:
  // Takes over the model's OnAllowClick and OnDenyClick for as long as it lives.
  MatrixCascade(CheckMatrixModel& model, CascadeRules rules);
  ~MatrixCascade();
  MatrixCascade(const MatrixCascade&) = delete;
  MatrixCascade& operator=(const MatrixCascade&) = delete;

  // While set (filling the matrix) clicks change nothing further and OnChanged is not called.
  bool Loading = false;

  // After the rules of each click ran: store the matrix, repaint.
  std::function<void()> OnChanged;
  // The admin row's Allow became checked (the dialog warns once).
  std::function<void()> OnAdminGranted;

  const CascadeRules& Rules() const { return rules_; }

private:
  void AllowClicked(int row);
  void DenyClicked(int row);

  CheckMatrixModel& model_;
  CascadeRules rules_;
};

}  // namespace kx
