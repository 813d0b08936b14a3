#pragma once
// TInfo2Items: the ordered collection of entries and folders. A document holds two root
// collections (Passwords and the recycle bin TrashCan); every folder holds its children in
// SubItems and every entry its earlier states in HistoryItems. The collection knows the folder
// that owns it and its document (neither owned), gives new items their identity and inherited
// second-password check value, and answers look-ups by name, fingerprint and date.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

class IEntryDocument;
class TInfo2Item;

class TInfo2Items : public TCollection {
public:
  // owner: the folder whose SubItems this is; nullptr for root collections and history lists.
  explicit TInfo2Items(TInfo2Item* owner = nullptr);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Appends a new item with a new FingerPrint and the second-password check value of the
  // owner folder, or at the root of the document.
  TInfo2Item& Add();
  // A new item at index, without fingerprint or check value.
  TInfo2Item& Insert(std::size_t index);
  // Appends a new item as a reader makes it: as Insert at the end, created at created (the
  // reader's time) instead of a clock reading of its own.
  TInfo2Item& AddRead(TDateTime created);
  // Defined with TInfo2Item (entry_item.h).
  TInfo2Item& Items(std::size_t index) const;
  TInfo2Item* GetOwner() const { return FOwner; }
  // The item that holds this collection: the owner of SubItems, and also the entry of a
  // HistoryItems list (which has no owner). Guards copies and moves against cycles.
  TInfo2Item* Holder() const { return FHolder; }
  void SetHolder(TInfo2Item* item) { FHolder = item; }

  IEntryDocument* PassFile() const { return FPassFile; }
  void SetPassFile(IEntryDocument* document) { FPassFile = document; }
  bool IsTrash() const { return FIsTrash; }
  void SetIsTrash(bool value) { FIsTrash = value; }

  // The owner's ID, or "TInfo2Items" without an owner; setting is ignored without an owner.
  std::string ID() const;
  void SetID(std::string value);

  // The first item of this collection (not of sub-folders) whose ID equals id ignoring letter
  // case, or nullptr.
  TInfo2Item* Find(std::string_view id) const;
  // Depth-first in collection order, each item before its sub-folder; the fingerprint compared
  // ignoring letter case. Sub-folders only when recursive.
  TInfo2Item* FindByFinger(std::string_view finger_print, bool recursive) const;
  // The first item whose CDate lies less than one millisecond from date, or nullptr.
  TInfo2Item* FindByDate(TDateTime date) const;

  // Recounts the folders, entries and document entries of the whole subtree into this
  // collection's counters (those of the collections below stay as they are).
  void UpdateItemsCount();
  std::int32_t GroupsCount() const { return FGroupsCount; }
  std::int32_t ItemsCount() const { return FItemsCount; }
  std::int32_t DocumentsCount() const { return FDocumentsCount; }

private:
  std::int32_t FGroupsCount = 0;
  std::int32_t FItemsCount = 0;
  std::int32_t FDocumentsCount = 0;
  bool FIsTrash = false;
  TInfo2Item* FOwner;
  TInfo2Item* FHolder;
  IEntryDocument* FPassFile = nullptr;
};

}  // namespace kx

// Items that hold these collections: every user of the collection sees them complete.
#include "core/storage/document/entry_item.h"
