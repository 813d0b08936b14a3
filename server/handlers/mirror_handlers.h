#pragma once
// The mirror requests. The console reads and writes a server's mirror settings (0x16080,
// 0x16081). A principal, logged in on its mirror as the built-in BackupService account, asks for
// the mirror's role and synchronisation list (0x16701), sends one file, folder or deletion
// (0x16702) and fetches one file (0x16703).
//
// What a principal sends is checked before any path is built from it: a type 0 name is one of the
// two store files that travel (the certificate store is acknowledged and recorded, never
// written: it holds the mirror's own pass phrases), a type 1 name one "<name>.dbp" component, a
// type 2 name "<name>.dbp\<file>"; no component may be "." or "..", hold a control character or
// a character a Windows file name forbids, and no folder on the way may be a symbolic link.
// Received files are written atomically with mode 0600.
//
// 0x16702 runs without the dispatcher's shared hold of the stores: a received settings file
// reloads the stores, which needs them exclusively. The handler holds them shared for its own
// steps and releases them around the reload.

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

bool HandleGetMirrorSettings(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSetMirrorSettings(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleMirrorStatus(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleMirrorReceiveFiles(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleMirrorGetObject(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

void AddMirrorRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
