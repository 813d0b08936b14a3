/*
 * Carries out the console's requests to pause, continue, stop or restart the server and to name
 * its log file, and a user's change of the own password. Each handler passes its log settings and
 * a lambda to RunSessionHandler; the lambda checks the caller first, then acts, then rewrites the
 * same packet as the answer. Pause and continue act at once by swapping one flag, while stop and
 * restart only post the work. The password change does its slow hashing outside the storage lock
 * and its comparison and writes inside it. AddServerControlRoutes ties the handlers to their
 * request codes.
 */
#include "server/handlers/server_control_handlers.h"

#include <memory>
#include <string>
#include <utility>

#include "core/base/exceptions.h"
#include "core/base/secure_string.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

constexpr std::uint16_t kEventServerPaused = 614;  // also the stop
constexpr std::uint16_t kEventServerContinued = 615;
constexpr std::uint16_t kEventServerRestarted = 621;
constexpr std::uint16_t kEventLogFileName = 628;
constexpr std::uint16_t kEventOwnPassword = 104;
// Limits the whole Text part, so both protected passwords and the line feed between them have to
// fit in it together.
constexpr std::uint32_t kMaxPasswordsText = 1024;
// The same password under another count gives another key, so any other place that derives this
// key has to use the same number.
constexpr std::int32_t kUserKeyIterations = 4096;

// The control requests share their guards: the console, a server administrator, no parts.
void ControlGuards(HandlerServices& server, TKXContext& context, const TCSDataPacket& packet) {
  ConsoleCaller(server, context, kRoleServerAdmin);
  CheckPartSizes(server, packet, 0, 0, 0);
}

bool ConsoleSession(const TKXContext& session) {
  // A session without a user yields null here and counts as no console session, so a pause closes
  // it too.
  const auto user = session.Client();
  return user && user->ControlPanel();
}

}  // namespace

bool HandlePauseServer(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventServerPaused, kFacilityUser};
  log.failure_facility = kFacilityNotice;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ControlGuards(server, context, packet);
    // The flag is swapped before the snapshot is taken, so a session that arrived just before the
    // swap is still among those closed below.
    const bool was_paused = server.SwapPaused(true);
    // Also when it was paused already: sessions that came in meanwhile go again.
    const auto sessions = server.SessionSnapshot();
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
      // The caller has passed ControlGuards as a console, so its own session is spared and can
      // still receive the answer.
      if (!ConsoleSession(**it)) server.DropConnection(**it, false);
    }
    ClearAll(packet);
    // A first pause finds the flag false and answers kStatusOK; a second finds it true and answers
    // kStatusPaused, though it has closed sessions again.
    packet.dwResult = was_paused ? kStatusPaused : kStatusOK;
  });
}

bool HandleContinueServer(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventServerContinued, kFacilityNotice};
  log.failure_facility = kFacilityUser;
  log.failure_severity = 2;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ControlGuards(server, context, packet);
    const bool was_paused = server.SwapPaused(false);
    ClearAll(packet);
    // As with the pause, kStatusPaused marks a request that changed nothing: here, that the server
    // was not paused before.
    packet.dwResult = was_paused ? kStatusOK : kStatusPaused;
  });
}

bool HandleStopServer(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventServerPaused, kFacilityNotice};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ControlGuards(server, context, packet);
    // This only posts the stop, so a good answer means that it was accepted, not that it has
    // finished.
    server.PostStopServer();
    ClearAll(packet);
  });
}

bool HandleRestartServer(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventServerRestarted, kFacilityNotice};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ControlGuards(server, context, packet);
    server.PostRestartServer();
    ClearAll(packet);
  });
}

bool HandleGetLogFileName(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventLogFileName, kFacilityUser, false, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ConsoleCaller(server, context, kRoleServerAdmin | kRoleLogReader);
    // Both data parts are emptied and Text is overwritten, so nothing the caller sent in them goes
    // back with the answer.
    packet.ClearData();
    packet.ClearData2();
    packet.SetText(server.LogFilePath().string());
  });
}

bool HandleChangeMasterPassword(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventOwnPassword, kFacilityUser};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    CheckPartSizes(server, packet, kMaxPasswordsText, 0, 0);
    RefuseOnMirror(server);
    const auto user = SessionUser(server, context);
    // The flags are read under the storage lock, but the refusal is thrown after it is released
    // and before any costly hashing.
    const bool restricted = UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      return user->IsSuperAdmin() || user->CannotChangePass || user->WinAuth;
    });
    if (restricted) throw EOSError(ERROR_ACCOUNT_RESTRICTION, server.Language());

    SecureString text(packet.GetText());
    // The first line feed splits the text: for "ab\ncd" feed is 2, the current part is "ab" and
    // the new one starts at 3. Text without a line feed is refused as a wrong password.
    const std::size_t feed = text.view().find('\n');
    if (feed == std::string_view::npos) throw EOSError(ERROR_WRONG_PASSWORD, server.Language());
    const SecureString current(UnprotectString(text.view().substr(0, feed)));
    const SecureString fresh(UnprotectString(text.view().substr(feed + 1)));
    const std::string current_hash = PasswordHash(current);
    const std::string new_hash = AsciiLower(PasswordHash(fresh));
    // Derived before the lock: the key derivation takes a while.
    const TKey256 new_key = DeriveFileKey(fresh, nullptr, kdfLMD, {}, kUserKeyIterations);

    UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      // Comparing and storing share one locked step. Of two changes sent at once with the same
      // current password, the later one meets the new hash and is refused, unless both passwords
      // are the same. Key and hash are replaced together, so they keep belonging to one password.
      if (!SameTextAscii(current_hash, user->PassHash)) throw EOSError(ERROR_WRONG_PASSWORD, server.Language());
      user->SetKey(new_key);
      user->PassHash = new_hash;
      user->MustChangePass = false;
    });
    // Reached only when the change went through; any refusal above throws past it.
    server.SetModified();
    ClearAll(packet);
  });
}

void AddServerControlRoutes(RouteTable& routes, HandlerServices& server) {
  // A new control handler needs a row here as well as its declaration, or this function does not
  // register it.
  const SessionHandlerRoute table[] = {
      {kRequestPauseServer, HandlePauseServer},       {kRequestContinueServer, HandleContinueServer},
      {kRequestStopServer, HandleStopServer},         {kRequestRestartServer, HandleRestartServer},
      {kRequestGetLogFileName, HandleGetLogFileName}, {kRequestChangeMasterPassword, HandleChangeMasterPassword},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
