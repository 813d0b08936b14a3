/*
 * Runs a Python HTTPS peer as a child process and exchanges data with it through files in a
 * temporary directory. Routes go out in routes.json, rewritten in full on each change, and
 * requests are read back from requests.jsonl, one JSON object per line. The constructor prepares
 * the port, the certificates and a first route file, so routes can be set before or after Start.
 * Start and Stop share pid_, which is positive only while a child is held.
 */
#include "tests/support/graph_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/server_process.h"
#include "tests/support/test_certificates.h"

namespace kx::test {

namespace fs = std::filesystem;

namespace {

// Probes with a real TCP connect and closes at once. No data is sent, so success shows that the
// port is listening, not that a TLS handshake would work.
bool Accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative values other than EOF,
    // which a plain char above 0x7F can give.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string PeerRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameIgnoringCase(key, name)) return value;
  }
  return {};
}

bool PeerRequest::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (SameIgnoringCase(header.first, name)) return true;
  }
  return false;
}

GraphPeer::GraphPeer() : port_(FreeLoopbackPort()) {
  const TestPki pki = MakeTestPki(dir_ / "pki");
  ca_file_ = pki.ca_certificate;
  certificate_ = pki.server_certificate;
  key_ = pki.server_key;
  // With no routes yet this writes an empty JSON array, so the file named on the peer's command
  // line exists before Start.
  WriteRoutes();
}

GraphPeer::~GraphPeer() { Stop(); }

std::string GraphPeer::Root() const { return "https://127.0.0.1:" + std::to_string(port_); }

void GraphPeer::Start() {
  if (pid_ > 0) return;
  ChildOptions child;
  child.output = dir_ / "peer.log";
  child.die_with_parent = true;
  child.argv = {"/usr/bin/python3", (fs::path(TestSupportDir()) / "graph_peer.py").string(),
                "--port",          std::to_string(port_),
                "--cert",          certificate_.string(),
                "--key",           key_.string(),
                "--routes",        (dir_ / "routes.json").string(),
                "--log",           (dir_ / "requests.jsonl").string()};
  pid_ = StartChild(child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Accepts(port_)) return;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended and been
    // reaped. pid_ is then cleared, because a later Stop must not signal a number the system may
    // have given to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the Graph peer ended at start: " + ReadFileBytes(dir_ / "peer.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The child has not ended but did not accept within 20 seconds, so it is stopped before the
  // error is raised.
  Stop();
  throw std::runtime_error("the Graph peer did not come up: " + ReadFileBytes(dir_ / "peer.log"));
}

void GraphPeer::Stop() {
  if (pid_ <= 0) return;
  StopChild(pid_);
  pid_ = -1;
}

void GraphPeer::SetRoutes(const std::vector<PeerRoute>& routes) {
  routes_ = routes;
  WriteRoutes();
}

void GraphPeer::AddRoute(PeerRoute route) {
  routes_.push_back(std::move(route));
  WriteRoutes();
}

void GraphPeer::WriteRoutes() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& route : routes_) {
    nlohmann::json item = {{"method", route.method}, {"path", route.path}, {"status", route.status},
                           {"body", route.body},     {"headers", route.headers}};
    // The keys from here on are left out at their default values; a plain route carries just the
    // five above.
    if (!route.reason.empty()) item["reason"] = route.reason;
    if (!route.body_contains.empty()) item["body_contains"] = route.body_contains;
    if (route.prefix) item["prefix"] = true;
    if (route.chunked) item["chunked"] = true;
    list.push_back(std::move(item));
  }
  // Written whole and renamed, so the peer never reads half a file.
  const fs::path temporary = dir_ / "routes.json.tmp";
  {
    // The inner scope closes the stream, which flushes it, before the rename puts the file in
    // place.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << list.dump();
  }
  fs::rename(temporary, dir_ / "routes.json");
}

std::vector<PeerRequest> GraphPeer::Requests() const {
  std::vector<PeerRequest> requests;
  // If no log file exists, the open fails, getline stops the loop at once and the result is empty.
  std::ifstream in(dir_ / "requests.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto item = nlohmann::json::parse(line);
    PeerRequest request;
    request.method = item.at("method").get<std::string>();
    request.path = item.at("path").get<std::string>();
    request.body = item.at("body").get<std::string>();
    for (const auto& header : item.at("headers")) {
      request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

void GraphPeer::ClearRequests() {
  // The error_code overload does not throw on a failed removal, and a log that does not exist is
  // no error.
  std::error_code error;
  fs::remove(dir_ / "requests.jsonl", error);
}

}  // namespace kx::test
