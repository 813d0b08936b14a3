#pragma once
// The console's requests that create, install, modify, re-key and delete databases, and a
// client's change of the values of an open database (second-password check value, comments,
// hint), which reaches the other clients that have it open.
//
// Database names from a request become one path component of the databases folder: they pass the
// store's name check before anything changes and are stored with the extension ".kvbe".
// A new database is built whole (permissions read, files written, document opened) before it
// joins the collection; a failure leaves neither the object nor its files.
//
// Lock order: stores (the dispatcher's) -> the administration lock of these requests -> settings
// storage -> database.

#include <cstdint>

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

// The fixed text of the notification of a client's change of the database's values.
inline constexpr const char* kDatabasePropertiesNotice = "Updating database \"%s\" properties.";

bool HandleCreateDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleInstallDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleModifyDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleChangeDatabasePassword(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleUpdateDatabaseProperties(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// Registers these requests.
void AddDatabaseAdminRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
