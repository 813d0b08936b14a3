/*
 * Obtains OAuth 2.0 tokens from the identity platform and uses them to read users, groups and the
 * organization from Microsoft Graph into the connector's public fields. Reads go through Fetch,
 * lists through Paged on top of it, and the Read helpers copy the JSON into the objects. Token
 * grants share TokenRequest, which replaces access_token and refresh_token; Headers then puts the
 * access token on each Graph request. An interactive sign-in runs from LoginAsUser through the
 * form to OnNavigationComplete, which redeems the code. A successful read does not clear
 * LastError, so it has meaning only after a failure.
 */
#include "platform/graph/graph_http_connector.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "core/base/base64.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"

namespace kx {

namespace {

using Json = nlohmann::ordered_json;

// These texts end up in LastError, for answers that arrive but do not have the expected shape.
constexpr std::string_view kNotAnObject = "The answer of Microsoft Graph is not a JSON object.";
constexpr std::string_view kTokenNotAnObject = "The answer of the identity platform is not a JSON object.";
constexpr std::string_view kElementNotAnObject = "An element of \"value\" is not a JSON object.";
constexpr std::string_view kElementNotText = "An element of \"value\" is not a text.";
constexpr std::string_view kNoOrganization = "The directory lists no organization.";
constexpr std::string_view kNoAccessToken = "The answer of the identity platform holds no access token.";
constexpr std::string_view kNoSignInForm = "No sign-in form is available for an interactive sign-in.";
constexpr std::string_view kForeignNextLink = "Microsoft Graph named a next page outside its own root.";

// Overwrites a secret and empties it.
void Erase(std::string& text) {
  // Clearing alone only resets the length and leaves the characters in the buffer, so the
  // overwrite comes first.
  WipeString(text);
  text.clear();
}

// Gives the JSON on one line for LastError. Invalid UTF-8 is replaced, since the default handler
// would throw while an error is being reported.
std::string Compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The cast matters: a negative char passed to isxdigit is undefined behaviour.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string NotAnId(std::string_view id) { return "\"" + std::string(id) + "\" is not an Azure object id."; }

// Percent-encoding of a form or query value: everything but the unreserved characters.
std::string Encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three characters per byte is the worst case, so the text never has to grow while it is built.
  out.reserve(value.size() * 3);
  for (const char c : value) {
    // Works byte by byte, so a UTF-8 character becomes several escapes: a blank gives %20, and the
    // two bytes C3 A9 give %C3%A9.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    }
  }
  return out;
}

// Percent-decoding of a query value ('+' is a blank); a malformed escape stays as it is.
std::string Decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+') {
      out += ' ';
    } else if (value[i] == '%' && i + 2 < value.size() && IsHex(value[i + 1]) && IsHex(value[i + 2])) {
      // Both digits were checked above, so stoi cannot throw here. For "%2F" it yields 47, which
      // is '/', and the index then skips the two digits.
      out += static_cast<char>(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Base64 with '-' and '_' in place of '+' and '/', and without padding or line breaks, so the
// result can stand in a URL unescaped. The intermediate text is wiped because the input may be the
// random bytes of a verifier.
std::string Base64Url(std::span<const Byte> bytes) {
  std::string text = Base64Encode(bytes);
  std::string out;
  for (const char c : text) {
    if (c == '+') {
      out += '-';
    } else if (c == '/') {
      out += '_';
    } else if (c != '=' && c != '\r' && c != '\n') {
      out += c;
    }
  }
  WipeString(text);
  return out;
}

// Returns random bytes as URL text: 16 bytes give 22 characters and 32 bytes give 43, the shortest
// verifier PKCE allows. It throws when the generator fails, so a predictable value is never used.
std::string RandomUrlText(std::size_t bytes) {
  std::vector<Byte> random(bytes);
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) throw Exception("No random bytes.");
  std::string text = Base64Url(random);
  SecureZero(random.data(), random.size());
  return text;
}

// The PKCE challenge of a verifier: BASE64URL(SHA-256(verifier)).
std::string Challenge(const std::string& verifier) {
  std::array<Byte, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    throw Exception("SHA-256 failed.");
  }
  // The buffer fits the largest digest OpenSSL has, so only the size bytes written are encoded: 32
  // for SHA-256, which gives 43 characters.
  return Base64Url(std::span<const Byte>(digest.data(), size));
}

// Leaves the field as it was when the key is absent, null or not a string. A caller that reuses an
// object must therefore reset it first, or values of the previous one remain.
template <class T>
void ReadText(const Json& object, const char* key, T& field) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_string()) field = it->template get<std::string>();
}

void ReadBool(const Json& object, const char* key, bool& field) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_boolean()) field = it->get<bool>();
}

// FMemberGroups is not part of this answer and is left alone; GetMemberGroups fills it. An answer
// without "accountEnabled" leaves a fresh user enabled, the default of the struct.
void ReadUser(const Json& o, TAzureUser& user) {
  ReadBool(o, "accountEnabled", user.FAccountEnabled);
  ReadText(o, "department", user.FDepartment);
  ReadText(o, "displayName", user.FDisplayName);
  ReadText(o, "givenName", user.FGivenName);
  ReadText(o, "id", user.FId);
  ReadText(o, "mail", user.FMail);
  ReadText(o, "mobilePhone", user.FMobilePhone);
  ReadText(o, "surname", user.FSurname);
  ReadText(o, "userPrincipalName", user.FUserPrincipalName);
  ReadText(o, "userType", user.FUserType);
  ReadText(o, "onPremisesSamAccountName", user.FOnPremisesSamAccountName);
  ReadText(o, "onPremisesSecurityIdentifier", user.FOnPremisesSecurityIdentifier);
}

// FMembers stays untouched here; GetMemberUsers loads it with a request of its own.
void ReadGroup(const Json& o, TAzureGroup& group) {
  ReadText(o, "description", group.FDescription);
  ReadText(o, "displayName", group.FDisplayName);
  ReadText(o, "id", group.FId);
  ReadText(o, "mail", group.FMail);
  ReadBool(o, "securityEnabled", group.FSecurityEnabled);
  ReadText(o, "onPremisesSamAccountName", group.FOnPremisesSamAccountName);
  ReadText(o, "onPremisesSecurityIdentifier", group.FOnPremisesSecurityIdentifier);
}

// The URLs are built as root plus "/...", and Paged compares next links with the root plus one
// slash, so a configured root must not end in one.
std::string WithoutTrailingSlash(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

// Accepts 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12, with dashes at positions 8, 13, 18
// and 23. Braces are refused. Ids are put into request paths unescaped, so this check also keeps
// out slashes and question marks.
bool IsAzureGuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !IsHex(id[i])) return false;
  }
  return true;
}

// The tenant becomes a path segment without escaping, so only letters, digits, '-', '.' and '_'
// pass. Refusing a leading dot rules out "." and "..", which would change the path.
bool IsTenantName(std::string_view tenant) {
  if (tenant.empty() || tenant.size() > 253 || tenant.front() == '.') return false;
  return std::all_of(tenant.begin(), tenant.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
  });
}

// http_ reads the CAFile of the member endpoints_, since the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so endpoints_ has to be
// declared before http_.
GraphHttpConnector::GraphHttpConnector(GraphEndpoints endpoints, SignInFormFactory form_factory)
    : endpoints_(std::move(endpoints)),
      form_factory_(std::move(form_factory)),
      http_(kGraphBodyLimit, endpoints_.CAFile) {
  endpoints_.IdentityRoot = WithoutTrailingSlash(endpoints_.IdentityRoot);
  endpoints_.GraphRoot = WithoutTrailingSlash(endpoints_.GraphRoot);
  tenant_id = "common";
  AddScope("User.Read");
  AddScope("offline_access");
}

// The client secret and both tokens are wiped by the base class destructor, which runs after this
// one.
GraphHttpConnector::~GraphHttpConnector() {
  Erase(code);
  Erase(code_verifier_);
}

// A scope already present in another case is not added again, and the spelling that came first
// stays.
void GraphHttpConnector::AddScope(std::string_view scope) {
  for (const auto& s : Scopes) {
    if (SameIdentifier(s, scope)) return;
  }
  Scopes.emplace_back(scope);
  std::stable_sort(Scopes.begin(), Scopes.end(),
                   [](const std::string& a, const std::string& b) { return CompareIdentifiers(a, b) < 0; });
}

// Scopes is a public field that callers can fill without AddScope, so duplicates are dropped and
// the order is set again here. The result is separated by blanks, with the last one trimmed.
std::string GraphHttpConnector::ScopeText() const {
  std::vector<std::string> scopes;
  for (const auto& s : Scopes) {
    if (std::none_of(scopes.begin(), scopes.end(), [&](const std::string& t) { return SameIdentifier(s, t); })) {
      scopes.push_back(s);
    }
  }
  std::stable_sort(scopes.begin(), scopes.end(),
                   [](const std::string& a, const std::string& b) { return CompareIdentifiers(a, b) < 0; });
  std::string text;
  for (const auto& s : scopes) text += s + " ";
  return TrimBlanks(text);
}

// The result contains the bearer token in plain text, so the caller has to wipe it after use, as
// Fetch does.
std::vector<std::string> GraphHttpConnector::Headers(HeaderSet set) const {
  std::vector<std::string> headers = {"Accept: application/json", "Authorization: Bearer " + access_token};
  if (set == HeaderSet::Query) {
    headers.emplace_back("ConsistencyLevel: eventual");
    headers.emplace_back("Content-Type: application/json");
  }
  return headers;
}

// Sends one request and returns true only for a 2xx status with a JSON object as its body.
// Otherwise LastError gets the most specific reason at hand: a 404 with a JSON body reports that
// JSON, a 502 with an HTML page its status text, and a 200 with an HTML page the fixed "not a JSON
// object" text. The answer may have been overwritten even when the result is false.
bool GraphHttpConnector::Fetch(const std::string& url, HeaderSet set, bool post, const std::string& body,
                               Json& answer) {
  std::vector<std::string> headers = Headers(set);
  HttpAnswer reply = http_.Send(url, headers, post, body);
  for (auto& header : headers) WipeString(header);
  if (!reply.transported) {
    LastError = reply.error;
    return false;
  }
  const bool ok = reply.status >= 200 && reply.status < 300;
  if (!ok && reply.body.empty()) {
    LastError = reply.status_text;
    return false;
  }
  // With exceptions turned off, a malformed body yields a discarded value, which the next line
  // tests.
  answer = Json::parse(reply.body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    LastError = ok ? std::string(kNotAnObject) : reply.status_text;
    return false;
  }
  if (!ok) {
    LastError = Compact(answer);
    return false;
  }
  return true;
}

// Hands the "value" array of each page to read and, if follow is set, goes on to the next link
// until an answer has none. A failure on a later page returns false but keeps what read has
// already stored, so a list is complete only after true.
bool GraphHttpConnector::Paged(const std::string& first_url, const std::function<bool(const Json&)>& read,
                               bool follow) {
  std::string url = first_url;
  do {
    Json answer;
    if (!Fetch(url, HeaderSet::Query, false, {}, answer)) return false;
    const auto value = answer.find("value");
    if (value == answer.end() || !value->is_array()) {
      LastError = Compact(answer);
      return false;
    }
    if (!read(*value)) return false;
    // An empty url ends the loop, so without follow exactly one page is read.
    url.clear();
    if (follow) {
      const auto next = answer.find("@odata.nextLink");
      if (next != answer.end() && next->is_string()) url = next->get<std::string>();
      // The bearer token goes only to Graph itself.
      if (!url.empty() && !url.starts_with(endpoints_.GraphRoot + "/")) {
        LastError = kForeignNextLink;
        return false;
      }
    }
    // Runs after each page that was read, the last one included, when the items are already in the
    // list.
    if (OnProgress) OnProgress(*this);
  } while (!url.empty());
  return true;
}

namespace {

// The returned function holds references to the list and the error text, so both must outlive the
// Paged call it is passed to. It appends, which lets the pages add up; the callers empty the list
// beforehand. A bad element stops the reading, and the users before it stay.
std::function<bool(const Json&)> UserReader(TAzureUsers& users, std::string& error) {
  return [&users, &error](const Json& value) {
    for (const auto& item : value) {
      if (!item.is_object()) {
        error = kElementNotAnObject;
        return false;
      }
      ReadUser(item, users.Items.emplace_back());
    }
    return true;
  };
}

std::function<bool(const Json&)> GroupReader(TAzureGroups& groups, std::string& error) {
  return [&groups, &error](const Json& value) {
    for (const auto& item : value) {
      if (!item.is_object()) {
        error = kElementNotAnObject;
        return false;
      }
      ReadGroup(item, groups.Items.emplace_back());
    }
    return true;
  };
}

}  // namespace

// The params are appended to the query as they are, so the caller must have escaped them already.
bool GraphHttpConnector::GetUsers(std::string_view params) {
  Users.Items.clear();
  std::string url = endpoints_.GraphRoot + "/v1.0/users?" + std::string(kGraphUserFields);
  if (!params.empty()) url += "&" + std::string(params);
  return Paged(url, UserReader(Users, LastError));
}

bool GraphHttpConnector::GetGroups(std::string_view params) {
  Groups.Items.clear();
  std::string url = endpoints_.GraphRoot + "/v1.0/groups?" + std::string(kGraphGroupFields);
  if (!params.empty()) url += "&" + std::string(params);
  return Paged(url, GroupReader(Groups, LastError));
}

// FMe is emptied before any check, so a failed read never leaves the previous user there. For the
// same reason azure_id must not point into FMe.FId. TestToken fills the same field.
bool GraphHttpConnector::GetUser(std::string_view azure_id) {
  FMe = TAzureUser{};
  if (!IsAzureGuid(azure_id)) {
    LastError = NotAnId(azure_id);
    return false;
  }
  Json answer;
  const std::string url =
      endpoints_.GraphRoot + "/v1.0/users/" + std::string(azure_id) + "?" + std::string(kGraphUserFields);
  if (!Fetch(url, HeaderSet::Query, false, {}, answer)) return false;
  ReadUser(answer, FMe);
  return true;
}

bool GraphHttpConnector::GetGroup(std::string_view azure_id) {
  FGroup = TAzureGroup{};
  if (!IsAzureGuid(azure_id)) {
    LastError = NotAnId(azure_id);
    return false;
  }
  Json answer;
  const std::string url =
      endpoints_.GraphRoot + "/v1.0/groups/" + std::string(azure_id) + "?" + std::string(kGraphGroupFields);
  if (!Fetch(url, HeaderSet::Query, false, {}, answer)) return false;
  ReadGroup(answer, FGroup);
  return true;
}

// The group needs its FId set, for example by GetGroup. The type name at the end of the path makes
// Graph return only the members that are users.
bool GraphHttpConnector::GetMemberUsers(TAzureGroup& group) {
  group.FMembers.Items.clear();
  if (!IsAzureGuid(group.FId)) {
    LastError = NotAnId(group.FId);
    return false;
  }
  const std::string url = endpoints_.GraphRoot + "/v1.0/groups/" + group.FId + "/members/microsoft.graph.user?" +
                          std::string(kGraphUserFields);
  return Paged(url, UserReader(group.FMembers, LastError));
}

// Asks with a POST for security groups only and receives bare ids, not group objects. The old list
// survives a failed request, because it is emptied only once an answer has arrived.
bool GraphHttpConnector::GetMemberGroups(TAzureUser& user) {
  if (!IsAzureGuid(user.FId)) {
    LastError = NotAnId(user.FId);
    return false;
  }
  Json answer;
  const std::string url = endpoints_.GraphRoot + "/v1.0/users/" + user.FId + "/getMemberGroups";
  if (!Fetch(url, HeaderSet::Query, true, R"({"securityEnabledOnly":true})", answer)) return false;
  user.FMemberGroups.clear();
  const auto value = answer.find("value");
  if (value == answer.end() || !value->is_array()) {
    LastError = Compact(answer);
    return false;
  }
  for (const auto& item : *value) {
    if (!item.is_string()) {
      LastError = kElementNotText;
      return false;
    }
    user.FMemberGroups.push_back(item.get<std::string>());
  }
  return true;
}

bool GraphHttpConnector::GetDeletedUsers() {
  FDeletedUsers.Items.clear();
  return Paged(endpoints_.GraphRoot + "/v1.0//directory/deletedItems/microsoft.graph.user?",
               UserReader(FDeletedUsers, LastError));
}

bool GraphHttpConnector::GetDeletedGroups() {
  FDeletedGroups.Items.clear();
  return Paged(endpoints_.GraphRoot + "/v1.0//directory/deletedItems/microsoft.graph.group?",
               GroupReader(FDeletedGroups, LastError));
}

// Takes the first organization of the answer. The previous Organization is kept on each failure,
// since it is replaced only after all the checks.
bool GraphHttpConnector::GetOrganization() {
  Json answer;
  if (!Fetch(endpoints_.GraphRoot + "/v1.0/organization", HeaderSet::Plain, false, {}, answer)) return false;
  const auto value = answer.find("value");
  if (value == answer.end() || !value->is_array()) {
    LastError = Compact(answer);
    return false;
  }
  if (value->empty()) {
    LastError = kNoOrganization;
    return false;
  }
  const Json& first = value->front();
  if (!first.is_object()) {
    LastError = kElementNotAnObject;
    return false;
  }
  Organization = TAzureOrganization{};
  ReadText(first, "id", Organization.id);
  ReadText(first, "displayName", Organization.displayName);
  return true;
}

// An empty token returns false before anything is touched, so FMe and LastError keep their old
// contents in that case.
bool GraphHttpConnector::TestToken() {
  if (access_token.empty()) return false;
  // A stale id must never match the account of an answer that lacks "id".
  FMe = TAzureUser{};
  Json answer;
  if (!Fetch(endpoints_.GraphRoot + "/v1.0/me", HeaderSet::Plain, false, {}, answer)) return false;
  ReadUser(answer, FMe);
  return true;
}

// ---- tokens -----------------------------------------------------------------------------------

std::string GraphHttpConnector::RedirectUri() const { return endpoints_.IdentityRoot + "/common/oauth2/nativeclient"; }

// Performs a grant and stores its tokens. A failed transfer, an unreadable answer or an
// "error_description" throws, with the reason in LastError, and at that point the tokens have not
// been touched. An answer that merely lacks an access token returns false instead. With
// application set, no refresh token is taken over.
bool GraphHttpConnector::TokenRequest(const std::string& url, const std::string& body, bool application) {
  HttpAnswer reply =
      http_.Send(url, {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"}, true, body);
  if (!reply.transported) {
    LastError = reply.error;
    throw Exception(LastError);
  }
  Json answer = Json::parse(reply.body, nullptr, false);
  // The raw body holds the tokens as well, and after parsing it is no longer needed.
  WipeString(reply.body);
  if (answer.is_discarded() || !answer.is_object()) {
    LastError = reply.status >= 200 && reply.status < 300 ? std::string(kTokenNotAnObject) : reply.status_text;
    throw Exception(LastError);
  }
  LastError.clear();
  if (const auto it = answer.find("error_description"); it != answer.end()) {
    LastError = it->is_string() ? it->get<std::string>() : Compact(*it);
    throw Exception(LastError);
  }
  Erase(refresh_token);
  if (!application) ReadText(answer, "refresh_token", refresh_token);
  Erase(access_token);
  ReadText(answer, "access_token", access_token);
  const bool has_access = answer.contains("access_token");
  // The parsed document has its own copies of the tokens, which are overwritten in place through
  // get_ref; get would wipe only a copy.
  for (const char* key : {"access_token", "refresh_token", "id_token"}) {
    if (auto it = answer.find(key); it != answer.end() && it->is_string()) WipeString(it->get_ref<std::string&>());
  }
  if (!has_access) LastError = kNoAccessToken;
  return has_access;
}

// Turns the exceptions of TokenRequest into false, so that LoginAsUser can simply go on to the
// form. The handler swallows them, which is why the wipe of the body after it is reached on
// failure too.
bool GraphHttpConnector::RefreshToken() {
  if (refresh_token.empty()) return false;
  std::string body = "client_id=" + Encode(client_id) + "&refresh_token=" + Encode(refresh_token) +
                     "&redirect_uri=" + Encode(RedirectUri()) + "&grant_type=refresh_token" +
                     "&scope=" + Encode(ScopeText());
  bool result = false;
  try {
    result = TokenRequest(endpoints_.IdentityRoot + "/common/oauth2/v2.0/token", body, false);
  } catch (const std::exception& e) {
    if (LastError.empty()) LastError = e.what();
    result = false;
  }
  WipeString(body);
  return result;
}

// Redeems the code that OnNavigationComplete stored. Unlike RefreshToken it lets exceptions
// through, so the body with the code and the verifier is wiped by a guard. The verifier must be
// the one whose challenge went into the authorization URL, or the platform refuses the code.
bool GraphHttpConnector::GetToken() {
  std::string body = "client_id=" + Encode(client_id) + "&code=" + Encode(code) + "&redirect_uri=" +
                     Encode(RedirectUri()) + "&grant_type=authorization_code" + "&scope=" + Encode(ScopeText());
  if (!code_verifier_.empty()) body += "&code_verifier=" + Encode(code_verifier_);
  struct Wipe {
    std::string& text;
    ~Wipe() { WipeString(text); }
  } wipe{body};
  return TokenRequest(endpoints_.IdentityRoot + "/common/oauth2/v2.0/token", body, false);
}

// The refresh token belongs to a user sign-in and is dropped first, even if the request then
// fails. The scope "/.default" under the Graph root asks for the permissions already granted to
// the application.
bool GraphHttpConnector::GetApplicationTokenOrRaise() {
  Erase(refresh_token);
  if (!IsTenantName(tenant_id)) {
    LastError = "\"" + tenant_id + "\" is not a tenant.";
    throw Exception(LastError);
  }
  std::string body = "client_id=" + Encode(client_id) + "&client_secret=" + Encode(client_secret) +
                     "&grant_type=client_credentials" + "&scope=" + Encode(endpoints_.GraphRoot + "/.default");
  struct Wipe {
    std::string& text;
    ~Wipe() { WipeString(text); }
  } wipe{body};
  return TokenRequest(endpoints_.IdentityRoot + "/" + tenant_id + "/oauth2/v2.0/token", body, true);
}

// The form of the same grant that never lets a standard exception out, as the connector's
// interface promises.
bool GraphHttpConnector::GetApplicationToken() {
  try {
    return GetApplicationTokenOrRaise();
  } catch (const std::exception& e) {
    if (LastError.empty()) LastError = e.what();
    return false;
  }
}

// Needs state_ and code_verifier_ set by LoginAsUser, and a tenant it has checked. Neither state_
// nor the challenge is escaped, because both consist of URL characters only. The verifier itself
// stays here; only its hash is sent.
std::string GraphHttpConnector::AuthorizationUrl(std::string_view tenant) {
  return endpoints_.IdentityRoot + "/" + std::string(tenant) + "/oauth2/v2.0/authorize?" +
         "client_id=" + Encode(client_id) + "&response_type=code&response_mode=query" +
         "&redirect_uri=" + Encode(RedirectUri()) + "&scope=" + Encode(ScopeText()) + "&state=" + state_ +
         "&code_challenge=" + Challenge(code_verifier_) + "&code_challenge_method=S256";
}

// Tries the refresh token first and shows a form only when that fails. ShowModal returns what
// Close was given: the navigation handlers pass true after a token has arrived and false on a
// cancel or an error.
bool GraphHttpConnector::LoginAsUser(std::string_view tenant) {
  if (RefreshToken()) return true;
  if (!form_factory_) {
    LastError = kNoSignInForm;
    return false;
  }
  if (!IsTenantName(tenant)) {
    LastError = "\"" + std::string(tenant) + "\" is not a tenant.";
    return false;
  }
  state_ = RandomUrlText(16);
  Erase(code_verifier_);
  code_verifier_ = RandomUrlText(32);
  std::unique_ptr<ISignInForm> form = form_factory_(*this);
  form_ = form.get();
  // Declared after form, so it is destroyed first: form_ is null before the form itself goes.
  // Emptying state_ also makes OnNavigationComplete ignore a code that arrives after the sign-in
  // has ended.
  struct Reset {
    GraphHttpConnector& self;
    ~Reset() {
      self.form_ = nullptr;
      Erase(self.code_verifier_);
      self.state_.clear();
    }
  } reset{*this};
  // The navigation can call back into the handlers, so form_, state_ and the verifier must be in
  // place by now.
  form->Navigate(AuthorizationUrl(tenant));
  return form->ShowModal();
}

// Called with each address the form reaches; one without a query, or without the parameters looked
// for below, changes nothing.
void GraphHttpConnector::OnNavigationComplete(const std::string& url) {
  const auto question = url.find('?');
  if (question == std::string::npos) return;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view rest = std::string_view(url).substr(question + 1);
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) {
      pairs.emplace_back(std::string(pair), std::string());
    } else {
      // Only the value is decoded. "code=A%2FB&state=xyz" gives the pairs code, "A/B" and state,
      // "xyz"; a name without '=' gets an empty value.
      pairs.emplace_back(std::string(pair.substr(0, equals)), Decode(pair.substr(equals + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  // Returns the first match, ignoring case. The pointer leads into pairs, which must not change
  // while it is in use.
  const auto find = [&](std::string_view name) -> const std::string* {
    for (const auto& [key, value] : pairs) {
      if (SameIdentifier(key, name)) return &value;
    }
    return nullptr;
  };
  // The values can include the authorization code, so they are overwritten on each way out, also
  // when GetToken throws.
  struct WipePairs {
    std::vector<std::pair<std::string, std::string>>& pairs;
    ~WipePairs() {
      for (auto& pair : pairs) WipeString(pair.second);
    }
  } wipe{pairs};

  if (const auto* subcode = find("error_subcode"); subcode != nullptr && SameIdentifier(*subcode, "cancel")) {
    if (form_ != nullptr) form_->Close(false);
    return;
  }
  if (const auto* value = find("code")) {
    // A code for another sign-in (or a forged redirect) is never redeemed.
    const auto* state = find("state");
    if (state_.empty() || state == nullptr || *state != state_) return;
    Erase(code);
    code = *value;
    // Without a token the form stays open.
    if (GetToken() && form_ != nullptr) form_->Close(true);
    return;
  }
  const auto* tenant = find("tenant");
  if (tenant != nullptr && find("admin_consent") != nullptr) {
    tenant_id = *tenant;
    if (GetApplicationTokenOrRaise() && form_ != nullptr) form_->Close(true);
  }
}

void GraphHttpConnector::OnNavigationError(std::uint32_t status_code, const std::string& url) {
  // Eight digits and the terminating null: a status of 404 is written as 00000194.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", status_code);
  LastError = std::string(hex) + "\r\n" + url;
  if (form_ != nullptr) form_->Close(false);
}

}  // namespace kx
