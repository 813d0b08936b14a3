#pragma once
// The directory layer: what the server (and later the console's import) needs of an LDAP
// directory such as Active Directory, behind a small interface so that the synchronisation can
// be tested against an in-memory directory. LdapDirectory (ldap_directory.h) is the real one.
//
// Values are bytes: an attribute such as objectGUID is an octet string, others are UTF-8 text.
// Attribute names compare ignoring ASCII case, as LDAP's do.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/text_case.h"

namespace kx {

// LDAP result codes the callers tell apart.
inline constexpr int kLdapSuccess = 0;
inline constexpr int kLdapNoSuchObject = 32;
inline constexpr int kLdapInvalidDnSyntax = 34;
inline constexpr int kLdapInvalidCredentials = 49;
inline constexpr int kLdapServerDown = -1;
inline constexpr int kLdapConnectError = -11;

// A failure of the directory: the LDAP result code (negative for the client's own) and its text.
class EDirectoryError : public Exception {
public:
  EDirectoryError(int result_code, const std::string& message) : Exception(message), result_code_(result_code) {}
  int ResultCode() const { return result_code_; }

private:
  int result_code_;
};

// The connection failed because the server's certificate was refused: it does not chain to the
// certificate authorities in use, or does not name the server. The result code is the library's
// (a failed connection).
class EDirectoryCertificateError : public EDirectoryError {
public:
  using EDirectoryError::EDirectoryError;
};

struct AttributeNameLess {
  bool operator()(std::string_view a, std::string_view b) const { return CompareIdentifiers(a, b) < 0; }
  using is_transparent = void;
};

// One entry of a search or read: its distinguished name and the attributes that were asked for.
struct DirectoryEntry {
  std::string dn;
  std::map<std::string, std::vector<std::string>, AttributeNameLess> attributes;

  // The first value of an attribute, or nothing.
  std::optional<std::string> First(std::string_view name) const;
  const std::vector<std::string>& Values(std::string_view name) const;
  bool HasValue(std::string_view name, std::string_view value_ignoring_case) const;
};

enum class DirectoryScope { Base, OneLevel, Subtree };

struct DirectorySearch {
  std::string base;
  DirectoryScope scope = DirectoryScope::Subtree;
  std::string filter = "(objectClass=*)";
  std::vector<std::string> attributes;  // empty: all user attributes
  bool show_deleted = false;            // tombstones included (control 1.2.840.113556.1.4.417, not critical)
  int page_size = 0;                    // > 0: the paged-results control, pages of this size
  // Called after each page with the number of entries read so far; false stops the search,
  // which then returns what it has read (a caller's Cancel between pages).
  std::function<bool(std::size_t)> on_page;
};

class IDirectory {
public:
  virtual ~IDirectory() = default;
  // Every entry the search finds, all pages read. Raises EDirectoryError.
  virtual std::vector<DirectoryEntry> Search(const DirectorySearch& search) = 0;
};

// The root DSE's defaultNamingContext. Raises EDirectoryError when there is none.
std::string ReadDefaultNamingContext(IDirectory& directory);
// One entry by its distinguished name (scope base), or nothing when it does not exist.
std::optional<DirectoryEntry> ReadEntry(IDirectory& directory, std::string_view dn,
                                        const std::vector<std::string>& attributes);
// Every value of an attribute of one entry, following ranged retrieval ("member;range=0-1499",
// then "member;range=1500-*", ...) where the directory hands a long list out in parts.
std::vector<std::string> ReadAllValues(IDirectory& directory, std::string_view dn, std::string_view attribute);

// RFC 4515: a value placed in a search filter; '*', '(', ')', '\' and NUL (and bytes outside
// printable ASCII) become \hh.
std::string EscapeFilterValue(std::string_view value);
// Every byte as \hh: binary values such as a GUID.
std::string EscapeFilterBytes(std::string_view bytes);
// RFC 4514: a value placed in an attribute of a distinguished name.
std::string EscapeDNValue(std::string_view value);

// The bytes of hexadecimal text (two digits per byte), or nothing when it is not exactly that.
std::optional<std::string> HexToBytes(std::string_view hex);

}  // namespace kx
