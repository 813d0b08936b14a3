#pragma once
// A client of the binary protocol: one TCP connection, the transport key in force, frames read
// and written whole. It opens a connection the way every client does (transport mode, key
// exchange, then the derived key) and sends requests one at a time. Every wait is bounded by
// the client's time-out, so a silent server cannot hold a caller forever, unless the caller asks
// for waits without one (kNoTimeout); Cancel() from another thread ends any wait. Optionally the
// connection speaks TLS 1.3 (the server's option UseServerSSL), or 1.2 and 1.3 when asked: the
// server's certificate chain is verified and, when asked, its name or address.

#include <openssl/x509_vfy.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"
#include "core/storage/protocol/frame_assembler.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

// The connection failed, timed out, or the server sent something that is not a frame.
class EProtocolError : public Exception {
public:
  using Exception::Exception;
};

// Cancel() ended the wait: told apart from a time-out or a failed connection.
class ECancelled : public EProtocolError {
public:
  using EProtocolError::EProtocolError;
};

// TLS of a client connection. By default the chain is verified; with an empty ca_file against
// the system's trusted roots.
struct ClientTlsSettings {
  bool enabled = false;
  std::string ca_file;  // PEM file of the trust anchors
  // The name or IP address the certificate must be issued for (subject alternative names);
  // empty: the certificate's name is not checked.
  std::string verify_host;
  // TLS 1.2 is accepted too (1.3 only when false).
  bool allow_tls12 = false;
  // False: the server's certificate is not checked at all (the connection is encrypted, but the
  // server is not authenticated).
  bool verify_peer = true;
  // With verify_peer: decides for each certificate of the chain, given openssl's verdict
  // (preverified) and the store context (the certificate, the depth, the error); false fails
  // the handshake. Empty: openssl's verdict stands.
  std::function<bool(bool preverified, X509_STORE_CTX* context)> verify;
};

class ProtocolClient {
public:
  enum class ReadResult { Packet, Closed, TimedOut };
  enum class WaitResult { Packet, Closed, Woken };
  // As a time-out: waits that end only with their operation or with Cancel().
  static constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

  explicit ProtocolClient(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~ProtocolClient();
  ProtocolClient(const ProtocolClient&) = delete;
  ProtocolClient& operator=(const ProtocolClient&) = delete;

  // TLS for the connections made from now on. Raises EProtocolError when the CA file cannot be
  // read.
  void SetTls(const ClientTlsSettings& tls);
  // The time-out of sends and reads (kNoTimeout: none).
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  // The time-out of Connect (resolution, connection and TLS handshake together); by default the
  // client's time-out.
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connect_timeout_ = timeout; }

  // host is an IPv6 address exactly when it holds ":"; otherwise an IPv4 address or a name,
  // resolved to IPv4 addresses (tried in turn). Raises EProtocolError when the connection cannot
  // be made in time, or when TLS is on and the handshake fails (a certificate that does not
  // verify, a server without the TLS version asked for); ECancelled after Cancel(). A local
  // address binds the client's end to it (port chosen by the system): on loopback, 127.0.0.2 and
  // up let one machine stand for several.
  void Connect(const std::string& host, std::uint16_t port, const std::string& local_address = "");
  // The TLS version of the connection ("TLSv1.3"); empty without TLS.
  std::string TlsVersion() const;
  void Close();
  bool IsOpen() const;
  // The local port of the connection (the server sees it as the peer's port).
  std::uint16_t LocalPort() const;

  // From any thread: the blocking operation under way (connect, send, read) and every later one
  // raise ECancelled until ClearCancel(). The connection itself stays as it is (Close() it).
  void Cancel();
  void ClearCancel();
  bool Cancelled() const { return cancelled_; }
  // From any thread: ends the WaitForFrame under way, or the next one, with Woken. Other
  // operations are not disturbed by it.
  void Wake();

  const TKey256& Key() const { return key_; }
  bool KeyAgreed() const { return key_agreed_; }
  // Replaces the key in force (for example to test what a wrong key does).
  void SetKey(const TKey256& key, bool agreed);

  // Encodes the packet under the key in force and writes it whole.
  void Send(const TCSDataPacket& packet, std::uint32_t flags = kPacketFlagCBC);
  // Writes raw bytes (a hand-made or damaged frame).
  void SendBytes(std::string_view bytes);

  // Reads one frame and decodes it under the key in force. Closed when the server ended the
  // connection before a frame began; TimedOut when nothing complete came within wait.
  // Raises EProtocolError for a frame that breaks the limits, and the codec's exceptions for
  // one that does not decode.
  ReadResult Read(TCSDataPacket& packet, std::chrono::milliseconds wait);
  ReadResult Read(TCSDataPacket& packet) { return Read(packet, timeout_); }
  // Reads one frame without a time-out: Woken when Wake() came first (what was read of a frame
  // stays for the next read). Raises like Read, and ECancelled after Cancel().
  WaitResult WaitForFrame(TCSDataPacket& packet);
  // The flags word of the last frame read.
  std::uint32_t LastFlags() const { return last_flags_; }
  // Reads one frame; raises EProtocolError when the connection closes or the time runs out.
  TCSDataPacket ReadPacket();
  // True when the server closes the connection within wait without sending another frame.
  bool WaitForClose(std::chrono::milliseconds wait);

  // Sends the request and reads the answer.
  TCSDataPacket Request(const TCSDataPacket& request, std::uint32_t flags = kPacketFlagCBC);

  // The transport-mode request with the mode as text; returns the answer.
  TCSDataPacket TransportMode(std::string_view mode = kDefaultTransportMode);
  // The whole opening sequence: transport mode "07", agreement on the server's curve, the key
  // exchange, then the switch to the derived key. Raises EProtocolError when the server
  // refuses (status not 0, or no "OK").
  void ExchangeKeys();

private:
  // The client cannot tell whether a log-in succeeded, so it trusts the server with the largest
  // answers once the key is agreed.
  ConnectionPhase Phase() const { return key_agreed_ ? ConnectionPhase::LoggedIn : ConnectionPhase::BeforeKey; }
  enum class ReadEnd { Packet, Closed, TimedOut, Woken };
  ReadEnd ReadFrame(TCSDataPacket& packet, std::chrono::milliseconds wait, bool wakeable);
  void ThrowIfCancelled() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::chrono::milliseconds timeout_;
  std::optional<std::chrono::milliseconds> connect_timeout_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> wake_{false};
  TKey256 key_;
  bool key_agreed_ = false;
  std::uint32_t last_flags_ = 0;
};

// Builds a request packet from text parts.
TCSDataPacket MakePacket(std::uint32_t code, std::string_view text = {}, std::string_view data = {},
                         std::string_view data2 = {});

}  // namespace kx
