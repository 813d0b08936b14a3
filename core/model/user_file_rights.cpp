// Preparing a database document for the user it is about to be sent to.
#include <algorithm>

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"

namespace kx {

namespace {

bool PermissionConcernsUser(const TKVLAccessRights& permission, const TKVLUserObject& user,
                            const std::function<bool(std::string_view)>& group_enabled) {
  if (SameIdentifier(permission.UserID, user.ID()) || SameIdentifier(permission.Issuer, user.ID())) return true;
  return user.MemberOfGroups.Contains(permission.UserID) && group_enabled && group_enabled(permission.UserID);
}

// Replaces the line "id=..." (identifier compared ignoring case) or appends it.
void SetOpenUserLine(TStrings& rw_users, const std::string& id, const std::string& line) {
  const auto index = IndexOfName(rw_users.Lines, id);
  if (index) {
    rw_users.Lines[*index] = line;
  } else {
    rw_users.Lines.push_back(line);
  }
}

}  // namespace

void TKVLUserObject::SetRightsOnFile(TKVLFileObject& file, const TKVLPolicyObject& default_policy,
                                     const std::function<bool(std::string_view)>& group_enabled) const {
  if (!file.FileData) throw Exception("The database \"" + file.Name() + "\" is not open.");
  TPassFile& document = *file.FileData;

  document.AccessPermissions.Clear();
  for (const TKVLAccessRights& permission : file.AccessUsers) {
    if (!permission.IsActive() || !PermissionConcernsUser(permission, *this, group_enabled)) continue;
    TKVLAccessRights& copy = document.AccessPermissions.Add(permission);
    copy.Attr = default_policy.ModifyAttr(copy.Attr);
  }

  // The server's path: nothing of an earlier caller's state may survive into this user's.
  document.UserID = ID();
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

  document.LogAcess = file.LogAccess;
  document.ReasonDelete = file.ReasonDelete;
  document.AccessPolicy = true;
  document.ServerTime = Now();
  document.ServerUser = Name();
  document.AuthType = AuthType;
  document.FingerPrint = file.ID();

  SetOpenUserLine(file.RWUsers, ID(), ID() + "=" + DateTimeToText(FileOpenTime));
}

}  // namespace kx
