#pragma once
// One libcurl easy handle for HTTPS requests: TLS 1.2 or 1.3 with the peer verified, connect
// time-out 10 s, 60 s per request, redirects followed over https only (at most 5), the proxy from
// the environment (libcurl's own rule), no verbose output. Not for use by two threads at once.
//
// Each caller sets the largest answer body it takes: a peer cannot make it hold more. A larger
// answer is an error (transported false) and none of its body is kept.

#include <cstddef>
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
  // body_limit: the largest answer body kept, in bytes. ca_file: a PEM file of trusted CA
  // certificates; empty: the system's trust store.
  explicit HttpSession(std::size_t body_limit, std::string ca_file = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // GET when body is empty and post is false, else POST with the body. headers are "Name: value".
  // An answer body larger than the limit fails with an error that names the limit.
  HttpAnswer Send(const std::string& url, const std::vector<std::string>& headers, bool post,
                  const std::string& body);

  std::size_t BodyLimit() const { return body_limit_; }

private:
  void* curl_;
  std::size_t body_limit_;
  std::string ca_file_;
};

// The standard reason phrase of a status code ("Unauthorized" for 401), or "HTTP <status>".
std::string StatusText(long status);

}  // namespace kx
