// The REST module against the real server core: the frame over a raw socket, the log-in and
// the authorization through the router.

#include "server/rest/rest_module.h"

#include <gtest/gtest.h>
#include <jwt.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base/base64.h"
#include "core/model/otp_authenticator.h"
#include "platform/os_error_text.h"
#include "server/rest/rest_token.h"
#include "tests/support/fake_clock.h"
#include "tests/support/login_test_server.h"
#include "tests/support/qr_decode.h"
#include "tests/support/raw_http_client.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Start of the 401 message. The tests append the client_id as sent, then "; access_token=; ", then
// the cause. The token's place stays blank in the expected text even when the request carried one.
constexpr const char* kAuthFailed = "Request authorization failed. client_id=";

// The error text of an answer's reason phrase ("" for a success).
std::string ErrorOf(const RestResponse& response) {
  // A status other than 200 must carry a JSON object with an "error" member as its reason.
  // Anything else makes parse or at throw, which fails the test that asked.
  if (response.status == 200) return "";
  return nlohmann::json::parse(response.reason).at("error").get<std::string>();
}

// Holds a real server core under a fake clock with two ordinary users, ann and bob, and a REST
// module built on first use. Requests go in either through Call, which skips the socket, or
// through a raw connection to the module's port once StartServer has run.
class RestModuleTest : public ::testing::Test {
protected:
  RestModuleTest() {
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // wire tests therefore ask Module().Port() for the real number after the start.
    server_.Server().Options().Update([](ServerOptions& o) { o.PortREST = 0; });
    server_.EditSettings([](TKVLServerSettingsStorage& s) { s.SupportWebClient = true; });
    ann_ = server_.AddUser("ann", "ann-secret");
    bob_ = server_.AddUser("bob", "bob-secret");
  }

  RestModule& Module() {
    if (!module_) {
      module_ = std::make_unique<RestModule>(server_.Server(), limits_);
      // A stand-in for the entry commands: "list" succeeds with an empty JSON object.
      module_->SetEntryCommands([](std::string_view command, TRestContext&, RestRequest&, RestResponse& response) {
        // Returning false leaves the command unclaimed, and the router then answers 400 "Unknown
        // API command". The tests use /v1.0/nosuch for exactly that.
        if (command != "list") return false;
        response.SetJson("{}");
        return true;
      });
    }
    return *module_;
  }

  RestResponse Call(const std::string& target, Headers headers = {}, const std::string& remote = "10.0.0.5",
                    const std::string& method = "GET") {
    RestRequest request;
    request.method = method;
    request.target = target;
    request.headers = std::move(headers);
    request.remote_address = remote;
    return Module().HandleCommand(request);
  }

  struct Login {
    std::string token, client_id;
  };
  // The address given here matters later: the client-id path accepts the token from the log-in's
  // address, while the bearer path does not compare addresses. On a refused log-in the expectation
  // fails but the test runs on with empty strings, because EXPECT does not stop it.
  Login LogIn(const std::string& user, const std::string& pass, const std::string& remote = "10.0.0.5") {
    const RestResponse response = Call("/v1.0/login", {{"user", user}, {"pass", pass}}, remote);
    EXPECT_EQ(response.status, 200) << response.reason;
    if (response.status != 200) return {};
    const auto json = nlohmann::json::parse(response.body);
    EXPECT_EQ(json.at("value"), json.at("access_token"));
    EXPECT_EQ(response.FindHeader("access_token"), json.at("access_token").get<std::string>());
    EXPECT_EQ(response.FindHeader("client_id"), json.at("client_id").get<std::string>());
    return {json.at("access_token"), json.at("client_id")};
  }

  // EditSettings serves as a reader here: the lambda copies the signing secret out and changes
  // nothing. With it a test can sign a token that the server must accept as its own by signature.
  std::string Secret() {
    std::string secret;
    server_.EditSettings([&](TKVLServerSettingsStorage& s) { secret = s.JWTSecret; });
    return secret;
  }

  // Member order matters. The clock is constructed first and destroyed last, so the server and the
  // module live entirely under fake time, and module_ is destroyed before the server_ it was built
  // on.
  test::ScopedFakeClock clock_;
  test::LoginTestServer server_;
  // Small limits keep the tests quick. A header of 20000 bytes exceeds the first value, 16384; a
  // body of 60000 fits the second, 65536; the duration ends a half-sent request after two seconds.
  RestListenerLimits limits_{16 * 1024, 64 * 1024, 2000ms, 512, 2, 2};
  std::unique_ptr<RestModule> module_;
  std::shared_ptr<TKVLUserObject> ann_, bob_;
};

// ---- the frame, on a raw socket ---------------------------------------------------------------

TEST_F(RestModuleTest, RoutesOnTheWire) {
  // Fixes the time before the log-in, so the token is issued and checked at the same instant and
  // cannot expire while the cases run.
  clock_->SetUnixSeconds(1'800'000'000);
  Module().StartServer();
  ASSERT_TRUE(Module().Active());
  const std::uint16_t port = Module().Port();
  ASSERT_NE(port, 0);
  const Login ann = LogIn("ann", "ann-secret", "127.0.0.1");
  // The defaults carry meaning: an empty body skips the body check, but allow_headers left false
  // still demands that the Allow-Methods header is absent.
  struct Case {
    std::string request;
    std::string status_line;
    std::string body;  // "" : not compared
    bool allow_headers = false;
  };
  // Ends with one line break only, so a case that uses it adds another "\r\n" to close the
  // headers.
  const std::string bearer = "Authorization: Bearer " + ann.token + "\r\n";
  // The cases also pin the order of decisions. A wrong version without a token gives 400, not 401,
  // so the version is checked before the authorization. /x/temp/ gives 404 rather than the version
  // error, so file paths are recognised before that. A "/file/" inside the query string does not
  // count as a file path: that request reaches the authorization and gets 401.
  const Case cases[] = {
      {"OPTIONS /anything HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 200 OK", "<HTML><BODY><B>200 OK</B></BODY></HTML>",
       true},
      {"PATCH /v1.0/list HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 200 OK", "<HTML><BODY><B>200 OK</B></BODY></HTML>"},
      {"GET /v2.0/list HTTP/1.1\r\nHost: h\r\n\r\n", R"(HTTP/1.1 400 {"error":"Unknown API version","code":"400"})",
       R"(<HTML><BODY><B>400 {"error":"Unknown API version","code":"400"}</B></BODY></HTML>)"},
      {"GET /x HTTP/1.1\r\nHost: h\r\n\r\n", R"(HTTP/1.1 400 {"error":"Unknown API version","code":"400"})"},
      {"GET /v1.0/nosuch HTTP/1.1\r\nHost: h\r\n\r\n",
       R"(HTTP/1.1 401 {"error":"Request authorization failed. client_id=; access_token=; client_id required.","code":"401"})"},
      {"GET /V1.0/NOSUCH HTTP/1.1\r\nHost: h\r\n" + bearer + "\r\n",
       R"(HTTP/1.1 400 {"error":"Unknown API command","code":"400"})"},
      {"POST /v1.0/list?db=x/file/ HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}",
       R"(HTTP/1.1 401 {"error":"Request authorization failed. client_id=; access_token=; client_id required.","code":"401"})"},
      {"GET /v1.0/file HTTP/1.1\r\nHost: h\r\n" + bearer + "\r\n",
       R"(HTTP/1.1 404 {"error":"Not found","code":"404"})"},
      {"GET /v1.0/file/../../kvl_srv.cfg HTTP/1.1\r\nHost: h\r\n\r\n", R"(HTTP/1.1 404 {"error":"Not found","code":"404"})"},
      {"GET /x/temp/..%2f..%2fkvl_srv.cfg HTTP/1.1\r\nHost: h\r\n\r\n", R"(HTTP/1.1 404 {"error":"Not found","code":"404"})"},
      {"GET /v1.0/file/..\\..\\kvl_srv.cfg HTTP/1.1\r\nHost: h\r\n\r\n", R"(HTTP/1.1 404 {"error":"Not found","code":"404"})"},
      {"DELETE /v1.0/file/nosuch.png HTTP/1.1\r\nHost: h\r\n\r\n", R"(HTTP/1.1 404 {"error":"Not found","code":"404"})"},
      // Keep-alive asked for: the answer still closes.
      {"GET /v1.0/file/ico0.png HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    const test::RawHttpAnswer answer = test::RawHttpExchange(port, c.request);
    EXPECT_TRUE(answer.closed) << c.request;
    EXPECT_EQ(answer.status_line, c.status_line) << c.request;
    if (!c.body.empty()) {
      EXPECT_EQ(answer.body, c.body) << c.request;
    }
    EXPECT_EQ(answer.Header("Connection"), "close") << c.request;
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "*") << c.request;
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff") << c.request;
    // OPTIONS and PATCH get the same 200 page, but the Allow headers belong to the OPTIONS answer
    // alone; the PATCH case would catch them leaking into other answers.
    EXPECT_EQ(answer.Header("Access-Control-Allow-Methods").has_value(), c.allow_headers) << c.request;
    // The search starts at the blank line after the headers, so it looks for the token in the
    // body, where an error page repeats the reason text.
    EXPECT_EQ(answer.raw.find(ann.token, answer.raw.find("\r\n\r\n")), std::string::npos) << "token echoed";
  }
  const auto icon = test::RawHttpExchange(port, "GET /v1.0/file/ico119.png HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(icon.Header("Content-Type"), "image/png");
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(icon.body.substr(1, 3), "PNG");
}

TEST_F(RestModuleTest, WebClientsOffPreflightStillAnswersAndEmptyOriginSendsNone) {
  // With this setting off a GET is answered 501, yet the OPTIONS request below still gets 200 and
  // its Allow headers. The preflight must therefore be answered before the setting is consulted.
  server_.EditSettings([](TKVLServerSettingsStorage& s) { s.SupportWebClient = false; });
  server_.Server().Options().Update([](ServerOptions& o) { o.AccessOrigin = ""; });
  Module().StartServer();
  const auto refused = test::RawHttpExchange(Module().Port(), "GET /v1.0/list HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(refused.status_line, R"(HTTP/1.1 501 {"error":"Web clients not supported.","code":"501"})");
  EXPECT_FALSE(refused.Header("Access-Control-Allow-Origin"));
  // Without an allowed origin the answer still says that it varies by origin, so a cache does not
  // hand it to a page from another origin as if it applied there.
  EXPECT_EQ(refused.Header("Vary"), "Origin");
  const auto preflight = test::RawHttpExchange(Module().Port(), "OPTIONS /v1.0/list HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(preflight.status_line, "HTTP/1.1 200 OK");
  EXPECT_TRUE(preflight.Header("Access-Control-Allow-Headers"));
}

TEST_F(RestModuleTest, OversizedAndSlowRequestsAreCutOff) {
  Module().StartServer();
  // The request announces 10000000 bytes and sends 70000, so a server that waited for the whole
  // body would never get to answer. The 413 has to come before the announced length has arrived.
  const auto big = test::RawHttpExchange(
      Module().Port(), "POST /v1.0/list HTTP/1.1\r\nHost: h\r\nContent-Length: 10000000\r\n\r\n" + std::string(70000, 'x'));
  EXPECT_TRUE(big.closed);
  EXPECT_EQ(big.status_line.substr(0, 13), "HTTP/1.1 413 ");
  const auto header = test::RawHttpExchange(Module().Port(), "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n");
  EXPECT_EQ(header.status_line.substr(0, 13), "HTTP/1.1 413 ");
  // Half a request: the server stops waiting after its request time.
  const auto slow = test::RawHttpExchange(Module().Port(), "GET /v1.0/list HTTP/1.1\r\nHost:", 20s);
  EXPECT_TRUE(slow.closed);
  EXPECT_TRUE(slow.raw.empty());
}

TEST_F(RestModuleTest, OnlyAValidTokenCarriesALargeBody) {
  clock_->SetUnixSeconds(1'800'000'000);
  Module().StartServer();
  const Login ann = LogIn("ann", "ann-secret", "127.0.0.1");
  std::string tampered = ann.token;
  // Flips the lowest bit of the third character after the first dot. That lies in the token's
  // payload, so the signature no longer matches while the length and the dots stay as they were.
  tampered[tampered.find('.') + 3] ^= 1;
  const std::string bearer = "Authorization: Bearer " + ann.token + "\r\n";
  const std::string client_id = "client_id: " + ann.client_id + "\r\naccess_token: " + ann.token + "\r\n";
  const std::string large(60000, 'x');
  // The chunk size is hexadecimal: 2710 is 10000 bytes, and the chunk of size 0 ends the body. No
  // total length is announced, so the server cannot judge this body by a Content-Length header.
  const std::string chunked =
      "Transfer-Encoding: chunked\r\n\r\n2710\r\n" + std::string(10000, 'x') + "\r\n0\r\n\r\n";
  struct Case {
    std::string name;
    std::string head;  // request line and headers, without the blank line
    std::string rest;  // the blank line and the body, sent only where the body is read
    std::string status;
  };
  const std::string length = "Content-Length: 60000\r\n";
  // The status shows how far a request got: 400 means authorized and routed, 401 means the body
  // was accepted but the router refused the caller, 413 means refused before routing. A log-in
  // with the right password and a file request with a valid bearer still get 413, since neither
  // path takes a large body.
  const Case cases[] = {
      // Read and handed to the router, which answers for the command.
      {"bearer", "POST /v1.0/nosuch HTTP/1.1\r\nHost: h\r\n" + bearer + length, "\r\n" + large, "400"},
      {"client id", "POST /v1.0/nosuch HTTP/1.1\r\nHost: h\r\n" + client_id + length, "\r\n" + large, "400"},
      {"bearer, chunked", "POST /v1.0/nosuch HTTP/1.1\r\nHost: h\r\n" + bearer, chunked, "400"},
      {"small, no token", "POST /v1.0/nosuch HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n",
       "\r\n" + std::string(1000, 'x'), "401"},
      // Refused on the headers.
      {"no token", "POST /v1.0/nosuch HTTP/1.1\r\nHost: h\r\n" + length, "\r\n", "413"},
      {"tampered", "POST /v1.0/nosuch HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer " + tampered + "\r\n" + length,
       "\r\n", "413"},
      {"log-in", "POST /v1.0/login HTTP/1.1\r\nHost: h\r\nuser: ann\r\npass: ann-secret\r\n" + length, "\r\n",
       "413"},
      {"file", "POST /v1.0/file/ico0.png HTTP/1.1\r\nHost: h\r\n" + bearer + length, "\r\n", "413"},
      {"no token, chunked", "POST /v1.0/nosuch HTTP/1.1\r\nHost: h\r\n", chunked, "413"},
  };
  for (const auto& c : cases) {
    // In the refused cases with a Content-Length the 60000 bytes are never sent. An answer
    // therefore proves that the decision was made on the headers.
    const auto answer = test::RawHttpExchange(Module().Port(), c.head + c.rest);
    EXPECT_EQ(answer.status_line.substr(0, 13), "HTTP/1.1 " + c.status + " ") << c.name << ": " << answer.status_line;
  }
}

TEST_F(RestModuleTest, BodiesBeingReadShareABudgetAndTheOneBeyondIsRefusedAtOnce) {
  // One body of 4000 bytes fits into 6000, two need 8000 and do not. The long request time keeps
  // the admitted connection from being cut off while the test spends up to three seconds on each
  // read.
  limits_.body_budget = 6000;
  limits_.request_time = 30s;
  Module().StartServer();
  const std::string head = "POST /v1.0/nosuch HTTP/1.1\r\nHost: h\r\nContent-Length: 4000\r\n\r\n";
  // Two bodies of 4000 bytes do not fit the budget together: whichever comes second is refused
  // as soon as its headers are in, while the first waits for the rest of its body.
  test::RawHttpConnection first(Module().Port()), second(Module().Port());
  ASSERT_TRUE(first.Send(head + std::string(100, 'x')));
  ASSERT_TRUE(second.Send(head + std::string(100, 'x')));
  // The order in which the server sees the two connections is not fixed, so the test finds out by
  // reading: the admitted one has no answer yet and its read times out empty, the other already
  // holds its refusal.
  auto one = first.Read(3s), other = second.Read(3s);
  const bool first_waits = one.raw.empty();
  auto& refused = first_waits ? other : one;
  auto& waiting = first_waits ? first : second;
  EXPECT_EQ(refused.status_line.substr(0, 13), "HTTP/1.1 503 ") << refused.raw;
  EXPECT_TRUE(refused.closed);
  // Completes the announced length, 100 + 3900 = 4000. The request has no token, so being read in
  // full shows as 401 from the router instead of 503.
  ASSERT_TRUE(waiting.Send(std::string(3900, 'x')));
  EXPECT_EQ(waiting.Read().status_line.substr(0, 13), "HTTP/1.1 401 ");
  // Answered, its body left the budget.
  EXPECT_EQ(test::RawHttpExchange(Module().Port(), head + std::string(4000, 'x')).status_line.substr(0, 13),
            "HTTP/1.1 401 ");
}

TEST_F(RestModuleTest, ConnectionsPerAddressAreCappedAndAnotherAddressIsServed) {
  struct Case {
    int cap;
    std::string same_address;  // the status of one more request from the capped address
  };
  // The idle connections wait for their headers meanwhile.
  limits_.request_time = 30s;
  // With a cap of 2 the two idle connections use up the address's share and a third gets 503. A
  // cap of 0 means no limit per address, so the same third request gets 200.
  for (const Case& c : {Case{2, "503"}, Case{0, "200"}}) {
    server_.Server().Options().Update([&](ServerOptions& o) { o.MaxConnectionsPerAddress = c.cap; });
    Module().StartServer();
    // Owning the connections here keeps them open until the end of the round. If they closed
    // earlier, their slots would be free and the cap would not be reached. StopServer thus also
    // runs with clients still connected.
    std::vector<std::unique_ptr<test::RawHttpConnection>> idle;
    for (int i = 0; i < 2; ++i) {
      idle.push_back(std::make_unique<test::RawHttpConnection>(Module().Port()));
      // The blank line that ends the headers is missing on purpose: the server goes on waiting and
      // the connection keeps its slot.
      ASSERT_TRUE(idle.back()->Send("OPTIONS / HTTP/1.1\r\n"));
    }
    const std::string request = "OPTIONS / HTTP/1.1\r\nHost: h\r\n\r\n";
    test::RawHttpConnection same(Module().Port(), "127.0.0.1"), other(Module().Port(), "127.0.0.2");
    ASSERT_TRUE(same.Send(request));
    ASSERT_TRUE(other.Send(request));
    EXPECT_EQ(same.Read().status_line.substr(0, 13), "HTTP/1.1 " + c.same_address + " ") << c.cap;
    EXPECT_EQ(other.Read().status_line, "HTTP/1.1 200 OK") << c.cap;
    Module().StopServer();
  }
}

TEST_F(RestModuleTest, StopDropsTheListenerAndAStartTakesItBack) {
  Module().StartServer();
  // Read before the stop, so that the check below tries the port which was really in use. After
  // the restart the port is asked for again, because port 0 may yield a different number.
  const std::uint16_t port = Module().Port();
  Module().StopServer();
  EXPECT_FALSE(Module().Active());
  EXPECT_FALSE(test::RawHttpExchange(port, "GET / HTTP/1.1\r\n\r\n", 2s).status_line.starts_with("HTTP"));
  Module().StartServer();
  EXPECT_EQ(test::RawHttpExchange(Module().Port(), "OPTIONS / HTTP/1.1\r\n\r\n").status_line, "HTTP/1.1 200 OK");
}

// ---- authorization ------------------------------------------------------------------------------

TEST_F(RestModuleTest, RefusedAuthorizationsNameTheirCauseAndNeverTheToken) {
  clock_->SetUnixSeconds(1'800'000'000);
  const Login ann = LogIn("ann", "ann-secret");
  // Same user and same issue time as a valid token but another secret, so the signature alone is
  // wrong.
  const std::string other_secret_token = IssueRestToken("another secret", ann.client_id, 1'800'000'000);
  std::string tampered = ann.token;
  tampered[tampered.find('.') + 3] ^= 1;
  // Puts a different first part in front of Ann's real payload and leaves the signature empty. The
  // substring keeps the last dot: with dots at 10 and 30 it starts at 11 and takes 20 characters,
  // up to and including position 30.
  const std::string none_token = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0." +
                                 ann.token.substr(ann.token.find('.') + 1, ann.token.rfind('.') - ann.token.find('.'));
  // A token of ours in every respect but "exp".
  std::string no_exp;
  {
    jwt_t* jwt = nullptr;
    jwt_new(&jwt);
    const std::string secret = Secret();
    jwt_set_alg(jwt, JWT_ALG_HS256, reinterpret_cast<const unsigned char*>(secret.data()), static_cast<int>(secret.size()));
    jwt_add_grant(jwt, "sub", ann.client_id.c_str());
    // The library returns a buffer allocated with malloc, so the text is copied into the string
    // and the buffer freed.
    char* text = jwt_encode_str(jwt);
    no_exp = text;
    free(text);
    jwt_free(jwt);
  }
  struct Case {
    Headers headers;
    std::string remote;
    std::string error;
  };
  // Bearer failures are reported with an empty client_id too: the id inside a refused token is not
  // repeated to the caller.
  const std::string prefix_empty = std::string(kAuthFailed) + "; access_token=; ";
  // The client-id cases follow the checks: id present, token present, id known, user logged in,
  // token equal, address equal. Bob has not logged in, so Ann's valid token under his id fails
  // with "Authentication required." before the tokens are compared.
  const Case cases[] = {
      {{}, "10.0.0.5", prefix_empty + "client_id required."},
      {{{"client_id", ann.client_id}}, "10.0.0.5",
       std::string(kAuthFailed) + ann.client_id + "; access_token=; access_token required."},
      {{{"client_id", "nosuch"}, {"access_token", ann.token}}, "10.0.0.5",
       std::string(kAuthFailed) + "nosuch; access_token=; Invalid client_id"},
      {{{"client_id", bob_->ID()}, {"access_token", ann.token}}, "10.0.0.5",
       std::string(kAuthFailed) + bob_->ID() + "; access_token=; Authentication required."},
      {{{"client_id", ann.client_id}, {"access_token", ann.token + "x"}}, "10.0.0.5",
       std::string(kAuthFailed) + ann.client_id + "; access_token=; Invalid access token."},
      {{{"client_id", ann.client_id}, {"access_token", ann.token}}, "10.0.0.6",
       std::string(kAuthFailed) + ann.client_id + "; access_token=; Invalid Peer Address."},
      {{{"Authorization", "Bearer " + tampered}}, "10.0.0.5", prefix_empty + "Invalid access token."},
      {{{"Authorization", "Bearer " + none_token}}, "10.0.0.5", prefix_empty + "Invalid access token."},
      {{{"Authorization", "Bearer " + other_secret_token}}, "10.0.0.5", prefix_empty + "Invalid access token."},
      {{{"Authorization", "Bearer " + no_exp}}, "10.0.0.5", prefix_empty + "Invalid access token."},
      {{{"Authorization", "Bearer"}}, "10.0.0.5", prefix_empty + "Invalid access token."},
      {{{"client_id", "a\r\nX-Injected: 1"}, {"access_token", "t"}}, "10.0.0.5",
       std::string(kAuthFailed) + "a\r\nX-Injected: 1; access_token=; Invalid client_id"},
  };
  for (const auto& c : cases) {
    const RestResponse response = Call("/v1.0/nosuch", c.headers, c.remote);
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(ErrorOf(response), c.error);
    EXPECT_EQ(response.reason.find(ann.token), std::string::npos);
    // JSON escaping turns the line breaks in the client_id into backslash sequences, so the reason
    // stays on one status line. ErrorOf parses them back, which is why the expected text above
    // contains real ones.
    EXPECT_EQ(response.reason.find_first_of("\r\n"), std::string::npos);
  }
  // Accepted: the client-id path from the log-in's address, letter case of the token ignored,
  // and the bearer token from anywhere.
  std::string upper = ann.token;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // "Unknown API command" stands for success here: the router gives that answer after the
  // authorization has passed.
  EXPECT_EQ(ErrorOf(Call("/v1.0/nosuch", {{"client_id", ann.client_id}, {"access_token", upper}})),
            "Unknown API command");
  EXPECT_EQ(ErrorOf(Call("/v1.0/nosuch", {{"Authorization", "Bearer " + ann.token}}, "192.168.9.9")),
            "Unknown API command");
}

TEST_F(RestModuleTest, IdleLimitSecondLogInLogOutAndRestart) {
  clock_->SetUnixSeconds(1'800'000'000);
  const Login first = LogIn("ann", "ann-secret");
  const Headers by_id{{"client_id", first.client_id}, {"access_token", first.token}};
  const Headers by_bearer{{"Authorization", "Bearer " + first.token}};
  // Only a command that succeeds counts as activity.
  clock_->Advance(9min + 59s);
  EXPECT_EQ(ErrorOf(Call("/v1.0/nosuch", by_id)), "Unknown API command");
  EXPECT_EQ(Call("/v1.0/list", by_id).status, 200);
  // Activity is renewed at 9:59 by the successful list, so at 19:58 the user has been idle for
  // 9:59 and is still within ten minutes. That second success renews it again.
  clock_->Advance(9min + 59s);
  EXPECT_EQ(Call("/v1.0/list", by_bearer).status, 200);  // beyond "exp", yet active
  // Now 29:59 after the log-in and 10:01 after the last success, one second over the limit, so
  // both paths expire.
  clock_->Advance(10min + 1s);
  EXPECT_TRUE(ErrorOf(Call("/v1.0/nosuch", by_id)).ends_with("Access token expired."));
  EXPECT_TRUE(ErrorOf(Call("/v1.0/nosuch", by_bearer)).ends_with("Access token expired."));

  // A second log-in replaces the stored token: the first client's id path fails, its bearer passes.
  const Login second = LogIn("ann", "ann-secret", "10.0.0.7");
  EXPECT_TRUE(ErrorOf(Call("/v1.0/nosuch", by_id)).ends_with("Invalid access token."));
  EXPECT_EQ(ErrorOf(Call("/v1.0/nosuch", by_bearer)), "Unknown API command");

  // A log-out by bearer ends the id path; the bearer token stays valid while the user is active.
  const std::size_t logouts_before = server_.SysLogEvents().size();
  EXPECT_EQ(Call("/v1.0/logout", {{"Authorization", "Bearer " + second.token}}).status, 200);
  // Sent from the log-in's own address, so the refusal can be due to the log-out and not to the
  // peer address.
  EXPECT_TRUE(ErrorOf(Call("/v1.0/nosuch", {{"client_id", second.client_id}, {"access_token", second.token}}, "10.0.0.7"))
                  .ends_with("Authentication required."));
  EXPECT_FALSE(ann_->Connected());
  EXPECT_EQ(Call("/v1.0/list", {{"Authorization", "Bearer " + second.token}}).status, 200);
  // Logging out another user's id without its token changes nothing, and is still logged.
  const Login bob = LogIn("bob", "bob-secret");
  const RestResponse foreign = Call("/v1.0/logout", {{"client_id", bob.client_id}, {"access_token", "guess"}});
  EXPECT_EQ(foreign.status, 200);
  EXPECT_EQ(foreign.WireBody(), "<HTML><BODY><B>200 OK</B></BODY></HTML>");
  EXPECT_EQ(ErrorOf(Call("/v1.0/nosuch", {{"client_id", bob.client_id}, {"access_token", bob.token}})),
            "Unknown API command");
  int logouts = 0;
  for (const auto& event : server_.SysLogEvents()) logouts += event.event_id == kEventDisconnect ? 1 : 0;
  // One log-out by Ann's bearer and one attempt on Bob's id with a guessed token; both leave a
  // disconnect event.
  EXPECT_EQ(logouts, 2);
  EXPECT_GT(server_.SysLogEvents().size(), logouts_before);

  // A restart of the program: the in-memory token and activity are gone.
  module_.reset();
  // The server and its user objects outlive the module in this test, so the token stored on the
  // user has to be cleared by hand to match a new process.
  server_.EditSettings([&](TKVLServerSettingsStorage&) { bob_->AccessToken.clear(); });
  EXPECT_TRUE(ErrorOf(Call("/v1.0/nosuch", {{"client_id", bob.client_id}, {"access_token", bob.token}}))
                  .ends_with("Authentication required."));
  // The clock has not moved since Bob's log-in and the signing secret is still in the settings, so
  // the token itself is in order. It is refused as expired because no activity is known for the
  // user any more.
  EXPECT_TRUE(ErrorOf(Call("/v1.0/nosuch", {{"Authorization", "Bearer " + bob.token}})).ends_with("Access token expired."));
}

TEST_F(RestModuleTest, ADisabledUserIsRefused) {
  const Login ann = LogIn("ann", "ann-secret");
  // Disabling comes after the log-in, which shows that tokens already handed out stop working at
  // once on both paths.
  ann_->SetDisabled(true);
  const std::string disabled = SysErrorMessage(ERROR_ACCOUNT_DISABLED);
  EXPECT_TRUE(ErrorOf(Call("/v1.0/nosuch", {{"client_id", ann.client_id}, {"access_token", ann.token}})).ends_with(disabled));
  EXPECT_TRUE(ErrorOf(Call("/v1.0/nosuch", {{"Authorization", "Bearer " + ann.token}})).ends_with(disabled));
}

// ---- log-in ----------------------------------------------------------------------------------

TEST_F(RestModuleTest, RefusedLogIns) {
  // Starts at one failed attempt so that the check below can tell "unchanged" from both "counted
  // up" and "reset to zero".
  const auto admin = server_.AddUser("root", "root-secret", kRoleSuperAdmin,
                                     [](TKVLUserObject& u) { u.FailedAttempts = 1; });
  server_.AddUser("far", "far-secret", 0, [](TKVLUserObject& u) {
    u.NeedVerifyIP = true;
    u.IPRangeLow = "192.168.1.1";
    u.IPRangeHigh = "192.168.1.9";
  });
  struct Case {
    std::string user, pass;
    std::string error;
  };
  const std::string no_admin = server_.Server().Text("strRSP_NO_ADMIN");
  const Case cases[] = {
      {"root", "root-secret", no_admin},
      {"root", "wrong", no_admin},
      {"ann", "wrong", SysErrorMessage(ERROR_LOGON_FAILURE)},
      {"nobody", "x", SysErrorMessage(ERROR_LOGON_FAILURE)},
      {"far", "far-secret", server_.Server().Text("strRSP_PASSWORD_ERROR_IP")},
  };
  for (const auto& c : cases) {
    const RestResponse response = Call("/v1.0/login", {{"user", c.user}, {"pass", c.pass}});
    EXPECT_EQ(response.status, 401) << c.user;
    EXPECT_EQ(ErrorOf(response), c.error) << c.user;
  }
  EXPECT_EQ(server_.ReadUser(*admin, [](const TKVLUserObject& u) { return u.FailedAttempts; }), 1);
  EXPECT_TRUE(server_.Raised(taFailedConnectClient, no_admin));
  int failures = 0;
  for (const auto& e : server_.SysLogEvents()) {
    if (e.event_id == kEventLogin && e.severity == kSeverityError && e.ip == "10.0.0.5") ++failures;
  }
  // One error event per case, including the unknown user, and each must carry the caller's
  // address.
  EXPECT_EQ(failures, 5);
}

TEST_F(RestModuleTest, SecondFactorAnswers) {
  server_.EditSettings([](TKVLServerSettingsStorage& s) {
    s.TwoFactorEnabled = true;
    s.TwoFactorMode = 0;
  });
  // Not activated: 459 with the QR image's path, fetched without a token.
  const RestResponse first = Call("/v1.0/login", {{"user", "ann"}, {"pass", "ann-secret"}});
  ASSERT_EQ(first.status, 459) << first.reason;
  const std::string path = ErrorOf(first);
  // The path has a fixed length: 11 characters of prefix, a 64-character name and a 4-character
  // extension, 79 in total.
  ASSERT_EQ(path.size(), std::string("/v1.0/temp/").size() + 64 + 4) << path;
  EXPECT_TRUE(path.starts_with("/v1.0/temp/"));
  const RestResponse image = Call(path);
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.content_type, "image/png");
  const std::string secret = server_.ReadUser(*ann_, [](const TKVLUserObject& u) { return u.TwoFactorSecret; });
  // The content of the image is compared where the zbarimg tool is installed; elsewhere the test
  // settles for the status and the content type.
  if (test::HaveZbarimg()) {
    const fs::path file = Module().TempDir() / path.substr(std::string("/v1.0/temp/").size());
    EXPECT_EQ(test::DecodeQRImage(file), "otpauth://totp/Kelvane:ann?secret=" + secret + "&issuer=Kelvane");
  }
  // Wrong code, then the right one, which activates the secret; then no code is a prompt.
  EXPECT_EQ(ErrorOf(Call("/v1.0/login", {{"user", "ann"}, {"pass", "ann-secret"}, {"tfacode", "000000"}})),
            server_.Server().Text("IDS_344"));
  const std::string code = TkxOTPAuthenticator::GetOTP(secret, -1);
  const RestResponse ok = Call("/v1.0/login", {{"user", "ann"}, {"pass", "ann-secret"}, {"tfacode", code}});
  EXPECT_EQ(ok.status, 200) << ok.reason;
  EXPECT_TRUE(server_.ReadUser(*ann_, [](const TKVLUserObject& u) { return u.TwoFactorSecretActivated; }));
  const RestResponse prompt = Call("/v1.0/login", {{"user", "ann"}, {"pass", "ann-secret"}});
  EXPECT_EQ(prompt.status, 460);
  EXPECT_FALSE(ErrorOf(prompt).empty());

  // E-mail mode: a code is queued and the prompt answers 460; without an address, 401.
  server_.EditSettings([&](TKVLServerSettingsStorage& s) {
    s.TwoFactorMode = 1;
    bob_->EMail = "bob@example.com";
  });
  EXPECT_EQ(Call("/v1.0/login", {{"user", "bob"}, {"pass", "bob-secret"}}).status, 460);
  EXPECT_EQ(server_.Mail().Messages().size(), 1u);
  EXPECT_EQ(ErrorOf(Call("/v1.0/login", {{"user", "bob"}, {"pass", "bob-secret"}, {"tfacode", "000000"}})),
            server_.Server().Text("IDS_344"));
  // Ann activated her secret in the other mode, but that does not help her here: this mode needs
  // an e-mail address and she has none.
  EXPECT_EQ(Call("/v1.0/login", {{"user", "ann"}, {"pass", "ann-secret"}}).status, 401);
}

TEST_F(RestModuleTest, QRImagesExpireAfterThreeMinutes) {
  const std::string path = Module().CreateTwoFactorQRCode(*ann_);
  ASSERT_FALSE(path.empty());
  // The path handed to clients is a URL, so its prefix is cut off to get the file name inside the
  // temp directory.
  const fs::path file = Module().TempDir() / path.substr(std::string("/v1.0/temp/").size());
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(server_.Server().Timers().Enabled(ServerTimer::QRCleanup));
  // The handler is called directly instead of waiting for the timer. A fresh image survives the
  // sweep, and the timer must stay on because there is still something to remove.
  Module().QRTimerTimer();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(server_.Server().Timers().Enabled(ServerTimer::QRCleanup));
  // File times come from the real file clock, which the fake clock does not move, so the file is
  // dated back instead: 3 minutes 10 seconds is past the limit. With no image left, the sweep also
  // turns the timer off.
  fs::last_write_time(file, fs::file_time_type::clock::now() - 3min - 10s);
  Module().QRTimerTimer();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(server_.Server().Timers().Enabled(ServerTimer::QRCleanup));
}

}  // namespace
}  // namespace kx
