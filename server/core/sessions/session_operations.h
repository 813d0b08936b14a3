#pragma once
// SessionOperations: what the server does to its sessions. It sends a reply under the session's
// key, drops a session (with the close-database notice when asked), checks that a request comes
// from a usable session and over an agreed key, drops client sessions that stayed idle too long,
// closes the sessions of a user, and after a reload re-binds every session to the reloaded user.
//
// It keeps no state of its own: the session list (net/session_list.h) guards the sessions and
// their users with its own lock, each session's connection guards its queue, and the stores' lock
// and the settings storage's monitor guard the users' roles, which CheckSession reads while the
// server is paused. Every function may run on any thread: the listener's request threads, the
// maintenance thread (the idle check) and the synchronisations' workers (closing a user's sessions).

#include <atomic>

#include "platform/debug_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/net/session_list.h"
#include "server/core/stores/stores.h"

namespace kx {

struct TCSDataPacket;

class SessionOperations {
public:
  // paused is the server's pause flag: CheckSession answers status 5 instead of 1 while it is set.
  SessionOperations(SessionList& sessions, ServerStores& stores, const ServerOptionsStore& options,
                    const ServerTranslator& translator, DebugLog& debug, const std::atomic<bool>& paused);

  // Encodes the packet under the session's key (flags 4, or 6 above 1 MiB of data), finalizes
  // it and queues the frame. Raises when the connection is closed.
  void SendDataPacket(TKXContext& context, TCSDataPacket& packet);
  // Ends one session, with the close-database notice first when close_db is set and the
  // session has a user. Never raises.
  void DropConnection(TKXContext& context, bool close_db) noexcept;
  // True when the session has a usable user; otherwise answers status 1 (5 while paused),
  // closes the session and returns False. Never raises.
  bool CheckSession(TKXContext* context, TCSDataPacket& packet) noexcept;
  // Raises the message of code 1765 unless the session's key was agreed.
  void CheckTransportKey(TKXContext& context) const;
  // The idle-session check: client sessions idle longer than AutoDisconnectClientsInterval
  // thousandths of a day are dropped. Never raises.
  void TimerAutoDisconnectTimer() noexcept;
  // Closes every session whose user is this user, with the close-database notice. Never raises.
  void CloseSessionsOfUser(const TKVLUserObject& user) noexcept;
  // After a reload: every session's user is replaced by the reloaded user of the same
  // identifier; a session whose user is gone is dropped without the close notice. Runs while the
  // reload holds the stores exclusively. Never raises.
  void RebindSessionUsers() noexcept;

private:
  SessionList& sessions_;
  ServerStores& stores_;
  const ServerOptionsStore& options_;
  const ServerTranslator& translator_;
  DebugLog& debug_;
  const std::atomic<bool>& paused_;
};

}  // namespace kx
