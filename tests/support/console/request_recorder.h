#pragma once
// Records every request a console's session client hands to its connection, with its parts, so
// that a test can say which requests were sent and how often (header only: the tests that use it
// link the session library).

#include <cstdint>
#include <string>
#include <vector>

#include "console/session/session_client.h"
#include "core/storage/protocol/packet.h"

namespace kx::test {

struct RecordedRequest {
  std::uint32_t code = 0;
  std::string text;
  std::string data;
  std::string data2;
};

class RequestRecorder {
public:
  explicit RequestRecorder(SessionClient& session) : session_(session) {
    session_.OnPacketSent = [this](const TCSDataPacket& packet) {
      requests.push_back({packet.dwRequestType, packet.GetText(), packet.GetData(), packet.GetData2()});
    };
  }
  ~RequestRecorder() { session_.OnPacketSent = nullptr; }
  RequestRecorder(const RequestRecorder&) = delete;
  RequestRecorder& operator=(const RequestRecorder&) = delete;

  // The requests of that code, in the order sent.
  std::vector<RecordedRequest> Of(std::uint32_t code) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : requests) {
      if (request.code == code) found.push_back(request);
    }
    return found;
  }
  void Clear() { requests.clear(); }

  std::vector<RecordedRequest> requests;

private:
  SessionClient& session_;
};

}  // namespace kx::test
