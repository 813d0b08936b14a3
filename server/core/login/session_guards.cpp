/*
 * Answers two log-in questions from the arguments alone and changes nothing: whether a peer
 * address suits the user, and what happens to the user's earlier sessions. Acting on the answers
 * is left to the caller.
 */
#include "server/core/login/session_guards.h"

#include "core/base/text_case.h"
#include "core/model/user.h"
#include "server/core/base/server_utils.h"

namespace kx {

bool ClientAddressAllowed(const TKVLUserObject& user, std::string_view peer) {
  if (!user.NeedVerifyIP) return true;
  const bool allowed =
      !user.IP.empty() ? SameIPAddress(user.IP, peer) : IPInRange(peer, user.IPRangeLow, user.IPRangeHigh);
  return allowed || IsLocalHost(peer);
}

DuplicateLoginAction DuplicateLoginRule(const TKVLUserSession& latest, bool control_panel, std::string_view peer,
                                        int disconnect_mode) {
  if (latest.ControlPanel && !control_panel) return DuplicateLoginAction::RefuseConsoleHeld;
  if (control_panel && !latest.ControlPanel) return DuplicateLoginAction::Drop;
  // The two tests above settle every mix of console and client, so from here on both log-ins are
  // of the same kind.
  if (SameTextAscii(peer, latest.CurrentIP)) return DuplicateLoginAction::Drop;
  switch (disconnect_mode) {
    case 0: return DuplicateLoginAction::RefuseAlreadyLogged;
    case 1: return DuplicateLoginAction::Drop;
    default: return DuplicateLoginAction::Keep;
  }
}

}  // namespace kx
