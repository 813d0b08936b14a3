#pragma once
// The console's requests on notification rules (alerts) and Azure AD tenants: list, add, change
// and delete. Every one needs a console session of a server administrator; the changes are
// refused on a mirror.
//
// A rule is read whole from its XML before it joins the list, so a rule that does not read adds
// nothing; a new rule is named by the settings storage's AlertCount, which only grows. A tenant
// save never shows or needs the stored secrets: the placeholder sent in their place keeps them.

#include <cstdint>

#include "core/storage/protocol/request_codes.h"

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

inline constexpr std::uint16_t kEventAlertSaved = 607;
inline constexpr std::uint16_t kEventAlertDeleted = 612;
inline constexpr std::uint16_t kEventAlerts = 630;
inline constexpr std::uint16_t kEventTenantSaved = 640;
inline constexpr std::uint16_t kEventTenantDeleted = 642;

// Each returns True on success; after a failure the packet holds the failure answer.
bool HandleSaveAlert(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteAlert(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleGetAlerts(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleSaveTenant(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDeleteTenant(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

void AddAlertTenantRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
