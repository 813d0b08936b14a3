#pragma once
// Seals on entries and folders. The rights checks themselves are operations of TInfo2Item
// (entry_item.h); what they need of a document to find a seal is here, so that the document's
// own GetActiveSeal and the entry checks use one rule.

#include <cstdint>
#include <string_view>

namespace kx {

class IEntryDocument;
class TInfo2Item;
class TKVLAccessRights;

// Seal status of a permission (TKVLAccessRights::SealStatus).
inline constexpr std::uint8_t kSealUnsealed = 0;
inline constexpr std::uint8_t kSealSealed = 1;
inline constexpr std::uint8_t kSealWaiting = 2;
inline constexpr std::uint8_t kSealApproved = 3;
inline constexpr std::uint8_t kSealBroken = 4;

// Statuses 1 to 3 hide what they seal; 0 and 4 (broken) never do.
constexpr bool IsSealBlocking(std::uint32_t status) { return status >= kSealSealed && status <= kSealApproved; }

// The permission that seals item, or nullptr: only while the document's AccessPolicy is on, the
// first of its permissions, in list order, that was not issued by the current user, is active
// by its dates, has a blocking seal status and names the item or one of its folders by
// fingerprint in its per-item allow list.
const TKVLAccessRights* FindActiveSeal(const IEntryDocument& document, const TInfo2Item& item);

// The console's name of a seal status: "Unsealed" for 0 and any value outside 1 to 4.
std::string_view SealStatusText(std::uint32_t status);

}  // namespace kx
