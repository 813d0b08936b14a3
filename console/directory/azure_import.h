#pragma once
// The synchronisation of Azure AD users and groups with the server: chosen users imported (new
// ones added, known ones updated, matched by Azure id only), chosen security groups with their
// member users, the users' memberships of Azure groups kept in step, and the server's objects
// whose Azure objects were deleted disabled or deleted. Every change is one request and its
// answer through the console's session; every object handled is one row of the results.
//
// A failed membership query or a refused request writes its text into the object's row, leaves
// the console's copy as it was (a new object leaves the cache) and ends the run by raising it.
// Cancel (EAbort from the check between objects) stops the run silently; what was sent stays.

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <unordered_map>
#include <vector>

#include "console/directory/directory_import.h"
#include "platform/graph/graph_connector.h"

namespace kx {

class SessionClient;
class TKVLUserObject;

// A check between objects; true asks to stop.
using AzureCancelCheck = std::function<bool()>;
// Told before each object: the step ("Importing users...") and the object's name.
using AzureProgress = ImportProgress;

class AzureImport {
  Q_DECLARE_TR_FUNCTIONS(kx::AzureImport)

public:
  // tenant_id: the tenant the objects come from (their TenantId).
  AzureImport(SessionClient& session, TKXGraphConnector& connector, QString tenant_id, AzureCancelCheck cancel = {},
              AzureProgress progress = {});

  const std::vector<ImportRow>& Rows() const { return rows_; }
  // The row of an object handled in this run (Azure id, case ignored), or -1.
  int FindImportedNode(const QString& azure_id) const;

  void ImportUser(const TAzureUser& azure_user);
  // The group itself; its members follow with ImportGroupMembers.
  void ImportGroup(const TAzureGroup& azure_group);
  void ImportGroupMembers(TAzureGroup& azure_group);
  // Drops the user's memberships of groups the console does not know and of the Azure groups of
  // the user's tenant, then adds every known group (any tenant) among the Azure user's groups.
  void UpdateUserGroups(TKVLUserObject& user, const std::vector<std::string>& member_groups) const;

  // The server's Azure users and groups whose Azure id is among the deleted objects (any
  // tenant, case ignored), groups first, each from the last deleted object to the first.
  static std::vector<NotFoundEntry> BuildNotFoundList(const SessionClient& session, const TAzureGroups& groups,
                                                      const TAzureUsers& users, NotFoundAction action,
                                                      const AzureCancelCheck& cancel = {});
  // Applies the actions, last entry first (see ApplyNotFoundActions).
  void ProcessNotFoundList(std::vector<NotFoundEntry>& entries);

private:
  void CheckCancel() const;

  SessionClient& session_;
  TKXGraphConnector& connector_;
  QString tenant_id_;
  AzureCancelCheck cancel_;
  AzureProgress progress_;
  std::vector<ImportRow> rows_;
  std::unordered_map<QString, int> row_of_id_;  // lower-case Azure id -> row
};

// The search parameter of the box's text: nothing for an empty box, else $search with the text
// as one quoted displayName phrase ('\' and '"' escaped inside it), percent-encoded.
std::string AzureSearchParameter(const QString& text);

}  // namespace kx
