#pragma once
// The synchronisation of the wizard's choice with the server: checked groups and users of the
// explorer or the search results imported (new ones added, known ones updated, matched by GUID
// only), users' memberships of directory groups kept in step, and the server's objects whose
// directory objects were deleted disabled or deleted. Every change is one request and its answer
// through the console's session; every object handled is one row of the results.
//
// A refused request leaves the console's copy as it was before (a new object leaves the cache),
// shows the server's text in the object's row and ends the run by raising it again. Cancel
// (EAbort from the check) stops the run silently; what was sent stays.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/directory/directory_objects.h"
#include "console/directory/directory_tree.h"

namespace kx {

class SessionClient;
class TKVLItem;
class TKVLUserObject;

struct ImportRow {
  QString Name;
  QString ObjClass;
  QString Description;
  QString Status;
  QString GUID;  // the directory's id: a GUID, or an Azure object id
  int ImageIndex = kFolderImage;
  QString UPN;  // Azure rows: the user's principal name or the group's mail
};

enum class NotFoundAction { Ignore = 0, Disable = 1, Delete = 2 };

// A server user or group whose directory object was deleted.
struct NotFoundEntry {
  std::shared_ptr<TKVLItem> object;
  bool is_user = false;
  NotFoundAction action = NotFoundAction::Ignore;
};

// Told before each object of a run: the step ("Importing users...") and the object's name.
using ImportProgress = std::function<void(const QString& step, const QString& name)>;
// Told for each user and group the legacy conversion visits: how many so far, of how many.
using ConversionProgress = std::function<void(int visited, int total)>;

class DirectoryImport {
  Q_DECLARE_TR_FUNCTIONS(kx::DirectoryImport)

public:
  DirectoryImport(SessionClient& session, DirectoryQueries& queries, DirectoryCancelCheck cancel = {},
                  ImportProgress progress = {});

  // Gives the users (with Windows authentication) and synchronised groups still bound by a legacy
  // "WinNT://host/account" path their directory GUID: the account is looked up by its
  // sAMAccountName below the "DC=" form of a DNS host, or below the naming context an NT4 host
  // name stands for in the partitions of the configuration. One that cannot be found keeps its
  // empty GUID. The GUIDs stay in the console's copies and reach the server with the next update.
  // Every user and group counts as visited, converted or not. Returns how many objects were
  // given one.
  int ConvertLegacyObjects(const QString& naming_context, const ConversionProgress& visited = {});

  // The rows of the last run.
  const std::vector<ImportRow>& Rows() const { return rows_; }
  // The row of an object handled in this run, or -1.
  int FindImportedNode(const QString& guid) const;

  // The explorer's checked groups (and organizational units, loaded as needed), then its
  // checked users; then the not-found list.
  void ImportCheckedObjects(DirectoryTree& tree, std::vector<NotFoundEntry>& not_found);
  // The checked search results: users, and groups with their direct user members; then the
  // not-found list.
  void ImportSearchResults(const std::vector<DirectoryObject>& checked, std::vector<NotFoundEntry>& not_found);

  void ImportGroup(const DirectoryObject& object);
  void ImportUser(const DirectoryObject& object);
  void ImportGroupMembers(const DirectoryObject& group);
  // Drops the user's memberships of directory groups (and of groups the console does not know),
  // then adds the known groups among the directory's.
  void UpdateUserGroups(TKVLUserObject& user, const QStringList& group_dns);

  // The server's synchronised users and groups whose GUID is among the deleted ones, groups
  // first, each with the action given.
  std::vector<NotFoundEntry> BuildNotFoundList(const QStringList& deleted_guids, NotFoundAction action) const;
  // Applies the actions, last entry first. The handled entries leave the list and their objects
  // leave the console's caches (until the lists are reloaded); a failure leaves the rest.
  void ProcessNotFoundList(std::vector<NotFoundEntry>& entries);

private:
  void CheckCancel() const;
  void Step(const QString& step, const DirectoryObject& object) const;
  ImportRow& AddRow(const DirectoryObject& object);
  QString GroupGuidOf(const QString& dn);
  // The cache's user with the GUID (ignoring case), or nothing; the first one, as the list's own
  // look-up answers, without a pass over every user for each imported one.
  std::shared_ptr<TKVLUserObject> UserByGUID(const std::string& guid);
  // A new user the run appended to the cache, now with its GUID.
  void NoteUserAdded(const std::string& guid);

  SessionClient& session_;
  DirectoryQueries& queries_;
  DirectoryCancelCheck cancel_;
  ImportProgress progress_;
  std::vector<ImportRow> rows_;
  std::map<QString, QString> group_guids_;  // DN (lower case) -> GUID text, for one run
  // GUID (lower case) -> position in the cache's users, valid while the list holds
  // indexed_users_ users; a position is checked against the user's GUID on each use.
  std::unordered_map<std::string, std::size_t> user_positions_;
  std::size_t indexed_users_ = static_cast<std::size_t>(-1);
  // GUID (lower case) -> row of this run.
  std::unordered_map<std::string, int> row_of_guid_;
};

}  // namespace kx
