#pragma once
// The console's rights in one place: which rights each dialog and page lists, in which order, with
// which texts and under which policy switch. Texts are English sources translated when asked for
// (context "RightsTables"), so the tables are constant data.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model/policy.h"
#include "console/widgets/check_matrix.h"

namespace kx {

class Variant;

// One row of a database-level or entry-level matrix.
struct RightsRow {
  std::uint32_t bit;
  const char* text;           // the row's caption (source text)
  const char* column;         // the permissions page's short column caption, or nullptr
  std::optional<TPolicyField> policy;  // the default-policy switch that may withdraw the right
  bool server_admin_only;     // both boxes need the server-administrator role
  QString Text() const;
  QString ColumnText() const;
};

// The permission properties dialog's database matrix and the permissions page's 16 tick
// columns: access first, the admin right last.
std::span<const RightsRow> PermissionRightsTable();
// The database assignment dialog's matrix: the same rights, the admin right at row 12.
std::span<const RightsRow> AssignmentRightsTable();
// The entry-level matrix: access, read, modify, add, delete, share, seal, second password.
std::span<const RightsRow> EntryRightsTable();

// The effective-rights view: the same 16 rights as PermissionRightsTable, in its order, described
// in plain language; the entry variant differs in rows 0-4.
struct EffectiveRightsRow {
  std::uint32_t bit;
  const char* database_text;
  const char* entry_text;
  QString DatabaseText() const;
  QString EntryText() const;
};
std::span<const EffectiveRightsRow> EffectiveRightsTable();

// The server policy dialog's 15 switches.
struct PolicyRightsRow {
  TPolicyField field;
  std::uint32_t bit;
  const char* text;
  bool default_enabled;  // "Restore default settings": Enabled (true) or Not defined (false)
  QString Text() const;
};
std::span<const PolicyRightsRow> PolicyRightsTable();

// A policy switch lets a right be granted when it is not set (Null) or True.
bool policyAllows(const Variant& field);
bool policyAllows(const TKVLPolicyObject& policy, TPolicyField field);

// Whether a row's boxes may be used under the default policy and the console user's role.
bool AllowBoxEnabled(const RightsRow& row, const TKVLPolicyObject& policy, bool server_admin);
bool DenyBoxEnabled(const RightsRow& row, bool server_admin);

// Eight letters, "-" where the right is absent: X access, R read, M modify, I add, D delete,
// H share, L seal, N second password.
QString RightsToLetters(std::uint32_t rights);

// Matrix rows for a table: captions set, boxes unchecked and enabled.
std::vector<CheckMatrixRow> MatrixRows(std::span<const RightsRow> table);
// The bits of the rows whose Allow (Deny) box is checked; rows beyond the table count nothing.
std::uint32_t AllowMask(const CheckMatrixModel& model, std::span<const RightsRow> table);
std::uint32_t DenyMask(const CheckMatrixModel& model, std::span<const RightsRow> table);
// Sets each row's boxes from the masks, without click events (loading).
void LoadMasks(CheckMatrixModel& model, std::span<const RightsRow> table, std::uint32_t allow, std::uint32_t deny);

}  // namespace kx
