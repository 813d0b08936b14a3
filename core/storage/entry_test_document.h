#pragma once
// A minimal owning document for the entry tests: two root collections and the values entries
// ask of their document.

#include <cstdint>
#include <string>

#include "core/storage/entry_document.h"
#include "core/storage/entry_items.h"

namespace kx::test {

class TestDocument final : public IEntryDocument {
public:
  TestDocument() {
    Passwords.SetPassFile(this);
    TrashCan.SetPassFile(this);
    TrashCan.SetIsTrash(true);
  }

  std::string GetHash() const override { return Hash; }
  std::int32_t GetMaxHistory() const override { return MaxHistory; }
  std::string GetOwnerID() const override { return OwnerID; }
  TInfo2Items& GetPasswords() override { return Passwords; }

  std::string Hash;
  std::int32_t MaxHistory = 7;
  std::string OwnerID;
  TInfo2Items Passwords;
  TInfo2Items TrashCan;
};

}  // namespace kx::test
