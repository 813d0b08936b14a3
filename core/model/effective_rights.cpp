/*
 * Merges the permissions of a user and of the user's enabled groups into allow and deny bits,
 * first for a database and then for one item in it. GetDatabaseRights also collects the
 * permissions that counted, and GetEntryRights goes through them again for their item lines, so
 * the permission list must stay alive and unchanged between the two. TRightsInputs holds copies of
 * all that is needed and passes them to the same functions. PutRightsIntoDocument selects
 * permissions by a wider rule of its own and fills a document with them.
 */
#include "core/model/effective_rights.h"

#include <algorithm>
#include <cmath>

#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"

namespace kx {

namespace {

// The bits of the nearest line on the path, 0 when no item of the path has a line. A value
// that is no number counts as 0 and still ends the walk: that line decides.
std::uint32_t NearestLineBits(const TStrings& lines, std::span<const std::string> path) {
  if (lines.Lines.empty()) return 0;
  // The order of the path decides, not that of the lines: if both a folder and its parent have a
  // line, an entry in the folder gets the folder's bits alone, even when the parent's line holds
  // more.
  for (const std::string& finger_print : path) {
    const auto value = ValueOfName(lines.Lines, finger_print);
    if (!value) continue;
    const auto number = TextToInt(*value);
    return number ? static_cast<std::uint32_t>(*number) : 0;
  }
  return 0;
}

bool Contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& g) { return SameIdentifier(g, id); });
}

// Cuts off the time of day, 46000.75 becoming 46000, because validity is tested on whole days.
TDateTime Today() { return std::trunc(Now()); }

}  // namespace

// Takes the principal's own permissions in one pass and those of its groups in a second, so
// Counted starts with the own ones wherever they stand in the list. Bits are only added to Allow
// and Deny, so the order does not change the result, and one deny outweighs allows from any number
// of permissions.
TDatabaseRights GetDatabaseRights(const TRightsPrincipal& principal, const TKVLAccessUsers& permissions,
                                  const TGroupLookup& group_enabled, const TKVLPolicyObject& default_policy,
                                  TDateTime today) {
  TDatabaseRights rights;
  // Leaves before the policy acts, so a disabled principal does not get the bits the policy would
  // add either.
  if (principal.Disabled) return rights;
  for (const TKVLAccessRights& permission : permissions) {
    if (!permission.IsActiveOn(today) || !SameIdentifier(permission.UserID, principal.ID)) continue;
    rights.Allow |= permission.Attr;
    rights.Deny |= permission.AttrDeny;
    rights.Counted.push_back(&permission);
  }
  if (!principal.Groups.empty()) {
    for (const TKVLAccessRights& permission : permissions) {
      if (!permission.IsActiveOn(today)) continue;
      // The group's state is asked once per permission, and only when one of the groups names it.
      int enabled = -1;
      for (const std::string& group : principal.Groups) {
        if (!SameIdentifier(permission.UserID, group)) continue;
        if (enabled < 0) enabled = group_enabled && group_enabled(permission.UserID) ? 1 : 0;
        // The answer belongs to the permission's group, so a refusal holds for the remaining names
        // too. After a match the loop goes on: a group listed twice counts the permission twice,
        // which leaves the bits the same.
        if (enabled == 0) break;
        rights.Allow |= permission.Attr;
        rights.Deny |= permission.AttrDeny;
        rights.Counted.push_back(&permission);
      }
    }
  }
  // Runs even when no permission matched, so the policy alone can grant a bit. Deny is left as it
  // is and can still take that bit away.
  rights.Allow = default_policy.ModifyAttr(rights.Allow);
  return rights;
}

// Starts from Allow and Deny rather than from Result, and masks once at the end, so a bit denied
// on the database cannot come back through an item line.
std::uint32_t GetEntryRights(const TDatabaseRights& database, std::span<const std::string> path) {
  std::uint32_t flags = database.Allow;
  std::uint32_t deny = database.Deny;
  // Has to come before the loop: an item line may grant kRightAccess again, and clearing it
  // afterwards would undo that.
  if ((flags & kRightRead) == 0) flags &= ~kRightAccess;
  for (const TKVLAccessRights* permission : database.Counted) {
    flags |= NearestLineBits(permission->ItemAllowRights, path);
    deny |= NearestLineBits(permission->ItemDenyRights, path);
  }
  return flags & ~deny;
}

std::uint32_t GetEffectiveRights(const TRightsPrincipal& principal, const TKVLAccessUsers& permissions,
                                 const TGroupLookup& group_enabled, const TKVLPolicyObject& default_policy,
                                 TDateTime today, std::span<const std::string> path) {
  const TDatabaseRights database = GetDatabaseRights(principal, permissions, group_enabled, default_policy, today);
  if (principal.Disabled) return 0;
  // An empty path means the database itself, where kRightAccess stays even without Read; on an
  // entry it would be cleared.
  return path.empty() ? database.Result() : GetEntryRights(database, path);
}

// The item itself comes first, so the path is never empty, and the walk ends at the item that has
// no parent.
std::vector<std::string> EntryPath(const TInfo2Item& item) {
  std::vector<std::string> path;
  for (const TInfo2Item* at = &item; at != nullptr; at = at->ParentItem()) path.push_back(at->FingerPrint);
  return path;
}

TRightsPrincipal PrincipalOf(const TKVLUserObject& user) {
  TRightsPrincipal principal;
  principal.ID = user.ID();
  principal.Disabled = user.Disabled();
  principal.Groups = user.MemberOfGroups.Texts();
  return principal;
}

// ---- the copy -------------------------------------------------------------------------------

bool TRightsInputs::GroupEnabled(std::string_view group_id) const { return Contains(enabled_groups, group_id); }

TDatabaseRights TRightsInputs::DatabaseRights() const {
  return GetDatabaseRights(
      principal, permissions, [this](std::string_view id) { return GroupEnabled(id); }, *default_policy, today);
}

std::uint32_t TRightsInputs::EntryRights(const TInfo2Item& item) const {
  if (principal.Disabled) return 0;
  const auto path = EntryPath(item);
  return GetEntryRights(DatabaseRights(), path);
}

// Settles the state of the groups and the day at the time of the call. Disabled and missing groups
// stay in principal.Groups but not in enabled_groups, so later lookups need no group objects.
// DatabaseRights and EntryRights keep using the copied day, even after midnight.
TRightsInputs CopyRightsInputs(const TKVLUserObject& user, const TKVLFileObject& file, const TKVLGroupObjects& groups,
                               const TKVLPolicyObject& default_policy) {
  TRightsInputs inputs;
  inputs.principal = PrincipalOf(user);
  for (const std::string& id : inputs.principal.Groups) {
    const TKVLGroupObject* group = groups.FindByID(id);
    if (group != nullptr && !group->Disabled()) inputs.enabled_groups.push_back(id);
  }
  inputs.permissions = file.AccessUsers;
  auto policy = std::make_shared<TKVLPolicyObject>();
  policy->Assign(default_policy);
  inputs.default_policy = std::move(policy);
  inputs.today = Today();
  inputs.user_name = user.Name();
  inputs.auth_type = user.AuthType;
  inputs.file_open_time = user.FileOpenTime;
  inputs.file_id = file.ID();
  inputs.log_access = file.LogAccess;
  inputs.reason_delete = file.ReasonDelete;
  return inputs;
}

// ---- the document ---------------------------------------------------------------------------

void PutRightsIntoDocument(TPassFile& document, const TKVLAccessUsers& permissions, const TRightsPrincipal& principal,
                           const TGroupLookup& group_enabled, const TKVLPolicyObject& default_policy,
                           const TDocumentSession& session) {
  // A permission the principal has issued is taken along although GetDatabaseRights would not
  // count it. Group permissions need both membership and an enabled group.
  const auto concerns = [&](const TKVLAccessRights& permission) {
    if (SameIdentifier(permission.UserID, principal.ID) || SameIdentifier(permission.Issuer, principal.ID)) {
      return true;
    }
    return Contains(principal.Groups, permission.UserID) && group_enabled && group_enabled(permission.UserID);
  };
  document.AccessPermissions.Clear();
  for (const TKVLAccessRights& permission : permissions) {
    if (!permission.IsActive() || !concerns(permission)) continue;
    TKVLAccessRights& copy = document.AccessPermissions.Add(permission);
    // Changes the document's copy only; the source list keeps its stored bits. Here the policy
    // acts on each permission, not on the merged bits.
    copy.Attr = default_policy.ModifyAttr(copy.Attr);
  }

  // The server's path: nothing of an earlier caller's state may survive into this user's.
  document.UserID = principal.ID;
  document.ResetAccessState();
  document.UpdateAccessRights();
  document.UpdateIncludedFolders();

  document.DictionaryCheck = default_policy.FieldAsBoolean(pfDictionaryCheck);
  document.PolicyForce = default_policy.FieldAsBoolean(pfPolicyForce);
  document.PolicyIncludeAtLeast = default_policy.FieldAsBoolean(pfPolicyIncludeAtLeast);
  document.MustUseSecondPass = default_policy.FieldAsBoolean(pfMustUseSecondPass);
  document.PolicyMinLength = default_policy.FieldAsInteger(pfPolicyMinLength);
  document.PolicyMinGroups = default_policy.FieldAsInteger(pfPolicyMinGroups);
  document.PolicySelectedGroups = default_policy.FieldAsInteger(pfPolicySelectedGroups);

  document.LogAcess = session.log_access;
  document.ReasonDelete = session.reason_delete;
  document.AccessPolicy = true;
  document.ServerTime = Now();
  document.ServerUser = std::string(session.user_name);
  document.AuthType = session.auth_type;
  document.FingerPrint = std::string(session.file_id);
}

void PutRightsIntoDocument(TPassFile& document, const TRightsInputs& inputs) {
  // The session holds views of the strings in inputs, which therefore must live until the call
  // returns; the document gets strings of its own.
  TDocumentSession session;
  session.user_name = inputs.user_name;
  session.auth_type = inputs.auth_type;
  session.file_id = inputs.file_id;
  session.log_access = inputs.log_access;
  session.reason_delete = inputs.reason_delete;
  PutRightsIntoDocument(
      document, inputs.permissions, inputs.principal,
      [&inputs](std::string_view id) { return inputs.GroupEnabled(id); }, *inputs.default_policy, session);
}

// An earlier line is replaced where it stands, so the other users' lines keep their places; a
// first opening appends one.
void RecordOpenUser(TStrings& rw_users, std::string_view user_id, TDateTime open_time) {
  std::string line = std::string(user_id) + "=" + DateTimeToText(open_time);
  const auto index = IndexOfName(rw_users.Lines, user_id);
  if (index) {
    rw_users.Lines[*index] = std::move(line);
  } else {
    rw_users.Lines.push_back(std::move(line));
  }
}

}  // namespace kx
