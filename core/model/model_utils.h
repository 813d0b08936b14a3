#pragma once
// Free routines of the object model: directory bind flags and the account test used by the
// Active Directory synchronisation, hexadecimal forms of directory GUIDs and keys, URL text
// helpers and the comparison of directory paths. Routines that depend on a server option or a
// directory connection take them as arguments: this library sits below the server and the
// platform layers.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/key_types.h"

namespace kx {

class TPassFile;

// ADSI authentication flags.
inline constexpr std::uint32_t ADS_SECURE_AUTHENTICATION = 0x1;
inline constexpr std::uint32_t ADS_USE_SSL = 0x2;
inline constexpr std::uint32_t ADS_READONLY_SERVER = 0x4;
inline constexpr std::uint32_t ADS_USE_SIGNING = 0x40;
inline constexpr std::uint32_t ADS_USE_SEALING = 0x80;

// Secure authentication and read-only server, plus SSL when use_ssl_for_ldap (the server option
// UseSSLforLDAP), otherwise plus signing and sealing: 7 or 0xC5.
std::uint32_t GetADsBindFlags(bool use_ssl_for_ldap);

// The part of a directory object that the account test reads.
class IDirectoryObject {
public:
  virtual ~IDirectoryObject() = default;
  // Refreshes the object's property cache from the directory.
  virtual void GetInfo() = 0;
  // The value of a property as text; empty optional when the object has none.
  virtual std::optional<std::string> Get(std::string_view property) = 0;
};

// Refreshes the object, reads "userAccountControl" (0 when it is no number) and tests bit 2
// (account disabled). Any failure gives false.
bool IsADsAccountDisabled(IDirectoryObject& object) noexcept;

// Two lower-case hexadecimal digits per byte, in order ("objectGUID" as stored in GUID).
std::string OctetStringToHex(std::span<const Byte> bytes);
// The same for a byte array read through the directory object interface (console).
std::string VariantToHex(std::span<const Byte> bytes);
// 64 upper-case hexadecimal digits.
std::string KeyToHex(const TKey256& key);

// The text after the last '/', the whole text when there is none.
std::string GetLastURLSegment(std::string_view text);
// The text between the first "://" and the next '/' after it; the whole text when there is no
// "://" or no '/' after it.
std::string GetURLHost(std::string_view text);

// Equal directory paths: each is reduced to the text after its first "://" (when it has one),
// then compared as names ignoring case. Two empty texts are equal.
bool SameADsPath(std::string_view path1, std::string_view path2);

// A new GUID as 36 characters without braces (identifiers that the console makes itself).
std::string NewGUIDString();

// The names and structure of a database sent as XML (a root with "data" and "passwords"),
// for pickers such as the entry selection of notification rules: folders with their name and
// fingerprint, entries with description, kind, user name, URL and fingerprint. nullptr when
// the text is not such a document. Fingerprints that are no identifier text are left empty.
std::unique_ptr<TPassFile> XMLToPassFile(std::string_view text);

}  // namespace kx
