#include "server/handlers/user_group_handlers.h"

#include <openssl/crypto.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/secure_string.h"
#include "core/base/text_case.h"
#include "core/base/xml_node.h"
#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/model/user_management.h"
#include "core/model/xml_attribute_rules.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/text_format.h"
#include "server/core/net/kx_context.h"
#include "server/core/sync/directory_resync.h"
#include "server/handlers/admin_documents.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

constexpr std::uint32_t kMaxText = 255;
constexpr std::uint32_t kMaxXml = 0xFFFF;
// The syslog facility of the directory synchronisation's lines.
constexpr int kFacilityDirectory = 3;
// The built-in administrator's key: the password derived as the settings conversion does.
constexpr std::int32_t kAdminKeyIterations = 4096;

// The guards every request of this family starts with.
std::shared_ptr<TKVLUserObject> ManagerCaller(HandlerServices& server, TKXContext& context) {
  return ConsoleCaller(server, context, kRoleServerAdmin | kRoleUserAdmin);
}

// The request's XML element. Text that is not XML raises, and so answers status 9.
XmlDocument ParseElement(HandlerServices& server, const TCSDataPacket& packet) {
  XmlDocument document;
  document.LoadFromString(packet.GetData());
  if (document.DocumentElement().IsNull()) Refuse(server, ERROR_INVALID_DATA);
  return document;
}

bool IsBuiltInAdmin(const TKVLUserObject& user) { return SameIdentifier(user.ID(), kAdminUserID); }

// The roles a user keeps after a caller holding caller_roles saved it with requested: a caller
// without the server administrator role changes none, and only a super administrator changes the
// super bit. caller_roles are the caller's roles before the request: a caller saving itself must
// not be judged by the roles it is asking for.
std::uint32_t SavedRoles(std::uint32_t caller_roles, std::uint32_t before, std::uint32_t requested) {
  if ((caller_roles & (kRoleSuperAdmin | kRoleServerAdmin)) == 0) return before;
  if ((caller_roles & kRoleSuperAdmin) == 0) return (requested & ~kRoleSuperAdmin) | (before & kRoleSuperAdmin);
  return requested;
}

// An ID an add may take from the XML: none given, or one that no user and no group has.
void CheckFreeID(HandlerServices& server, const TKVLServerSettingsStorage& storage, const XmlNode& element) {
  const auto id = element.Attribute("ID");
  if (!id || id->empty()) return;
  if (storage.Users.FindByID(*id) != nullptr || storage.Groups.FindByID(*id) != nullptr) {
    Refuse(server, ERROR_INVALID_DATA);
  }
}

// A group may not take, and a user may not name among its groups, an identifier the load of the
// settings gives a meaning of its own (the old administrators group becomes a role there).
void CheckGroupID(HandlerServices& server, std::string_view id) {
  if (IsReservedGroupID(id)) Refuse(server, ERROR_SPECIAL_GROUP);
}

// The groups a user's XML names: none reserved; the ones that exist are kept after the load.
void CheckGroupsOfXML(HandlerServices& server, const XmlNode& element) {
  for (const std::string& id : TKVLUserObject::GroupsOfXML(element)) CheckGroupID(server, id);
}

// A user's MemberOfGroups keeps only groups that exist: an identifier no group has would make the
// user a member of whatever group takes it later.
void KeepExistingGroups(TKVLUserObject& user, const TKVLGroupObjects& groups) {
  const std::vector<std::string> named = user.MemberOfGroups.Texts();
  for (const std::string& id : named) {
    if (groups.FindByID(id) == nullptr) user.MemberOfGroups.Remove(id);
  }
}

// Closes every session of the user, each after the close notice (0x16055). The caller holds no
// settings storage monitor.
void CloseSessionsOf(HandlerServices& server, const std::shared_ptr<TKVLUserObject>& user) {
  const auto sessions = server.SessionSnapshot();
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    if ((*it)->Client() == user) server.DropConnection(**it, true);
  }
}

std::shared_ptr<TKVLUserObject> UserByID(HandlerServices& server, TKVLServerSettingsStorage& storage,
                                         std::string_view id) {
  auto user = storage.Users.SharedOf(storage.Users.FindByID(id));
  if (!user) Refuse(server, ERROR_NO_SUCH_USER);
  return user;
}

std::shared_ptr<TKVLGroupObject> GroupByID(HandlerServices& server, TKVLServerSettingsStorage& storage,
                                           std::string_view id) {
  auto group = storage.Groups.SharedOf(storage.Groups.FindByID(id));
  if (!group) Refuse(server, ERROR_NO_SUCH_GROUP);
  return group;
}

// The base fields an item would hold after reading element, without touching the item: the
// checks below refuse before anything changed.
TKVLItemFields StagedItemFields(const TKVLItem& item, const XmlNode& element) {
  TKVLItemFields staged = item.ItemFields();
  ReadAttributes<TKVLItemFields>(element, TKVLItem::ItemXmlRules(), TKVLItemFields{}, staged);
  return staged;
}

// A rename may not take the name another member of the collection has (letter case ignored):
// log-ins and look-ups by name would find only one of them.
template <class Collection>
bool NameTakenByOther(const Collection& collection, const TKVLItem& item, const std::string& new_name) {
  if (new_name == item.Name()) return false;
  for (const auto& other : collection) {
    if (&other != &item && SameName(other.Name(), new_name)) return true;
  }
  return false;
}

// The password log-in reads a name with "\" as domain and account and looks up only the account:
// a user with own credentials under such a name could never log in with them.
void CheckOwnCredentialsName(HandlerServices& server, std::string_view name, std::uint32_t auth_mode) {
  if ((auth_mode & kAuthModeOwn) != 0 && name.find('\\') != std::string_view::npos) {
    Refuse(server, ERROR_INVALID_NAME);
  }
}

// ---- the built-in administrator's password -------------------------------------------------

// A new password for the built-in administrator, checked against the hash it was sent with.
// The keys wipe themselves.
struct AdminPasswordChange {
  SecureString password;
  TKey256 old_key{};
  TKey256 new_key{};
};

// Nothing when the XML leaves the hash out or sends the one in force (letter case ignored). A
// new hash needs the password it was made from, protected in "Password": else 1323.
std::optional<SecureString> NewAdminPassword(HandlerServices& server, const TKVLServerSettingsStorage& storage,
                                             const XmlNode& element) {
  const auto hash = element.Attribute("PassHash");
  if (!hash || SameTextAscii(*hash, storage.AdminHash)) return std::nullopt;
  const auto protected_password = element.Attribute("Password");
  SecureString password(protected_password ? UnprotectString(*protected_password) : std::string());
  if (password.empty() || !SameTextAscii(PasswordHash(password), *hash)) Refuse(server, ERROR_WRONG_PASSWORD);
  return password;
}

// Re-keys every database that uses the admin key, then stores the new key and hash and writes
// the default client policy (its token is the hash) and the settings storage at once, so that
// the stored keys and the database files agree. Runs without the settings storage's monitor.
void ApplyAdminPassword(HandlerServices& server, TKXContext& context, const TKVLUserObject& caller_user,
                        const std::shared_ptr<TKVLUserObject>& admin, AdminPasswordChange& change) {
  const std::string caller = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return caller_user.Name(); });
  server.ChangeAdminPassword(caller, context.PeerAddress, change.old_key, change.new_key);
  UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
    storage.AdminKey = admin->Key();
    storage.AdminHash = admin->PassHash;
    // The mirror account's credential is the administrator's hash, as loading the settings sets
    // it: the server takes its principal's new hash at once, without a restart.
    TKVLUserObject& backup = storage.BackupClient();
    backup.SetKey(admin->Key());
    backup.PassHash = admin->PassHash;
  });
  server.SetModified();
  server.Stores().SaveDefaultPolicy();
  server.Stores().SaveInfo();
}

// ---- users -------------------------------------------------------------------------------------

struct SavedUser {
  std::shared_ptr<TKVLUserObject> user;
  std::string id, name;
};

bool SaveUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, bool adding) {
  return RunSessionHandler(server, context, packet, {kEventUserSaved}, [&](HandlerCall& call) {
    const auto caller = ManagerCaller(server, context);
    CheckPartSizes(server, packet, kMaxText, kMaxXml, 0);
    RefuseOnMirror(server);
    XmlDocument document = ParseElement(server, packet);
    XmlNode element = document.DocumentElement();
    const std::string text = packet.GetText();
    // A failure line says what was asked for.
    (adding ? call.event.object_name : call.event.object_id) = text;
    std::optional<AdminPasswordChange> admin_change;

    const SavedUser saved = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      std::shared_ptr<TKVLUserObject> user;
      std::uint32_t roles_before = 0;
      // Taken before the XML loads: when the target is the caller, loading rewrites these too.
      const std::uint32_t caller_roles = caller->ServerRoles;
      if (adding) {
        if (storage.Users.FindByName(text) != nullptr) Refuse(server, ERROR_USER_EXISTS);
        CheckFreeID(server, storage, element);
        user = std::make_shared<TKVLUserObject>();
      } else {
        user = UserByID(server, storage, text);
        if (IsBuiltInAdmin(*user) && !caller->IsSuperAdmin()) Refuse(server, ERROR_SPECIAL_ACCOUNT);
        if (!MayManage(*caller, user->ServerRoles)) Refuse(server, ERROR_ACCESS_DENIED);
        roles_before = user->ServerRoles;
        // A change keeps the user's identity whatever ID the XML carries.
        element.SetAttribute("ID", user->ID());
        if (IsBuiltInAdmin(*user)) {
          if (auto password = NewAdminPassword(server, storage, element)) {
            admin_change.emplace();
            admin_change->password = std::move(*password);
            admin_change->old_key = storage.AdminKey;
          }
        }
      }
      // The name and authentication the save leaves; the built-in administrator keeps its own
      // credentials whatever the XML says, or no password would let it in.
      const TKVLItemFields staged = StagedItemFields(*user, element);
      const std::string new_name = adding ? text : staged.name;
      const std::uint32_t new_mode = IsBuiltInAdmin(*user) ? kAuthModeOwn : staged.AuthMode;
      if (!adding && NameTakenByOther(storage.Users, *user, new_name)) Refuse(server, ERROR_USER_EXISTS);
      CheckOwnCredentialsName(server, new_name, new_mode);
      CheckGroupsOfXML(server, element);
      // All or nothing: a malformed element raises before anything changed.
      user->LoadFromXML(element, TUserXmlParts::WithoutSession);
      KeepExistingGroups(*user, storage.Groups);
      if (adding) user->SetName(text);
      user->ServerRoles = SavedRoles(caller_roles, roles_before, user->ServerRoles);
      user->SetLastModified(Now());
      if (!user->Disabled()) user->FailedAttempts = 0;
      if (IsBuiltInAdmin(*user)) {
        // Always enabled and always the super administrator: the server's last way in.
        user->SetDisabled(false);
        user->SetAuthMode(kAuthModeOwn);
        user->ServerRoles |= kRoleSuperAdmin;
        if (admin_change) {
          admin_change->new_key = DeriveFileKey(admin_change->password, nullptr, kdfLMD, {}, kAdminKeyIterations);
          user->SetKey(admin_change->new_key);
          admin_change->password = SecureString();
        }
        // The key is what the server needs of the password: the password leaves memory.
        OPENSSL_cleanse(user->ProtectedPassword.data(), user->ProtectedPassword.size());
        user->ProtectedPassword.clear();
      }
      if (adding) {
        // The new user is complete before it joins the users. Its private database names it in a
        // permission, which the database's check keeps only for a user that exists: the user joins
        // first and leaves again when the database cannot be made.
        storage.Users.Add(user);
        try {
          server.CreatePrivateDB(*user);
        } catch (...) {
          storage.Users.Remove(user.get());
          throw;
        }
      }
      const auto options = server.CurrentOptions();
      storage.LoadWebSocketPorts(options->WebSocketDefPort, options->WebSocketDefMode);
      return SavedUser{user, user->ID(), user->Name()};
    });

    if (admin_change) {
      ApplyAdminPassword(server, context, *caller, saved.user, *admin_change);
      admin_change.reset();
    }
    call.event.object_id = saved.id;
    call.event.object_name = saved.name;
    const TAlertType type = adding ? taUserAdded : taUserModified;
    NotifyOnSuccess(server, call, caller, nullptr, type,
                    FormatText(server.Text(adding ? "IDS_197" : "IDS_198"), {saved.name}));
    AnswerText(packet, saved.id);
    server.SetModified();
  });
}

// What the requests on one existing user share: the guards up to the user found by the ID in
// Text, and the name and ID for the log line.
struct TargetUser {
  std::shared_ptr<TKVLUserObject> caller;
  std::shared_ptr<TKVLUserObject> user;
};

TargetUser FindTargetUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, HandlerCall& call,
                          std::uint32_t data_limit, bool mirror_guard) {
  TargetUser target;
  target.caller = ManagerCaller(server, context);
  CheckPartSizes(server, packet, kMaxText, data_limit, 0);
  if (mirror_guard) RefuseOnMirror(server);
  const std::string id = packet.GetText();
  call.event.object_id = id;
  target.user = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
    auto user = UserByID(server, storage, id);
    call.event.object_id = user->ID();
    call.event.object_name = user->Name();
    return user;
  });
  return target;
}

// The role rule of the requests that change or remove an existing user.
void RequireManage(HandlerServices& server, const TargetUser& target) {
  const bool allowed = UnderStorage(
      server, [&](TKVLServerSettingsStorage&) { return MayManage(*target.caller, target.user->ServerRoles); });
  if (!allowed) Refuse(server, ERROR_ACCESS_DENIED);
}

// Finds the tenant of an Azure AD object, copied under the settings storage's monitor (the
// re-read runs without it); IDS_488 when the tenant is gone.
TAzureTenant TenantOf(HandlerServices& server, const TKVLItem& object) {
  auto tenant = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) -> std::optional<TAzureTenant> {
    const TAzureTenant* found = storage.AzureTenants.FindByTenantId(object.TenantId());
    if (found == nullptr) return std::nullopt;
    return *found;
  });
  if (!tenant) throw Exception(server.Text("IDS_488"));
  return std::move(*tenant);
}

// The synchronise-now of a user or a group, by its AuthMode.
template <class Object, class SyncAD, class SyncAzure>
void Resynchronise(HandlerServices& server, const std::shared_ptr<Object>& object, SyncAD&& sync_ad,
                   SyncAzure&& sync_azure) {
  DirectoryResync& resync = server.Resync();
  const std::uint32_t mode = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return object->AuthMode(); });
  if ((mode & kAuthModeWindowsAccount) != 0) {
    if (resync.ADSyncRunning()) throw Exception(server.Text("IDS_486"));
    sync_ad(resync);
    return;
  }
  if ((mode & kAuthModeAzure) == 0) Refuse(server, ERROR_CANNOT_COMPLETE);
  if (resync.AzureSyncRunning()) throw Exception(server.Text("IDS_487"));
  const TAzureTenant tenant = TenantOf(server, *object);
  // Without a token nothing is re-read, and the request still succeeds.
  sync_azure(resync, tenant);
}

// ---- groups ------------------------------------------------------------------------------------

// The member list: one user ID a line, split at LF with one trailing CR removed, not trimmed.
std::vector<std::string> MemberList(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

bool Listed(const std::vector<std::string>& members, std::string_view id) {
  for (const auto& member : members) {
    if (SameIdentifier(member, id)) return true;
  }
  return false;
}

// A member list changes the membership of each user it adds or drops as a change of that user
// would: each must be one the caller may manage (MayManage), else the whole request is refused
// before anything changed. Users whose membership stays are not judged.
void CheckMembersManaged(HandlerServices& server, const TKVLServerSettingsStorage& storage,
                         const TKVLUserObject& caller, const std::string& group_id,
                         const std::vector<std::string>& members) {
  for (const TKVLUserObject& user : storage.Users) {
    if (Listed(members, user.ID()) == user.MemberOfGroups.Contains(group_id)) continue;
    if (!MayManage(caller, user.ServerRoles)) Refuse(server, ERROR_ACCESS_DENIED);
  }
}

// Every user named in members becomes a member of the group, every other user stops being one.
void SetMembers(TKVLServerSettingsStorage& storage, const std::string& group_id,
                const std::vector<std::string>& members) {
  for (TKVLUserObject& user : storage.Users) {
    const bool listed = Listed(members, user.ID());
    if (user.MemberOfGroups.Contains(group_id) && !listed) {
      user.MemberOfGroups.Remove(group_id);
    } else if (listed) {
      user.MemberOfGroups.Add(group_id);
    }
  }
}

bool SaveGroup(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, bool adding) {
  return RunSessionHandler(server, context, packet, {kEventGroupSaved}, [&](HandlerCall& call) {
    const auto caller = ManagerCaller(server, context);
    CheckPartSizes(server, packet, kMaxText, kMaxXml, kMaxXml);
    RefuseOnMirror(server);
    XmlDocument document = ParseElement(server, packet);
    XmlNode element = document.DocumentElement();
    const std::string text = packet.GetText();
    const std::string member_text = packet.GetData2();
    const std::vector<std::string> members = member_text.empty() ? std::vector<std::string>() : MemberList(member_text);
    const auto [id, name] = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      std::shared_ptr<TKVLGroupObject> group;
      if (adding) {
        if (storage.Groups.FindByName(text) != nullptr) Refuse(server, ERROR_GROUP_EXISTS);
        CheckGroupID(server, element.Attribute("ID").value_or(""));
        CheckFreeID(server, storage, element);
        group = std::make_shared<TKVLGroupObject>();
      } else {
        CheckGroupID(server, text);
        group = GroupByID(server, storage, text);
        element.SetAttribute("ID", group->ID());
        if (NameTakenByOther(storage.Groups, *group, StagedItemFields(*group, element).name)) {
          Refuse(server, ERROR_GROUP_EXISTS);
        }
      }
      // The identifier the group has once the XML is read: an added group may bring its own.
      const std::string group_id = adding ? StagedItemFields(*group, element).ID : group->ID();
      if (!member_text.empty()) CheckMembersManaged(server, storage, *caller, group_id, members);
      group->LoadFromXML(element);
      if (adding) group->SetName(text);
      group->SetLastModified(Now());
      if (adding) storage.Groups.Add(group);
      if (!member_text.empty()) SetMembers(storage, group->ID(), members);
      return std::pair{group->ID(), group->Name()};
    });
    call.event.object_name = name;
    const TAlertType type = adding ? taGroupAdded : taGroupModified;
    NotifyOnSuccess(server, call, caller, nullptr, type,
                    FormatText(server.Text(adding ? "IDS_191" : "IDS_192"), {name}));
    AnswerText(packet, id);
    server.SetModified();
  });
}

std::shared_ptr<TKVLGroupObject> FindTargetGroup(HandlerServices& server, TKXContext& context, TCSDataPacket& packet,
                                                 HandlerCall& call, bool mirror_guard) {
  ManagerCaller(server, context);
  CheckPartSizes(server, packet, kMaxText, 0, 0);
  if (mirror_guard) RefuseOnMirror(server);
  const std::string id = packet.GetText();
  call.event.object_id = id;
  return UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
    auto group = GroupByID(server, storage, id);
    call.event.object_id = group->ID();
    call.event.object_name = group->Name();
    return group;
  });
}

}  // namespace

// ---- users -------------------------------------------------------------------------------------

bool HandleSaveUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return SaveUser(server, context, packet, (packet.dwRequestType & kRequestCodeMask) == kRequestAddUser);
}

bool HandleDeleteUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventUserDeleted}, [&](HandlerCall& call) {
    // Data is not read: the console may send the user's XML along.
    const TargetUser target = FindTargetUser(server, context, packet, call, UINT32_MAX, true);
    if (IsBuiltInAdmin(*target.user)) Refuse(server, ERROR_SPECIAL_ACCOUNT);
    RequireManage(server, target);
    CloseSessionsOf(server, target.user);
    UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      server.DeletePrivateDB(*target.user);
      storage.Users.Remove(target.user.get());
    });
    ClearAll(packet);
    server.SetModified();
    NotifyOnSuccess(server, call, target.caller, nullptr, taUserDeleted,
                    FormatText(server.Text("IDS_136"), {call.event.object_name}));
  });
}

bool HandleDisconnectUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventUserDisconnected}, [&](HandlerCall& call) {
    const TargetUser target = FindTargetUser(server, context, packet, call, 0, false);
    CloseSessionsOf(server, target.user);
    packet.ClearData();
    packet.ClearData2();
  });
}

bool HandleResetTwoFactor(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventTwoFactorReset, kFacilitySecurity};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    const TargetUser target = FindTargetUser(server, context, packet, call, 0, true);
    RequireManage(server, target);
    UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      TKVLUserObject& user = *target.user;
      user.TwoFactorTokens.Clear();
      user.TwoFactorSecretActivated = false;
      user.TwoFactorEmailActivated = false;
      // The new secret stays on the server: the user sets up the second factor again.
      user.GenerateSecret();
    });
    packet.ClearData();
    packet.ClearData2();
    server.SetModified();
  });
}

bool HandleSyncUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventDirectoryResync, kFacilityDirectory};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    const TargetUser target = FindTargetUser(server, context, packet, call, 0, true);
    Resynchronise(
        server, target.user, [&](DirectoryResync& resync) { resync.SyncUserObjectAD(target.user); },
        [&](DirectoryResync& resync, const TAzureTenant& tenant) { resync.SyncUserObjectAzure(tenant, target.user); });
    server.SetModified();
    ClearAll(packet);
  });
}

// The console's lists of users and of groups: one section of the administration document,
// for a server manager in one of the administrator roles. Only failures are logged.
template <class Build>
bool AnswerSection(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, std::uint16_t event,
                   Build build) {
  HandlerLog log{event};
  log.log_success = false;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    const auto caller = ConsoleCaller(server, context, kRoleServerAdmin | kRoleDBAdmin | kRoleUserAdmin);
    ClearAll(packet);
    XmlDocument document = NewServerInfoDocument();
    build(server, document.DocumentElement());
    packet.SetData(document.DocumentElement().Xml());
  });
}

bool HandleGetClients(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return AnswerSection(server, context, packet, kEventClients, BuildClientsXML);
}

// ---- groups ------------------------------------------------------------------------------------

bool HandleSaveGroup(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return SaveGroup(server, context, packet, (packet.dwRequestType & kRequestCodeMask) == kRequestAddGroup);
}

bool HandleDeleteGroup(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventGroupDeleted}, [&](HandlerCall& call) {
    const auto group = FindTargetGroup(server, context, packet, call, true);
    // Memberships and permissions that name the group stay: the console tidies them.
    UnderStorage(server, [&](TKVLServerSettingsStorage& storage) { storage.Groups.Remove(group.get()); });
    ClearAll(packet);
    server.SetModified();
    call.notify = [&server, message = FormatText(server.Text("IDS_135"), {call.event.object_name})] {
      server.EnumAlerts(nullptr, taGroupDeleted, message, nullptr, "", "");
    };
  });
}

bool HandleSyncGroup(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventDirectoryResync, kFacilityDirectory};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    const auto group = FindTargetGroup(server, context, packet, call, true);
    Resynchronise(
        server, group, [&](DirectoryResync& resync) { resync.SyncGroupObjectAD(group); },
        [&](DirectoryResync& resync, const TAzureTenant& tenant) { resync.SyncGroupObjectAzure(tenant, group); });
    server.SetModified();
    ClearAll(packet);
  });
}

bool HandleGetGroups(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return AnswerSection(server, context, packet, kEventGroups, BuildGroupsXML);
}

std::string GetObjectNameByID(const TKVLServerSettingsStorage& storage, std::string_view id) {
  if (const TKVLUserObject* user = storage.Users.FindByID(id)) return user->Name();
  if (const TKVLGroupObject* group = storage.Groups.FindByID(id)) return group->Name();
  return "<Undefined>";
}

void AddUserRoutes(RouteTable& routes, HandlerServices& server) {
  const SessionHandlerRoute table[] = {
      {kRequestAddUser, HandleSaveUser},
      {kRequestModifyUser, HandleSaveUser},
      {kRequestDeleteUser, HandleDeleteUser},
      {kRequestDisconnectUser, HandleDisconnectUser},
      {kRequestResetTwoFactor, HandleResetTwoFactor},
      {kRequestSyncUser, HandleSyncUser},
      {kRequestGetClients, HandleGetClients},
      {kRequestAddGroup, HandleSaveGroup},
      {kRequestModifyGroup, HandleSaveGroup},
      {kRequestDeleteGroup, HandleDeleteGroup},
      {kRequestSyncGroup, HandleSyncGroup},
      {kRequestGetGroups, HandleGetGroups},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
