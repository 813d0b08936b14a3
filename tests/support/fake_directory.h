#pragma once
// An in-memory directory behind IDirectory, with Active Directory's habits where the server
// relies on them: the DN forms <GUID=hex> and <WKGUID=hex,naming context> (switchable off, as a
// plain LDAP server refuses them), a root DSE with defaultNamingContext, tombstones in the
// deleted-objects container that only a search with show_deleted sees, and ranged retrieval of
// long multi-valued attributes. Filters: &, |, !, equality and presence, with RFC 4515 escapes.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory/directory.h"

namespace kx::test {

inline constexpr const char* kFakeNamingContext = "DC=corp,DC=test";
inline constexpr const char* kFakeDeletedObjects = "CN=Deleted Objects,DC=corp,DC=test";

class FakeDirectory final : public IDirectory {
public:
  FakeDirectory();

  // Adds or replaces the entry of that DN.
  void Put(DirectoryEntry entry);
  // Removes the entry, and puts a tombstone with its objectGUID into the deleted-objects container.
  void DeleteToTombstone(const std::string& dn);
  void Remove(const std::string& dn);
  DirectoryEntry* Find(const std::string& dn);

  std::vector<DirectoryEntry> Search(const DirectorySearch& search) override;

  // Settings of the fake.
  bool accept_guid_dn = true;    // <GUID=...> and <WKGUID=...> bases
  std::size_t range_size = 0;    // > 0: multi-valued attributes longer than this come in ranges
  std::optional<int> fail_with;  // every search fails with this result code
  std::function<void(const DirectorySearch&)> on_search;  // called first by every search

  // What was asked.
  std::vector<DirectorySearch> searches;

private:
  std::optional<std::string> ResolveBase(const std::string& base) const;
  std::vector<DirectoryEntry> entries_;
  mutable std::mutex mutex_;
};

// A directory entry from DN and (name, value) pairs.
DirectoryEntry MakeEntry(std::string dn, std::vector<std::pair<std::string, std::string>> values);

// Whether an entry matches an LDAP filter of the forms the fake knows; raises EDirectoryError
// (result 87) for one it does not parse.
bool MatchesFilter(const DirectoryEntry& entry, std::string_view filter);

}  // namespace kx::test
