#pragma once
// What the request handlers and the dispatcher use of the server: the reply path, dropping a
// session, the session guards, the translated texts, the event log and the stores. TdmServer implements
// it; a handler group includes only this header and so can be tested against a fake
// (tests/support). The options join as the handlers that use them arrive.

#include <string>
#include <string_view>

namespace kx {

class ServerEventLog;
class ServerStores;
class TKXContext;
struct TCSDataPacket;

class HandlerServices {
public:
  virtual ~HandlerServices() = default;

  // The reply sender: encodes the packet under the session's key (flags 4, or 6 above 1 MiB of
  // data), finalizes it and queues the frame. Raises when the connection is closed.
  virtual void SendDataPacket(TKXContext& context, TCSDataPacket& packet) = 0;
  // Ends one session, with the close-database notice first when close_db is set and the
  // session has a user. Never raises.
  virtual void DropConnection(TKXContext& context, bool close_db) noexcept = 0;

  // True when the session has a usable user; otherwise answers status 1 (5 while paused),
  // closes the session and returns False. Never raises.
  virtual bool CheckSession(TKXContext* context, TCSDataPacket& packet) noexcept = 0;
  // Raises the message of code 1765 unless the session's key was agreed.
  virtual void CheckTransportKey(TKXContext& context) const = 0;

  // A translated text in the active language, and that language (for system messages).
  virtual std::string Text(std::string_view id) const = 0;
  virtual int Language() const = 0;

  virtual ServerEventLog& Log() = 0;

  // The settings storage, certificate store, default policy and synchronisation list; their
  // objects stay valid while a StoresReadLock is held (the dispatcher holds one per request).
  virtual ServerStores& Stores() = 0;

  // The stop and restart requests: the server's stop closes every connection and waits for the
  // requests still running, so it cannot run on a request's thread. These post it to the
  // server's control loop and return at once; the caller's connection is closed by the stop.
  virtual void PostStopServer() = 0;
  virtual void PostRestartServer() = 0;

protected:
  HandlerServices() = default;
  HandlerServices(const HandlerServices&) = default;
  HandlerServices& operator=(const HandlerServices&) = default;
};

}  // namespace kx
