#pragma once
// The rules behind the session guards that decide from a user and a peer address: whether the
// user may log in from that address, and what a new log-in does to the user's other sessions.
// TdmServer applies them (CheckClientAddress, CheckDuplicateLogin).

#include <string_view>

namespace kx {

class TKVLUserObject;
struct TKVLUserSession;

// NeedVerifyIP off: any address. Otherwise the user's IP when it is set (SameIPAddress), else
// the range IPRangeLow to IPRangeHigh (IPInRange); the local host is always allowed. The caller
// holds the settings storage's lock.
bool ClientAddressAllowed(const TKVLUserObject& user, std::string_view peer);

enum class DuplicateLoginAction {
  Keep,                 // the new session runs beside the others
  Drop,                 // the user's other sessions are dropped
  RefuseConsoleHeld,    // IDS_325: a client log-in while the user holds a console session
  RefuseAlreadyLogged,  // DisconnectMode 0: "Already logged in (from IP %s)."
};

// What a new log-in from peer (a console log-in when control_panel) does to the sessions the
// user already has, judged from the user's latest log-in (its ControlPanel and CurrentIP):
//   the latest was a console log-in and this one is not: refused (IDS_325);
//   this one is a console log-in and the latest was not: drop;
//   the same address as the latest: drop;
//   otherwise by DisconnectMode: 0 refused, 1 drop, 2 and any other value keep.
DuplicateLoginAction DuplicateLoginRule(const TKVLUserSession& latest, bool control_panel, std::string_view peer,
                                        int disconnect_mode);

}  // namespace kx
