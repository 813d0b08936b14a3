/*
 * Both functions walk PolicyDefs() and then handle the same fields outside that table by hand. A
 * field added to the container but not to the table has to go into both, or a comparison cannot
 * show that it was lost.
 */
#pragma once
// Every value of a client policy container as "name=value" lines, so that a test comparing two
// containers names what moved.

#include <QString>
#include <QStringList>

#include "console/server/policy_table.h"
#include "core/model/local_policy.h"

namespace kx::test {

inline QStringList PolicyValues(const TPolicyContainer& container) {
  QStringList lines;
  for (const PolicyDef& policy : PolicyDefs()) {
    // The id is written in hexadecimal without padding, so id 26 gives a line starting "1a=".
    lines << QStringLiteral("%1=%2").arg(policy.id, 0, 16).arg(policy.get(container));
  }
  const TMasterPasswordPolicy& rule = container.MasterPassword;
  lines << QStringLiteral("IncludeAll=%1").arg(rule.IncludeAll)
        << QStringLiteral("IncludeAtLeast=%1").arg(rule.IncludeAtLeast)
        << QStringLiteral("SelectedGroups=%1").arg(rule.SelectedGroups)
        << QStringLiteral("MinGroups=%1").arg(rule.MinGroups) << QStringLiteral("Active=%1").arg(container.Active)
        << QStringLiteral("Token=%1").arg(QString::fromStdString(container.Token))
        << QStringLiteral("TimeStamp=%1").arg(container.TimeStamp);
  return lines;
}

// Gives every value of a new container another value.
inline void SetNoDefaults(TPolicyContainer& container) {
  for (const PolicyDef& policy : PolicyDefs()) {
    const std::int64_t value = policy.get(container);
    // Flag kinds toggle between 0 and 1, while other kinds go up by one: a flag of 1 becomes 0, a
    // number 7 becomes 8.
    const bool flag = policy.kind == PolicyKind::Boolean || policy.kind == PolicyKind::Complexity;
    policy.set(container, flag ? !value : value + 1);
  }
  TMasterPasswordPolicy& rule = container.MasterPassword;
  rule.IncludeAll = !rule.IncludeAll;
  rule.IncludeAtLeast = !rule.IncludeAtLeast;
  // Fixed values, unlike the toggles above: a second call would flip those back but leave these as
  // they are.
  rule.SelectedGroups = kGroupUpperCase | kGroupSpecial;
  rule.MinGroups = 2;
  container.Active = !container.Active;
  container.Token = "S-1-22-1-4242";
  container.TimeStamp = 46000.5;
}

}  // namespace kx::test
