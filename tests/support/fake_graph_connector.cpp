/*
 * Answers Graph calls from a test's directory, which it holds by reference: the directory must
 * outlive the connector, and later changes to it are seen. Each operation is recorded in calls
 * before its checks, so refused ones show up as well. The data calls then need an access token the
 * directory knows, which RefreshToken or GetApplicationToken can supply. Failures return false,
 * mostly with a text in LastError, which no success clears.
 */
#include "tests/support/fake_graph_connector.h"

namespace kx {

bool FakeGraphConnector::Authorised() {
  if (directory_.access_tokens.count(access_token) != 0) return true;
  LastError = "401 Unauthorized: InvalidAuthenticationToken";
  return false;
}

const TAzureUser* FakeGraphConnector::FindUser(std::string_view id) const {
  for (const auto& u : directory_.users) {
    if (SameAzureId(u.FId, id)) return &u;
  }
  return nullptr;
}

bool FakeGraphConnector::TestToken() {
  calls.push_back("TestToken");
  if (access_token.empty()) return false;
  if (!Authorised()) return false;
  // at() cannot throw here, because Authorised has just found the token.
  const TAzureUser* me = FindUser(directory_.access_tokens.at(access_token));
  if (me == nullptr) {
    LastError = "404 Not Found";
    return false;
  }
  FMe = *me;
  return true;
}

bool FakeGraphConnector::RefreshToken() {
  calls.push_back("RefreshToken");
  // An empty token fails without touching LastError, which keeps whatever it held.
  if (refresh_token.empty()) return false;
  const auto it = directory_.refresh_tokens.find(refresh_token);
  if (it == directory_.refresh_tokens.end()) {
    LastError = "AADSTS70000: The provided refresh token is not valid.";
    return false;
  }
  // Both tokens are replaced together. The directory is not changed, so the old refresh token
  // would be accepted again.
  access_token = it->second.first;
  refresh_token = it->second.second;
  return true;
}

bool FakeGraphConnector::GetApplicationToken() {
  calls.push_back("GetApplicationToken");
  // The refresh token is dropped even when the secret is then refused; a refusal clears the access
  // token too, leaving the connector with neither.
  refresh_token.clear();
  const auto it = directory_.client_secrets.find(client_secret);
  if (client_secret.empty() || it == directory_.client_secrets.end()) {
    access_token.clear();
    LastError = "AADSTS7000215: Invalid client secret provided.";
    return false;
  }
  access_token = it->second;
  return true;
}

bool FakeGraphConnector::GetDeletedGroups() {
  calls.push_back("GetDeletedGroups");
  if (!Authorised()) return false;
  FDeletedGroups.Items = directory_.deleted_groups;
  return true;
}

bool FakeGraphConnector::GetDeletedUsers() {
  calls.push_back("GetDeletedUsers");
  if (!Authorised()) return false;
  FDeletedUsers.Items = directory_.deleted_users;
  return true;
}

bool FakeGraphConnector::GetGroup(std::string_view azure_id) {
  calls.push_back("GetGroup:" + std::string(azure_id));
  if (!Authorised()) return false;
  for (const auto& g : directory_.groups) {
    if (SameAzureId(g.FId, azure_id)) {
      FGroup = g;
      // Members listed on the directory's group are dropped; GetMemberUsers fills them from the
      // members map.
      FGroup.FMembers.Items.clear();
      return true;
    }
  }
  LastError = "404 Not Found: Request_ResourceNotFound";
  return false;
}

bool FakeGraphConnector::GetMemberUsers(TAzureGroup& group) {
  calls.push_back("GetMemberUsers:" + group.FId);
  if (!Authorised()) return false;
  group.FMembers.Items.clear();
  // The whole map is scanned because ids are compared with SameAzureId, not by the map's own key
  // order. A member id without a user in the directory is left out.
  for (const auto& [group_id, user_id] : directory_.members) {
    if (!SameAzureId(group_id, group.FId)) continue;
    if (const TAzureUser* u = FindUser(user_id)) group.FMembers.Items.push_back(*u);
  }
  return true;
}

bool FakeGraphConnector::GetUser(std::string_view azure_id) {
  calls.push_back("GetUser:" + std::string(azure_id));
  if (!Authorised()) return false;
  const TAzureUser* u = FindUser(azure_id);
  if (u == nullptr) {
    LastError = "404 Not Found: Request_ResourceNotFound";
    return false;
  }
  // The result goes into FMe, the field TestToken fills, so it replaces the user found there.
  FMe = *u;
  return true;
}

bool FakeGraphConnector::GetMemberGroups(TAzureUser& user) {
  calls.push_back("GetMemberGroups:" + user.FId);
  if (!Authorised()) return false;
  user.FMemberGroups.clear();
  for (const auto& [group_id, user_id] : directory_.members) {
    // Only ids are collected, without checking that the group exists in the directory.
    if (SameAzureId(user_id, user.FId)) user.FMemberGroups.push_back(group_id);
  }
  return true;
}

}  // namespace kx
