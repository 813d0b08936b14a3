/*
 * Stateless helpers for the server: file sizes, folders and temporary files, IP address parsing
 * and comparison, DOS timestamps, text masking and hash comparison. Address checks turn each text
 * into a fixed array of numbers, trying ParseIPv4 before ParseIPv6, which in turn uses ParseIPv4
 * for a dotted ending. MaskText works on the characters that SplitUtf8 cuts. Malformed addresses
 * and dates are reported through the return value, whereas failures to create a folder or
 * temporary file raise EFileError.
 */
#include "server/core/base/server_utils.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "platform/os_error_text.h"

#ifndef KX_VERSION_MAJOR
#error "KX_VERSION_MAJOR, KX_VERSION_MINOR and KX_VERSION_PATCH come from the project version"
#endif

namespace kx {

namespace fs = std::filesystem;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups of one to four hexadecimal digits separated by ':'; when v4_last is set, the last part
// may be an IPv4 address standing for two groups. An empty text gives no groups.
bool ParseGroups(std::string_view text, std::vector<std::uint16_t>& groups, bool v4_last) {
  // Accepting an empty text lets either side of "::" be missing, as in "::1"; without a "::"
  // ParseIPv6 still refuses it, because it then needs eight groups.
  if (text.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    const std::string_view group = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos && v4_last && group.find('.') != std::string_view::npos) {
      const auto v4 = ParseIPv4(group);
      if (!v4) return false;
      groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      return true;
    }
    // An empty group comes from a leading or trailing single colon. The limit of four digits keeps
    // the value within 16 bits, so the cast below loses nothing.
    if (group.empty() || group.size() > 4) return false;
    unsigned value = 0;
    for (const char c : group) {
      const int digit = HexValue(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

// One decoded character of a UTF-8 text: its bytes and its length in UTF-16 units. A byte that
// is not valid UTF-8 is a character of one unit on its own.
struct Utf8Char {
  std::string_view bytes;
  int units;
};

// Cuts the text without dropping or changing a byte: the pieces joined together give the input
// again, even when it is not valid UTF-8.
std::vector<Utf8Char> SplitUtf8(std::string_view text) {
  std::vector<Utf8Char> chars;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    // The smallest code that needs this sequence length. A lower result is an overlong form: E0 80
    // 80 decodes to 0, below 0x800, and is refused.
    std::uint32_t min = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      min = 0x10000;
    } else if (lead >= 0xE0) {
      length = lead <= 0xEF ? 3 : 1;
      min = 0x800;
    } else if (lead >= 0xC2) {
      length = 2;
      min = 0x80;
    }
    // The size check comes first so that the loop never reads past the end when a sequence is cut
    // off.
    bool valid = length > 1 && i + length <= text.size();
    std::uint32_t code = length == 4 ? lead & 0x07u : length == 3 ? lead & 0x0Fu : lead & 0x1Fu;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = code << 6 | (next & 0x3Fu);
    }
    // Surrogate codes (D800 to DFFF) and codes above 10FFFF are not characters in UTF-8.
    if (valid && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    // After a failed sequence only the lead byte is consumed, and decoding resumes at the very
    // next byte.
    if (lead < 0x80 || !valid) length = 1;
    // Four-byte sequences encode codes from 0x10000 up, which take a surrogate pair in UTF-16.
    chars.push_back({text.substr(i, length), length == 4 ? 2 : 1});
    i += length;
  }
  return chars;
}

}  // namespace

std::string GetExeVersion() {
  return std::to_string(KX_VERSION_MAJOR) + "." + std::to_string(KX_VERSION_MINOR) + "." +
         std::to_string(KX_VERSION_PATCH);
}

// Returns 0 for a missing file, a folder or a failed query as well as for an empty file, so
// callers cannot tell these apart.
std::uint64_t FileSizeByName(const fs::path& file_name) noexcept {
  std::error_code ec;
  if (!fs::is_regular_file(file_name, ec)) return 0;
  const auto size = fs::file_size(file_name, ec);
  return ec ? 0 : size;
}

std::optional<std::array<std::uint8_t, 4>> ParseIPv4(std::string_view text) {
  std::array<std::uint8_t, 4> parts{};
  std::size_t start = 0;
  for (std::size_t n = 0; n < 4; ++n) {
    const std::size_t dot = text.find('.', start);
    // The first three parts must be followed by a dot and the fourth must not, which refuses both
    // "1.2.3" and "1.2.3.4.5".
    if ((n < 3) == (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : part) {
      if (!IsDigit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    parts[n] = static_cast<std::uint8_t>(value);
    start = dot + 1;
  }
  return parts;
}

std::optional<std::array<std::uint16_t, 8>> ParseIPv6(std::string_view text) {
  std::vector<std::uint16_t> head, tail;
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!ParseGroups(text, head, true) || head.size() != 8) return std::nullopt;
  } else {
    // Searching from gap + 1 also catches ":::", where the second match overlaps the first.
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    if (!ParseGroups(text.substr(0, gap), head, false) || !ParseGroups(text.substr(gap + 2), tail, true)) {
      return std::nullopt;
    }
    if (head.size() + tail.size() > 7) return std::nullopt;  // "::" stands for at least one group
  }
  // The zero-filled array supplies the groups "::" stands for: "1::2" puts 1 first, 2 last and
  // leaves six zeros between.
  std::array<std::uint16_t, 8> groups{};
  std::copy(head.begin(), head.end(), groups.begin());
  std::copy(tail.begin(), tail.end(), groups.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return groups;
}

// Compares values, not spelling, so "::1" equals "0:0:0:0:0:0:0:1". Texts that do not parse equal
// nothing, not even themselves, and an IPv4 address never equals an IPv6 one.
bool SameIPAddress(std::string_view a, std::string_view b) {
  if (const auto a4 = ParseIPv4(a)) {
    const auto b4 = ParseIPv4(b);
    return b4 && *a4 == *b4;
  }
  const auto a6 = ParseIPv6(a);
  const auto b6 = ParseIPv6(b);
  return a6 && b6 && *a6 == *b6;
}

bool IPInRange(std::string_view ip, std::string_view low, std::string_view high) {
  const auto part_wise = [](const auto& value, const auto& from, const auto& to) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] < from[i] || value[i] > to[i]) return false;
    }
    return true;
  };
  // The lower bound decides the address family; the other two texts must then parse as the same
  // family.
  if (const auto low4 = ParseIPv4(low)) {
    const auto ip4 = ParseIPv4(ip);
    const auto high4 = ParseIPv4(high);
    return ip4 && high4 && part_wise(*ip4, *low4, *high4);
  }
  const auto low6 = ParseIPv6(low);
  const auto ip6 = ParseIPv6(ip);
  const auto high6 = ParseIPv6(high);
  return low6 && ip6 && high6 && part_wise(*ip6, *low6, *high6);
}

// Unpacks the date from the high 16 bits and the time from the low 16, with seconds stored halved:
// 0x5A6F53CA gives 2025-03-15 10:30:20. On false, date_time is left unchanged.
bool DosDateTimeToDateTime(std::uint32_t dos_date_time, TDateTime& date_time) {
  DateParts parts;
  parts.year = static_cast<int>(dos_date_time >> 25) + 1980;
  parts.month = static_cast<int>(dos_date_time >> 21 & 0x0F);
  parts.day = static_cast<int>(dos_date_time >> 16 & 0x1F);
  parts.hour = static_cast<int>(dos_date_time >> 11 & 0x1F);
  parts.minute = static_cast<int>(dos_date_time >> 5 & 0x3F);
  parts.second = static_cast<int>(dos_date_time & 0x1F) * 2;
  // The month is checked before DaysInMonth is called with it.
  if (parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > DaysInMonth(parts.year, parts.month)) {
    return false;
  }
  try {
    date_time = EncodeDateTime(parts);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Creates each missing level from the top down; folders that already exist keep their permissions.
void CreatePrivateFolder(const fs::path& folder) {
  fs::path path;
  for (const auto& part : folder.lexically_normal()) {
    path /= part;
    if (part.empty() || ::mkdir(path.c_str(), 0700) == 0) continue;
    // Saved at once, since the is_directory call may overwrite errno.
    const int error = errno;
    if (error == EEXIST && fs::is_directory(path)) continue;
    throw EFileError("Cannot create the folder \"" + path.string() + "\": " + ErrnoText(error));
  }
}

// The file is created, not just named, which reserves the name; it stays on disk, empty, for the
// caller to use or remove.
fs::path CreateTempFileName(const fs::path& folder) {
  std::string pattern = (folder / "kxXXXXXX").string();
  const int fd = ::mkstemp(pattern.data());  // mode 0600
  if (fd < 0) {
    throw EFileError("Cannot create a temporary file in \"" + folder.string() + "\": " + std::strerror(errno));
  }
  ::close(fd);
  return pattern;
}

// Lengths and positions count UTF-16 units. Texts under 8 units return unmasked; "abcdefghij"
// becomes "abc***ghij", and any "@" stays visible.
std::string MaskText(std::string_view text) {
  const std::vector<Utf8Char> chars = SplitUtf8(text);
  int length = 0;
  for (const auto& c : chars) length += c.units;
  if (length < 8) return std::string(text);
  // Units 4 to length-4, counted from 1.
  const int first = 4;
  const int last = length - 4;
  std::string masked;
  masked.reserve(text.size());
  int position = 1;
  for (const auto& c : chars) {
    const int end = position + c.units - 1;
    // A two-unit character that only partly overlaps the range is hidden whole, as two stars, so
    // the length in units is preserved.
    const bool hidden = end >= first && position <= last && c.bytes != "@";
    if (hidden) {
      masked.append(static_cast<std::size_t>(c.units), '*');
    } else {
      masked.append(c.bytes);
    }
    position = end + 1;
  }
  return masked;
}

// Ignores ASCII case. CRYPTO_memcmp takes the same time wherever the texts differ, but needs equal
// lengths, hence the earlier check; the lowered copies are wiped before returning.
bool SameHashText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::string lower_a = AsciiLower(a);
  std::string lower_b = AsciiLower(b);
  const bool same = CRYPTO_memcmp(lower_a.data(), lower_b.data(), lower_a.size()) == 0;
  WipeString(lower_a);
  WipeString(lower_b);
  return same;
}

bool IsLocalHost(std::string_view host) {
  return SameTextAscii(host, "localhost") || host == "127.0.0.1" || host == "0:0:0:0:0:0:0:1";
}

// Replaces one character by one, so the length stays but different names can coincide: "a:b" and
// "a?b" both give "a_b".
std::string MakeValidFileName(std::string_view name) {
  std::string valid(name);
  for (const char c : std::string_view("\\/:*?\"<>|")) {
    for (char& ch : valid) {
      if (ch == c) ch = '_';
    }
  }
  return valid;
}

}  // namespace kx
