#pragma once
// The history of a database's master passwords: a hash and a date per former password, oldest
// first. The client local policy checks new passwords against it.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/base/secure_string.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

class TMPHistoryItem : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string Hash;  // 32 upper-case hexadecimal digits
  TDateTime Created = 0;
};

class TMPHistoryItems : public TCollection {
public:
  TMPHistoryItems() : TCollection(TMPHistoryItem::StaticClassInfo()) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMPHistoryItem& Items(std::size_t index) const { return static_cast<TMPHistoryItem&>(TCollection::Items(index)); }

  // Records a password (nullptr for an empty one): appends its hash with the time now, then
  // deletes the oldest items while more than max_entries remain. Returns the new item, or
  // nullptr when max_entries below 1 deleted it too.
  TMPHistoryItem* AddNew(const SecureString& password, std::int32_t max_entries);
  // The legacy hash (16 bytes) of the password's ANSI bytes as 32 upper-case hexadecimal
  // digits; empty on any failure.
  static std::string GetHash(const SecureString& password) noexcept;
  // The first item whose Hash equals hash ignoring letter case, or nullptr.
  TMPHistoryItem* FindByHash(std::string_view hash) const;
  // Created of the newest item; 0 when there is none.
  TDateTime GetPassAge() const;
};

}  // namespace kx
