/*
 * Brings users and groups of an Azure tenant into the console's caches and sends them to the
 * server, keeping one result row for each imported Azure id. An object is matched to its cached
 * counterpart by Azure id, created if there is none, changed in place and then sent; on an error
 * the cache change is rolled back, the row takes the message and the exception goes on to the
 * caller. Group members run through the same user import. A separate pair of methods collects
 * cached objects for given Azure lists and applies a chosen action to them. Cancelling surfaces as
 * EAbort throughout.
 */
#include "console/directory/azure_import.h"

#include <QUrl>

#include "console/directory/sync_requests.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

std::string Std(const QString& text) { return text.toStdString(); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Objects without an Azure id hold an empty one; refusing it here keeps two such ids from counting
// as a match.
bool SameId(const std::string& a, const std::string& b) { return !a.empty() && SameAzureId(a, b); }

}  // namespace

// Builds the query part that searches display names; empty text gives an empty string, so no
// search is sent. Backslash and quote are escaped first, since a bare quote would end the phrase
// early, and the whole phrase is percent-encoded afterwards. For example a"b becomes
// "displayName:a\"b" and then $search=%22displayName%3Aa%5C%22b%22.
std::string AzureSearchParameter(const QString& text) {
  if (text.isEmpty()) return {};
  QString escaped;
  for (const QChar c : text) {
    if (c == u'\\' || c == u'"') escaped += u'\\';
    escaped += c;
  }
  const QString phrase = QStringLiteral("\"displayName:") + escaped + u'"';
  return "$search=" + QUrl::toPercentEncoding(phrase).toStdString();
}

AzureImport::AzureImport(SessionClient& session, TKXGraphConnector& connector, QString tenant_id,
                         AzureCancelCheck cancel, AzureProgress progress)
    : session_(session),
      connector_(connector),
      tenant_id_(std::move(tenant_id)),
      cancel_(std::move(cancel)),
      progress_(std::move(progress)) {}

// Without a callback the import cannot be cancelled from here.
void AzureImport::CheckCancel() const {
  if (cancel_ && cancel_()) throw EAbort();
}

// Returns the index into rows_, or -1 for an empty or unseen id. Keys are stored in lower case, so
// the lookup must lower the id too.
int AzureImport::FindImportedNode(const QString& azure_id) const {
  if (azure_id.isEmpty()) return -1;
  const auto found = row_of_id_.find(azure_id.toLower());
  return found == row_of_id_.end() ? -1 : found->second;
}

// Rebuilds the user's Azure memberships in two passes, leaving local groups and those of other
// tenants alone. With local group L and Azure groups A and B of the user's tenant, a member list
// of B and C gives L, B and C, provided C is cached. The user's tenant id must already be set, as
// the first pass compares against it.
void AzureImport::UpdateUserGroups(TKVLUserObject& user, const std::vector<std::string>& member_groups) const {
  const ConsoleState& state = session_.State();
  // A copy of the ids, because the loop removes entries from the list it was taken from.
  const std::vector<std::string> ids = user.MemberOfGroups.Texts();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const TKVLGroupObject* group = state.Groups.FindByID(*it);
    // A membership whose group the cache no longer knows is dropped as well.
    if (group == nullptr ||
        (!group->AzureId().empty() && Q(group->TenantId()).compare(Q(user.TenantId()), Qt::CaseInsensitive) == 0)) {
      user.MemberOfGroups.Remove(*it);
    }
  }
  // Only cached groups can be joined: an Azure group that was not imported before the user adds no
  // membership.
  for (const TKVLGroupObject& group : state.Groups) {
    if (group.AzureId().empty()) continue;
    for (const std::string& id : member_groups) {
      if (SameId(group.AzureId(), id)) {
        if (!user.MemberOfGroups.Contains(group.ID())) user.MemberOfGroups.Add(group.ID());
        break;
      }
    }
  }
}

void AzureImport::ImportUser(const TAzureUser& azure_user) {
  const QString azure_id = Q(azure_user.FId);
  // A user can belong to several imported groups; the first encounter does the work and later ones
  // return here. The row is recorded before anything can fail, so a failed or skipped user is not
  // tried again by this object either.
  if (FindImportedNode(azure_id) >= 0) return;
  ConsoleState& state = session_.State();
  const std::size_t row = rows_.size();
  {
    ImportRow added;
    added.Name = Q(azure_user.FDisplayName);
    added.ObjClass = Q(azure_user.FUserType);
    added.GUID = azure_id;
    added.UPN = Q(azure_user.FUserPrincipalName);
    added.ImageIndex = kUserImage;
    rows_.push_back(std::move(added));
    row_of_id_.emplace(azure_id.toLower(), static_cast<int>(row));
  }
  std::shared_ptr<TKVLUserObject> user = state.Users.SharedOf(state.Users.FindByAzureId(azure_user.FId));
  const bool is_new = user == nullptr;
  // Only unknown accounts are skipped. A disabled account that is already cached goes on, so that
  // its disabled state reaches the server.
  if (is_new && !azure_user.FAccountEnabled) {
    rows_[row].Status = tr("Skipped disabled account.");
    return;
  }
  if (is_new) {
    user = std::make_shared<TKVLUserObject>();
    user->CannotChangePass = true;
    state.Users.Add(user);
  }
  // Has to precede the setters below, which change the cached object itself.
  auto rollback = KeepForRollback<TKVLUserObject>(state.Users, user, is_new);
  try {
    rows_[row].Status = is_new ? tr("Successfully added.") : tr("Successfully updated.");
    user->SetTenantId(Std(tenant_id_));
    user->SetAzureId(azure_user.FId);
    user->SetDisabled(!azure_user.FAccountEnabled);
    // Adds the Azure mode to whatever modes the user already has, whereas a group's mode is simply
    // set.
    user->SetAuthMode(user->AuthMode() | kAuthModeAzure);
    user->SetName(!azure_user.FOnPremisesSamAccountName.empty() ? azure_user.FOnPremisesSamAccountName
                                                                : azure_user.FUserPrincipalName);
    user->SetDepartment(azure_user.FDepartment);
    user->FullName = azure_user.FDisplayName;
    user->EMail = azure_user.FMail;
    user->TelephoneMobile = azure_user.FMobilePhone;
    user->AzureUPN = azure_user.FUserPrincipalName;
    user->AzureType = azure_user.FUserType;
    // GetMemberGroups writes the memberships into its argument, and azure_user is const, hence the
    // copy.
    TAzureUser groups_of = azure_user;
    if (!connector_.GetMemberGroups(groups_of)) throw Exception(connector_.LastError);
    UpdateUserGroups(*user, groups_of.FMemberGroups);
    // The whole membership list goes with the user: the server replaces it.
    SendSyncRequest(session_, is_new ? kRequestAddUser : kRequestModifyUser, is_new ? user->Name() : user->ID(),
                    SyncDocument(*user));
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& error) {
    rollback.Restore();
    rows_[row].Status = QString::fromUtf8(error.what());
    throw;
  }
  // Stands outside the try block: the server has accepted the user by now, so cancelling here must
  // not undo the cached change.
  CheckCancel();
}

void AzureImport::ImportGroup(const TAzureGroup& azure_group) {
  const QString azure_id = Q(azure_group.FId);
  if (FindImportedNode(azure_id) >= 0) return;
  ConsoleState& state = session_.State();
  const std::size_t row = rows_.size();
  {
    ImportRow added;
    added.Name = Q(azure_group.FDisplayName);
    added.ObjClass = tr("Security Group");
    added.GUID = azure_id;
    added.UPN = Q(azure_group.FMail);
    added.ImageIndex = kGroupImage;
    rows_.push_back(std::move(added));
    row_of_id_.emplace(azure_id.toLower(), static_cast<int>(row));
  }
  std::shared_ptr<TKVLGroupObject> group = state.Groups.SharedOf(state.Groups.FindByAzureId(azure_group.FId));
  const bool is_new = group == nullptr;
  if (is_new) {
    group = std::make_shared<TKVLGroupObject>();
    state.Groups.Add(group);
  }
  auto rollback = KeepForRollback<TKVLGroupObject>(state.Groups, group, is_new);
  try {
    if (is_new) {
      group->SetCreated(Now());
      group->SetModified(true);
      rows_[row].Status = tr("Successfully added.");
    } else {
      // Cleared before the setters run, so that the flag afterwards tells whether one of them
      // changed anything. A new group has it set instead and is sent in any case.
      group->SetModified(false);
      rows_[row].Status = tr("Successfully updated.");
    }
    group->SetTenantId(Std(tenant_id_));
    group->SetAzureId(azure_group.FId);
    group->SetAuthMode(kAuthModeAzure);
    group->SetName(!azure_group.FOnPremisesSamAccountName.empty() ? azure_group.FOnPremisesSamAccountName
                                                                  : azure_group.FDisplayName);
    group->SetDescription(azure_group.FDescription);
    // An unchanged group sends nothing and still reads as updated.
    if (group->Modified()) {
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

// Fetches the members into azure_group and imports them one by one. When the fetch fails, the
// group's own row, if it was imported earlier, shows the error in place of its success text. An
// exception from one member ends the loop, leaving the rest unimported.
void AzureImport::ImportGroupMembers(TAzureGroup& azure_group) {
  if (!connector_.GetMemberUsers(azure_group)) {
    const int row = FindImportedNode(Q(azure_group.FId));
    if (row >= 0) rows_[static_cast<std::size_t>(row)].Status = Q(connector_.LastError);
    throw Exception(connector_.LastError);
  }
  for (const TAzureUser& member : azure_group.FMembers.Items) {
    if (progress_) progress_(tr("Importing users..."), Q(member.FDisplayName));
    CheckCancel();
    ImportUser(member);
  }
}

// Picks the cached objects whose Azure ids occur in the given lists, with at most one entry for
// each listed item; ids the cache does not hold are passed over. Groups precede users and each
// list is walked backwards: groups g1, g2 and users u1, u2 give g2, g1, u2, u1. The flag in an
// entry is true for a user.
std::vector<NotFoundEntry> AzureImport::BuildNotFoundList(const SessionClient& session, const TAzureGroups& groups,
                                                          const TAzureUsers& users, NotFoundAction action,
                                                          const AzureCancelCheck& cancel) {
  const ConsoleState& state = session.State();
  std::vector<NotFoundEntry> entries;
  for (auto it = groups.Items.rbegin(); it != groups.Items.rend(); ++it) {
    if (cancel && cancel()) throw EAbort();
    if (it->FId.empty()) continue;
    for (std::size_t i = 0; i < state.Groups.Count(); ++i) {
      const auto group = state.Groups.Shared(i);
      if (SameId(group->AzureId(), it->FId)) {
        entries.push_back({group, false, action});
        break;
      }
    }
  }
  for (auto it = users.Items.rbegin(); it != users.Items.rend(); ++it) {
    if (cancel && cancel()) throw EAbort();
    if (it->FId.empty()) continue;
    for (std::size_t i = 0; i < state.Users.Count(); ++i) {
      const auto user = state.Users.Shared(i);
      if (SameId(user->AzureId(), it->FId)) {
        entries.push_back({user, true, action});
        break;
      }
    }
  }
  return entries;
}

// Hands the entries to the shared routine along with two callbacks: one supplies an object's Azure
// id, the other reports progress and can stop the run by throwing EAbort.
void AzureImport::ProcessNotFoundList(std::vector<NotFoundEntry>& entries) {
  ApplyNotFoundActions(
      session_, entries, rows_, [](const TKVLItem& item) { return Q(item.AzureId()); },
      [this](const NotFoundEntry& entry) {
        if (progress_) progress_(tr("Processing deleted users..."), Q(entry.object->Name()));
        CheckCancel();
      });
}

}  // namespace kx
