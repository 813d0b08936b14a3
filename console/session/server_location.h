#pragma once
// Whether the server the console is logged in to runs on the console's own machine. Features
// that hand the server a path on its machine (the log viewer, the browse buttons of folders and
// certificate files) can only offer a local file dialog when it does.

#include <QString>

namespace kx {

class ConsoleState;

// The server's computer id (what it reported as CompID) is known and is this machine's serial.
bool ServerOnThisMachine(const ConsoleState& state);
// The same rule on given values: an empty id never matches, not even an empty serial.
bool ServerOnThisMachine(const QString& server_id, const QString& machine_serial);

}  // namespace kx
