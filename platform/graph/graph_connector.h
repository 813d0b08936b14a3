#pragma once
// The Microsoft Graph connector (TKXGraphConnector) as the server core and the handlers use it:
// public credential fields set by the caller before each operation, operations that answer
// True or False (the reason in LastError) and never raise, and the directory objects they
// fill. The HTTP implementation is GraphHttpConnector beside it; the server's tests use the fake.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct TAzureObject {
  std::string FId;  // the Azure object id
  std::string FOnPremisesSamAccountName;
  std::string FOnPremisesSecurityIdentifier;
};

struct TAzureUser : TAzureObject {
  bool FAccountEnabled = true;
  std::string FUserPrincipalName;
  std::string FDepartment;
  std::string FDisplayName;
  std::string FGivenName;
  std::string FSurname;
  std::string FMail;
  std::string FMobilePhone;
  std::string FUserType;
  std::vector<std::string> FMemberGroups;  // group ids, after GetMemberGroups
};

// A list of directory objects searchable by id.
template <class T>
class TAzureList {
public:
  // The object with that id (compared without regard to case), nullptr when absent.
  const T* FindByAzureId(std::string_view id) const;
  T* FindByAzureId(std::string_view id);

  std::vector<T> Items;
};

using TAzureUsers = TAzureList<TAzureUser>;

struct TAzureGroup : TAzureObject {
  std::string FDisplayName;
  std::string FDescription;
  std::string FMail;
  bool FSecurityEnabled = false;
  TAzureUsers FMembers;  // empty until GetMemberUsers
};

using TAzureGroups = TAzureList<TAzureGroup>;

class TKXGraphConnector {
public:
  TKXGraphConnector() = default;
  // The secrets are wiped when the connector goes.
  virtual ~TKXGraphConnector();
  TKXGraphConnector(const TKXGraphConnector&) = delete;
  TKXGraphConnector& operator=(const TKXGraphConnector&) = delete;

  // GET /v1.0/me with the access token; fills FMe. False at once for an empty token.
  virtual bool TestToken() = 0;
  // A refresh-token grant; takes the new access and refresh tokens. False at once for an empty
  // refresh token, and when the answer holds an error or no access token.
  virtual bool RefreshToken() = 0;
  // The client-credentials grant for tenant_id with client_secret; empties refresh_token.
  // False with LastError when no access token comes back.
  virtual bool GetApplicationToken() = 0;
  virtual bool GetDeletedGroups() = 0;  // into FDeletedGroups
  virtual bool GetDeletedUsers() = 0;   // into FDeletedUsers
  virtual bool GetGroup(std::string_view azure_id) = 0;  // into FGroup
  virtual bool GetMemberUsers(TAzureGroup& group) = 0;   // into group.FMembers, all pages
  virtual bool GetUser(std::string_view azure_id) = 0;   // into FMe
  virtual bool GetMemberGroups(TAzureUser& user) = 0;    // into user.FMemberGroups

  std::string tenant_id;
  std::string client_id;
  std::string client_secret;
  std::string access_token;
  std::string refresh_token;
  std::vector<std::string> Scopes;
  std::string LastError;

  TAzureUser FMe;
  TAzureGroup FGroup;
  TAzureGroups FDeletedGroups;
  TAzureUsers FDeletedUsers;
};

// Makes a fresh connector; the server keeps one for the Azure log-ins and one for directory reads.
using GraphConnectorFactory = std::function<std::unique_ptr<TKXGraphConnector>()>;

bool SameAzureId(std::string_view a, std::string_view b);

template <class T>
const T* TAzureList<T>::FindByAzureId(std::string_view id) const {
  for (const auto& item : Items) {
    if (SameAzureId(item.FId, id)) return &item;
  }
  return nullptr;
}

template <class T>
T* TAzureList<T>::FindByAzureId(std::string_view id) {
  return const_cast<T*>(static_cast<const TAzureList<T>*>(this)->FindByAzureId(id));
}

}  // namespace kx
