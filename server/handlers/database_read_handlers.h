#pragma once
// The requests with which a client or the console reads databases and the directory: fetching a
// database filtered for the user, the user's rights on each database, the directory of
// databases, users and groups, the user list, the console's list of databases, one database's
// record with an outline of its entries, the notices of exported or printed entries, and the
// close of a database.
//
// The open database is kept per session: a fetch records it on the session (and, for the
// documents that show it, as the user's CurrentFile), a close clears it.

#include <cstdint>

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

// Server-log events of these requests.
inline constexpr std::uint16_t kEventRequest = 103;
inline constexpr std::uint16_t kEventDatabaseSent = 201;
inline constexpr std::uint16_t kEventDatabaseClosed = 202;
inline constexpr std::uint16_t kEventEntriesExported = 204;
inline constexpr std::uint16_t kEventEntriesPrinted = 205;
inline constexpr std::uint16_t kEventDatabaseXML = 618;
inline constexpr std::uint16_t kEventDatabases = 629;

// Each returns True on success; after a failure the packet holds the failure answer.
bool HandleGetDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetDatabaseRights(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetDirectory(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetUserList(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetDatabases(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetDatabaseXML(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleEntriesExported(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleEntriesPrinted(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleCloseDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// Registers these requests.
void AddDatabaseReadRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
