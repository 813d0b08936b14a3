/*
 * Keeps a bounded list of password hashes and looks entries up by digest. AddNew hashes through
 * GetHash, stamps the time and trims from the front. FindByHash compares digests only, so a
 * candidate password has to go through GetHash first. GetPassAge reads the last item and so
 * depends on items being appended in time order.
 */
#include "core/storage/document/password_history.h"

#include <array>

#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/key_derivation.h"

namespace kx {

const TClassInfo& TMPHistoryItem::StaticClassInfo() {
  static const TClassInfo info("TMPHistoryItem", &TCollectionItem::StaticClassInfo(),
                               {props::String("Hash", &TMPHistoryItem::Hash),
                                props::DateTime("Created", &TMPHistoryItem::Created)},
                               props::Factory<TMPHistoryItem>());
  return info;
}

const TClassInfo& TMPHistoryItems::StaticClassInfo() {
  static const TClassInfo info("TMPHistoryItems", &TCollection::StaticClassInfo(), {});
  return info;
}

TMPHistoryItem* TMPHistoryItems::AddNew(const SecureString& password, std::int32_t max_entries) {
  if (password.empty()) return nullptr;
  auto& item = static_cast<TMPHistoryItem&>(Add());
  item.Hash = GetHash(password);
  item.Created = Now();
  // Limits below 1 become 0 before the cast, because -1 cast directly would turn into a huge count
  // and nothing would be trimmed. With three items and a limit of 3, adding gives four, and one
  // Delete(0) leaves the latest three.
  const std::size_t keep = max_entries < 1 ? 0 : static_cast<std::size_t>(max_entries);
  while (Count() > keep) Delete(0);
  return keep == 0 ? nullptr : &item;
}

std::string TMPHistoryItems::GetHash(const SecureString& password) noexcept {
  try {
    std::array<Byte, 16> digest{};
    // Declared after digest, so it is destroyed first and wipes the bytes while the array still
    // exists, also when a later step throws.
    const WipeOnExit wipe(digest);
    LegacyHashAnsi(digest.data(), digest.size(), password);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hash;
    hash.reserve(32);
    for (const Byte b : digest) {
      // High half first: the byte 0xA7 gives "A7".
      hash += kHex[b >> 4];
      hash += kHex[b & 0x0F];
    }
    return hash;
  } catch (...) {
    return {};
  }
}

TMPHistoryItem* TMPHistoryItems::FindByHash(std::string_view hash) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (SameTextAscii(Items(i).Hash, hash)) return &Items(i);
  }
  return nullptr;
}

// The result is a point in time, not a duration; a caller has to subtract it from the current
// time.
TDateTime TMPHistoryItems::GetPassAge() const { return Count() == 0 ? 0 : Items(Count() - 1).Created; }

}  // namespace kx
