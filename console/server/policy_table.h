#pragma once
// The client policies the console edits, as one table: each policy's identifier, group, caption,
// the kind of value it holds, the editor's bounds and texts, and the text the policies list shows
// for its value. The client security policies dialog and the policy editor only bind it.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kx {

class TPolicyContainer;

// The groups, in the order of the tree.
enum class PolicyGroup { Password, Storage, Action, Options };
inline constexpr PolicyGroup kPolicyGroups[] = {PolicyGroup::Password, PolicyGroup::Storage, PolicyGroup::Action,
                                                PolicyGroup::Options};

enum class PolicyKind {
  Boolean,     // Enabled / Disabled
  Number,      // a count or a number of days, from 0 to a maximum
  ThreeState,  // a byte: 0 undefined (the client chooses), 1 enabled, 2 disabled
  Choice,      // one of a list by index; anything outside the list is undefined
  Seconds,     // above 0 a time, 0 off, below 0 undefined
  Complexity,  // the master password's character-group rule (five properties)
};

// The identifiers with a meaning of their own.
inline constexpr std::uint32_t kPolicyComplexity = 0x30001;
inline constexpr std::uint32_t kPolicyKXServer = 0x40003;  // databases on the server cannot be forbidden

struct PolicyDef {
  std::uint32_t id;
  PolicyGroup group;
  PolicyKind kind;
  const char* caption;  // untranslated; the "Close database" options carry a prefix too
  const char* caption_prefix = nullptr;
  // The value as a number (Boolean 0/1; Complexity: MeetCompexity) and its setter.
  std::int64_t (*get)(const TPolicyContainer&) = nullptr;
  void (*set)(TPolicyContainer&, std::int64_t) = nullptr;
  // Number: the editor's maximum (the minimum is 0), its texts before and after the field, and the
  // list's text ("%1 days"; nullptr: the number alone, "Undefined" below 1).
  // Seconds: the spin's range, the value the spin shows when the policy is off or undefined, and
  // the check box's caption in label.
  int minimum = 0;
  int maximum = 0;
  int fallback = 0;
  const char* label = nullptr;
  const char* unit = nullptr;
  const char* list_format = nullptr;
  // Choice: the editor's items after the "Undefined" one, and the list's names, by value.
  std::vector<const char*> items;
  std::vector<const char*> names;
};

// Every policy, group by group, each group in the order its rows are added to the list.
const std::vector<PolicyDef>& PolicyDefs();
// The policy of an identifier; nullptr for an unknown one.
const PolicyDef* FindPolicy(std::uint32_t id);
std::vector<const PolicyDef*> PoliciesOf(PolicyGroup group);

// The texts, translated.
QString PolicyText(const char* source);
QString PolicyCaption(const PolicyDef& policy);
QString PolicyGroupName(PolicyGroup group);
QString PolicyGroupDescription(PolicyGroup group);
QString PolicyRootName();  // "Client Security Policies"
// The list's two column headers for a group, and for the root's list of groups.
QStringList PolicyGroupColumns(PolicyGroup group);
QStringList PolicyRootColumns();
// The three-state items of the editor, and its first item of every choice list.
QStringList ThreeStateItems();

// The text the list shows for the policy's value in the container.
QString PolicyValueText(const TPolicyContainer& container, const PolicyDef& policy);

// The character groups the complexity rule chose (set bits among 1, 2, 4, 8), and the number a
// password must include: MinGroups with "At least", else all chosen groups.
int ChosenGroupCount(std::uint32_t selected_groups);

// The list's sort state: one column and direction for the whole console run, shared by every
// opening of the dialog.
struct PolicySortState {
  int column = 0;
  int direction = 1;  // 1 ascending, -1 descending
  // A click on a column header: the current column reverses, another one sorts ascending.
  void Click(int column);
};
PolicySortState& LocalPolicySortState();

// A row of the list as the sort sees it: its image (a group row's differs from a policy row's) and
// its texts by column.
struct PolicyListRow {
  int image = 0;
  QStringList texts;
};
// Below 0 when a sorts before b: a group row against a policy row by image number, else the
// column's texts ignoring case, times the direction.
int ComparePolicyRows(const PolicyListRow& a, const PolicyListRow& b, int column, int direction);

}  // namespace kx
