#pragma once
// A Microsoft Graph connector for tests, answering from an in-memory directory. Tokens are
// plain names: an access token the directory knows stands for one user; a refresh token it
// knows yields a fixed new pair.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/graph/graph_connector.h"

namespace kx {

struct FakeGraphDirectory {
  std::vector<TAzureUser> users;
  std::vector<TAzureGroup> groups;  // FMembers of these are ignored; see members
  std::multimap<std::string, std::string> members;  // group id -> user id
  std::vector<TAzureUser> deleted_users;
  std::vector<TAzureGroup> deleted_groups;
  std::map<std::string, std::string> access_tokens;  // token -> user id
  std::map<std::string, std::pair<std::string, std::string>> refresh_tokens;  // -> new access, refresh
  std::map<std::string, std::string> client_secrets;  // secret -> access token of the client-credentials grant
};

class FakeGraphConnector final : public TKXGraphConnector {
public:
  explicit FakeGraphConnector(const FakeGraphDirectory& directory) : directory_(directory) {}

  bool TestToken() override;
  bool RefreshToken() override;
  bool GetApplicationToken() override;
  bool GetDeletedGroups() override;
  bool GetDeletedUsers() override;
  bool GetGroup(std::string_view azure_id) override;
  bool GetMemberUsers(TAzureGroup& group) override;
  bool GetUser(std::string_view azure_id) override;
  bool GetMemberGroups(TAzureUser& user) override;

  // Operations asked for, in order ("TestToken", "GetGroup:<id>", ...).
  std::vector<std::string> calls;

private:
  bool Authorised();
  const TAzureUser* FindUser(std::string_view id) const;

  const FakeGraphDirectory& directory_;
};

}  // namespace kx
