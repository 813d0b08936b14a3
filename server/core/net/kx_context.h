#pragma once
// TKXContext: one session of the binary protocol, one per TCP connection. It carries the
// transport key in force, the session's side of the key agreement, the announced transport
// mode, the logged-in user (the settings storage's user object, held by shared ownership so that
// a delete or reload never leaves the session with a dangling one), the integrated Windows
// log-in between its two steps, and the time of the last request. The connection underneath is
// reached through SessionConnection, whose bounded write queue is the session's write lock:
// every frame (answers, pushes, close notices) is queued whole and written in order.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/date_time.h"
#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/model/file_object.h"
#include "core/model/user.h"
#include "core/storage/crypto/ecdh.h"
#include "core/storage/protocol/frame_assembler.h"
#include "server/core/net/sspi_authenticator.h"

namespace kx {

class SessionList;

class SessionConnection {
public:
  virtual ~SessionConnection() = default;
  // Queues one whole frame. False when the connection is closed or closing, or when its queue
  // is full; a full queue closes the connection, so a peer that stops reading is dropped
  // instead of holding the sender.
  virtual bool Send(MemoryStream frame) = 0;
  // Closes the connection once the frames already queued are written (bounded by a grace
  // period). Frames queued later are refused.
  virtual void Disconnect() = 0;
  // Closes the connection at once, dropping whatever is still queued (server stop).
  virtual void CloseNow() = 0;
  virtual bool Connected() const = 0;
};

class TKXContext {
public:
  TKXContext(std::uint64_t id, std::string peer_address, std::uint16_t peer_port,
             std::shared_ptr<SessionConnection> connection);
  ~TKXContext();
  TKXContext(const TKXContext&) = delete;
  TKXContext& operator=(const TKXContext&) = delete;

  std::uint64_t Id() const { return id_; }
  const std::string PeerAddress;
  const std::uint16_t PeerPort;

  SessionConnection& Connection() { return *connection_; }

  // The key under which this session's frames are decoded and encoded, and whether ECDH
  // agreed it. Read by other threads when they push to this session.
  TKey256 TransportKey() const;
  bool TransportKeyUpdated() const;
  void SetTransportKey(const TKey256& key, bool updated);
  // How far the session has come, which decides the frame limits in force: a log-in counts
  // only on a session whose key was agreed. Logged in means that the session has a user, which
  // only a completed log-in sets (TdmServer::CompleteLogin).
  ConnectionPhase Phase() const;

  // The session's side of the key agreement; nullptr when it could not be created. Used only
  // by the thread that runs this session's current request.
  TECDH* ECDH() { return ecdh_.get(); }
  void SetECDH(std::unique_ptr<TECDH> ecdh) { ecdh_ = std::move(ecdh); }
  void FreeECDH() { ecdh_.reset(); }

  std::atomic<std::uint32_t> FTransportMode{0};
  std::atomic<std::uint32_t> FClientType{0};

  // The logged-in user; nullptr while nobody is logged in. Assigned through SessionList,
  // which counts each user's sessions; only a completed log-in sets one. The user's name and
  // identifier are taken when the user is set, so that readers need no lock of the storage.
  std::shared_ptr<TKVLUserObject> Client() const;
  std::string UserName() const;
  std::string UserID() const;

  // The integrated Windows log-in between its challenge and its log-in step: the session's
  // authenticator and the user the challenge named. Nothing of that user changes before the
  // log-in step succeeds. Used only by the thread that runs this session's current request.
  struct PendingSSPILogin {
    std::string user_id;
    std::string user_name;
    std::string domain;  // of the user's directory path, "" when none
  };
  TSSPIAuthenticator* SSPIAuthenticator() { return sspi_.get(); }
  // Replaces the authenticator (the previous one is freed) and the pending user.
  void StartSSPILogin(std::unique_ptr<TSSPIAuthenticator> authenticator, PendingSSPILogin pending);
  void ClearSSPILogin();
  const std::optional<PendingSSPILogin>& PendingSSPI() const { return sspi_pending_; }

  // The database this session has open: set when the session fetched it, cleared when it closes
  // it. Kept per session, so that a user's sessions on different databases each get the pushes
  // of their own. The object is not kept alive by the session.
  struct OpenedDatabase {
    std::shared_ptr<TKVLFileObject> file;  // nullptr when none (or deleted since)
    std::string name;                      // as the session named it; "" when none
    TDateTime opened = 0;
  };
  OpenedDatabase OpenDatabase() const;
  void SetOpenDatabase(const std::shared_ptr<TKVLFileObject>& file, std::string name, TDateTime opened);
  void ClearOpenDatabase();

  // Monotonic time of the connect, then of the last request.
  std::chrono::steady_clock::time_point LastActivity() const;
  void Touch();

private:
  friend class SessionList;
  void SetClientLocked(std::shared_ptr<TKVLUserObject> user);

  const std::uint64_t id_;
  std::shared_ptr<SessionConnection> connection_;
  std::unique_ptr<TECDH> ecdh_;
  std::unique_ptr<TSSPIAuthenticator> sspi_;
  std::optional<PendingSSPILogin> sspi_pending_;

  mutable std::mutex mutex_;
  TKey256 transport_key_{};
  bool transport_key_updated_ = false;
  std::shared_ptr<TKVLUserObject> client_;
  std::string user_name_;
  std::string user_id_;
  std::chrono::steady_clock::time_point last_activity_;
  std::weak_ptr<TKVLFileObject> open_database_;
  std::string open_name_;
  TDateTime open_time_ = 0;
};

}  // namespace kx
