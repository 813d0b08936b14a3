/*
 * Creates, finds and counts the items of one collection, going down into sub-folders only for
 * recursive fingerprint searches and for counting. Add alone sets the identity and check value of
 * a new item; the other two ways of adding do not set them here. Look-ups return a pointer to the
 * item itself or nullptr. The counters are a snapshot, refreshed by UpdateItemsCount and not by
 * adding.
 */
#include "core/storage/document/entry_items.h"

#include <cmath>

#include "core/base/fingerprint.h"
#include "core/base/text_case.h"
#include "core/storage/document/entry_document.h"

namespace kx {

namespace {

// TDateTime counts days, and a day has 24 * 60 * 60 * 1000 = 86,400,000 milliseconds.
constexpr double kOneMillisecond = 1.0 / 86'400'000.0;

TInfo2Item* FindByFingerIn(const TInfo2Items& items, std::string_view finger_print, bool recursive) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    TInfo2Item& item = items.Items(i);
    if (SameTextAscii(item.FingerPrint, finger_print)) return &item;
    if (recursive && item.IsGroup) {
      if (TInfo2Item* found = FindByFingerIn(item.SubItems(), finger_print, true)) return found;
    }
  }
  return nullptr;
}

// Adds to the counters it is given, so the caller must zero them first. A folder counts as a group
// and not as an entry; a document counts both as an entry and as a document.
void CountSubtree(const TInfo2Items& items, std::int32_t& groups, std::int32_t& entries, std::int32_t& documents) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    if (item.IsGroup) {
      ++groups;
      CountSubtree(item.SubItems(), groups, entries, documents);
    } else {
      ++entries;
      if (item.InfoClass() == icDocument) ++documents;
    }
  }
}

}  // namespace

TInfo2Items::TInfo2Items(TInfo2Item* owner)
    : TCollection(TInfo2Item::StaticClassInfo()), FOwner(owner), FHolder(owner) {}

const TClassInfo& TInfo2Items::StaticClassInfo() {
  static const TClassInfo info("TInfo2Items", &TCollection::StaticClassInfo(), {});
  return info;
}

TInfo2Item& TInfo2Items::Add() {
  auto& item = static_cast<TInfo2Item&>(TCollection::Add());
  item.FingerPrint = CreateFingerPrint();
  // The owner wins over the document even when its own Hash is empty; with neither, Hash keeps
  // what the constructor gave it.
  if (FOwner != nullptr) {
    item.Hash = FOwner->Hash;
  } else if (FPassFile != nullptr) {
    item.Hash = FPassFile->GetHash();
  }
  return item;
}

TInfo2Item& TInfo2Items::Insert(std::size_t index) { return static_cast<TInfo2Item&>(TCollection::Insert(index)); }

TInfo2Item& TInfo2Items::AddRead(TDateTime created) {
  return static_cast<TInfo2Item&>(InsertItem(Count(), std::make_unique<TInfo2Item>(created)));
}

std::string TInfo2Items::ID() const { return FOwner != nullptr ? FOwner->ID : std::string("TInfo2Items"); }

void TInfo2Items::SetID(std::string value) {
  if (FOwner != nullptr) FOwner->ID = std::move(value);
}

TInfo2Item* TInfo2Items::Find(std::string_view id) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (AnsiSameText(Items(i).ID, id)) return &Items(i);
  }
  return nullptr;
}

TInfo2Item* TInfo2Items::FindByFinger(std::string_view finger_print, bool recursive) const {
  return FindByFingerIn(*this, finger_print, recursive);
}

TInfo2Item* TInfo2Items::FindByDate(TDateTime date) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (std::fabs(Items(i).CDate() - date) < kOneMillisecond) return &Items(i);
  }
  return nullptr;
}

void TInfo2Items::UpdateItemsCount() {
  FGroupsCount = 0;
  FItemsCount = 0;
  FDocumentsCount = 0;
  CountSubtree(*this, FGroupsCount, FItemsCount, FDocumentsCount);
}

}  // namespace kx
