/*
 * Holds directory entries in a list and answers searches over it much as an LDAP server would. A
 * search passes the hook and is logged, then its base is resolved, and then the entries are tested
 * for scope, tombstone state and filter before the asked attributes are copied out. Filters are
 * parsed and evaluated in one recursive pass. One non-recursive mutex guards the list, so code
 * that holds it must not call Put, Remove or Find. Bad filters, bad bases and missing bases are
 * raised as EDirectoryError.
 */
#include "tests/support/fake_directory.h"

#include <algorithm>

namespace kx::test {

namespace {

constexpr int kFilterError = 87;

[[noreturn]] void BadFilter(std::string_view filter) {
  throw EDirectoryError(kFilterError, "Bad search filter: " + std::string(filter));
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns each backslash and two hex digits into one byte, so "\28" gives (2 << 4) | 8 = 40, an
// opening parenthesis. The filter is passed along only for the error message.
std::string Unescape(std::string_view value, std::string_view filter) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    // Both digits must exist: for the value "\2" i is 0 and the size 2, so 0 + 2 >= 2 refuses it
    // before the reads below go past the end.
    if (i + 2 >= value.size()) BadFilter(filter);
    const int high = Hex(value[i + 1]);
    const int low = Hex(value[i + 2]);
    if (high < 0 || low < 0) BadFilter(filter);
    out += static_cast<char>((high << 4) | low);
    i += 2;
  }
  return out;
}

// Matches the filter that starts at pos (an opening parenthesis); pos ends after its closing one.
bool Match(const DirectoryEntry& entry, std::string_view filter, std::size_t& pos) {
  if (pos >= filter.size() || filter[pos] != '(') BadFilter(filter);
  ++pos;
  if (pos >= filter.size()) BadFilter(filter);
  const char op = filter[pos];
  if (op == '&' || op == '|') {
    ++pos;
    // The starting value is the neutral one, so an empty "(&)" matches and an empty "(|)" does
    // not.
    bool result = op == '&';
    while (pos < filter.size() && filter[pos] == '(') {
      // The operand is matched before it is combined, even when the result is already settled: a
      // short circuit would skip the call that moves pos past it and reports bad syntax.
      const bool one = Match(entry, filter, pos);
      result = op == '&' ? (result && one) : (result || one);
    }
    if (pos >= filter.size() || filter[pos] != ')') BadFilter(filter);
    ++pos;
    return result;
  }
  if (op == '!') {
    ++pos;
    const bool one = Match(entry, filter, pos);
    if (pos >= filter.size() || filter[pos] != ')') BadFilter(filter);
    ++pos;
    return !one;
  }
  // The first closing parenthesis ends the item, so one inside a value has to be written as "\29".
  const auto close = filter.find(')', pos);
  if (close == std::string_view::npos) BadFilter(filter);
  const std::string_view item = filter.substr(pos, close - pos);
  pos = close + 1;
  const auto equals = item.find('=');
  if (equals == std::string_view::npos || equals == 0) BadFilter(filter);
  const std::string_view name = item.substr(0, equals);
  const std::string_view raw = item.substr(equals + 1);
  if (raw == "*") {
    // The DN lives in entry.dn and not among the attributes, so its presence is answered here.
    if (SameIdentifier(name, "distinguishedName")) return true;
    return !entry.Values(name).empty();
  }
  // Substring patterns such as "Bo*" are refused rather than compared literally. The test comes
  // before unescaping, so an escaped star "\2a" still passes as an ordinary character.
  if (raw.find('*') != std::string_view::npos) BadFilter(filter);
  const std::string value = Unescape(raw, filter);
  // A GUID is binary, so it is compared byte for byte instead of through HasValue.
  if (SameIdentifier(name, "objectGUID")) {
    const auto& values = entry.Values(name);
    return std::find(values.begin(), values.end(), value) != values.end();
  }
  return entry.HasValue(name, value);
}

// True only for a DN strictly below the base. The comma test makes the match start at a component
// boundary; the size test first keeps that index in range.
bool EndsWithDN(std::string_view dn, std::string_view base) {
  if (dn.size() <= base.size()) return false;
  return SameIdentifier(dn.substr(dn.size() - base.size()), base) && dn[dn.size() - base.size() - 1] == ',';
}

// A direct child has no comma in what precedes the base: "CN=a,DC=corp,DC=test" is a child of
// "DC=corp,DC=test", while "CN=a,OU=b,DC=corp,DC=test" leaves "CN=a,OU=b" and is not.
bool IsChild(std::string_view dn, std::string_view base) {
  if (!EndsWithDN(dn, base)) return false;
  const auto head = dn.substr(0, dn.size() - base.size() - 1);
  return head.find(',') == std::string_view::npos;
}

}  // namespace

bool MatchesFilter(const DirectoryEntry& entry, std::string_view filter) {
  std::size_t pos = 0;
  const bool result = Match(entry, filter, pos);
  // The filter must be one complete expression; "(cn=a)(cn=b)" stops after the first item and is
  // refused.
  if (pos != filter.size()) BadFilter(filter);
  return result;
}

// A name given several times collects its values in the order given, which is how a test builds a
// multi-valued attribute.
DirectoryEntry MakeEntry(std::string dn, std::vector<std::pair<std::string, std::string>> values) {
  DirectoryEntry entry;
  entry.dn = std::move(dn);
  for (auto& [name, value] : values) entry.attributes[name].push_back(std::move(value));
  return entry;
}

// Both containers must exist as entries, because Search raises "no such object" for a base that
// has none.
FakeDirectory::FakeDirectory() {
  Put(MakeEntry(kFakeNamingContext, {{"objectClass", "domain"}}));
  Put(MakeEntry(kFakeDeletedObjects, {{"objectClass", "container"}, {"isDeleted", "TRUE"}}));
}

// A replacement swaps the whole entry, merging no attributes, and keeps its place in the list, and
// so its place in search results.
void FakeDirectory::Put(DirectoryEntry entry) {
  std::lock_guard lock(mutex_);
  for (auto& existing : entries_) {
    if (SameIdentifier(existing.dn, entry.dn)) {
      existing = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

// The pointer leads into entries_ and is used after the lock is released; it holds only until a
// Put or Remove changes the list.
DirectoryEntry* FakeDirectory::Find(const std::string& dn) {
  std::lock_guard lock(mutex_);
  for (auto& existing : entries_) {
    if (SameIdentifier(existing.dn, dn)) return &existing;
  }
  return nullptr;
}

void FakeDirectory::Remove(const std::string& dn) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const DirectoryEntry& e) { return SameIdentifier(e.dn, dn); });
}

void FakeDirectory::DeleteToTombstone(const std::string& dn) {
  DirectoryEntry* entry = Find(dn);
  if (entry == nullptr) return;
  DirectoryEntry tombstone;
  // For "CN=Bob,DC=corp,DC=test" the rdn is "CN=Bob", the tombstone's DN starts with
  // "CN=Bob\0ADEL," and its cn is "Bob".
  const auto rdn = entry->dn.substr(0, entry->dn.find(','));
  tombstone.dn = rdn + "\\0ADEL," + kFakeDeletedObjects;
  tombstone.attributes["cn"] = {rdn.substr(rdn.find('=') + 1)};
  tombstone.attributes["objectClass"] = entry->Values("objectClass");
  tombstone.attributes["objectGUID"] = entry->Values("objectGUID");
  tombstone.attributes["isDeleted"] = {"TRUE"};
  // The tombstone is complete by now, since removing the entry makes the pointer from Find
  // invalid.
  Remove(dn);
  Put(std::move(tombstone));
}

// Called by Search with the mutex held, as it reads entries_ itself. An ordinary DN comes back
// unchanged, without a check that it exists.
std::optional<std::string> FakeDirectory::ResolveBase(const std::string& base) const {
  if (base.rfind("<", 0) != 0) return base;
  if (!accept_guid_dn) throw EDirectoryError(kLdapInvalidDnSyntax, "invalid DN syntax");
  if (base.rfind("<WKGUID=18E2EA80684F11D2B9AA00C04F79F805,", 0) == 0 && base.back() == '>') {
    const auto context = base.substr(42, base.size() - 43);
    if (!SameIdentifier(context, kFakeNamingContext)) throw EDirectoryError(kLdapNoSuchObject, "no such object");
    return std::string(kFakeDeletedObjects);
  }
  if (base.rfind("<GUID=", 0) == 0 && base.back() == '>') {
    // The prefix is 6 characters and the closing bracket 1, hence size - 7 for the hex digits
    // between them.
    const auto bytes = HexToBytes(base.substr(6, base.size() - 7));
    if (!bytes || bytes->size() != 16) throw EDirectoryError(kLdapInvalidDnSyntax, "invalid DN syntax");
    for (const auto& entry : entries_) {
      // Like Active Directory, a GUID bind does not reach a tombstone.
      if (EndsWithDN(entry.dn, kFakeDeletedObjects)) continue;
      const auto& values = entry.Values("objectGUID");
      if (std::find(values.begin(), values.end(), *bytes) != values.end()) return entry.dn;
    }
    throw EDirectoryError(kLdapNoSuchObject, "no such object");
  }
  throw EDirectoryError(kLdapInvalidDnSyntax, "invalid DN syntax");
}

std::vector<DirectoryEntry> FakeDirectory::Search(const DirectorySearch& search) {
  // The hook runs before the lock is taken, so a test can change the directory from it without a
  // deadlock.
  if (on_search) on_search(search);
  std::lock_guard lock(mutex_);
  // Logged before any failure, so refused searches are counted too.
  searches.push_back(search);
  if (fail_with) throw EDirectoryError(*fail_with, "directory failure");
  if (search.base.empty() && search.scope == DirectoryScope::Base) {
    return {MakeEntry("", {{"defaultNamingContext", kFakeNamingContext}})};
  }
  const std::string base = *ResolveBase(search.base);
  bool base_exists = false;
  std::vector<DirectoryEntry> found;
  for (const auto& entry : entries_) {
    const bool at_base = SameIdentifier(entry.dn, base);
    // Noted before the tombstone and filter tests, so a base that is itself filtered out gives an
    // empty result and not an error.
    base_exists = base_exists || at_base;
    bool in_scope = false;
    switch (search.scope) {
      case DirectoryScope::Base: in_scope = at_base; break;
      case DirectoryScope::OneLevel: in_scope = IsChild(entry.dn, base); break;
      case DirectoryScope::Subtree: in_scope = at_base || EndsWithDN(entry.dn, base); break;
    }
    if (!in_scope) continue;
    // The deleted-objects container does not lie below itself, so it is found without
    // show_deleted.
    const bool tombstone = EndsWithDN(entry.dn, kFakeDeletedObjects);
    if (tombstone && !search.show_deleted) continue;
    if (!MatchesFilter(entry, search.filter)) continue;
    DirectoryEntry result;
    result.dn = entry.dn;
    for (const auto& asked : search.attributes) {
      std::string name = asked;
      std::size_t low = 0;
      if (const auto option = asked.find(";range="); option != std::string::npos) {
        name = asked.substr(0, option);
        // Reading stops at the dash: "member;range=2-*" gives the name "member" and low 2.
        low = std::stoul(asked.substr(option + 7));
      }
      const auto& values = entry.Values(name);
      if (values.empty()) continue;
      if (range_size == 0 || (values.size() <= range_size && low == 0)) {
        result.attributes[name] = values;
        continue;
      }
      // With range_size 2 and five values, low 2 gives high 4 and the label "member;range=2-3";
      // low 4 gives high 5, the end, and "member;range=4-*". The star tells the caller to stop
      // asking.
      const std::size_t high = std::min(values.size(), low + range_size);
      const bool last = high == values.size();
      const std::string label = name + ";range=" + std::to_string(low) + "-" +
                                (last ? std::string("*") : std::to_string(high - 1));
      result.attributes[label] = std::vector<std::string>(values.begin() +
                                                              static_cast<std::ptrdiff_t>(std::min(low, values.size())),
                                                          values.begin() + static_cast<std::ptrdiff_t>(high));
    }
    if (search.attributes.empty()) result.attributes = entry.attributes;
    found.push_back(std::move(result));
  }
  if (!base_exists) throw EDirectoryError(kLdapNoSuchObject, "no such object");
  return found;
}

}  // namespace kx::test
