/*
 * The document's answers come straight from public fields, so a test changes a field and the next
 * getter call returns the new value, with no setter or reload between. The constructor hands the
 * document to both collections, so their entries can be given an owner before a test adds any.
 */
#pragma once
// A minimal owning document for the entry tests: two root collections and the values entries
// ask of their document.

#include <cstdint>
#include <string>

#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_document.h"
#include "core/storage/document/entry_items.h"

namespace kx::test {

class TestDocument final : public IEntryDocument {
public:
  TestDocument() {
    Passwords.SetPassFile(this);
    TrashCan.SetPassFile(this);
    // Only this collection is marked as trash; GetPasswords never returns it, so tests reach it
    // through the field.
    TrashCan.SetIsTrash(true);
  }

  std::string GetHash() const override { return Hash; }
  std::int32_t GetMaxHistory() const override { return MaxHistory; }
  std::string GetOwnerID() const override { return OwnerID; }
  // Returns the live collection, not a copy: changes made through it show in Passwords.
  TInfo2Items& GetPasswords() override { return Passwords; }
  bool GetCanRead() const override { return CanRead; }
  bool GetCanModify() const override { return CanModify; }
  bool GetCanInsert() const override { return CanInsert; }
  bool GetCanDelete() const override { return CanDelete; }
  bool GetCanShare() const override { return CanShare; }
  bool GetCanSeal() const override { return CanSeal; }
  bool GetCanSecondPass() const override { return CanSecondPass; }
  bool GetAccessPolicy() const override { return AccessPolicy; }
  std::string GetUserID() const override { return UserID; }
  const TKVLAccessUsers& GetAccessPermissions() const override { return AccessPermissions; }

  std::string Hash;
  std::int32_t MaxHistory = 7;
  std::string OwnerID;
  // The document's initial rights flags.
  bool CanRead = true;
  bool CanModify = true;
  bool CanInsert = true;
  bool CanDelete = true;
  // Sharing and sealing start refused, so a test that needs either sets its flag first.
  bool CanShare = false;
  bool CanSeal = false;
  bool CanSecondPass = true;
  bool AccessPolicy = false;
  std::string UserID;
  TKVLAccessUsers AccessPermissions;
  // Declared after the values above, the collections are destroyed before them.
  TInfo2Items Passwords;
  TInfo2Items TrashCan;
};

}  // namespace kx::test
