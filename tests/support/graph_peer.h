#pragma once
// A local stand-in for the identity platform and Microsoft Graph: graph_peer.py run by
// /usr/bin/python3 over HTTPS on 127.0.0.1 at a free port, with a certificate the openssl tool
// makes at test time (its CA is CaFile()), started by the test and stopped by its process id.
// It answers from routes the test sets (the first match wins) and records every request.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kx::test {

// "{base}" in a body or header value stands for the peer's root, "{state}" for the request's
// "state" query parameter (URL-encoded; empty when it has none): a redirect's Location can hand
// it back as the identity platform does after a sign-in.
struct PeerRoute {
  std::string method;  // "GET" or "POST"
  std::string path;    // with the query, exactly as requested; or its start when prefix is set
  int status = 200;
  std::string body;
  std::string reason;  // empty: the standard reason phrase
  std::map<std::string, std::string> headers;
  std::string body_contains;  // not empty: only requests whose body holds this text
  bool prefix = false;        // matches every path that starts with path, whatever query follows
  bool chunked = false;       // the body chunked, without Content-Length
};

struct PeerRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;

  // The first header of that name (letter case ignored); "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class GraphPeer {
public:
  GraphPeer();
  ~GraphPeer();
  GraphPeer(const GraphPeer&) = delete;
  GraphPeer& operator=(const GraphPeer&) = delete;

  // Starts the peer and waits until it accepts connections; raises std::runtime_error otherwise.
  void Start();
  void Stop();

  // Replaces the routes (they take effect with the next request).
  void SetRoutes(const std::vector<PeerRoute>& routes);
  void AddRoute(PeerRoute route);
  // The requests so far, oldest first; ClearRequests forgets them.
  std::vector<PeerRequest> Requests() const;
  void ClearRequests();

  std::string Root() const;  // https://127.0.0.1:PORT
  const std::filesystem::path& CaFile() const { return ca_file_; }

private:
  void WriteRoutes();

  TempDir dir_;
  std::filesystem::path ca_file_, certificate_, key_;
  std::vector<PeerRoute> routes_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kx::test
