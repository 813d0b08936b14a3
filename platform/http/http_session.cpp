/*
 * Sends one HTTPS request at a time over a reused libcurl handle and turns the outcome into an
 * HttpAnswer. Send resets the handle, sets the options again and runs the transfer, during which
 * libcurl passes header lines to WriteHeader and body bytes to WriteBody; both fill one Receiver
 * on Send's stack. Afterwards the size limit is checked first, then other transport failures, and
 * only then are status, reason phrase and body taken over. A failed transfer is reported in the
 * answer's error, while a failed libcurl set-up throws from the constructor.
 */
#include "platform/http/http_session.h"

#include <curl/curl.h>

#include <stdexcept>
#include <string_view>

#include "core/base/exceptions.h"

namespace kx {

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kRequestTimeoutSeconds = 60;
constexpr long kMaxRedirects = 5;

void GlobalInit() {
  // Once per process, before the first handle (libcurl's global set-up is not thread-safe).
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  // The stored result is checked at each call, so a failed set-up makes every later constructor
  // throw too.
  if (result != CURLE_OK) throw Exception(std::string("libcurl: ") + curl_easy_strerror(result));
}

struct Receiver {
  std::size_t limit = 0;
  bool over_limit = false;
  std::string body;
  std::string status_line;
};

// Stops the transfer (a short count is an error to libcurl) before the body outgrows the limit,
// also when the answer announced no length or a false one.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* receiver = static_cast<Receiver*>(user);
  const std::size_t bytes = size * count;
  // The body never exceeds the limit, so this subtraction cannot wrap, while adding the sizes
  // might. With a limit of 100000 and 99990 bytes held, 10 more fit and 11 are refused.
  if (bytes > receiver->limit - receiver->body.size()) {
    receiver->over_limit = true;
    return 0;
  }
  receiver->body.append(data, bytes);
  return bytes;
}

// Keeps the status line of the last answer (a followed redirect has its own).
size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    static_cast<Receiver*>(user)->status_line = line;
  }
  return size * count;
}

// "HTTP/1.1 401 Unauthorized" -> "Unauthorized"; "" when the line has no reason phrase.
std::string ReasonOf(const std::string& status_line) {
  // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so the text from 13 on is returned,
  // inner blanks included.
  const auto first = status_line.find(' ');
  if (first == std::string::npos) return {};
  const auto second = status_line.find(' ', first + 1);
  if (second == std::string::npos) return {};
  return status_line.substr(second + 1);
}

}  // namespace

std::string StatusText(long status) {
  switch (status) {
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "HTTP " + std::to_string(status);
  }
}

HttpSession::HttpSession(std::size_t body_limit, std::string ca_file)
    : curl_(nullptr), body_limit_(body_limit), ca_file_(std::move(ca_file)) {
  GlobalInit();
  curl_ = curl_easy_init();
  if (curl_ == nullptr) throw Exception("libcurl: no easy handle");
}

HttpSession::~HttpSession() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpAnswer HttpSession::Send(const std::string& url, const std::vector<std::string>& headers, bool post,
                             const std::string& body) {
  CURL* curl = static_cast<CURL*>(curl_);
  // Drops the options of the previous request, with their pointers into that call's stack, but
  // keeps open connections for reuse.
  curl_easy_reset(curl);
  Receiver receiver;
  receiver.limit = body_limit_;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  // libcurl's own "Expect: 100-continue" only delays small bodies.
  list = curl_slist_append(list, "Expect:");
  // libcurl does not copy the list, so it must live through the transfer; the guard frees it at
  // each return.
  struct ListGuard {
    curl_slist* list;
    ~ListGuard() { curl_slist_free_all(list); }
  } guard{list};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_3));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
  // Keeps libcurl from using signals for time-outs, which do not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // An announced length over the limit fails before any of the body comes.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(body_limit_));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &receiver);
  if (post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets a body with zero bytes in it go out whole.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  HttpAnswer answer;
  const CURLcode result = curl_easy_perform(curl);
  // The request's body may hold secrets: libcurl keeps no copy (POSTFIELDS points at ours).
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  // Tested before the general failure: a body stopped by WriteBody comes back as a write error,
  // whose text would not tell of the limit.
  if (receiver.over_limit || result == CURLE_FILESIZE_EXCEEDED) {
    answer.error = "The answer is larger than " + std::to_string(body_limit_) + " bytes.";
    return answer;
  }
  if (result != CURLE_OK) {
    answer.error = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
    return answer;
  }
  // An HTTP error status still counts as transported, so a 404 arrives here with its body.
  answer.transported = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.status_text = ReasonOf(receiver.status_line);
  // HTTP/2 sends no reason phrase, so the code's standard text fills in.
  if (answer.status_text.empty()) answer.status_text = StatusText(answer.status);
  answer.body = std::move(receiver.body);
  return answer;
}

}  // namespace kx
