#pragma once
// The console's connection to its server: one protocol client on a thread of its own, so that the
// GUI thread never blocks on the socket. Requests go one at a time; between requests a read stays
// pending, so that a close or a frame nobody asked for (the server's close notice) is seen at
// once. Every result is handed to the poster, which runs it on the thread that owns the session
// (the GUI thread's event queue in the console, a plain queue in the thread-sanitizer tests).

#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/key_types.h"
#include "core/storage/protocol/packet.h"

namespace kx {

struct SessionLinkSettings {
  std::string host;  // a name or an address; IPv6 exactly when it holds ":"
  std::uint16_t port = 0;
  bool tls = false;
  // TLS 1.2 and 1.3. Without verification the server's certificate is not checked; with it, the
  // hook decides (openssl's preverified flag and store context), or openssl's verdict when empty.
  // The hook runs on the link's thread, during Connect.
  bool verify_peer = true;
  std::function<bool(bool preverified, X509_STORE_CTX* context)> verify;
  // With verification: the name or address the certificate must be issued for (empty: not
  // checked). A mismatch is an error of the leaf, which the hook sees like any other.
  std::string verify_host;
  std::chrono::milliseconds connect_timeout{10000};
  // The address the connection's own end binds to; empty: the system's choice. On loopback,
  // 127.0.0.2 and up let a test stand for another machine.
  std::string local_address;
  // The transport key until the key exchange; empty: the process's deployment key.
  std::optional<TKey256> initial_key;
};

class SessionLink {
public:
  // Runs a callable on the thread that owns the session.
  using Poster = std::function<void(std::function<void()>)>;

  enum class Outcome {
    Answer,     // the request's answer (for Connect: the connection stands)
    Closed,     // the server closed the connection (gracefully, or a TLS set-up that does not match)
    Cancelled,  // Cancel() or Close() ended the wait
    Failed      // connect error or time-out, TLS failure, a frame out of the limits, a packet that does not decode
  };
  struct Result {
    Outcome outcome = Outcome::Failed;
    TCSDataPacket packet;  // Answer of a request: the decoded answer
    std::string error;     // Failed: what went wrong
  };
  using Done = std::function<void(Result)>;

  explicit SessionLink(Poster poster);
  ~SessionLink();  // cancels what runs and joins the thread; posts nothing afterwards
  SessionLink(const SessionLink&) = delete;
  SessionLink& operator=(const SessionLink&) = delete;

  // Closes any connection (what runs or waits ends with Cancelled), then connects (nothing more:
  // the key exchange is requests like any other). The key in force becomes the initial transport
  // key. TLS accepts versions 1.2 and 1.3.
  void Connect(const SessionLinkSettings& settings, Done done);
  // Encodes the request under the key in force (flags 4 while Data + Data2 is at most 0x100000
  // bytes, else 6), writes it and reads its answer. The request's parts are wiped once encoded.
  // A request while another waits is refused: done gets Failed at once.
  void Request(TCSDataPacket request, Done done);
  // The key for the frames written and read from now on.
  void SetKey(const TKey256& key);
  // From any thread: the request or connect under way ends with Cancelled, the connection closes.
  void Cancel();
  // Closes the connection; a pending done gets Cancelled. No OnClosed for a close asked for here.
  void Close();
  bool IsOpen() const;

  // Between requests: the server closed the connection, or a frame broke the limits (the
  // connection is closed then too).
  std::function<void()> OnClosed;
  // Between requests: a frame that answers no request.
  std::function<void(TCSDataPacket)> OnUnsolicited;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
