/*
 * Brings directory groups and users into the console's lists and sends each change to the server,
 * matching known objects by GUID. An import adds a result row, changes the cached object, sends it
 * and takes the change back if that fails. Groups are handled before the users that belong to
 * them, because memberships resolve only to groups already in the list. The rows also serve as the
 * record of handled GUIDs: they prevent a second import and shield an object from the
 * deleted-object actions that end each run. Those actions, the request sending and the document
 * building are free functions that need no DirectoryImport.
 */
#include "console/directory/directory_import.h"

#include <functional>

#include "console/directory/sync_requests.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/session_client.h"
#include "console/session/session_host.h"
#include "core/base/date_time.h"
#include "core/base/text_case.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// Folds A to Z only and leaves other bytes alone, so the GUID keys do not depend on the locale.
// Every lookup in the GUID maps must use the same folding as the insert.
std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

constexpr std::uint32_t kAccountDisabled = 0x2;

std::string ImportStd(const QString& text) { return text.toStdString(); }
QString ImportQ(const std::string& text) { return QString::fromStdString(text); }

// Reads userAccountControl as decimal text: 514 is 512 + 2 and counts as disabled, 512 does not.
// Text that is no number counts as enabled. Parsing at 64 bits and then cutting to 32 accepts
// negative values too.
bool DisabledFlag(const std::string& value) {
  bool ok = false;
  const qlonglong number = ImportQ(value).trimmed().toLongLong(&ok);
  return ok && (static_cast<std::uint32_t>(number) & kAccountDisabled) != 0;
}

}  // namespace

DirectoryImport::DirectoryImport(SessionClient& session, DirectoryQueries& queries, DirectoryCancelCheck cancel,
                                 ImportProgress progress)
    : session_(session), queries_(queries), cancel_(std::move(cancel)), progress_(std::move(progress)) {}

void DirectoryImport::CheckCancel() const {
  if (cancel_ && cancel_()) throw EAbort();
}

void DirectoryImport::Step(const QString& step, const DirectoryObject& object) const {
  if (progress_) progress_(step, object.Name);
}

// Gives objects that carry only a WinNT path the GUID by which the imports match. The GUID is set
// in the console's copy alone, no request is sent here. An object that cannot be resolved is left
// as it was and does not stop the loop; the result counts the converted ones.
int DirectoryImport::ConvertLegacyObjects(const QString& naming_context, const ConversionProgress& visited) {
  ConsoleState& state = session_.State();
  IDirectory& directory = queries_.Directory();
  int converted = 0;
  const int total = static_cast<int>(state.Users.Count() + state.Groups.Count());
  int seen = 0;
  const auto visit = [&] {
    if (visited) visited(++seen, total);
  };
  const auto convert = [&](TKVLItem& item, const char* object_class) {
    const QString path = ImportQ(item.AdsPath());
    const qsizetype scheme = path.indexOf(QStringLiteral("WinNT://"), 0, Qt::CaseInsensitive);
    if (scheme < 0 || !item.GUID().empty()) return;
    const QString rest = path.mid(scheme + 8);
    const QString host = rest.section(u'/', 0, 0);
    const QString account = rest.section(u'/', -1);
    if (host.isEmpty() || account.isEmpty() || account == rest) return;
    try {
      std::string base;
      // A dotted host is taken as a DNS domain name and turned into a DN label by label:
      // corp.example becomes DC=corp,DC=example.
      if (host.contains(u'.')) {
        QStringList parts;
        for (const QString& label : host.split(u'.', Qt::SkipEmptyParts)) {
          parts << QStringLiteral("DC=") + ImportQ(EscapeDNValue(ImportStd(label)));
        }
        base = ImportStd(parts.join(u','));
      } else {
        // A host without a dot is a NetBIOS name, which says nothing about the DN. The forest's
        // Partitions container maps it to the domain's naming context in nCName.
        DirectorySearch partitions;
        partitions.base = "CN=Partitions,CN=Configuration," + ImportStd(naming_context);
        partitions.scope = DirectoryScope::OneLevel;
        partitions.filter = "(nETBIOSName=" + EscapeFilterValue(ImportStd(host)) + ")";
        partitions.attributes = {"nCName"};
        const auto found = directory.Search(partitions);
        if (found.empty() || !found.front().First("nCName")) return;
        base = *found.front().First("nCName");
      }
      DirectorySearch search;
      search.base = base;
      search.filter = std::string("(&(objectClass=") + object_class +
                      ")(sAMAccountName=" + EscapeFilterValue(ImportStd(account)) + "))";
      search.attributes = {"objectGUID"};
      const auto found = directory.Search(search);
      // Only a single hit is accepted: with two candidates there would be no telling which account
      // the old path meant.
      if (found.size() != 1 || !found.front().First("objectGUID")) return;
      item.SetGUID(ImportStd(ObjectFromEntry(found.front(), {}).GUID));
      ++converted;
    } catch (const EDirectoryError&) {
      // Not found through this host: the object keeps its empty GUID.
    }
  };
  for (std::size_t i = state.Users.Count(); i-- > 0;) {
    visit();
    TKVLUserObject& user = state.Users.Items(i);
    if (user.WinAuth) convert(user, "user");
  }
  for (std::size_t i = state.Groups.Count(); i-- > 0;) {
    visit();
    TKVLGroupObject& group = state.Groups.Items(i);
    if (group.AdsSync) convert(group, "group");
  }
  return converted;
}

int DirectoryImport::FindImportedNode(const QString& guid) const {
  if (guid.isEmpty()) return -1;
  const auto found = row_of_guid_.find(LowerAscii(ImportStd(guid)));
  return found == row_of_guid_.end() ? -1 : found->second;
}

// Finds a user through a map from GUID to list position, which spares a scan of the list for each
// imported user. The map is used while the list has the length it was built for; a hit is still
// checked against the user at that position, and a mismatch or another length leads to a rebuild.
std::shared_ptr<TKVLUserObject> DirectoryImport::UserByGUID(const std::string& guid) {
  if (guid.empty()) return nullptr;
  const auto& users = session_.State().Users;
  const std::string key = LowerAscii(guid);
  if (indexed_users_ == users.Count()) {
    const auto found = user_positions_.find(key);
    if (found == user_positions_.end()) return nullptr;
    if (found->second < users.Count()) {
      std::shared_ptr<TKVLUserObject> user = users.Shared(found->second);
      if (SameIdentifier(user->GUID(), guid)) return user;
    }
  }
  // The list changed in another way (a refused add taken back, a reload): indexed again.
  user_positions_.clear();
  for (std::size_t i = 0; i < users.Count(); ++i) {
    const std::string& user_guid = users.Shared(i)->GUID();
    // emplace keeps the first entry, so of several users with one GUID the first in the list is
    // found.
    if (!user_guid.empty()) user_positions_.emplace(LowerAscii(user_guid), i);
  }
  indexed_users_ = users.Count();
  const auto found = user_positions_.find(key);
  return found == user_positions_.end() ? nullptr : users.Shared(found->second);
}

// Extends the index instead of rebuilding it, which holds only if exactly one user was appended
// since. With 500 indexed and 501 in the list, the new one is at position 500. In other cases
// nothing is noted, and the differing count makes UserByGUID index again.
void DirectoryImport::NoteUserAdded(const std::string& guid) {
  const auto& users = session_.State().Users;
  if (indexed_users_ + 1 != users.Count() || guid.empty()) return;
  user_positions_.emplace(LowerAscii(guid), users.Count() - 1);
  indexed_users_ = users.Count();
}

ImportRow& DirectoryImport::AddRow(const DirectoryObject& object) {
  // The map takes the size before the row is appended, which is the new row's index. Callers keep
  // that index rather than the returned reference, which a later append may invalidate.
  if (!object.GUID.isEmpty()) row_of_guid_.emplace(LowerAscii(ImportStd(object.GUID)), static_cast<int>(rows_.size()));
  ImportRow row;
  row.Name = object.Name;
  row.ObjClass = object.ObjClass;
  row.GUID = object.GUID;
  row.ImageIndex = ClassImageIndex(object.Class);
  return rows_.emplace_back(std::move(row));
}

// Adds or updates one group; a group that already has a row in this run is passed over. On failure
// the cached group is restored, the row gets the error text and the exception goes on to end the
// run.
void DirectoryImport::ImportGroup(const DirectoryObject& object) {
  if (FindImportedNode(object.GUID) >= 0) return;
  ConsoleState& state = session_.State();
  std::shared_ptr<TKVLGroupObject> group = state.Groups.SharedOf(state.Groups.FindByGUID(ImportStd(object.GUID)));
  const bool is_new = group == nullptr;
  const std::size_t row = rows_.size();
  AddRow(object);
  if (is_new) {
    group = std::make_shared<TKVLGroupObject>();
    state.Groups.Add(group);
  }
  // Taken before the first setter, so that Restore can return to the group's earlier state, or
  // take a new group out of the list again.
  auto rollback = KeepForRollback<TKVLGroupObject>(state.Groups, group, is_new);
  try {
    if (is_new) {
      group->SetCreated(Now());
      group->SetModified(true);
      rows_[row].Status = tr("Successfully added.");
    } else {
      // Cleared so that after the setters the mark tells whether anything changed: a known group
      // that comes out the same sends no request, while a new one starts out marked and is sent.
      group->SetModified(false);
      rows_[row].Status = tr("Successfully updated.");
    }
    // Attributes the entry lacks leave the cached values as they are.
    if (const auto entry = queries_.ReadAttributesOf(object.DN, {"department", "description", "sAMAccountName"})) {
      if (const auto value = entry->First("department")) group->SetDepartment(*value);
      if (const auto value = entry->First("description")) group->SetDescription(*value);
      if (const auto value = entry->First("sAMAccountName")) group->SetName(*value);
    }
    // The fallback takes what follows the first '=' of the object's name: "CN=Sales" gives
    // "Sales", and "CN=a=b" gives "a=b".
    if (group->Name().empty()) group->SetName(ImportStd(object.Name.section(u'=', 1)));
    group->SetAdsPath(ImportStd(object.ADsPath));
    group->AdsSync = true;
    group->SetGUID(ImportStd(object.GUID));
    group->SetAuthMode(group->AuthMode() | kAuthModeDirectory);
    rows_[row].Description = ImportQ(group->Description());
    if (group->Modified()) {
      // A new group is addressed by its name, a known one by its ID.
      SendSyncRequest(session_, is_new ? kRequestAddGroup : kRequestModifyGroup, is_new ? group->Name() : group->ID(),
                      SyncDocument(*group));
    }
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& error) {
    rollback.Restore();
    rows_[row].Status = QString::fromUtf8(error.what());
    throw;
  }
  CheckCancel();
}

// Works like ImportGroup, with two differences: an unknown account that is disabled gets a row but
// is not added, and a known one is sent even if nothing seems changed. A known user who is now
// disabled in the directory is still updated, which carries the disabled state over.
void DirectoryImport::ImportUser(const DirectoryObject& object) {
  if (FindImportedNode(object.GUID) >= 0) return;
  ConsoleState& state = session_.State();
  const std::size_t row = rows_.size();
  AddRow(object);
  std::shared_ptr<TKVLUserObject> user = UserByGUID(ImportStd(object.GUID));
  const bool is_new = user == nullptr;
  if (is_new && object.Disabled) {
    rows_[row].Status = tr("Skipped disabled account.");
    return;
  }
  if (is_new) {
    user = std::make_shared<TKVLUserObject>();
    user->WinAuth = true;
    user->CannotChangePass = true;
    state.Users.Add(user);
  }
  auto rollback = KeepForRollback<TKVLUserObject>(state.Users, user, is_new);
  try {
    rows_[row].Status = is_new ? tr("Successfully added.") : tr("Successfully updated.");
    user->SetAdsPath(ImportStd(object.ADsPath));
    user->AdsSync = true;
    user->SetGUID(ImportStd(object.GUID));
    // Must follow SetGUID, which supplies the key. If the add is taken back later, the list is
    // shorter than the index says and the next lookup rebuilds it.
    if (is_new) NoteUserAdded(user->GUID());
    user->SetAuthMode(user->AuthMode() | kAuthModeDirectory);
    QStringList groups;
    if (const auto entry = queries_.ReadAttributesOf(object.DN, {"department", "description", "sAMAccountName", "cn",
                                                                 "mail", "mobile", "userPrincipalName",
                                                                 "userAccountControl", "memberOf"})) {
      if (const auto value = entry->First("department")) user->SetDepartment(*value);
      if (const auto value = entry->First("description")) user->SetDescription(*value);
      if (const auto value = entry->First("sAMAccountName")) user->SetName(*value);
      if (const auto value = entry->First("cn")) user->FullName = *value;
      if (const auto value = entry->First("mail")) user->EMail = *value;
      if (const auto value = entry->First("mobile")) user->TelephoneMobile = *value;
      if (const auto value = entry->First("userPrincipalName")) user->UPN = *value;
      // Works both ways: 514 disables the user, 512 enables one that was disabled on the server.
      if (const auto value = entry->First("userAccountControl")) user->SetDisabled(DisabledFlag(*value));
      for (const auto& dn : entry->Values("memberOf")) groups << ImportQ(dn);
    }
    if (user->Name().empty()) user->SetName(ImportStd(object.Name.section(u'=', 1)));
    rows_[row].Description = ImportQ(user->Description());
    UpdateUserGroups(*user, groups);
    // A known user is always sent: its memberships may have changed without a change mark.
    SendSyncRequest(session_, is_new ? kRequestAddUser : kRequestModifyUser, is_new ? user->Name() : user->ID(),
                    SyncDocument(*user));
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& error) {
    rollback.Restore();
    rows_[row].Status = QString::fromUtf8(error.what());
    throw;
  }
  CheckCancel();
}

// Resolves a group's DN to its GUID with at most one query per DN, ignoring case. The empty answer
// for a missing entry or a non-group is cached as well, so it is not asked for again with each
// member.
QString DirectoryImport::GroupGuidOf(const QString& dn) {
  const QString key = dn.toLower();
  const auto it = group_guids_.find(key);
  if (it != group_guids_.end()) return it->second;
  QString guid;
  if (const auto entry = queries_.ReadAttributesOf(dn, {"objectGUID", "objectClass"})) {
    if (const auto object = ObjectFromEntry(*entry, {}); object.Class == DirectoryClass::Group) guid = object.GUID;
  }
  group_guids_.emplace(key, guid);
  return guid;
}

// Replaces the user's directory memberships and keeps those of the server's own groups. With local
// L and directory groups A and B before, and memberOf naming B and an unknown C, the user ends up
// in L and B; C is not created.
void DirectoryImport::UpdateUserGroups(TKVLUserObject& user, const QStringList& group_dns) {
  const ConsoleState& state = session_.State();
  // A copy, because the loop removes from the list it was read from.
  const std::vector<std::string> ids = user.MemberOfGroups.Texts();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const TKVLGroupObject* group = state.Groups.FindByID(*it);
    if (group == nullptr || group->AdsSync) user.MemberOfGroups.Remove(*it);
  }
  for (const QString& dn : group_dns) {
    const QString guid = GroupGuidOf(dn);
    if (guid.isEmpty()) continue;
    if (const TKVLGroupObject* group = state.Groups.FindByGUID(ImportStd(guid))) user.MemberOfGroups.Add(group->ID());
  }
}

void DirectoryImport::ImportGroupMembers(const DirectoryObject& group) {
  for (const auto& member : queries_.ReadChildren(group)) {
    if (member.Class != DirectoryClass::User) continue;
    Step(tr("Importing users..."), member);
    CheckCancel();
    ImportUser(member);
  }
}

// Walks the tree twice, first for groups and then for users, so that UpdateUserGroups finds the
// groups of this run. Rows of an earlier run are dropped first, otherwise their GUIDs would make
// the imports skip objects.
void DirectoryImport::ImportCheckedObjects(DirectoryTree& tree, std::vector<NotFoundEntry>& not_found) {
  rows_.clear();
  row_of_guid_.clear();
  if (DirectoryTreeNode* root = tree.Root()) {
    std::function<void(DirectoryTreeNode&)> groups = [&](DirectoryTreeNode& node) {
      if (node.check == DirectoryCheck::Checked &&
          (node.object.Class == DirectoryClass::Group || node.object.Class == DirectoryClass::OrganizationalUnit)) {
        Step(tr("Importing groups..."), node.object);
        CheckCancel();
        // A checked node that was never opened has no children yet; loading them here lets both
        // walks reach them. An organizational unit is only expanded, it gets no row.
        if (node.children.empty()) tree.Expand(node, false);
        if (node.object.Class == DirectoryClass::Group) ImportGroup(node.object);
      }
      // Descends below unchecked nodes too, since a checked one may lie deeper.
      for (auto& child : node.children) groups(*child);
    };
    groups(*root);
    std::function<void(DirectoryTreeNode&)> users = [&](DirectoryTreeNode& node) {
      if (node.check == DirectoryCheck::Checked && node.object.Class == DirectoryClass::User) {
        Step(tr("Importing users..."), node.object);
        CheckCancel();
        ImportUser(node.object);
      }
      for (auto& child : node.children) users(*child);
    };
    users(*root);
  }
  ProcessNotFoundList(not_found);
}

void DirectoryImport::ImportSearchResults(const std::vector<DirectoryObject>& checked,
                                          std::vector<NotFoundEntry>& not_found) {
  rows_.clear();
  row_of_guid_.clear();
  for (const auto& result : checked) {
    // Read again by DN, so that the import works with the object's present state and not with that
    // of the search.
    const auto object = queries_.ReadObject(result.DN);
    CheckCancel();
    if (!object) continue;  // gone since the search
    if (object->Class == DirectoryClass::User) {
      Step(tr("Importing users..."), *object);
      ImportUser(*object);
    } else if (object->Class == DirectoryClass::Group) {
      Step(tr("Importing groups..."), *object);
      // The group goes first: its members' memberships are resolved against the console's group
      // list.
      ImportGroup(*object);
      ImportGroupMembers(*object);
    }
  }
  ProcessNotFoundList(not_found);
}

// Collects synchronised objects whose GUID is among the deleted ones; an object without a GUID
// does not match. The list is later consumed from its end, so users are processed before groups,
// each in list order.
std::vector<NotFoundEntry> DirectoryImport::BuildNotFoundList(const QStringList& deleted_guids,
                                                              NotFoundAction action) const {
  const ConsoleState& state = session_.State();
  std::vector<NotFoundEntry> entries;
  const auto deleted = [&](const TKVLItem& item) {
    return !item.GUID().empty() && deleted_guids.contains(ImportQ(item.GUID()), Qt::CaseInsensitive);
  };
  for (std::size_t i = state.Groups.Count(); i-- > 0;) {
    CheckCancel();
    const auto group = state.Groups.Shared(i);
    if (group->AdsSync && deleted(*group)) entries.push_back({group, false, action});
  }
  for (std::size_t i = state.Users.Count(); i-- > 0;) {
    CheckCancel();
    const auto user = state.Users.Shared(i);
    if (user->AdsSync && deleted(*user)) entries.push_back({user, true, action});
  }
  return entries;
}

void DirectoryImport::ProcessNotFoundList(std::vector<NotFoundEntry>& entries) {
  ApplyNotFoundActions(
      session_, entries, rows_, [](const TKVLItem& item) { return ImportQ(item.GUID()); },
      [this](const NotFoundEntry& entry) {
        if (progress_) progress_(tr("Processing deleted users..."), ImportQ(entry.object->Name()));
      });
}

std::string SyncDocument(const TKVLItem& item) {
  const XmlDocument document = InitTempXML();
  XmlNode element = document.DocumentElement();
  item.SaveToXML(element);
  // An emptied description is written out as an empty attribute, so the document states it instead
  // of leaving it out.
  if (item.Description().empty()) element.SetAttribute("Description", "");
  return element.Xml();
}

// Sends one request and reads its answer before returning, which keeps requests and answers paired
// on the session. A refusal surfaces as an exception from here, and the callers' rollbacks rely on
// it. Empty data is left out of the packet, as in the delete requests.
void SendSyncRequest(SessionClient& session, std::uint32_t code, const std::string& text, const std::string& data) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  session.SendDataPacket(packet);
  session.GetServerResponse();
}

// Works the entries off from the back. An entry is popped only when it is done, so after an
// exception the failed one and those not yet reached are still in the list.
void ApplyNotFoundActions(SessionClient& session, std::vector<NotFoundEntry>& entries, std::vector<ImportRow>& rows,
                          const SyncKeyOf& key_of, const std::function<void(const NotFoundEntry&)>& progress) {
  ConsoleState& state = session.State();
  // Looks through the rows as they grow: it spares objects imported in this run and also a second
  // entry with the same key. An object without a key never counts as imported.
  const auto imported = [&](const QString& key) {
    if (key.isEmpty()) return false;
    for (const ImportRow& row : rows) {
      if (row.GUID.compare(key, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  };
  while (!entries.empty()) {
    NotFoundEntry& entry = entries.back();
    if (progress) progress(entry);
    TKVLItem& item = *entry.object;
    const QString key = key_of(item);
    const bool handled = imported(key);
    const auto add_row = [&](const QString& status) {
      ImportRow row;
      row.Name = ImportQ(item.Name());
      row.Description = ImportQ(item.Description());
      row.ObjClass = entry.is_user ? DirectoryImport::tr("User") : DirectoryImport::tr("Group");
      row.Status = status;
      row.GUID = key;
      row.ImageIndex = entry.is_user ? kUserImage : kGroupImage;
      rows.push_back(std::move(row));
    };
    // An object that is already disabled needs no request and gets no row, but still goes through
    // the removal below.
    if (entry.action == NotFoundAction::Disable && !item.Disabled() && !handled) {
      item.SetDisabled(true);
      try {
        add_row(entry.is_user ? DirectoryImport::tr("User disabled.") : DirectoryImport::tr("Group disabled."));
        SendSyncRequest(session, entry.is_user ? kRequestModifyUser : kRequestModifyGroup, item.ID(),
                        SyncDocument(item));
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& error) {
        // The flag was set before sending because SyncDocument writes the object as it stands; a
        // refusal therefore has to put it back.
        item.SetDisabled(false);
        rows.back().Status = QString::fromUtf8(error.what());
        throw;
      }
    } else if (entry.action == NotFoundAction::Delete && !handled) {
      add_row(entry.is_user ? DirectoryImport::tr("User deleted.") : DirectoryImport::tr("Group deleted."));
      try {
        SendSyncRequest(session, entry.is_user ? kRequestDeleteUser : kRequestDeleteGroup, item.ID());
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& error) {
        rows.back().Status = QString::fromUtf8(error.what());
        throw;
      }
    }
    // A page still listing the object must not keep a row of a freed object: it is emptied first
    // and filled again when the lists are reloaded after the run.
    session.Host().ClearPageList(entry.is_user ? SessionHost::pgUsers : SessionHost::pgGroups);
    // Reached by skipped entries as well. The entry's shared pointer keeps the object alive after
    // Remove, so popping the entry, which may free what item refers to, has to come last.
    if (entry.is_user) {
      state.Users.Remove(&item);
    } else {
      state.Groups.Remove(&item);
    }
    entries.pop_back();
  }
}

}  // namespace kx
