#pragma once
// The Microsoft Graph connector over HTTPS: reads users, groups, memberships, deleted objects and
// the organization of one Azure AD tenant from Graph v1.0, and obtains and renews its tokens from
// the identity platform (refresh-token, authorization-code and client-credentials grants, and an
// interactive sign-in in a form the caller provides).
//
// Rules every query keeps:
// - only a 2xx answer is success; redirects are followed over https (at most 5);
// - a failure answer with an empty body fails with its status text, otherwise with the body
//   written back as compact JSON; a body that is not a JSON object fails;
// - an Azure id goes into a URL only in GUID form, otherwise nothing is sent;
// - no token, code, secret or token answer reaches LastError or any log.
// One instance is used by one thread at a time; it owns one libcurl handle.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graph/graph_connector.h"
#include "platform/graph/graph_endpoints.h"
#include "platform/graph/sign_in_form.h"
#include "platform/http/http_session.h"

namespace kx {

struct TAzureOrganization {
  std::string id;
  std::string displayName;
};

// The two field lists of the user and group queries.
inline constexpr std::string_view kGraphUserFields =
    "$select=accountEnabled,displayName,id,department,mail,mobilePhone,userPrincipalName,userType,"
    "onPremisesSamAccountName,onPremisesSecurityIdentifier";
inline constexpr std::string_view kGraphGroupFields =
    "$select=description,displayName,id,groupTypes,onPremisesSamAccountName,onPremisesSecurityIdentifier,"
    "securityEnabled,securityIdentifier";

// The largest answer body the connector takes from the identity platform or Graph: a page of
// users or groups is far smaller; a peer that sends more is refused rather than held.
inline constexpr std::size_t kGraphBodyLimit = 32 * 1024 * 1024;

// 8-4-4-4-12 hexadecimal digits.
bool IsAzureGuid(std::string_view id);
// A tenant as it may stand in a path of the identity platform: a GUID, a domain name, "common".
bool IsTenantName(std::string_view tenant);

class GraphHttpConnector final : public TKXGraphConnector {
public:
  explicit GraphHttpConnector(GraphEndpoints endpoints, SignInFormFactory form_factory = {});
  ~GraphHttpConnector() override;

  // ---- directory queries: True on success, else False with LastError ----
  bool GetUsers(std::string_view params = {});
  bool GetGroups(std::string_view params = {});
  bool GetUser(std::string_view azure_id) override;
  bool GetGroup(std::string_view azure_id) override;
  bool GetMemberUsers(TAzureGroup& group) override;
  bool GetMemberGroups(TAzureUser& user) override;
  bool GetDeletedUsers() override;
  bool GetDeletedGroups() override;
  bool GetOrganization();
  bool TestToken() override;

  // ---- tokens ----
  // False without a request when refresh_token is empty; never raises.
  bool RefreshToken() override;
  // The authorization-code grant with code. Raises kx::Exception on an error answer.
  bool GetToken();
  // The client-credentials grant for tenant_id. Never raises here (the server's callers expect a
  // Boolean); GetApplicationTokenOrRaise is the raising form the sign-in handler uses.
  bool GetApplicationToken() override;
  bool GetApplicationTokenOrRaise();
  // RefreshToken; when that fails, the interactive sign-in in a modal form for tenant.
  bool LoginAsUser(std::string_view tenant);

  // ---- the sign-in form's handlers ----
  void OnNavigationComplete(const std::string& url);
  void OnNavigationError(std::uint32_t status_code, const std::string& url);

  // Adds a scope unless it is there already (letter case ignored); the list stays sorted.
  void AddScope(std::string_view scope);
  // The scopes joined by blanks, not encoded.
  std::string ScopeText() const;

  std::string code;  // the last authorization code
  std::function<void(GraphHttpConnector& sender)> OnProgress;

  TAzureUsers Users;
  TAzureGroups Groups;
  TAzureOrganization Organization;

  const GraphEndpoints& Endpoints() const { return endpoints_; }

private:
  enum class HeaderSet { Query, Plain };
  // One request under the answer rules: True with the answer's JSON object, else False with
  // LastError.
  bool Fetch(const std::string& url, HeaderSet headers, bool post, const std::string& body,
             nlohmann::ordered_json& answer);
  // Follows "@odata.nextLink" from first_url, calling read with each page's "value" array and
  // OnProgress after each page; follow false stops after the first page.
  bool Paged(const std::string& first_url, const std::function<bool(const nlohmann::ordered_json&)>& read,
             bool follow = true);
  std::vector<std::string> Headers(HeaderSet set) const;
  // Sends a token request and applies the token-answer rules; raises on an error answer.
  bool TokenRequest(const std::string& url, const std::string& body, bool application);
  std::string RedirectUri() const;
  std::string AuthorizationUrl(std::string_view tenant);

  GraphEndpoints endpoints_;
  SignInFormFactory form_factory_;
  HttpSession http_;
  ISignInForm* form_ = nullptr;  // while LoginAsUser shows it
  std::string state_;
  std::string code_verifier_;
};

}  // namespace kx
