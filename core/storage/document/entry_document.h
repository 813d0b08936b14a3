#pragma once
// What entries and their collections need of the database document that holds them. The
// database document (TPassFile) implements it and entries reach it through their root
// collection; entry tests use a small stand-in (tests/support/entry_test_document.h).

#include <cstdint>
#include <string>

namespace kx {

class TInfo2Items;
class TKVLAccessUsers;

class IEntryDocument {
public:
  virtual ~IEntryDocument() = default;

  // Check value of the database's second password (the document's Hash); empty when none.
  virtual std::string GetHash() const = 0;
  // Most earlier states kept per entry (MaxHistory).
  virtual std::int32_t GetMaxHistory() const = 0;
  // Identifier of the owning user (OwnerID).
  virtual std::string GetOwnerID() const = 0;
  // The root collection of entries and folders (Passwords).
  virtual TInfo2Items& GetPasswords() = 0;

  // The current user's rights state, set by the server for one request at a time. The entry
  // rights checks end at these flags when no entry or folder on the way names the bit.
  virtual bool GetCanRead() const = 0;
  virtual bool GetCanModify() const = 0;
  virtual bool GetCanInsert() const = 0;
  virtual bool GetCanDelete() const = 0;
  virtual bool GetCanShare() const = 0;
  virtual bool GetCanSeal() const = 0;
  virtual bool GetCanSecondPass() const = 0;
  // Permissions are in force for this document (AccessPolicy); seals count only then.
  virtual bool GetAccessPolicy() const = 0;
  // Identifier of the current user (UserID); a seal issued by this user does not hide anything
  // from them.
  virtual std::string GetUserID() const = 0;
  // The permissions that concern the current user (AccessPermissions).
  virtual const TKVLAccessUsers& GetAccessPermissions() const = 0;

protected:
  IEntryDocument() = default;
  IEntryDocument(const IEntryDocument&) = default;
  IEntryDocument& operator=(const IEntryDocument&) = default;
};

}  // namespace kx
