#pragma once
// Effective rights: the rights bits a user (or a group) holds on a database, or on one entry or
// folder of it. One computation, which the server asks before every request on a database and
// the console shows on its rights pages.
//
// Database level: every active permission of the principal's own identifier, then every active
// permission of one of its groups that exists and is enabled, merged into allow and deny bits;
// the default policy then acts on the allow bits only. Entry level: the database's allow bits,
// without 0x2000 when Read is missing, plus the item lines of the same permissions in the same
// order; for each permission the nearest line on the way from the entry up to the root decides
// (allow and deny looked up independently). Deny wins on both levels.
//
// Everything here reads only what it is given. The inputs live in the settings storage: a
// caller either holds its lock for the whole computation, or copies them under it first
// (TRightsInputs), so that the rights of entries can be taken under a database's lock alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/database_types.h"

namespace kx {

class TInfo2Item;
class TKVLFileObject;
class TKVLGroupObjects;
class TKVLPolicyObject;
class TKVLUserObject;
class TPassFile;

// Whom the rights are for.
struct TRightsPrincipal {
  std::string ID;
  bool Disabled = false;
  // The groups of a user, in stored order; a group principal passes none.
  std::vector<std::string> Groups;
};

// Whether a group with this identifier exists and is enabled.
using TGroupLookup = std::function<bool(std::string_view group_id)>;

// The database level, and the permissions that made it, for the entry level.
struct TDatabaseRights {
  std::uint32_t Allow = 0;  // after the default policy
  std::uint32_t Deny = 0;
  // Pointers into the permission list the rights were taken from, in the order they counted:
  // the principal's own, then each (permission, group) pair that matched.
  std::vector<const TKVLAccessRights*> Counted;

  std::uint32_t Result() const { return Allow & ~Deny; }
};

// today: the day number validity is tested on (whole days, local time).
TDatabaseRights GetDatabaseRights(const TRightsPrincipal& principal, const TKVLAccessUsers& permissions,
                                  const TGroupLookup& group_enabled, const TKVLPolicyObject& default_policy,
                                  TDateTime today);

// path: the fingerprints of the entry and of each folder above it, nearest first (EntryPath).
std::uint32_t GetEntryRights(const TDatabaseRights& database, std::span<const std::string> path);

// Both levels at once; without a path the database's rights.
std::uint32_t GetEffectiveRights(const TRightsPrincipal& principal, const TKVLAccessUsers& permissions,
                                 const TGroupLookup& group_enabled, const TKVLPolicyObject& default_policy,
                                 TDateTime today, std::span<const std::string> path = {});

// The fingerprints of the item and its folders, nearest first.
std::vector<std::string> EntryPath(const TInfo2Item& item);

// A user as a principal: its identifier, disabled flag and groups.
TRightsPrincipal PrincipalOf(const TKVLUserObject& user);

// What a user's rights on one database depend on, copied under the settings storage's lock so
// that rights can be computed, and a document prepared for the user, without it.
struct TRightsInputs {
  TRightsPrincipal principal;
  // The principal's groups that exist and are enabled.
  std::vector<std::string> enabled_groups;
  TKVLAccessUsers permissions;
  std::shared_ptr<const TKVLPolicyObject> default_policy;
  TDateTime today = 0;
  // What SetRightsOnFile also writes into the document.
  std::string user_name;
  TAuthenticationType auth_type = atPasswordOnly;
  TDateTime file_open_time = 0;
  std::string file_id;
  bool log_access = false;
  bool reason_delete = false;

  bool GroupEnabled(std::string_view group_id) const;
  TDatabaseRights DatabaseRights() const;
  std::uint32_t EntryRights(const TInfo2Item& item) const;
};

// The caller holds the settings storage's lock.
TRightsInputs CopyRightsInputs(const TKVLUserObject& user, const TKVLFileObject& file, const TKVLGroupObjects& groups,
                               const TKVLPolicyObject& default_policy);

// The session values SetRightsOnFile writes into a document besides the rights.
struct TDocumentSession {
  std::string_view user_name;
  TAuthenticationType auth_type = atPasswordOnly;
  std::string_view file_id;
  bool log_access = false;
  bool reason_delete = false;
};

// SetRightsOnFile's work on the document: the active permissions that name the principal, one of
// its enabled groups or the principal as issuer, copied with their allow bits through the
// default policy; the per-entry lists and the included folders rebuilt; the policy values and
// the session values.
void PutRightsIntoDocument(TPassFile& document, const TKVLAccessUsers& permissions, const TRightsPrincipal& principal,
                           const TGroupLookup& group_enabled, const TKVLPolicyObject& default_policy,
                           const TDocumentSession& session);
// The same from a copy.
void PutRightsIntoDocument(TPassFile& document, const TRightsInputs& inputs);

// Records that the user opened the database: the line "<user ID>=<open time>" of RWUsers,
// replacing an earlier line of that user.
void RecordOpenUser(TStrings& rw_users, std::string_view user_id, TDateTime open_time);

}  // namespace kx
