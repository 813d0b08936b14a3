#pragma once
// The REST API's requests and answers as plain values, and the wire rules they follow: header
// and query lookup without regard to letter case, the error shape (the JSON object
// {"error","code"} as the reason phrase of the status line and the HTML default body around it),
// the CORS headers, and the path rules of the static files. No HTTP library here: the listener
// (rest_http_listener.h) turns these into bytes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {

struct RestRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // the raw request target, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remote_address;  // the sessions' text form (peer_address.h)

  // The first header of that name, letter case ignored; "" when missing.
  std::string Header(std::string_view name) const;
  // The target up to "?", not percent-decoded.
  std::string_view RawPath() const;
  // A query parameter, found without regard to letter case and percent-decoded ('+' a blank);
  // "" when missing.
  std::string Query(std::string_view name) const;
};

struct RestResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  bool has_content = false;  // false: the default body is sent
  bool head_only = false;    // an answer to HEAD carries no body

  // Replaces every header of that name (letter case ignored), or adds it.
  void SetHeader(std::string_view name, std::string_view value);
  // The first header of that name, nullopt when missing.
  std::optional<std::string> FindHeader(std::string_view name) const;
  // A JSON answer: status 200, the text as body.
  void SetJson(std::string json);
  // The body as sent: the content, or the default body naming status and reason phrase.
  std::string WireBody() const;
};

// "<HTML><BODY><B><status> <reason></B></BODY></HTML>", the reason with '&', '<' and '>'
// escaped.
std::string DefaultBody(int status, std::string_view reason);

// {"error":message,"code":"<status>"}; every control character escaped, text that is no UTF-8
// replaced, so the phrase never breaks the status line.
std::string ErrorReasonPhrase(int status, std::string_view message);

// Turns the answer into the error shape: the status, the JSON reason phrase, the default body.
// Headers set before stay.
void SetErrorResponse(RestResponse& response, int status, std::string_view message);

// The CORS headers of every answer; no Allow-Origin header for an empty origin.
void SetCorsHeaders(RestResponse& response, std::string_view access_origin);
// The two Allow headers of a preflight (OPTIONS).
void SetPreflightHeaders(RestResponse& response);

// Percent-decoding; with plus_as_blank '+' reads as a blank. Malformed escapes stay as they are.
std::string PercentDecode(std::string_view text, bool plus_as_blank);

// Whether the raw path names a static file: it holds "/file/" or "/temp/", letter case ignored.
bool IsStaticFilePath(std::string_view raw_path);

// The path parts of the router: split at every '/', empty parts kept ("/v1.0/list" gives "",
// "v1.0", "list").
std::vector<std::string> SplitPath(std::string_view raw_path);

// The file a static path names, when it lies inside one of the allowed folders (canonical
// comparison, letter case of the folder prefix ignored); nullopt otherwise. The raw path is
// percent-decoded and '\' read as '/', so neither "%2e%2e" nor a backslash leaves the folders.
std::optional<std::filesystem::path> ResolveStaticFile(const std::filesystem::path& data_folder,
                                                       std::string_view raw_path,
                                                       const std::vector<std::filesystem::path>& allowed);

// The content type of a file from its extension ("image/png", ...; "application/octet-stream").
std::string ContentTypeOf(const std::filesystem::path& file);

}  // namespace kx
