/*
 * Implements the wire rules as functions on plain values, without sockets. On the way in, a raw
 * target is cut into path and query, split into parts, and percent-decoded only after splitting.
 * On the way out, a response gathers status, reason and headers, and WireBody picks what is sent:
 * nothing, the content, or a page built from status and reason. Static paths take a route of their
 * own, resolved against the file system and matched with a list of folders.
 */
#include "server/rest/rest_wire.h"

#include <nlohmann/json.hpp>

#include "core/base/text_case.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Gives -1 for anything but a hex digit, which PercentDecode takes as the sign to leave the escape
// alone.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  return AsciiLower(text).find(AsciiLower(part)) != std::string::npos;
}

// Whether path lies inside folder (both canonical); the folder's letter case is ignored, as
// the file system the API was made for ignores it.
bool InsideFolder(const fs::path& path, const fs::path& folder) {
  const std::string p = path.generic_string();
  std::string f = folder.generic_string();
  // The closing slash makes the match end at a folder boundary: for "/d/file" the prefix is
  // "/d/file/", so "/d/file2/a" fails. The folder itself fails as well, as its path is shorter
  // than the prefix.
  if (!f.empty() && f.back() != '/') f += '/';
  return p.size() > f.size() && SameTextAscii(std::string_view(p).substr(0, f.size()), f);
}

}  // namespace

std::string RestRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameTextAscii(key, name)) return value;
  }
  return {};
}

std::string_view RestRequest::RawPath() const {
  const std::string_view t = target;
  // Without a "?" find gives npos, and substr then keeps the whole target.
  return t.substr(0, t.find('?'));
}

// Walks the pairs from left to right and answers with the first whose decoded name matches; later
// duplicates are not looked at.
std::string RestRequest::Query(std::string_view name) const {
  const auto question = target.find('?');
  if (question == std::string::npos) return {};
  std::string_view rest = std::string_view(target).substr(question + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    // Decoding comes after the cuts at '&' and '=', so an escaped separator stays part of its
    // value: "a=1%262" is one pair with the value "1&2".
    const std::string key = PercentDecode(pair.substr(0, eq), true);
    if (!SameTextAscii(key, name)) continue;
    // A bare name without '=' gives "", the same as a missing parameter.
    return eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
  }
  return {};
}

void RestResponse::SetHeader(std::string_view name, std::string_view value) {
  // Removing first leaves one header of the name even if several were added directly to the list;
  // the new one goes to the end.
  std::erase_if(headers, [&](const auto& h) { return SameTextAscii(h.first, name); });
  headers.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> RestResponse::FindHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameTextAscii(key, name)) return value;
  }
  return std::nullopt;
}

void RestResponse::SetJson(std::string json) {
  status = 200;
  reason = "OK";
  body = std::move(json);
  // Set even for an empty text, so WireBody sends that text and not the default page.
  has_content = true;
}

std::string RestResponse::WireBody() const {
  // Comes before the content check, so an answer to HEAD stays bodiless whether or not it has
  // content.
  if (head_only) return {};
  return has_content ? body : DefaultBody(status, reason);
}

std::string DefaultBody(int status, std::string_view reason) {
  std::string out = "<HTML><BODY><B>" + std::to_string(status) + " ";
  for (const char c : reason) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out + "</B></BODY></HTML>";
}

std::string ErrorReasonPhrase(int status, std::string_view message) {
  // The ordered type writes the keys as inserted, "error" before "code"; the plain json type would
  // sort them.
  nlohmann::ordered_json json;
  json["error"] = std::string(message);
  json["code"] = std::to_string(status);
  // dump escapes every control character; text that is not UTF-8 becomes U+FFFD.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SetErrorResponse(RestResponse& response, int status, std::string_view message) {
  response.status = status;
  // The phrase holds the message escaped for JSON only; the HTML escaping is added by DefaultBody
  // when the page is built.
  response.reason = ErrorReasonPhrase(status, message);
  response.content_type = "text/html; charset=utf-8";
  response.body.clear();
  response.has_content = false;
}

void SetCorsHeaders(RestResponse& response, std::string_view access_origin) {
  if (!access_origin.empty()) response.SetHeader("Access-Control-Allow-Origin", access_origin);
  response.SetHeader("Access-Control-Allow-Private-Network", "true");
  response.SetHeader("Access-Control-Allow-Credentials", "true");
  response.SetHeader("Vary", "Origin");
  // Answers are typed text/html even when they carry JSON: browsers must not guess further.
  response.SetHeader("X-Content-Type-Options", "nosniff");
}

void SetPreflightHeaders(RestResponse& response) {
  response.SetHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE");
  response.SetHeader("Access-Control-Allow-Headers",
                     "Authorization, Origin, X-Requested-With, Content-Type, Accept, user, pass, tfacode, "
                     "access_token, client_id");
}

std::string PercentDecode(std::string_view text, bool plus_as_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape needs two characters after the '%'. "%2F" gives 2 * 16 + 15 = 47, a slash, while
    // "%2" at the end of the text is copied as it stands. The output isn't decoded again: "%252e"
    // becomes "%2e".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_as_blank && c == '+') ? ' ' : c;
  }
  return out;
}

bool IsStaticFilePath(std::string_view raw_path) {
  return ContainsIgnoringCase(raw_path, "/file/") || ContainsIgnoringCase(raw_path, "/temp/");
}

// A path with n slashes gives n + 1 parts, so the result is never empty: "" gives one empty part.
std::vector<std::string> SplitPath(std::string_view raw_path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto slash = raw_path.find('/', start);
    parts.emplace_back(raw_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::optional<fs::path> ResolveStaticFile(const fs::path& data_folder, std::string_view raw_path,
                                          const std::vector<fs::path>& allowed) {
  // Decoding comes before the checks below, so they see the characters the file system would see.
  // A '+' stays a plus, since it means a blank only in queries.
  std::string relative = PercentDecode(raw_path, false);
  // System calls end a name at a zero byte, so the file opened would differ from the name checked.
  if (relative.find('\0') != std::string::npos) return std::nullopt;
  // Once all separators are '/', the leading ones are dropped: joined with an absolute path,
  // operator/ would discard data_folder.
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  std::error_code ec;
  // weakly_canonical resolves "..", "." and links of the part that exists.
  const fs::path resolved = fs::weakly_canonical(data_folder / relative, ec);
  if (ec) return std::nullopt;
  for (const fs::path& folder : allowed) {
    std::error_code folder_ec;
    // The folder is resolved the same way as the file, or a link in the data folder's own path
    // would make the prefixes differ. A folder that can't be resolved is skipped and the others
    // still count.
    const fs::path canonical_folder = fs::weakly_canonical(folder, folder_ec);
    if (folder_ec) continue;
    // Only the location is decided here; the file needn't exist, so the caller has to handle a
    // failed open.
    if (InsideFolder(resolved, canonical_folder)) return resolved;
  }
  return std::nullopt;
}

std::string ContentTypeOf(const fs::path& file) {
  // Only the last extension counts, in any letter case: "a.txt.PNG" is a PNG.
  const std::string ext = AsciiLower(file.extension().string());
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".htm" || ext == ".html") return "text/html";
  if (ext == ".css") return "text/css";
  if (ext == ".js") return "application/javascript";
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain";
  return "application/octet-stream";
}

}  // namespace kx
