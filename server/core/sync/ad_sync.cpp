/*
 * Brings the stored groups and users in line with Active Directory. A full run loads the GUIDs of
 * deleted objects, then passes over the groups and the users on one connection; a console request
 * runs one object's step on its own connection. A step copies the GUID under the storage lock,
 * reads the directory without it, then locks again and checks that the object is still stored
 * before changing it. The deleted list must be loaded first, as it decides whether an object not
 * found gets ADSyncAction or raises an error.
 */
#include "server/core/sync/ad_sync.h"

#include <algorithm>

#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/group.h"
#include "core/model/model_utils.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace {

constexpr int kDeletedObjectsPageSize = 4096;
constexpr const char* kDeletedObjectsFilter = "(&(cn=*)(|(objectClass=group)(objectClass=user)))";

// What AssignADAttributes and ReadGroupGUIDs read must be listed here, because a search brings
// back just the attributes it names.
const std::vector<std::string>& UserAttributes() {
  static const std::vector<std::string> attributes = {
      "objectClass", "objectGUID", "distinguishedName", "department",         "description", "sAMAccountName", "cn",
      "mail",        "mobile",     "userPrincipalName", "userAccountControl", "memberOf"};
  return attributes;
}

// member is not in the list: AddGroupMembersAD reads it separately through ReadAllValues.
const std::vector<std::string>& GroupAttributes() {
  static const std::vector<std::string> attributes = {"objectClass", "objectGUID",  "distinguishedName",
                                                      "department",  "description", "sAMAccountName"};
  return attributes;
}

// A directory entry as the account test reads it: its properties are those read with it.
class EntryObject final : public IDirectoryObject {
public:
  explicit EntryObject(const DirectoryEntry& entry) : entry_(entry) {}
  void GetInfo() override {}
  std::optional<std::string> Get(std::string_view property) override { return entry_.First(property); }

private:
  // A reference, so the entry must outlive this object; both users of the class keep the two in
  // the same scope.
  const DirectoryEntry& entry_;
};

// Two digits for each byte: the 16 bytes of an objectGUID give the 32 digits that a stored GUID
// has.
std::string HexOf(const std::string& bytes) {
  return OctetStringToHex(std::span(reinterpret_cast<const Byte*>(bytes.data()), bytes.size()));
}

// The stored GUID as the 16 bytes of the directory, or nothing when it is not 32 hexadecimal digits.
std::optional<std::string> GuidBytes(std::string_view guid) {
  // A stored value such as "*" stops here and so never becomes part of a search base or filter.
  if (guid.size() != 32) return std::nullopt;
  return HexToBytes(guid);
}

// distinguishedName, or the entry's DN when the directory does not give it as an attribute.
std::string DistinguishedNameOf(const DirectoryEntry& entry) {
  if (auto dn = entry.First("distinguishedName"); dn && !dn->empty()) return *dn;
  return entry.dn;
}

// Computer accounts carry the class user as well, so the first test alone would let them in.
bool IsDirectoryUser(const DirectoryEntry& entry) {
  return entry.HasValue("objectClass", "user") && !entry.HasValue("objectClass", "computer");
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  // The size test comes first because the subtraction is unsigned: a text of 3 and a tail of 10
  // characters would wrap to a huge offset and substr would throw.
  return text.size() >= tail.size() && SameIdentifier(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

// The base is initialised before connect_ and gets hooks as an lvalue, so connect is still there
// to be moved afterwards.
TADSynchronization::TADSynchronization(ServerStores& stores, const ServerOptionsStore& options,
                                       const ServerTranslator& translator, ServerEventLog& log, ADSyncHooks hooks)
    : TDirectorySynchronization(stores, options, translator, log, hooks), connect_(std::move(hooks.connect)) {}

// The worker uses connect_, list_mutex_ and the lists of this class, which are destroyed before
// the base's destructor runs; it therefore has to be stopped here.
TADSynchronization::~TADSynchronization() { StopWorker(); }

void TADSynchronization::TimerADSyncTimer() noexcept {
  StartWorker([this] { SynchronizeAD(); }, "TdmServer.TimerADSyncTimer");
}

void TADSynchronization::SynchronizeAD() noexcept {
  RunExclusive([this] {
    log_.Information(Text("IDS_169"), kCategoryLinks);
    try {
      auto directory = connect_ ? connect_() : nullptr;
      if (!directory) throw Exception("No directory connection.");
      // An error here ends the run with IDS_211 before either pass has touched an object.
      LoadDeletedObjectsAD(*directory);
      CheckGroupObjectsAD(*directory);
      CheckUserObjectsAD(*directory);
      SetModified();
      log_.Information(Text("IDS_156"), kCategoryLinks);
    } catch (const std::exception& e) {
      log_.Error(Text("IDS_211") + " " + e.what(), kCategoryLinks);
    }
  });
}

std::vector<std::string> TADSynchronization::FDeletedObjectsList() const {
  std::lock_guard lock(list_mutex_);
  return deleted_;
}

bool TADSynchronization::IsDeletedInDirectory(const std::string& guid) const {
  // The list holds lower-case digits, and the binary search finds a GUID only in that same form.
  const std::string lower = AsciiLower(guid);
  std::lock_guard lock(list_mutex_);
  return std::binary_search(deleted_.begin(), deleted_.end(), lower);
}

// The lock is not held during the directory read. Two threads may both find the context empty and
// both read it; the later one to finish leaves its value.
std::string TADSynchronization::NamingContext(IDirectory& directory) {
  {
    std::lock_guard lock(list_mutex_);
    if (!naming_context_.empty()) return naming_context_;
  }
  std::string context = ReadDefaultNamingContext(directory);
  std::lock_guard lock(list_mutex_);
  naming_context_ = context;
  return context;
}

void TADSynchronization::LoadDeletedObjectsAD(IDirectory& directory) {
  {
    // Emptied before the reading starts: if that fails, an object not found leads to an error and
    // not to ADSyncAction on the strength of an old list. The naming context is read afresh from
    // this connection.
    std::lock_guard lock(list_mutex_);
    deleted_.clear();
    naming_context_.clear();
  }
  const std::string context = NamingContext(directory);
  DirectorySearch search;
  search.base = "<WKGUID=" + std::string(kDeletedObjectsWellKnownGUID) + "," + context + ">";
  search.scope = DirectoryScope::OneLevel;
  search.filter = kDeletedObjectsFilter;
  search.attributes = {"objectGUID"};
  // Active Directory leaves deleted objects out of a search that does not ask for them.
  search.show_deleted = true;
  search.page_size = kDeletedObjectsPageSize;
  std::vector<DirectoryEntry> entries;
  try {
    entries = directory.Search(search);
  } catch (const EDirectoryError& e) {
    // A directory that does not know the well-known-GUID form has the container by its name.
    if (e.ResultCode() != kLdapInvalidDnSyntax && e.ResultCode() != kLdapNoSuchObject) throw;
    // Only the base changes for the second attempt; an error from it goes to the caller.
    search.base = "CN=Deleted Objects," + context;
    entries = directory.Search(search);
  }
  std::vector<std::string> list;
  for (const auto& entry : entries) {
    const auto guid = entry.First("objectGUID");
    if (!guid || guid->empty()) continue;
    list.push_back(HexOf(*guid));
  }
  // IsDeletedInDirectory needs the order for its binary search, and unique drops only equal
  // neighbours: b, a, b becomes a, b, b and then a, b.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  // The list is built without the lock and moved in whole, so a reader sees either the emptied
  // list or the complete one.
  std::lock_guard lock(list_mutex_);
  deleted_ = std::move(list);
}

// Looks the object up by its GUID, so one that was moved or renamed is still found. Nothing is
// returned only when the directory answered without a match; a connection or access error is
// raised, so that it cannot pass for a missing object.
std::optional<DirectoryEntry> TADSynchronization::FindByGUID(IDirectory& directory, const std::string& guid,
                                                             const std::vector<std::string>& attributes) {
  const auto bytes = GuidBytes(guid);
  if (!bytes) throw Exception("The directory GUID \"" + guid + "\" is not 32 hexadecimal digits.");
  DirectorySearch search;
  search.base = "<GUID=" + AsciiLower(guid) + ">";
  search.scope = DirectoryScope::Base;
  search.attributes = attributes;
  try {
    auto entries = directory.Search(search);
    if (entries.empty()) return std::nullopt;
    return std::move(entries.front());
  } catch (const EDirectoryError& e) {
    // A directory may refuse the GUID form with either code, so "no such object" is not yet an
    // answer and the filter search below decides.
    if (e.ResultCode() != kLdapInvalidDnSyntax && e.ResultCode() != kLdapNoSuchObject) throw;
  }
  // The GUID form is refused: search the naming context by objectGUID, leaving out the
  // tombstones that such a directory shows to every search.
  const std::string context = NamingContext(directory);
  search.base = context;
  search.scope = DirectoryScope::Subtree;
  // Escaped, the raw bytes count as data: a GUID that begins with byte 2a is compared with that
  // byte and does not act as the wildcard "*".
  search.filter = "(objectGUID=" + EscapeFilterBytes(*bytes) + ")";
  // The leading comma makes the tail match entries below the container and not the container
  // itself. "cn=gone,cn=Deleted Objects," plus the context is skipped, as case is ignored.
  const std::string deleted = ",CN=Deleted Objects," + context;
  for (auto& entry : directory.Search(search)) {
    if (EndsWithIgnoringCase(entry.dn, deleted)) continue;
    return std::move(entry);
  }
  return std::nullopt;
}

namespace {

// A bound object: a Windows account with the GUID of its directory object.
template <class T>
bool BoundToDirectory(const T& object) {
  // Only an empty GUID is left out here. A malformed one passes, and FindByGUID raises its error
  // for that object.
  return (object.AuthMode() & kAuthModeWindowsAccount) != 0 && !object.GUID().empty();
}

}  // namespace

void TADSynchronization::CheckGroupObjectsAD(IDirectory& directory) {
  CheckObjects<TKVLGroupObject>(
      BoundToDirectory<TKVLGroupObject>,
      [&](const std::shared_ptr<TKVLGroupObject>& group) { SyncGroupObjectAD(directory, group); },
      "TdmServer.CheckGroupObjectsAD");
}

void TADSynchronization::CheckUserObjectsAD(IDirectory& directory) {
  CheckObjects<TKVLUserObject>(
      BoundToDirectory<TKVLUserObject>,
      [&](const std::shared_ptr<TKVLUserObject>& user) { SyncUserObjectAD(directory, user); },
      "TdmServer.CheckUserObjectsAD");
}

void TADSynchronization::SyncGroupObjectAD(const std::shared_ptr<TKVLGroupObject>& group) {
  {
    SyncStorageLock lock(stores_);
    // Tested before connecting, so an unbound group costs no connection. The step tests again,
    // because the lock is released in between.
    if (group->AdsPath().empty() || group->GUID().empty()) throw Exception(Text("IDS_274"));
  }
  auto directory = connect_();
  SyncGroupObjectAD(*directory, group);
}

void TADSynchronization::SyncUserObjectAD(const std::shared_ptr<TKVLUserObject>& user) {
  {
    SyncStorageLock lock(stores_);
    if ((user->AuthMode() & kAuthModeWindowsAccount) == 0 || user->AdsPath().empty() || user->GUID().empty()) {
      throw Exception(Text("IDS_283"));
    }
  }
  // The connection belongs to this one request and is closed on return. No lock is held while it
  // is made or used.
  auto directory = connect_();
  SyncUserObjectAD(*directory, user);
}

void TADSynchronization::SyncGroupObjectAD(IDirectory& directory, const std::shared_ptr<TKVLGroupObject>& group) {
  std::string guid;
  {
    SyncStorageLock lock(stores_);
    if (group->AdsPath().empty() || group->GUID().empty()) throw Exception(Text("IDS_274"));
    // A copy, so that the directory can be read after the lock is released.
    guid = group->GUID();
  }
  auto ad_group = FindByGUID(directory, guid, GroupAttributes());
  if (!ad_group) {
    // Not being found does not prove deletion, so ADSyncAction needs the GUID in the deleted list
    // as well. That list comes from the last full run: before the first one it is empty, and a
    // console request for a deleted group ends in this error.
    if (!IsDeletedInDirectory(guid)) {
      throw EDirectoryError(kLdapNoSuchObject, "The directory object <GUID=" + guid + "> was not found.");
    }
    ApplyDeletedAction(group, &TKVLServerSettingsStorage::ADSyncAction);
    return;
  }
  {
    SyncStorageLock lock(stores_);
    // The group may have been removed from the storage while the directory was being read.
    if (!lock.Contains(group.get())) return;
    // An attribute that the entry lacks leaves the stored value as it is.
    if (auto value = ad_group->First("department")) group->SetDepartment(*value);
    if (auto value = ad_group->First("description")) group->SetDescription(*value);
    if (auto value = ad_group->First("sAMAccountName")) group->SetName(*value);
    // Written on each run, so the path follows a group that was moved or renamed in the directory.
    group->SetAdsPath("LDAP://" + DistinguishedNameOf(*ad_group));
    // Undoes an earlier disabling once the group is found again.
    group->SetDisabled(false);
  }
  // Called before the members are read, so the changes above are marked even when that reading
  // raises.
  SetModified();
  AddGroupMembersAD(directory, *ad_group, group);
}

void TADSynchronization::AddGroupMembersAD(IDirectory& directory, const DirectoryEntry& ad_group,
                                           const std::shared_ptr<TKVLGroupObject>& group) {
  // Outside the try block: a failure to read the list ends the whole step, while a failure with
  // one member is logged and the next member follows.
  const auto members = ReadAllValues(directory, ad_group.dn, "member");
  for (const auto& member_dn : members) {
    // Tested for each member, so that a large group does not hold up a stop.
    if (Stopping()) return;
    try {
      const auto member = ReadEntry(directory, member_dn, UserAttributes());
      // Only direct members that are users count. A nested group is passed over and its own
      // members are not looked up.
      if (!member || !IsDirectoryUser(*member)) continue;
      const auto guid_bytes = member->First("objectGUID");
      if (!guid_bytes || guid_bytes->empty()) continue;
      const std::string guid = HexOf(*guid_bytes);
      {
        SyncStorageLock lock(stores_);
        // A user already stored is left to the user pass.
        if (lock.Storage().Users.FindByGUID(guid) != nullptr) continue;
      }
      EntryObject account(*member);
      if (IsADsAccountDisabled(account)) continue;
      AddMemberUser(group, [&](TKVLServerSettingsStorage& storage) -> std::shared_ptr<TKVLUserObject> {
        // Looked up a second time because the lock was released after the first look; another
        // thread may have added the same GUID since, and the user would then exist twice.
        if (storage.Users.FindByGUID(guid) != nullptr) return nullptr;
        auto user = std::make_shared<TKVLUserObject>();
        user->WinAuth = true;
        user->SetAuthMode(kAuthModeDirectory);
        user->CannotChangePass = true;
        user->AdsSync = true;
        user->SetGUID(guid);
        // Set before the attributes are copied, because AssignADAttributes sets the path last and
        // may stop before it gets there.
        user->SetAdsPath("LDAP://" + DistinguishedNameOf(*member));
        AssignADAttributes(*user, *member);
        return user;
      });
    } catch (const std::exception& e) {
      log_.Error(Text("IDS_523") + "\n" + e.what(), kCategoryConfiguration);
    }
  }
}

void TADSynchronization::SyncUserObjectAD(IDirectory& directory, const std::shared_ptr<TKVLUserObject>& user) {
  std::string guid;
  {
    SyncStorageLock lock(stores_);
    if ((user->AuthMode() & kAuthModeWindowsAccount) == 0 || user->AdsPath().empty() || user->GUID().empty()) {
      throw Exception(Text("IDS_283"));
    }
    guid = user->GUID();
  }
  auto ad_user = FindByGUID(directory, guid, UserAttributes());
  if (!ad_user) {
    if (!IsDeletedInDirectory(guid)) {
      throw EDirectoryError(kLdapNoSuchObject, "The directory object <GUID=" + guid + "> was not found.");
    }
    ApplyDeletedAction(user, &TKVLServerSettingsStorage::ADSyncAction);
    return;
  }
  EntryObject account(*ad_user);
  const bool disabled = IsADsAccountDisabled(account);
  {
    SyncStorageLock lock(stores_);
    if (!lock.Contains(user.get())) return;
    AssignADAttributes(*user, *ad_user);
  }
  // Reads the directory, so it runs between two locked sections, and each of them checks again
  // that the user is still stored.
  SyncGroupMembershipAD(directory, *ad_user, user);
  {
    SyncStorageLock lock(stores_);
    if (!lock.Contains(user.get())) return;
    // Works both ways, disabling or enabling the user. It is reached even when the groups could
    // not be read, since SyncGroupMembershipAD then just returns.
    user->SetDisabled(disabled);
  }
  SetModified();
}

// An empty list means that the user is in no group, while nothing means that the reading failed.
// Were the two mixed up, one failed read would take the user out of the domain's groups.
std::optional<std::vector<std::string>> TADSynchronization::ReadGroupGUIDs(IDirectory& directory,
                                                                           const DirectoryEntry& ad_user) {
  try {
    std::vector<std::string> guids;
    for (const auto& group_dn : ad_user.Values("memberOf")) {
      const auto group = ReadEntry(directory, group_dn, {"objectGUID"});
      if (!group) continue;
      if (const auto guid = group->First("objectGUID"); guid && !guid->empty()) guids.push_back(HexOf(*guid));
    }
    return guids;
  } catch (const std::exception& e) {
    Debug(std::string("TdmServer.SyncGroupMembershipAD: ") + e.what());
    return std::nullopt;
  }
}

void TADSynchronization::SyncGroupMembershipAD(IDirectory& directory, const DirectoryEntry& ad_user,
                                               const std::shared_ptr<TKVLUserObject>& user) {
  const auto guids = ReadGroupGUIDs(directory, ad_user);
  if (!guids) return;
  SyncStorageLock lock(stores_);
  auto& storage = lock.Storage();
  if (!lock.Contains(user.get())) return;
  const std::string domain = user->GetDomain();
  // A copy, since the loop removes entries from MemberOfGroups while it walks.
  const std::vector<std::string> current = user->MemberOfGroups.Texts();
  for (auto it = current.rbegin(); it != current.rend(); ++it) {
    const TKVLGroupObject* group = storage.Groups.FindByID(*it);
    // Drops references to groups no longer stored and the groups of the user's own domain; the
    // latter are joined again below if the directory still names them. Groups of another domain
    // stay. With an empty domain only the dead references go.
    if (group == nullptr || (!domain.empty() && SameIdentifier(group->GetDomain(), domain))) {
      user->MemberOfGroups.Remove(*it);
    }
  }
  for (const auto& guid : *guids) {
    // A directory group that has no stored counterpart is passed over.
    if (const TKVLGroupObject* group = storage.Groups.FindByGUID(guid)) JoinGroup(*user, *group);
  }
}

// The values copied before an error stay; the caller is not told that the rest are missing.
void TADSynchronization::AssignADAttributes(TKVLUserObject& user, const DirectoryEntry& ad_user) {
  try {
    if (auto value = ad_user.First("department")) user.SetDepartment(*value);
    if (auto value = ad_user.First("description")) user.SetDescription(*value);
    if (auto value = ad_user.First("sAMAccountName")) user.SetName(*value);
    if (auto value = ad_user.First("cn")) user.FullName = *value;
    if (auto value = ad_user.First("mail")) user.EMail = *value;
    if (auto value = ad_user.First("mobile")) user.TelephoneMobile = *value;
    if (auto value = ad_user.First("userPrincipalName")) user.UPN = *value;
    user.SetAdsPath("LDAP://" + DistinguishedNameOf(ad_user));
  } catch (...) {
    // As with the directory's own property walk, an error ends the copying.
  }
}

}  // namespace kx
