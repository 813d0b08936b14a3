/*
 * Checks the wire rules on plain values, with no listener running: the error shape, the CORS
 * headers, request parsing and the static file paths. Most cases sit in tables of input and
 * expected result. Only the static file test touches the disk, in a temporary folder, because
 * resolving a path depends on what exists there.
 */
#include "server/rest/rest_wire.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Sends each message through SetErrorResponse and compares the JSON reason phrase, then the HTML
// page around it where one is given.
TEST(RestWire, ErrorShapeEscapesWhatCouldBreakTheLineOrThePage) {
  struct Case {
    int status;
    std::string message, reason, body;
  };
  const Case cases[] = {
      {404, "Not found", R"({"error":"Not found","code":"404"})",
       R"(<HTML><BODY><B>404 {"error":"Not found","code":"404"}</B></BODY></HTML>)"},
      {401, "a\r\nSet-Cookie: x", R"({"error":"a\r\nSet-Cookie: x","code":"401"})", ""},
      {400, "<script>&", R"({"error":"<script>&","code":"400"})",
       R"(<HTML><BODY><B>400 {"error":"&lt;script&gt;&amp;","code":"400"}</B></BODY></HTML>)"},
      {500, std::string("\x01\xff", 2), "{\"error\":\"\\u0001\xef\xbf\xbd\",\"code\":\"500\"}", ""},
  };
  for (const auto& c : cases) {
    RestResponse response;
    SetErrorResponse(response, c.status, c.message);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.reason, c.reason);
    // Checked apart from the exact text, since a raw line break in the phrase would end the status
    // line and start a header.
    EXPECT_EQ(response.reason.find_first_of("\r\n"), std::string::npos);
    if (!c.body.empty()) {
      EXPECT_EQ(response.WireBody(), c.body);
    }
  }
  // A fresh response has no content, so it sends the default page until head_only suppresses it.
  RestResponse ok;
  EXPECT_EQ(ok.WireBody(), "<HTML><BODY><B>200 OK</B></BODY></HTML>");
  ok.head_only = true;
  EXPECT_EQ(ok.WireBody(), "");
}

TEST(RestWire, CorsHeadersAndAnEmptyOrigin) {
  RestResponse response;
  SetCorsHeaders(response, "https://web.example");
  EXPECT_EQ(response.FindHeader("access-control-allow-origin"), "https://web.example");
  EXPECT_EQ(response.FindHeader("Vary"), "Origin");
  EXPECT_EQ(response.FindHeader("X-Content-Type-Options"), "nosniff");
  RestResponse none;
  SetCorsHeaders(none, "");
  // An empty origin drops only the Allow-Origin header; the other CORS headers are still set.
  EXPECT_FALSE(none.FindHeader("Access-Control-Allow-Origin"));
  EXPECT_EQ(none.FindHeader("Access-Control-Allow-Credentials"), "true");
}

TEST(RestWire, HeadersQueriesAndPaths) {
  RestRequest request;
  // One target covers several rules: "DB" is asked for as "db", %2F and '+' are decoded, "entry"
  // is present but empty, and "%zz" is no valid escape and stays.
  request.target = "/v1.0/list?DB=a%2Fb+c&entry=&x=%zz";
  request.headers = {{"Client_ID", "abc"}, {"user", "ann"}};
  EXPECT_EQ(request.Header("client_id"), "abc");
  EXPECT_EQ(request.Header("pass"), "");
  EXPECT_EQ(request.RawPath(), "/v1.0/list");
  EXPECT_EQ(request.Query("db"), "a/b c");
  EXPECT_EQ(request.Query("entry"), "");
  EXPECT_EQ(request.Query("x"), "%zz");
  EXPECT_EQ(request.Query("missing"), "");
  EXPECT_EQ(SplitPath("/v1.0/list"), (std::vector<std::string>{"", "v1.0", "list"}));
  EXPECT_EQ(SplitPath("/"), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(IsStaticFilePath("/v1.0/FILE/ico1.png"));
  EXPECT_TRUE(IsStaticFilePath("/x/temp/y"));
  EXPECT_FALSE(IsStaticFilePath("/v1.0/list"));
  // The marker "/file/" stands in the query here, so the target counts as static only if the query
  // isn't cut off first.
  RestRequest query_only;
  query_only.target = "/v1.0/list?db=x/file/";
  EXPECT_FALSE(IsStaticFilePath(query_only.RawPath()));
}

TEST(RestWire, StaticFilesStayInsideTheirFolders) {
  test::TempDir dir;
  const fs::path data = dir.Path() / "Data";
  const fs::path icons = data / "v1.0" / "file", temp = data / "v1.0" / "temp";
  fs::create_directories(icons);
  fs::create_directories(temp);
  std::ofstream(icons / "ico3.png") << "png";
  // This file lies two levels above the icons, the target the climbing paths below aim at.
  std::ofstream(data / "kvl_srv.cfg") << "secret";
  struct Case {
    std::string path;
    bool allowed;
  };
  // The temp file is never created, yet its path is allowed, as only the location counts. The
  // refused rows climb out with plain, encoded and backslash forms, name the folder itself, or
  // carry a zero byte.
  const Case cases[] = {
      {"/v1.0/file/ico3.png", true},
      {"/v1.0/temp/x.png", true},
      {"/v1.0/file/../../kvl_srv.cfg", false},
      {"/x/temp/../../kvl_srv.cfg", false},
      {"/v1.0/file/%2e%2e/%2e%2e/kvl_srv.cfg", false},
      {"/v1.0/file/%2E%2E%2F%2E%2E%2Fkvl_srv.cfg", false},
      {"/v1.0/file/..\\..\\kvl_srv.cfg", false},
      {"/V1.0/FILE/../../kvl_srv.cfg", false},
      {"/v1.0/file/", false},
      {"/v1.0/file", false},
      {"/v1.0/file/ico3.png%00.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveStaticFile(data, c.path, {icons, temp}).has_value(), c.allowed) << c.path;
  }
  EXPECT_EQ(ContentTypeOf("a.PNG"), "image/png");
  EXPECT_EQ(ContentTypeOf("a.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace kx
