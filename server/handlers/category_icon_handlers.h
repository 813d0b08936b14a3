#pragma once
// The lists that all clients of a shared database share besides its entries: the category names
// and the custom icons. Each change is made under the database's lock, marks the database
// changed and is pushed, as it came, to the other sessions that have the database open and may
// use it (bit 0x2000 on the database). Icons are only ever hidden, never removed: entries refer
// to them by position.

#include <cstdint>

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

bool HandleAddCategory(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteCategory(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleClearCategories(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSaveIcon(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteIcon(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// Registers these requests.
void AddCategoryIconRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
