/*
 * Small helpers without state that work on their arguments alone: flags for a directory bind, a
 * test for disabled accounts, hexadecimal text, and cutting and comparing of URLs and directory
 * paths.
 */
#include "core/model/model_utils.h"

#include "core/base/fingerprint.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"

namespace kx {
namespace {

// The caller's digit table decides the letter case. The high half of each byte comes first: 0x1F
// becomes "1f" with the lower-case table.
std::string Hex(std::span<const Byte> bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const Byte b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

// The result is a view into path, so it must not outlive the caller's text.
std::string_view ReducedADsPath(std::string_view path) {
  const std::size_t pos = path.find("://");
  return pos == std::string_view::npos ? path : path.substr(pos + 3);
}

}  // namespace

std::uint32_t GetADsBindFlags(bool use_ssl_for_ldap) {
  std::uint32_t flags = ADS_SECURE_AUTHENTICATION | ADS_READONLY_SERVER;
  flags |= use_ssl_for_ldap ? ADS_USE_SSL : (ADS_USE_SIGNING | ADS_USE_SEALING);
  return flags;
}

bool IsADsAccountDisabled(IDirectoryObject& object) noexcept {
  try {
    // The refresh comes before the read, so that the flag is taken from the directory's present
    // state.
    object.GetInfo();
    const auto text = object.Get("userAccountControl");
    const std::int64_t control = text ? TextToInt(*text).value_or(0) : 0;
    // For example, 514 is 512 + 2 and counts as disabled, while 512 does not.
    return (control & 0x2) != 0;
  } catch (...) {
    return false;
  }
}

std::string OctetStringToHex(std::span<const Byte> bytes) { return Hex(bytes, "0123456789abcdef"); }
std::string VariantToHex(std::span<const Byte> bytes) { return Hex(bytes, "0123456789abcdef"); }
std::string KeyToHex(const TKey256& key) { return Hex(key, "0123456789ABCDEF"); }

std::string GetLastURLSegment(std::string_view text) {
  const std::size_t pos = text.rfind('/');
  return std::string(pos == std::string_view::npos ? text : text.substr(pos + 1));
}

std::string GetURLHost(std::string_view text) {
  const std::size_t scheme = text.find("://");
  if (scheme == std::string_view::npos) return std::string(text);
  const std::size_t start = scheme + 3;
  const std::size_t slash = text.find('/', start);
  if (slash == std::string_view::npos) return std::string(text);
  return std::string(text.substr(start, slash - start));
}

bool SameADsPath(std::string_view path1, std::string_view path2) {
  return SameName(ReducedADsPath(path1), ReducedADsPath(path2));
}

std::string NewGUIDString() { return CreateFingerPrint(); }

}  // namespace kx
