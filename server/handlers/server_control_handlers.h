#pragma once
// The console's server control: pause (0x16016) and continue (0x16017), which only switch the
// pause flag and close the sessions that are not console sessions; stop (0x16018) and restart
// (0x16019), handed to the server's control loop because the stop closes the very connection
// that asked and waits for the requests still running; the log file's name (0x16025). And any
// user's change of the own password (0x6019).

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

bool HandlePauseServer(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleContinueServer(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleStopServer(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleRestartServer(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetLogFileName(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
// Text: the current and the new password, each protected, separated by one line feed. The
// current one is checked against the stored hash (letter case ignored); the new hash is stored
// in lower case and MustChangePass cleared. The answer's Text is empty.
bool HandleChangeMasterPassword(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

void AddServerControlRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
