#include "platform/http/http_session.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/graph_peer.h"

namespace kx {
namespace {

class HttpSessionTest : public ::testing::Test {
protected:
  void SetUp() override { peer_.Start(); }

  test::GraphPeer peer_;
};

// With and without a length ahead: the announced length and the bytes as they come are both held
// to the limit.
TEST_F(HttpSessionTest, ABodyAtTheLimitIsKeptOneByteOverIsAnErrorWithNothingKept) {
  constexpr std::size_t kLimit = 100000;
  struct Case {
    std::string path;
    std::size_t size;
    bool chunked;
  };
  const Case cases[] = {
      {"/at-limit", kLimit, false},
      {"/over-limit", kLimit + 1, false},
      {"/at-limit-chunked", kLimit, true},
      {"/over-limit-chunked", kLimit + 1, true},
  };
  for (const Case& c : cases) {
    test::PeerRoute route{"GET", c.path, 200, std::string(c.size, 'b')};
    route.chunked = c.chunked;
    peer_.AddRoute(route);
  }
  HttpSession session(kLimit, peer_.CaFile().string());
  for (const Case& c : cases) {
    const HttpAnswer answer = session.Send(peer_.Root() + c.path, {}, false, {});
    if (c.size <= kLimit) {
      EXPECT_TRUE(answer.transported) << c.path << ": " << answer.error;
      EXPECT_EQ(answer.status, 200) << c.path;
      EXPECT_EQ(answer.body, std::string(c.size, 'b')) << c.path;
    } else {
      EXPECT_FALSE(answer.transported) << c.path;
      EXPECT_TRUE(answer.body.empty()) << c.path;
      EXPECT_NE(answer.error.find("larger than 100000 bytes"), std::string::npos) << c.path << ": " << answer.error;
    }
  }
  // The session stays usable after a refused answer.
  EXPECT_EQ(session.Send(peer_.Root() + "/at-limit", {}, false, {}).body.size(), kLimit);
}

// The sign-in window's test: an authorize URL under a prefix route redirects to the redirect URI
// with the request's state, which the session follows.
TEST_F(HttpSessionTest, APrefixRouteRedirectsWithTheRequestsState) {
  test::PeerRoute authorize{"GET", "/tenant/oauth2/v2.0/authorize", 302, ""};
  authorize.prefix = true;
  authorize.headers["Location"] = "{base}/signed-in?code=c0de&state={state}";
  test::PeerRoute signed_in{"GET", "/signed-in", 200, "done"};
  signed_in.prefix = true;
  peer_.AddRoute(authorize);
  peer_.AddRoute(signed_in);
  peer_.AddRoute({"GET", "/exact", 200, "exact"});
  peer_.ClearRequests();

  HttpSession session(1024, peer_.CaFile().string());
  const HttpAnswer answer =
      session.Send(peer_.Root() + "/tenant/oauth2/v2.0/authorize?client_id=x&state=a%2Bb%20c&prompt=login", {},
                   false, {});
  ASSERT_TRUE(answer.transported) << answer.error;
  EXPECT_EQ(answer.body, "done");
  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/signed-in?code=c0de&state=a%2Bb%20c");

  // Without a state the placeholder is empty; an exact route still does not match a longer path.
  peer_.ClearRequests();
  EXPECT_EQ(session.Send(peer_.Root() + "/tenant/oauth2/v2.0/authorize", {}, false, {}).body, "done");
  EXPECT_EQ(session.Send(peer_.Root() + "/exact?x=1", {}, false, {}).status, 404);
  const auto plain = peer_.Requests();
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[1].path, "/signed-in?code=c0de&state=");
}

}  // namespace
}  // namespace kx
