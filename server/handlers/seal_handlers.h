#pragma once
// Sealed entries: a user asks the approvers of a seal for access (status 2) or reads the entry by
// breaking the seal (status 4); the approvers learn of both by e-mail. A seal is a permission of
// the database (its SealStatus, Issuer and Approvers) and lives in the settings storage, so it
// is changed under that storage's lock and saved with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class HandlerServices;
class RouteTable;
class TKVLAccessRights;
class TKVLServerSettingsStorage;
class TKVLUserObject;
class TKXContext;
struct TCSDataPacket;

inline constexpr std::uint16_t kEventSealAccessRequested = 308;
inline constexpr std::uint16_t kEventSealBroken = 309;

inline constexpr std::uint8_t kSealWaiting = 2;
inline constexpr std::uint8_t kSealBroken = 4;

struct SealMail {
  std::string address, subject, body;
};

// What the seal of a permission and its mail are about.
struct SealEvent {
  std::string database;    // the database object's name
  std::string entry_path;  // the entry's FullPath
  std::string reason;      // the user's reason (status 2 only)
};

// Sets the permission's seal status and writes the approvers' mails; nothing (no change, no
// mail) when the status is the current one. For status 2 and 4 the issuer joins the approvers
// when missing, and each approver, from the last to the first, whose user has an address with
// "@" gets one mail. The caller holds the settings storage's lock and queues the mails after
// releasing it.
std::vector<SealMail> SendSealNotification(HandlerServices& server, TKVLServerSettingsStorage& storage,
                                           TKVLAccessRights& rights, const TKVLUserObject& user,
                                           std::uint8_t status, const SealEvent& event);

bool HandleRequestSealedAccess(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleBreakSeal(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// Registers these requests.
void AddSealRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
