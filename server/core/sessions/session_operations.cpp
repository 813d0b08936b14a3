#include "server/core/sessions/session_operations.h"

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/settings_storage.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"

namespace kx {

SessionOperations::SessionOperations(SessionList& sessions, ServerStores& stores, const ServerOptionsStore& options,
                                     const ServerTranslator& translator, DebugLog& debug,
                                     const std::atomic<bool>& paused)
    : sessions_(sessions), stores_(stores), options_(options), translator_(translator), debug_(debug),
      paused_(paused) {}

void SessionOperations::SendDataPacket(TKXContext& context, TCSDataPacket& packet) {
  const std::uint64_t data_size = std::uint64_t{packet.dwDataSize} + packet.dwDataSize2;
  const std::uint32_t flags = data_size <= kCompressAbove ? kPacketFlagCBC : kPacketFlagCBC | kPacketFlagCompressed;
  MemoryStream frame;
  try {
    // The copy of the session's key is a temporary that wipes itself, also when encoding fails.
    packet.SaveToStream(frame, context.TransportKey(), flags);
  } catch (...) {
    packet.Finalize();
    throw;
  }
  packet.Finalize();
  if (!context.Connection().Send(std::move(frame))) throw kx::Exception("The connection is closed.");
}

void SessionOperations::DropConnection(TKXContext& context, bool close_db) noexcept {
  try {
    if (close_db && context.Client()) {
      TCSDataPacket notice;
      notice.dwRequestType = kRequestDisconnectUser;
      notice.dwResult = 0;
      notice.SetText(context.UserID());
      SendDataPacket(context, notice);
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.DropConnection: ") + e.what());
  }
  try {
    // The agreed key goes first, so that no step below that fails can leave it in the session.
    context.SetTransportKey(TKey256{}, false);
    sessions_.SetClient(context, nullptr);
    // The close notice queued above is written before the connection closes.
    context.Connection().Disconnect();
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.DropConnection: ") + e.what());
  }
}

void SessionOperations::TimerAutoDisconnectTimer() noexcept {
  try {
    const auto options = options_.Current();
    if (!options->AutoDisconnectClients) return;
    // The limit is kept in thousandths of a day: 86.4 seconds per unit.
    const auto limit = std::chrono::milliseconds(std::int64_t{options->AutoDisconnectClientsInterval} * 86400);
    const auto now = MonotonicNow();
    const auto sessions = sessions_.Snapshot();
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
      TKXContext& session = **it;
      const auto user = session.Client();
      if (!user || user->ControlPanel()) continue;
      if (now - session.LastActivity() > limit) DropConnection(session, options->CloseDBbyDisconnect);
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TimerAutoDisconnectTimer: ") + e.what());
  }
}

bool SessionOperations::CheckSession(TKXContext* context, TCSDataPacket& packet) noexcept {
  const auto user = context ? context->Client() : nullptr;
  const bool paused = paused_;
  try {
    if (user && !user->Disabled()) {
      if (!paused) return true;
      // The roles are read under the storage's lock, which guards them.
      StoresReadLock stores(stores_);
      MonitorGuard guard(stores_.ServerSettingsStorage().Monitor());
      if (user->IsAdmin()) return true;
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.CheckSession: ") + e.what());
  }
  if (!context) return false;
  try {
    packet.ClearData();
    packet.ClearData2();
    packet.dwResult = paused ? kStatusPaused : kStatusReconnect;
    packet.SetText(std::string(translator_.Current()->Text(paused ? "IDS_316" : "IDS_317")));
    SendDataPacket(*context, packet);
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.CheckSession: ") + e.what());
  }
  DropConnection(*context, false);
  return false;
}

void SessionOperations::CheckTransportKey(TKXContext& context) const {
  if (!context.TransportKeyUpdated()) throw EOSError(RPC_S_INVALID_STRING_BINDING, translator_.ActiveLanguage());
}

void SessionOperations::CloseSessionsOfUser(const TKVLUserObject& user) noexcept {
  try {
    for (const auto& context : sessions_.Snapshot()) {
      if (context && context->Client().get() == &user) DropConnection(*context, true);
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.CloseSessionsOfUser: ") + e.what());
  }
}

void SessionOperations::RebindSessionUsers() noexcept {
  // Runs while the reload holds the stores exclusively: no request uses the old objects.
  TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
  for (const auto& session : sessions_.Snapshot()) {
    try {
      const auto previous = session->Client();
      if (!previous) continue;
      const std::string id = session->UserID();
      std::shared_ptr<TKVLUserObject> current = SameIdentifier(id, kBackupUserID)
                                                    ? storage.SharedBackupClient()
                                                    : storage.Users.SharedOf(storage.Users.FindByID(id));
      if (!current) {
        DropConnection(*session, false);
        continue;
      }
      if (current == previous) continue;
      // What the live session set on the user is not in the file: it moves over.
      const TKVLUserSession state = previous->Session();
      current->SetControlPanel(state.ControlPanel);
      current->SetCurrentIP(state.CurrentIP);
      current->SetCurrentFile(state.CurrentFile);
      current->FileOpenTime = previous->FileOpenTime;
      current->AuthType = previous->AuthType;
      current->LastActivity = previous->LastActivity;
      if (!current->StoresKey()) current->SetKey(previous->Key());
      sessions_.SetClient(*session, current);
    } catch (const std::exception& e) {
      debug_.Write(std::string("TdmServer.RebindSessionUsers: ") + e.what());
    }
  }
}

}  // namespace kx
