#pragma once
// One libcurl easy handle for HTTPS requests: TLS 1.2 or 1.3 with the peer verified, connect
// time-out 10 s, 60 s per request, redirects followed over https only (at most 5), the proxy from
// the environment (libcurl's own rule), no verbose output. Not for use by two threads at once.

#include <string>
#include <utility>
#include <vector>

namespace kx {

struct HttpAnswer {
  bool transported = false;  // false: no answer came; error says why
  long status = 0;
  std::string status_text;   // the reason phrase of the final answer
  std::string body;
  std::string error;
};

class HttpSession {
public:
  explicit HttpSession(std::string ca_file = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // GET when body is empty and post is false, else POST with the body. headers are "Name: value".
  HttpAnswer Send(const std::string& url, const std::vector<std::string>& headers, bool post,
                  const std::string& body);

private:
  void* curl_;
  std::string ca_file_;
};

// The standard reason phrase of a status code ("Unauthorized" for 401), or "HTTP <status>".
std::string StatusText(long status);

}  // namespace kx
