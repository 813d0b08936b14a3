/*
 * Bridges the console's cached state and the shared rights computation. A cached object becomes a
 * principal first; the database level then combines it with the permission list, a lookup over the
 * cached groups, the first cached policy and a date. The entry level starts from that result and
 * narrows it along the item's path. Nothing is cached here, so a caller asking about many items
 * should compute the database level once and pass it to EntryRightsFrom.
 */
#include "console/permissions/effective_rights_for.h"

#include <cmath>

#include "console/session/console_state.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/storage/document/entry_item.h"

namespace kx {

namespace {

// The console may hold no policy yet (a user administrator is sent none): then, as on a server
// whose list is empty, a policy with the initial values.
const TKVLPolicyObject& DefaultPolicyOf(const ConsoleState& state) {
  // Static because the function returns a reference, which must outlive the call.
  static const TKVLPolicyObject kInitialPolicy;
  return state.Policies.Count() > 0 ? state.Policies.Items(0) : kInitialPolicy;
}

}  // namespace

TRightsPrincipal ConsolePrincipal(const TKVLItem* principal) {
  if (const auto* user = dynamic_cast<const TKVLUserObject*>(principal)) return PrincipalOf(*user);
  TRightsPrincipal result;
  if (const auto* group = dynamic_cast<const TKVLGroupObject*>(principal)) {
    result.ID = group->ID();
    result.Disabled = group->Disabled();
  } else {
    // A null principal lands here too, since dynamic_cast of a null pointer gives null.
    result.Disabled = true;
  }
  return result;
}

TDatabaseRights EffectiveRightsFor(const ConsoleState& state, const TKVLItem* principal,
                                   const TKVLAccessUsers& permissions, TDateTime today) {
  const TRightsPrincipal who = ConsolePrincipal(principal);
  // An unknown ID and a disabled group give the same answer, so membership in a deleted group
  // grants nothing.
  const TGroupLookup group_enabled = [&state](std::string_view id) {
    const TKVLGroupObject* group = state.Groups.FindByID(id);
    return group != nullptr && !group->Disabled();
  };
  // Now() carries the time of day; cutting it keeps the comparison in whole days, so a permission
  // that expires today still counts.
  if (today <= 0) today = std::trunc(Now());
  return GetDatabaseRights(who, permissions, group_enabled, DefaultPolicyOf(state), today);
}

std::uint32_t EffectiveRightsFor(const ConsoleState& state, const TKVLItem* principal,
                                 const TKVLAccessUsers& permissions, const TInfo2Item* item, TDateTime today) {
  const TDatabaseRights database = EffectiveRightsFor(state, principal, permissions, today);
  const TRightsPrincipal who = ConsolePrincipal(principal);
  if (who.Disabled) return 0;
  return item == nullptr ? database.Result() : EntryRightsFrom(database, who, *item);
}

std::uint32_t EntryRightsFrom(const TDatabaseRights& database, const TRightsPrincipal& principal,
                              const TInfo2Item& item) {
  if (principal.Disabled) return 0;
  const std::vector<std::string> path = EntryPath(item);
  return GetEntryRights(database, path);
}

}  // namespace kx
