/*
 * Keeps an ordered list of shared items, each with a back pointer to the collection that holds it.
 * Append sets that pointer and the removal paths clear it, so an item is in one collection at a
 * time. Each change of the list ends by copying its size to the atomic count. Lookups scan from
 * the front and return the first match.
 */
#include "core/model/item_collection.h"

#include "core/base/number_text.h"
#include "core/base/text_case.h"

namespace kx {

// Items can outlive the collection through other shared owners, so their back pointers must be
// cleared here.
TKVLItems::~TKVLItems() {
  for (const auto& item : items_) Detach(*item);
}

TKVLItem& TKVLItems::Item(std::size_t index) const { return *SharedItem(index); }

std::shared_ptr<TKVLItem> TKVLItems::SharedItem(std::size_t index) const {
  if (index >= items_.size()) throw Exception("List index out of bounds (" + IntToText(static_cast<std::int64_t>(index)) + ")");
  return items_[index];
}

// Refuses an item that already has a collection, even this one, which also keeps duplicates out of
// the list.
TKVLItem& TKVLItems::Append(std::shared_ptr<TKVLItem> item) {
  if (!item) throw Exception("Cannot add an empty item");
  if (item->collection_ != nullptr) throw Exception("The item already belongs to a collection");
  item->collection_ = this;
  items_.push_back(std::move(item));
  PublishCount();
  return *items_.back();
}

void TKVLItems::Detach(TKVLItem& item) {
  if (item.collection_ == this) item.collection_ = nullptr;
}

// Detach has to come before erase, which may drop the last owner and destroy the item.
void TKVLItems::Delete(std::size_t index) {
  if (index >= items_.size()) throw Exception("List index out of bounds (" + IntToText(static_cast<std::int64_t>(index)) + ")");
  Detach(*items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  PublishCount();
}

// The argument is only compared by address, not dereferenced.
bool TKVLItems::Remove(const TKVLItem* item) {
  const auto index = IndexOf(item);
  if (index < 0) return false;
  Delete(static_cast<std::size_t>(index));
  return true;
}

void TKVLItems::Clear() {
  for (const auto& item : items_) Detach(*item);
  items_.clear();
  PublishCount();
}

std::ptrdiff_t TKVLItems::IndexOf(const TKVLItem* item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

TKVLItem* TKVLItems::FindByID(std::string_view id) const {
  for (const auto& item : items_) {
    if (SameIdentifier(item->ID(), id)) return item.get();
  }
  return nullptr;
}

TKVLItem* TKVLItems::FindByName(std::string_view name) const {
  for (const auto& item : items_) {
    if (SameName(item->Name(), name)) return item.get();
  }
  return nullptr;
}

TKVLItem* TKVLItems::FindByGUID(std::string_view guid) const {
  for (const auto& item : items_) {
    if (SameIdentifier(item->GUID(), guid)) return item.get();
  }
  return nullptr;
}

TKVLItem* TKVLItems::FindByAzureId(std::string_view id) const {
  for (const auto& item : items_) {
    if (SameIdentifier(item->AzureId(), id)) return item.get();
  }
  return nullptr;
}

std::string TKVLItems::GetName(std::string_view id) const {
  const TKVLItem* item = FindByID(id);
  return item != nullptr ? item->Name() : "<Unknown>";
}

// FindByName ignores case, so with "group2" present the base "Group" gives "Group3".
std::string TKVLItems::GetUniqueName(std::string_view base) const {
  for (std::int64_t n = 2;; ++n) {
    std::string candidate = std::string(base) + IntToText(n);
    if (FindByName(candidate) == nullptr) return candidate;
  }
}

}  // namespace kx
