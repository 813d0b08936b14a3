/*
 * Compares the server's reported id with this machine's volume serial, asked for at each call, to
 * decide whether both are one machine.
 */
#include "console/session/server_location.h"

#include "console/base/machine_identity.h"
#include "console/session/console_state.h"

namespace kx {

bool ServerOnThisMachine(const QString& server_id, const QString& machine_serial) {
  // Two unknown ids would be equal texts, so emptiness is tested first.
  return !server_id.isEmpty() && server_id == machine_serial;
}

bool ServerOnThisMachine(const ConsoleState& state) { return ServerOnThisMachine(state.FServerID, GetVolumeSerialStr()); }

}  // namespace kx
