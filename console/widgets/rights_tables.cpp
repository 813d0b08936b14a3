/*
 * Holds the fixed tables that describe each right for the rights dialogs, and converts between
 * right bits and matrix rows. MatrixRows turns a table into labelled rows, LoadMasks fills in the
 * stored Allow and Deny bits, and AllowMask and DenyMask read them back. All of them pair row i of
 * the model with entry i of the table, so one matrix must be used with the same table throughout.
 * Separate helpers decide from policy and administrator status which boxes may be used.
 */
#include "console/widgets/rights_tables.h"

#include <QCoreApplication>
#include <array>

#include "core/model/variant.h"
#include "core/storage/document/access_rights.h"

namespace kx {

namespace {

// The tables hold untranslated literals, and the lookup happens on each call, so texts follow the
// translator installed at that time. The context must stay equal to the one in the
// QT_TRANSLATE_NOOP marks, or no translation is found. A null text, as in tables without column
// titles, gives an empty string.
QString Translate(const char* text) {
  return text == nullptr ? QString() : QCoreApplication::translate("RightsTables", text);
}

// The order is part of the contract with PermissionCascadeRules: access at 0, Read at 1, Modify at
// 2 and the admin right at 15. Inserting or moving a row means adjusting those indices. Access has
// no policy field, so no policy can switch it off.
constexpr std::array<RightsRow, 16> kPermissionRows = {{
    {kRightAccess, QT_TRANSLATE_NOOP("RightsTables", "Access to database"), QT_TRANSLATE_NOOP("RightsTables", "Access"),
     std::nullopt, false},
    {kRightRead, QT_TRANSLATE_NOOP("RightsTables", "Read entries"), QT_TRANSLATE_NOOP("RightsTables", "Read"),
     pfAllowRead, false},
    {kRightModify, QT_TRANSLATE_NOOP("RightsTables", "Modify entries"), QT_TRANSLATE_NOOP("RightsTables", "Modify"),
     pfAllowModify, false},
    {kRightInsert, QT_TRANSLATE_NOOP("RightsTables", "Add entries"), QT_TRANSLATE_NOOP("RightsTables", "Insert"),
     pfAllowInsert, false},
    {kRightDelete, QT_TRANSLATE_NOOP("RightsTables", "Delete entries"), QT_TRANSLATE_NOOP("RightsTables", "Delete"),
     pfAllowDelete, false},
    {kRightAutoComplete, QT_TRANSLATE_NOOP("RightsTables", "Use the function \"Auto-Complete\""),
     QT_TRANSLATE_NOOP("RightsTables", "Autocomplete"), pfAutoComplete, false},
    {kRightAddonFill, QT_TRANSLATE_NOOP("RightsTables", "Auto-fill web forms using browser add-ons"),
     QT_TRANSLATE_NOOP("RightsTables", "Fill Add-on"), pfAddonFill, false},
    {kRightAddonSuggest, QT_TRANSLATE_NOOP("RightsTables", "Accept new entries from browser add-ons"),
     QT_TRANSLATE_NOOP("RightsTables", "Accept from Add-On"), pfAddonSuggest, false},
    {kRightPrint, QT_TRANSLATE_NOOP("RightsTables", "Print entries"), QT_TRANSLATE_NOOP("RightsTables", "Print"),
     pfAllowPrint, false},
    {kRightExport, QT_TRANSLATE_NOOP("RightsTables", "Export entries"), QT_TRANSLATE_NOOP("RightsTables", "Export"),
     pfAllowExport, false},
    {kRightSaveAs, QT_TRANSLATE_NOOP("RightsTables", "Save local copy"),
     QT_TRANSLATE_NOOP("RightsTables", "Local save"), pfAllowSaveAs, false},
    {kRightSynchronize, QT_TRANSLATE_NOOP("RightsTables", "Synchronize database"),
     QT_TRANSLATE_NOOP("RightsTables", "Synchronize"), pfAllowSynchronize, false},
    {kRightShare, QT_TRANSLATE_NOOP("RightsTables", "Grant access to other users"),
     QT_TRANSLATE_NOOP("RightsTables", "Share"), pfAllowShare, false},
    {kRightSeal, QT_TRANSLATE_NOOP("RightsTables", "Seal entries"), QT_TRANSLATE_NOOP("RightsTables", "Seal"),
     pfAllowSeal, false},
    {kRightSecondPass, QT_TRANSLATE_NOOP("RightsTables", "Set second password"),
     QT_TRANSLATE_NOOP("RightsTables", "Second password"), pfAllowSecondPass, false},
    {kRightGrant, QT_TRANSLATE_NOOP("RightsTables", "Grant admin rights"),
     QT_TRANSLATE_NOOP("RightsTables", "Admin rights"), pfAllowGrant, true},
}};

// Not the same order as kPermissionRows: the admin right sits at 12 here, as
// AssignmentCascadeRules expects, and Share, Seal and second password follow it. Position 12 of
// the permission table is Share, so a matrix built from one table and read with the other would
// give wrong bits.
constexpr std::array<RightsRow, 16> kAssignmentRows = {{
    {kRightAccess, QT_TRANSLATE_NOOP("RightsTables", "Access to database"), nullptr, std::nullopt, false},
    {kRightRead, QT_TRANSLATE_NOOP("RightsTables", "Read entries"), nullptr, pfAllowRead, false},
    {kRightModify, QT_TRANSLATE_NOOP("RightsTables", "Modify entries"), nullptr, pfAllowModify, false},
    {kRightInsert, QT_TRANSLATE_NOOP("RightsTables", "Add entries"), nullptr, pfAllowInsert, false},
    {kRightDelete, QT_TRANSLATE_NOOP("RightsTables", "Delete entries"), nullptr, pfAllowDelete, false},
    {kRightAutoComplete, QT_TRANSLATE_NOOP("RightsTables", "Use the function \"Auto-Complete\""), nullptr,
     pfAutoComplete, false},
    {kRightAddonFill, QT_TRANSLATE_NOOP("RightsTables", "Auto-fill web forms using browser add-ons"), nullptr,
     pfAddonFill, false},
    {kRightAddonSuggest, QT_TRANSLATE_NOOP("RightsTables", "Accept new entries from browser add-ons"), nullptr,
     pfAddonSuggest, false},
    {kRightPrint, QT_TRANSLATE_NOOP("RightsTables", "Print entries"), nullptr, pfAllowPrint, false},
    {kRightExport, QT_TRANSLATE_NOOP("RightsTables", "Export entries"), nullptr, pfAllowExport, false},
    {kRightSaveAs, QT_TRANSLATE_NOOP("RightsTables", "Save database locally"), nullptr, pfAllowSaveAs, false},
    {kRightSynchronize, QT_TRANSLATE_NOOP("RightsTables", "Synchronize database"), nullptr, pfAllowSynchronize,
     false},
    {kRightGrant, QT_TRANSLATE_NOOP("RightsTables", "Grant admin rights for database"), nullptr, pfAllowGrant, true},
    {kRightShare, QT_TRANSLATE_NOOP("RightsTables", "Grant access"), nullptr, pfAllowShare, false},
    {kRightSeal, QT_TRANSLATE_NOOP("RightsTables", "Seal entries"), nullptr, pfAllowSeal, false},
    {kRightSecondPass, QT_TRANSLATE_NOOP("RightsTables", "Set second password"), nullptr, pfAllowSecondPass, false},
}};

// Entry-level rights take no policy switch: the database level already applied the policy.
constexpr std::array<RightsRow, 8> kEntryRows = {{
    {kRightAccess, QT_TRANSLATE_NOOP("RightsTables", "Access to entries"), nullptr, std::nullopt, false},
    {kRightRead, QT_TRANSLATE_NOOP("RightsTables", "Read entries"), nullptr, std::nullopt, false},
    {kRightModify, QT_TRANSLATE_NOOP("RightsTables", "Modify entries"), nullptr, std::nullopt, false},
    {kRightInsert, QT_TRANSLATE_NOOP("RightsTables", "Add entries"), nullptr, std::nullopt, false},
    {kRightDelete, QT_TRANSLATE_NOOP("RightsTables", "Delete entries"), nullptr, std::nullopt, false},
    {kRightShare, QT_TRANSLATE_NOOP("RightsTables", "Grant access to other users"), nullptr, std::nullopt, false},
    {kRightSeal, QT_TRANSLATE_NOOP("RightsTables", "Seal entries"), nullptr, std::nullopt, false},
    {kRightSecondPass, QT_TRANSLATE_NOOP("RightsTables", "Set second password"), nullptr, std::nullopt, false},
}};

// Only the first five rights have a separate wording for entries; for the others EntryText falls
// back to the database wording.
constexpr std::array<EffectiveRightsRow, 16> kEffectiveRows = {{
    {kRightAccess, QT_TRANSLATE_NOOP("RightsTables", "Receive and use the database from server."),
     QT_TRANSLATE_NOOP("RightsTables", "Access to entries")},
    {kRightRead, QT_TRANSLATE_NOOP("RightsTables", "Read content of the database, folders, and entries."),
     QT_TRANSLATE_NOOP("RightsTables", "Read entries")},
    {kRightModify, QT_TRANSLATE_NOOP("RightsTables", "Modify properties of the database, folders, and entries."),
     QT_TRANSLATE_NOOP("RightsTables", "Modify entries")},
    {kRightInsert, QT_TRANSLATE_NOOP("RightsTables", "Add new folders and entries to the database."),
     QT_TRANSLATE_NOOP("RightsTables", "Add entries")},
    {kRightDelete, QT_TRANSLATE_NOOP("RightsTables", "Delete existing folders and entries from the database."),
     QT_TRANSLATE_NOOP("RightsTables", "Delete entries")},
    {kRightAutoComplete, QT_TRANSLATE_NOOP("RightsTables", "Use the function \"Auto-Complete\"."), nullptr},
    {kRightAddonFill, QT_TRANSLATE_NOOP("RightsTables", "Auto-fill web forms using browser add-ons."), nullptr},
    {kRightAddonSuggest, QT_TRANSLATE_NOOP("RightsTables", "Accept new entries from browser add-ons."), nullptr},
    {kRightPrint, QT_TRANSLATE_NOOP("RightsTables", "Print content of the database in readable form."), nullptr},
    {kRightExport, QT_TRANSLATE_NOOP("RightsTables", "Export content of the database in readable form."), nullptr},
    {kRightSaveAs, QT_TRANSLATE_NOOP("RightsTables", "Save local or backup copies of the database."), nullptr},
    {kRightSynchronize, QT_TRANSLATE_NOOP("RightsTables", "Synchronize database"), nullptr},
    {kRightShare, QT_TRANSLATE_NOOP("RightsTables", "Share entries with other users."), nullptr},
    {kRightSeal, QT_TRANSLATE_NOOP("RightsTables", "Set the seal on entries."), nullptr},
    {kRightSecondPass, QT_TRANSLATE_NOOP("RightsTables", "Protect entries with a second password."), nullptr},
    {kRightGrant, QT_TRANSLATE_NOOP("RightsTables", "Grant admin rights on this database to other users."), nullptr},
}};

// Links each policy field to the right it governs. Access is absent because it has no policy
// field, which is why there are 15 rows here and 16 in the database-level tables.
constexpr std::array<PolicyRightsRow, 15> kPolicyRows = {{
    {pfAllowRead, kRightRead, QT_TRANSLATE_NOOP("RightsTables", "Read entries"), false},
    {pfAllowModify, kRightModify, QT_TRANSLATE_NOOP("RightsTables", "Modify entries"), false},
    {pfAllowInsert, kRightInsert, QT_TRANSLATE_NOOP("RightsTables", "Add entries"), false},
    {pfAllowDelete, kRightDelete, QT_TRANSLATE_NOOP("RightsTables", "Delete entries"), false},
    {pfAutoComplete, kRightAutoComplete, QT_TRANSLATE_NOOP("RightsTables", "Use the function \"Auto-Complete\""),
     true},
    {pfAddonFill, kRightAddonFill, QT_TRANSLATE_NOOP("RightsTables", "Auto-fill web forms using browser add-ons"),
     true},
    {pfAddonSuggest, kRightAddonSuggest, QT_TRANSLATE_NOOP("RightsTables", "Accept new entries from browser add-ons"),
     true},
    {pfAllowPrint, kRightPrint, QT_TRANSLATE_NOOP("RightsTables", "Print entries"), true},
    {pfAllowExport, kRightExport, QT_TRANSLATE_NOOP("RightsTables", "Export entries"), true},
    {pfAllowSaveAs, kRightSaveAs, QT_TRANSLATE_NOOP("RightsTables", "Save database locally"), true},
    {pfAllowSynchronize, kRightSynchronize, QT_TRANSLATE_NOOP("RightsTables", "Synchronize database"), true},
    {pfAllowGrant, kRightGrant, QT_TRANSLATE_NOOP("RightsTables", "Grant admin rights for database"), false},
    {pfAllowShare, kRightShare, QT_TRANSLATE_NOOP("RightsTables", "Share entries"), false},
    {pfAllowSeal, kRightSeal, QT_TRANSLATE_NOOP("RightsTables", "Seal entries"), false},
    {pfAllowSecondPass, kRightSecondPass, QT_TRANSLATE_NOOP("RightsTables", "Set second password"), false},
}};

// RightsToLetters' positions.
constexpr std::array<std::pair<std::uint32_t, char>, 8> kLetters = {{
    {kRightAccess, 'X'},
    {kRightRead, 'R'},
    {kRightModify, 'M'},
    {kRightInsert, 'I'},
    {kRightDelete, 'D'},
    {kRightShare, 'H'},
    {kRightSeal, 'L'},
    {kRightSecondPass, 'N'},
}};

}  // namespace

QString RightsRow::Text() const { return Translate(text); }
QString RightsRow::ColumnText() const { return Translate(column); }
QString EffectiveRightsRow::DatabaseText() const { return Translate(database_text); }
// A null entry text means that both levels share one wording, so the result is not empty for such
// rows.
QString EffectiveRightsRow::EntryText() const { return Translate(entry_text != nullptr ? entry_text : database_text); }
QString PolicyRightsRow::Text() const { return Translate(text); }

// The spans refer to constant arrays that last for the whole program, so callers may keep them
// without copying.
std::span<const RightsRow> PermissionRightsTable() { return kPermissionRows; }
std::span<const RightsRow> AssignmentRightsTable() { return kAssignmentRows; }
// Rows 0 to 7 are in the order that EntryCascadeRules counts on: access, Read and Modify first,
// then the five other rights that need access.
std::span<const RightsRow> EntryRightsTable() { return kEntryRows; }
std::span<const EffectiveRightsRow> EffectiveRightsTable() { return kEffectiveRows; }
std::span<const PolicyRightsRow> PolicyRightsTable() { return kPolicyRows; }

// Policy can only withdraw a right, and only with a value that reads as false. A field that is
// null, empty or not convertible leaves the right allowed.
bool policyAllows(const Variant& field) {
  if (field.IsNull() || field.IsEmpty()) return true;
  try {
    return VarToBoolDef(field, true);
  } catch (const std::exception&) {
    return true;  // a value that is no switch does not withdraw the right
  }
}

bool policyAllows(const TKVLPolicyObject& policy, TPolicyField field) { return policyAllows(policy.Field(field)); }

// The administrator check comes first, so the admin right stays locked for others even when the
// policy allows it. Rows without a policy field pass the second test unconditionally; access is
// one, and so is every entry-level row.
bool AllowBoxEnabled(const RightsRow& row, const TKVLPolicyObject& policy, bool server_admin) {
  if (row.server_admin_only && !server_admin) return false;
  return !row.policy.has_value() || policyAllows(policy, *row.policy);
}

// Policy plays no part here: a right that the policy withdraws can still be denied explicitly,
// although its Allow box is disabled.
bool DenyBoxEnabled(const RightsRow& row, bool server_admin) { return !row.server_admin_only || server_admin; }

// Always eight characters, one fixed position per right, with a dash for a missing one. Access,
// Read and Insert together give XR-I----. Rights outside kLetters, such as Print or Export, leave
// no trace, so the result cannot be turned back into a full mask.
QString RightsToLetters(std::uint32_t rights) {
  QString letters;
  for (const auto& [bit, letter] : kLetters) letters += (rights & bit) != 0 ? QChar(letter) : QChar('-');
  return letters;
}

// Only the label is set; the other members keep their defaults until LoadMasks or the dialog fills
// them. Row order follows the table, which the mask functions depend on.
std::vector<CheckMatrixRow> MatrixRows(std::span<const RightsRow> table) {
  std::vector<CheckMatrixRow> rows;
  rows.reserve(table.size());
  for (const RightsRow& row : table) rows.push_back({row.Text()});
  return rows;
}

// Collects the bits of the checked Allow boxes, whether or not a box is enabled, so a checked box
// that is locked still counts. With only rows 0 and 1 of the permission table checked the result
// is kRightAccess | kRightRead. Rows beyond the shorter of model and table are ignored.
std::uint32_t AllowMask(const CheckMatrixModel& model, std::span<const RightsRow> table) {
  std::uint32_t mask = 0;
  for (int i = 0; i < model.Count() && i < static_cast<int>(table.size()); ++i) {
    if (model.Row(i).allow) mask |= table[static_cast<std::size_t>(i)].bit;
  }
  return mask;
}

// Works like AllowMask for the Deny boxes. The two masks are gathered independently; keeping Allow
// and Deny of one right apart is the task of MatrixCascade.
std::uint32_t DenyMask(const CheckMatrixModel& model, std::span<const RightsRow> table) {
  std::uint32_t mask = 0;
  for (int i = 0; i < model.Count() && i < static_cast<int>(table.size()); ++i) {
    if (model.Row(i).deny) mask |= table[static_cast<std::size_t>(i)].bit;
  }
  return mask;
}

// Bits for which the table has no row are not shown anywhere and will be missing when the masks
// are read back, so a caller that needs them must keep them itself. A bit present in both masks
// checks both boxes, since no rule is applied here.
void LoadMasks(CheckMatrixModel& model, std::span<const RightsRow> table, std::uint32_t allow, std::uint32_t deny) {
  // Starting from the current rows keeps their labels and enabled flags; only the two checks are
  // overwritten.
  std::vector<CheckMatrixRow> rows = model.Rows();
  for (std::size_t i = 0; i < rows.size() && i < table.size(); ++i) {
    rows[i].allow = (allow & table[i].bit) != 0;
    rows[i].deny = (deny & table[i].bit) != 0;
  }
  // All rows are handed over in one step, so the model does not pass through half-loaded states.
  model.SetRows(std::move(rows));
}

}  // namespace kx
