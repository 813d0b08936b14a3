#pragma once
// The console's requests on user accounts and groups: add and change (with a group's member
// list), delete, disconnect, reset the second factor, re-synchronise with the directory, and the
// Clients and Groups lists.
//
// Who may do what. Every request needs a console session of a server or user administrator (the
// lists also a database administrator). A caller without the server administrator role acts only
// on users whose roles lie within its own, and its role changes are dropped; only a super
// administrator sets or clears the super administrator bit or touches a user that holds it, and
// only it may save the built-in administrator, which nobody deletes. A refusal changes nothing.
//
// Users and groups keep their ID: a change ignores the ID the XML carries, and an add takes one
// only when no user or group has it. A new user or group is built whole before it joins its
// collection. The lists sent to the console never carry password material.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/storage/protocol/request_codes.h"

namespace kx {

class HandlerServices;
class RouteTable;
class TKVLServerSettingsStorage;
class TKXContext;
struct TCSDataPacket;

// Server-log events of these requests.
inline constexpr std::uint16_t kEventGroupSaved = 606;
inline constexpr std::uint16_t kEventUserSaved = 608;
inline constexpr std::uint16_t kEventUserDeleted = 610;
inline constexpr std::uint16_t kEventGroupDeleted = 611;
inline constexpr std::uint16_t kEventUserDisconnected = 613;
inline constexpr std::uint16_t kEventTwoFactorReset = 620;
inline constexpr std::uint16_t kEventClients = 625;
inline constexpr std::uint16_t kEventGroups = 626;
inline constexpr std::uint16_t kEventDirectoryResync = 708;

// Each returns True on success; after a failure the packet holds the failure answer.
bool HandleSaveUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDisconnectUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleResetTwoFactor(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSyncUser(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetClients(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSaveGroup(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteGroup(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSyncGroup(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetGroups(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// The name of the first user whose ID is id (letter case ignored), else of the first such
// group, else "<Undefined>". The caller holds the settings storage's monitor.
std::string GetObjectNameByID(const TKVLServerSettingsStorage& storage, std::string_view id);

// Registers these requests.
void AddUserRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
