/*
 * Drives the connector against an HTTPS peer on the loopback address and checks both ends of each
 * exchange: the request the peer recorded, and the result, records, tokens and LastError left in
 * the connector. The tests of a fixture share one peer, so each sets the routes it needs and
 * counts requests from an emptied log, while connectors are built fresh by a helper. Directory
 * queries come first, then the id and scope rules, the token grants, and last the interactive
 * sign-in, where a scripted form plays the part of the user and the browser. Many checks compare
 * whole paths or bodies, so a change in field order or encoding shows up as a failure.
 */
#include "platform/graph/graph_http_connector.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "tests/support/graph_peer.h"
#include "tests/support/scripted_sign_in_form.h"

namespace kx {
namespace {

using test::GraphPeer;
using test::PeerRequest;
using test::PeerRoute;

// The ids have the 8-4-4-4-12 form because the connector sends nothing for an id in another form.
constexpr const char* kUser1 = "11111111-1111-1111-1111-111111111111";
constexpr const char* kUser2 = "22222222-2222-2222-2222-222222222222";
constexpr const char* kGroup1 = "aaaaaaaa-0000-0000-0000-000000000001";
// Copies as std::string, since the expected paths below are put together with the string operator
// +.
const std::string kUserFields(kGraphUserFields);
const std::string kGroupFields(kGraphGroupFields);

// The arguments go into the JSON unescaped, so they must not hold quotes or backslashes.
std::string UserJson(const std::string& id, const std::string& upn) {
  return R"({"id":")" + id + R"(","userPrincipalName":")" + upn + R"(","accountEnabled":true})";
}

// Holds the one peer of the suite and resets it between tests; a test that asks for several
// connectors still talks to the same peer and the same request log.
class GraphConnectorTest : public ::testing::Test {
protected:
  // The peer is started once for the suite, so its root, including the port, stays the same for
  // every test and can be read while expected values are built.
  static void SetUpTestSuite() {
    peer_ = new GraphPeer();
    peer_->Start();
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  // Routes and recorded requests outlive a test because the peer does; without this reset a
  // request count could include requests of the test before.
  void SetUp() override {
    peer_->SetRoutes({});
    peer_->ClearRequests();
  }

  // Builds a connector whose two services are the same peer: identity paths begin with /id and
  // Graph paths with /v1.0, so a route tells them apart. The access token is filled because an
  // empty one stops a query before it is sent. No refresh token is set, so a sign-in goes on to
  // the form unless the test supplies one.
  std::unique_ptr<GraphHttpConnector> Connector(SignInFormFactory factory = {}) {
    GraphEndpoints endpoints;
    endpoints.IdentityRoot = peer_->Root() + "/id";
    endpoints.GraphRoot = peer_->Root();
    endpoints.CAFile = peer_->CaFile().string();
    auto connector = std::make_unique<GraphHttpConnector>(endpoints, std::move(factory));
    connector->access_token = "at-1";
    connector->client_id = "app-1";
    return connector;
  }

  static GraphPeer* peer_;
};

// The static member needs this one definition outside the class; it is null until the suite is set
// up and again after it is torn down.
GraphPeer* GraphConnectorTest::peer_ = nullptr;

// ---- directory queries ----------------------------------------------------------------------

struct QueryCase {
  const char* name;
  // Takes the connector as an argument because each case runs on a new one, made inside the loop.
  std::function<bool(GraphHttpConnector&)> call;
  const char* method;
  // Path and query together; it serves both as the route of the peer and as the expected request
  // target.
  std::string path;
  std::string answer;
  bool graph_headers;  // ConsistencyLevel and Content-Type as well
  std::string body;
};

// Runs every directory query through the same checks. Targets are compared character by character,
// so the order of the $select fields and the encoding count. In the case with parameters, %22 must
// arrive as %22, which shows that the caller's text is appended after an ampersand without a
// second encoding.
TEST_F(GraphConnectorTest, EachQuerySendsItsRequestLineHeadersAndBody) {
  // The two member queries capture these records by reference and take the id for the path from
  // them, so both must live until the loop ends.
  TAzureGroup group;
  group.FId = kGroup1;
  TAzureUser user;
  user.FId = kUser1;
  const std::string list = R"({"value":[)" + UserJson(kUser1, "a@x") + "]}";
  const std::vector<QueryCase> cases = {
      {"GetUsers", [](auto& c) { return c.GetUsers(); }, "GET", "/v1.0/users?" + kUserFields, list, true, ""},
      {"GetUsers+params", [](auto& c) { return c.GetUsers("$search=%22displayName:ann%22"); }, "GET",
       "/v1.0/users?" + kUserFields + "&$search=%22displayName:ann%22", list, true, ""},
      {"GetGroups", [](auto& c) { return c.GetGroups(); }, "GET", "/v1.0/groups?" + kGroupFields,
       R"({"value":[]})", true, ""},
      {"GetUser", [](auto& c) { return c.GetUser(kUser1); }, "GET",
       std::string("/v1.0/users/") + kUser1 + "?" + kUserFields, UserJson(kUser1, "a@x"), true, ""},
      {"GetGroup", [](auto& c) { return c.GetGroup(kGroup1); }, "GET",
       std::string("/v1.0/groups/") + kGroup1 + "?" + kGroupFields, R"({"id":"g"})", true, ""},
      {"GetMemberUsers", [&](auto& c) { return c.GetMemberUsers(group); }, "GET",
       std::string("/v1.0/groups/") + kGroup1 + "/members/microsoft.graph.user?" + kUserFields, list, true, ""},
      {"GetMemberGroups", [&](auto& c) { return c.GetMemberGroups(user); }, "POST",
       std::string("/v1.0/users/") + kUser1 + "/getMemberGroups", R"({"value":["g1"]})", true,
       R"({"securityEnabledOnly":true})"},
      {"GetDeletedUsers", [](auto& c) { return c.GetDeletedUsers(); }, "GET",
       "/v1.0//directory/deletedItems/microsoft.graph.user?", list, true, ""},
      {"GetDeletedGroups", [](auto& c) { return c.GetDeletedGroups(); }, "GET",
       "/v1.0//directory/deletedItems/microsoft.graph.group?", R"({"value":[]})", true, ""},
      {"GetOrganization", [](auto& c) { return c.GetOrganization(); }, "GET", "/v1.0/organization",
       R"({"value":[{"id":"t","displayName":"Contoso"}]})", false, ""},
      {"TestToken", [](auto& c) { return c.TestToken(); }, "GET", "/v1.0/me", UserJson(kUser1, "a@x"), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_->SetRoutes({{c.method, c.path, 200, c.answer}});
    peer_->ClearRequests();
    auto connector = Connector();
    // A failed ASSERT leaves the whole test, so the cases after it do not run; SCOPED_TRACE names
    // the one that stopped it.
    ASSERT_TRUE(c.call(*connector)) << connector->LastError;
    const auto requests = peer_->Requests();
    // Guards the access to the first element below and shows that one call costs exactly one
    // request.
    ASSERT_EQ(requests.size(), 1u);
    const PeerRequest& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.Header("Accept"), "application/json");
    EXPECT_EQ(r.Header("Authorization"), "Bearer at-1");
    EXPECT_EQ(r.Header("ConsistencyLevel"), c.graph_headers ? "eventual" : "");
    // Presence is checked apart from the value, so that a header sent with an empty value is not
    // taken for a missing one.
    EXPECT_EQ(r.HasHeader("Content-Type"), c.graph_headers);
    if (c.graph_headers) {
      // The value matters most for the POST case: libcurl puts its own form content type on a POST
      // unless the caller sets one.
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    }
    EXPECT_EQ(r.body, c.body);
  }
}

// Two linked pages must end in one list of two users, with one progress call after each page. The
// {base} in the first answer has to reach the connector as the peer's root, because a next link is
// followed only within Graph.
TEST_F(GraphConnectorTest, PagesFollowAbsoluteNextLinksWithOneProgressCallPerPage) {
  const std::string first = "/v1.0/users?" + kUserFields;
  peer_->SetRoutes({
      {"GET", first, 200, R"({"value":[)" + UserJson(kUser1, "a@x") + R"(],"@odata.nextLink":"{base}/v1.0/users?p=2"})"},
      {"GET", "/v1.0/users?p=2", 200, R"({"value":[)" + UserJson(kUser2, "b@x") + "]}"},
  });
  auto connector = Connector();
  int progress = 0;
  connector->OnProgress = [&](GraphHttpConnector& sender) {
    EXPECT_EQ(&sender, connector.get());
    ++progress;
  };
  ASSERT_TRUE(connector->GetUsers()) << connector->LastError;
  ASSERT_EQ(connector->Users.Items.size(), 2u);
  EXPECT_EQ(connector->Users.Items[1].FUserPrincipalName, "b@x");
  EXPECT_EQ(progress, 2);
  EXPECT_EQ(peer_->Requests().size(), 2u);
  // A single page: one request, one call.
  peer_->SetRoutes({{"GET", first, 200, R"({"value":[]})"}});
  // The callback stays attached and goes on counting, so the counter starts again for the second
  // read.
  progress = 0;
  ASSERT_TRUE(connector->GetUsers());
  // The two users of the first read are gone: a new read replaces the list instead of adding to
  // it.
  EXPECT_TRUE(connector->Users.Items.empty());
  EXPECT_EQ(progress, 1);
}

// Finding the second user by id shows that the page behind the next link was read and added to the
// first.
TEST_F(GraphConnectorTest, DeletedItemsFollowEveryPage) {
  const std::string first = "/v1.0//directory/deletedItems/microsoft.graph.user?";
  peer_->SetRoutes({
      {"GET", first, 200,
       R"({"value":[)" + UserJson(kUser1, "a@x") + R"(],"@odata.nextLink":"{base}/v1.0/deleted?p=2"})"},
      {"GET", "/v1.0/deleted?p=2", 200, R"({"value":[)" + UserJson(kUser2, "b@x") + "]}"},
  });
  auto connector = Connector();
  ASSERT_TRUE(connector->GetDeletedUsers()) << connector->LastError;
  ASSERT_EQ(connector->FDeletedUsers.Items.size(), 2u);
  EXPECT_NE(connector->FDeletedUsers.FindByAzureId("22222222-2222-2222-2222-222222222222"), nullptr);
}

// Covers the ways an answer can fail: an error body comes back as its JSON text, an empty one as
// the status text, and a 200 fails too when its body is not JSON. The redirect to plain http must
// be refused although redirects as such are allowed.
TEST_F(GraphConnectorTest, FailuresAnswerFalseWithTheirText) {
  const std::string error = R"({"error":{"code":"Request_ResourceNotFound","message":"Resource does not exist."}})";
  const std::string path = std::string("/v1.0/users/") + kUser1 + "?" + kUserFields;
  struct Case {
    const char* name;
    PeerRoute route;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"404 with an error object", {"GET", path, 404, error}, error},
      {"401 with an empty body", {"GET", path, 401, ""}, "Unauthorized"},
      {"an answer that is not JSON", {"GET", path, 200, "<html/>"}, "The answer of Microsoft Graph is not a JSON object."},
      {"a 302 to http", {"GET", path, 302, "", "", {{"Location", "http://127.0.0.1:1/x"}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_->SetRoutes({c.route});
    auto connector = Connector();
    // Stands for the user of an earlier read; if it survived the failure, a caller could take the
    // old user for the one just asked for.
    connector->FMe.FId = "stale";
    EXPECT_FALSE(connector->GetUser(kUser1));
    // An empty expected text means that the wording is left open, as for the refused redirect; the
    // check below still demands that some text is there.
    if (!c.expected.empty()) {
      EXPECT_EQ(connector->LastError, c.expected);
    }
    EXPECT_FALSE(connector->LastError.empty());
    EXPECT_EQ(connector->FMe.FId, "");  // a new, empty record
  }
}

// The record must come from the second answer, since the 302 itself has an empty body.
TEST_F(GraphConnectorTest, RedirectsToItsOwnHttpsPathsAreFollowed) {
  const std::string path = std::string("/v1.0/groups/") + kGroup1 + "?" + kGroupFields;
  peer_->SetRoutes({{"GET", path, 302, "", "", {{"Location", "{base}/moved"}}},
                    {"GET", "/moved", 200, R"({"id":"g","displayName":"Sales","securityEnabled":true})"}});
  auto connector = Connector();
  ASSERT_TRUE(connector->GetGroup(kGroup1)) << connector->LastError;
  EXPECT_EQ(connector->FGroup.FDisplayName, "Sales");
  EXPECT_TRUE(connector->FGroup.FSecurityEnabled);
}

// The token is still set during the first four calls, so the id alone holds them back. The bad ids
// differ in kind: one is too short, one has the right length but ends in g, which is no
// hexadecimal digit, and the others would change the path or begin a query.
TEST_F(GraphConnectorTest, NothingIsSentForAnIdThatIsNotAGuidOrAnEmptyToken) {
  auto connector = Connector();
  TAzureGroup group;
  group.FId = "../../me";
  TAzureUser user;
  user.FId = "x?y";
  EXPECT_FALSE(connector->GetUser("abc"));
  EXPECT_FALSE(connector->GetGroup("aaaaaaaa-0000-0000-0000-00000000000g"));
  EXPECT_FALSE(connector->GetMemberUsers(group));
  EXPECT_FALSE(connector->GetMemberGroups(user));
  connector->access_token.clear();
  // With an empty token TestToken answers False and leaves LastError as it was, so a caller cannot
  // count on a new text in that case.
  connector->LastError = "before";
  EXPECT_FALSE(connector->TestToken());
  EXPECT_EQ(connector->LastError, "before");
  // Checked once at the end, so it covers all five calls.
  EXPECT_TRUE(peer_->Requests().empty());
}

// An empty array is a valid answer to a list query but a failure here, and it sets LastError
// although the status was 200. The same connector then succeeds, so the failure does not stick.
TEST_F(GraphConnectorTest, OrganizationNeedsOneElement) {
  auto connector = Connector();
  peer_->SetRoutes({{"GET", "/v1.0/organization", 200, R"({"value":[]})"}});
  EXPECT_FALSE(connector->GetOrganization());
  EXPECT_FALSE(connector->LastError.empty());
  peer_->SetRoutes({{"GET", "/v1.0/organization", 200, R"({"value":[{"id":"t-1","displayName":"Contoso"}]})"}});
  ASSERT_TRUE(connector->GetOrganization());
  EXPECT_EQ(connector->Organization.id, "t-1");
  EXPECT_EQ(connector->Organization.displayName, "Contoso");
}

// A field of the wrong JSON type is passed over without failing the read. The number 42 is not
// taken as an id, the text "no" leaves FAccountEnabled at its initial True, and the department
// beside them is still read.
TEST_F(GraphConnectorTest, ReadersKeepFieldsWhoseValueHasAnotherKind) {
  peer_->SetRoutes({{"GET", "/v1.0/me", 200, R"({"id":42,"accountEnabled":"no","department":"Ops"})"}});
  auto connector = Connector();
  connector->FMe.FId = "stale";
  ASSERT_TRUE(connector->TestToken());
  // An answer without a usable id never matches the id of an earlier read.
  EXPECT_EQ(connector->FMe.FId, "");
  EXPECT_TRUE(connector->FMe.FAccountEnabled);
  EXPECT_EQ(connector->FMe.FDepartment, "Ops");
}

// A 403 must come back as False with the body in LastError, not as an exception. The later success
// with an empty array has to remove "old", so that groups the user has left do not remain.
TEST_F(GraphConnectorTest, MemberQueriesAnswerFalseInsteadOfRaising) {
  TAzureUser user;
  user.FId = kUser1;
  user.FMemberGroups = {"old"};
  peer_->SetRoutes({{"POST", std::string("/v1.0/users/") + kUser1 + "/getMemberGroups", 403, R"({"error":{}})"}});
  auto connector = Connector();
  EXPECT_FALSE(connector->GetMemberGroups(user));
  EXPECT_EQ(connector->LastError, R"({"error":{}})");
  peer_->SetRoutes({{"POST", std::string("/v1.0/users/") + kUser1 + "/getMemberGroups", 200, R"({"value":[]})"}});
  ASSERT_TRUE(connector->GetMemberGroups(user));
  EXPECT_TRUE(user.FMemberGroups.empty());
}

// The first page is good, yet the whole call fails: a next link to another host is not treated as
// the end of the list. Following it would send the bearer token to that host.
TEST_F(GraphConnectorTest, NextLinksOutsideGraphAreRefused) {
  peer_->SetRoutes({{"GET", "/v1.0/users?" + kUserFields, 200,
                     R"({"value":[],"@odata.nextLink":"https://elsewhere.example/v1.0/users"})"}});
  auto connector = Connector();
  EXPECT_FALSE(connector->GetUsers());
  EXPECT_EQ(peer_->Requests().size(), 1u);
}

// Letter case is free, but the dashes and the length are not. The bad values are the empty text,
// 32 digits without dashes, 36 characters ending in a slash, and a last group of 13 digits.
TEST(GraphIds, GuidFormOnly) {
  EXPECT_TRUE(IsAzureGuid("11111111-aaaa-BBBB-cccc-0123456789ab"));
  for (const char* bad : {"", "11111111aaaaBBBBcccc0123456789ab", "11111111-aaaa-BBBB-cccc-0123456789a/",
                          "11111111-aaaa-BBBB-cccc-0123456789abc"}) {
    EXPECT_FALSE(IsAzureGuid(bad)) << bad;
  }
}

// offline_access and User.Read are there from the start, as the plain connector shows. Their order
// proves that case is ignored: by byte values the capital U would sort before the small o. Either
// spelling of the added scope is accepted, but only one of the two may remain.
TEST(GraphScopes, SortedWithoutCaseAndWithoutDuplicates) {
  for (const auto& order : std::vector<std::vector<std::string>>{
           {"Directory.Read.All", "offline_access"}, {"offline_access", "directory.read.all", "Directory.Read.All"}}) {
    GraphHttpConnector connector(GraphEndpoints{});
    for (const auto& scope : order) connector.AddScope(scope);
    const std::string text = connector.ScopeText();
    EXPECT_TRUE(text == "Directory.Read.All offline_access User.Read" ||
                text == "directory.read.all offline_access User.Read")
        << text;
  }
  GraphHttpConnector plain(GraphEndpoints{});
  EXPECT_EQ(plain.ScopeText(), "offline_access User.Read");
}

// ---- tokens -------------------------------------------------------------------------------------

const std::string kRedirect = "%2Fid%2Fcommon%2Foauth2%2Fnativeclient";

// The whole body is compared, so the order of the fields is fixed as well. The token "rt 1&x" must
// arrive as rt%201%26x: the blank as %20 rather than a plus sign, and the ampersand escaped so
// that it does not start a new field.
TEST_F(GraphConnectorTest, RefreshGrantSendsItsFieldsInOrderAndTakesTheTokens) {
  peer_->SetRoutes({{"POST", "/id/common/oauth2/v2.0/token", 200,
                     R"({"access_token":"at-2","refresh_token":"rt-2","token_type":"Bearer"})"}});
  auto connector = Connector();
  connector->AddScope("Directory.Read.All");
  connector->refresh_token = "rt 1&x";
  ASSERT_TRUE(connector->RefreshToken()) << connector->LastError;
  EXPECT_EQ(connector->access_token, "at-2");
  EXPECT_EQ(connector->refresh_token, "rt-2");
  EXPECT_EQ(connector->LastError, "");
  const auto requests = peer_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The port is known only at run time, so it is cut from the root after the last colon: a root
  // ending in :8443 gives 8443. The fixed part before it is written already encoded.
  const std::string root = "https%3A%2F%2F127.0.0.1%3A" + peer_->Root().substr(peer_->Root().rfind(':') + 1);
  EXPECT_EQ(requests[0].body, "client_id=app-1&refresh_token=rt%201%26x&redirect_uri=" + root + kRedirect +
                                  "&grant_type=refresh_token&scope=Directory.Read.All%20offline_access%20User.Read");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  // The connector does hold an access token here, but a token request must not carry it.
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));

  // An answer without a refresh token empties it; without a refresh token nothing is sent.
  peer_->SetRoutes({{"POST", "/id/common/oauth2/v2.0/token", 200, R"({"access_token":"at-3"})"}});
  ASSERT_TRUE(connector->RefreshToken());
  EXPECT_EQ(connector->refresh_token, "");
  peer_->ClearRequests();
  EXPECT_FALSE(connector->RefreshToken());
  EXPECT_TRUE(peer_->Requests().empty());
}

// The same error answer reaches the caller in two ways: RefreshToken turns it into False, GetToken
// raises. In both, LastError holds the error_description alone and not the JSON body, unlike a
// failed directory query.
TEST_F(GraphConnectorTest, AnErrorDescriptionFailsTheRefreshAndRaisesFromTheCodeGrant) {
  peer_->SetRoutes({{"POST", "/id/common/oauth2/v2.0/token", 400,
                     R"({"error":"invalid_grant","error_description":"AADSTS70000: bad grant."})"}});
  auto connector = Connector();
  connector->refresh_token = "rt-1";
  EXPECT_FALSE(connector->RefreshToken());
  EXPECT_EQ(connector->LastError, "AADSTS70000: bad grant.");
  connector->code = "c-1";
  // Emptied so that the next check cannot pass on the text the refresh left behind.
  connector->LastError.clear();
  EXPECT_THROW(connector->GetToken(), std::exception);
  EXPECT_EQ(connector->LastError, "AADSTS70000: bad grant.");
  const auto requests = peer_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first 45 characters end inside the encoded colon after https, which fixes the order of the
  // first three fields without needing the port.
  EXPECT_EQ(requests[1].body.substr(0, 45), "client_id=app-1&code=c-1&redirect_uri=https%3");
  EXPECT_NE(requests[1].body.find("&grant_type=authorization_code&scope=offline_access%20User.Read"),
            std::string::npos);
}

// This grant must not pick up state from the others: the leftover code stays out of the body, the
// old refresh token is emptied, and the one in the answer is not taken. The tenant appears in the
// path, and the scope is the Graph root followed by /.default.
TEST_F(GraphConnectorTest, ClientCredentialsGrantCarriesNoCodeAndEmptiesTheRefreshToken) {
  const std::string tenant = "33333333-3333-3333-3333-333333333333";
  peer_->SetRoutes({{"POST", "/id/" + tenant + "/oauth2/v2.0/token", 200,
                     R"({"access_token":"app-at","refresh_token":"ignored"})"}});
  auto connector = Connector();
  connector->tenant_id = tenant;
  connector->client_secret = "s&cret";
  connector->refresh_token = "rt-old";
  connector->code = "leftover";
  ASSERT_TRUE(connector->GetApplicationToken()) << connector->LastError;
  EXPECT_EQ(connector->access_token, "app-at");
  EXPECT_EQ(connector->refresh_token, "");
  const auto requests = peer_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string root = "https%3A%2F%2F127.0.0.1%3A" + peer_->Root().substr(peer_->Root().rfind(':') + 1);
  EXPECT_EQ(requests[0].body,
            "client_id=app-1&client_secret=s%26cret&grant_type=client_credentials&scope=" + root + "%2F.default");
  // A tenant that is no name never reaches a path.
  connector->tenant_id = "../common";
  // The count stays at 1 from the grant above, so the refused tenant caused no request.
  EXPECT_FALSE(connector->GetApplicationToken());
  EXPECT_EQ(peer_->Requests().size(), 1u);
}

// ---- interactive sign-in --------------------------------------------------------------------------

std::string Sha256Url(const std::string& text) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string b64 = Base64Encode(std::span<const Byte>(digest, size));
  std::string out;
  for (char c : b64) {
    if (c == '+') {
      out += '-';
    } else if (c == '/') {
      out += '_';
    } else if (c != '=') {
      out += c;
    }
  }
  return out;
}

// Returns the value as it stands, still percent-encoded, or an empty string when the name is
// absent. It takes the first place where the name and an equals sign occur, even inside a longer
// name: asked for state, it would stop at session_state. The names used below are found correctly
// this way.
std::string QueryValue(const std::string& text, const std::string& name) {
  const auto at = text.find(name + "=");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 1;
  const auto end = text.find('&', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(GraphConnectorTest, ValidRefreshTokenSignsInWithoutAForm) {
  peer_->SetRoutes({{"POST", "/id/common/oauth2/v2.0/token", 200, R"({"access_token":"a2","refresh_token":"r2"})"}});
  // Declared before the connector, so it outlives the form factory built from it and can be read
  // after the sign-in.
  test::SignInScript script;
  auto connector = Connector(test::ScriptedSignInForm::Factory(script));
  connector->refresh_token = "r1";
  EXPECT_TRUE(connector->LoginAsUser("common"));
  // No form made means that the refresh alone was enough and the user was not asked.
  EXPECT_EQ(script.forms_made, 0);
  EXPECT_EQ(connector->access_token, "a2");
  EXPECT_EQ(connector->refresh_token, "r2");
}

// Follows one sign-in from the authorization URL through the redirect to the grant. The redirect
// carries session_state ahead of state to show that the two are not confused, and a code with an
// encoded plus sign, which must reach the body encoded exactly once, not as c%252B1.
TEST_F(GraphConnectorTest, ACodeRedirectRunsOneCodeGrantWithThePkceVerifier) {
  peer_->SetRoutes({{"POST", "/id/common/oauth2/v2.0/token", 200, R"({"access_token":"a2","refresh_token":"r2"})"}});
  test::SignInScript script;
  script.steps = {{peer_->Root() + "/id/common/oauth2/nativeclient?session_state=x&code=c%2B1&state={state}"}};
  auto connector = Connector(test::ScriptedSignInForm::Factory(script));
  EXPECT_TRUE(connector->LoginAsUser("common"));
  EXPECT_EQ(script.forms_made, 1);
  ASSERT_EQ(script.navigated.size(), 1u);
  const std::string& url = script.navigated[0];
  const std::string prefix = peer_->Root() +
                             "/id/common/oauth2/v2.0/authorize?client_id=app-1&response_type=code&response_mode=query"
                             "&redirect_uri=";
  EXPECT_EQ(url.substr(0, prefix.size()), prefix);
  EXPECT_EQ(QueryValue(url, "scope"), "offline_access%20User.Read");
  EXPECT_EQ(QueryValue(url, "code_challenge_method"), "S256");
  const auto requests = peer_->Requests();
  ASSERT_EQ(requests.size(), 1u);  // the code grant only: no refresh token, no refresh request
  EXPECT_EQ(QueryValue(requests[0].body, "code"), "c%2B1");
  const std::string verifier = QueryValue(requests[0].body, "code_verifier");
  // The first and the last occurrence are the same, so the verifier is sent once.
  EXPECT_EQ(requests[0].body.rfind("&code_verifier="), requests[0].body.find("&code_verifier="));
  // Ties the two requests together: the verifier in the grant must hash to the challenge sent
  // earlier in the authorization URL, otherwise the identity platform would refuse the code.
  EXPECT_EQ(Sha256Url(verifier), QueryValue(url, "code_challenge"));
  EXPECT_EQ(connector->access_token, "a2");
}

// None of these endings may lead to a token request. A cancel or a state that is wrong or absent
// leaves LastError untouched, so False with an old text is a normal outcome. A navigation error
// does replace it, with the status as eight hexadecimal digits, a line break and the URL:
// 0x800C0005 becomes 800C0005.
TEST_F(GraphConnectorTest, RedirectsThatEndTheSignInWithoutAGrant) {
  struct Case {
    const char* name;
    test::SignInStep step;
    std::string last_error;
  };
  const std::vector<Case> cases = {
      {"cancel", {"https://x/nativeclient?error=access_denied&error_subcode=CANCEL&state={state}"}, "before"},
      {"wrong state", {"https://x/nativeclient?code=c1&state=forged"}, "before"},
      {"no state", {"https://x/nativeclient?code=c1"}, "before"},
      {"navigation error", {"https://x/fail", 0x800C0005}, "800C0005\r\nhttps://x/fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture resets the peer once per test, not per case, so each case empties the log
    // itself.
    peer_->ClearRequests();
    test::SignInScript script;
    script.steps = {c.step};
    auto connector = Connector(test::ScriptedSignInForm::Factory(script));
    connector->LastError = "before";
    EXPECT_FALSE(connector->LoginAsUser("common"));
    EXPECT_EQ(connector->LastError, c.last_error);
    EXPECT_TRUE(peer_->Requests().empty());
  }
}

}  // namespace
}  // namespace kx
