#pragma once
// What entries and their collections need of the database document that holds them. The
// document implements this; until it exists, tests stand in for it.

#include <cstdint>
#include <string>

namespace kx {

class TInfo2Items;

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

protected:
  IEntryDocument() = default;
  IEntryDocument(const IEntryDocument&) = default;
  IEntryDocument& operator=(const IEntryDocument&) = default;
};

}  // namespace kx
