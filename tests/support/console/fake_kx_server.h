#pragma once
// A scripted server of the binary protocol, for what a real kx_server cannot be made to do: a
// damaged or oversized frame, an answer under another code, an answer that never comes or comes
// late, a close at a chosen moment. It listens on a free loopback port and speaks the real key
// agreement (transport mode with its curve and public key, the key exchange answered "OK" under
// the old key, then the derived key), so a client opens its session as against the real server.
// Every other request is answered from the script of its code. One serving thread, stopped by
// the destructor; one connection at a time (a new one replaces the one before).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kx::test {

// One scripted answer, or an unsolicited frame (Push).
struct FakeAnswer {
  std::uint32_t status = 0;
  std::string text;
  std::string data;
  std::string data2;
  // Answer under this code instead of the request's.
  std::optional<std::uint32_t> code;
  // The flags word; unset: CBC, compressed when Data + Data2 exceed 1 MiB, as the server does.
  std::optional<std::uint32_t> flags;
  // Not empty: these bytes go out instead of a frame (a damaged frame, a bad length).
  std::string raw;
  // Waits this long before answering (the serving thread reads nothing meanwhile).
  std::chrono::milliseconds delay{0};
  // Sends nothing; the connection stays open.
  bool hold = false;
  // Closes the connection after the answer (or instead of it, with hold).
  bool close = false;
};

// A request as it arrived.
struct FakeRequest {
  std::uint32_t code = 0;
  std::uint32_t flags = 0;  // the frame's flags word
  std::string text;
  std::string data;
  std::string data2;
};

class FakeKxServer {
public:
  FakeKxServer();
  ~FakeKxServer();
  FakeKxServer(const FakeKxServer&) = delete;
  FakeKxServer& operator=(const FakeKxServer&) = delete;

  std::uint16_t Port() const { return port_; }

  // Queues an answer for the next request of code; the last answer of a code repeats. A code
  // without a script gets status 1 and a text that says so. A script for the transport-mode or
  // key-exchange request replaces the real agreement.
  void Script(std::uint32_t code, FakeAnswer answer);
  // Sends a frame (or raw bytes) now, under the key in force, as an unsolicited notice.
  void Push(FakeAnswer frame);
  // Closes the current connection now.
  void CloseConnection();

  std::vector<FakeRequest> Requests() const;
  // Waits until count requests have arrived in all (false after a generous bound).
  bool WaitForRequests(std::size_t count) const;
  // Connections accepted so far, and connections that ended (by either side).
  int Accepted() const;
  int Ended() const;
  // Waits until ended connections reach count (false after a generous bound).
  bool WaitForEnded(int count) const;

private:
  struct Connection;
  void Serve();
  void Wake();
  bool Handle(Connection& connection, const FakeRequest& request);
  bool SendAnswer(Connection& connection, std::uint32_t request_code, const FakeAnswer& answer);
  void EndConnection(std::unique_ptr<Connection>& connection);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::uint32_t, std::deque<FakeAnswer>> scripts_;
  std::deque<FakeAnswer> pushes_;
  bool close_requested_ = false;
  bool stopping_ = false;
  std::vector<FakeRequest> requests_;
  int accepted_ = 0;
  int ended_ = 0;

  std::thread thread_;
};

}  // namespace kx::test
