#pragma once
// Small routines several parts of the server share: the version text, the address tests of the
// users' address restrictions, DOS time stamps of zip entries, temporary file names, masking of
// texts, safe file names and the machine's serial. All are plain functions without state.
// (The zip helpers, the openssl tool and QR codes have files of their own: folder_archive.h,
// openssl_tool.h, qr_code.h; pruning old files is file_list.h.)

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"

namespace kx {

// "major.minor.release" of this build, taken from the project version (16.x.y).
std::string GetExeVersion();

// The size in bytes of the file, 0 when there is none (a folder counts as 0 too).
std::uint64_t FileSizeByName(const std::filesystem::path& file_name) noexcept;

// Our own address parsers. IPv4: four decimal parts of one to three digits, each up to 255
// ("001" is 1). IPv6: eight groups of one to four hexadecimal digits, with at most one "::"
// standing for one or more zero groups, and optionally an IPv4 address as the last 32 bits;
// the uncompressed form the session layer writes ("fe80:0:0:0:0:0:0:1") is one of these. No
// zone suffix, brackets or blanks.
std::optional<std::array<std::uint8_t, 4>> ParseIPv4(std::string_view text);
std::optional<std::array<std::uint16_t, 8>> ParseIPv6(std::string_view text);

// When a is IPv4 text: both parse as IPv4 and the four parts are equal. Otherwise both must
// parse as IPv6 and be equal. Anything that does not parse gives false.
bool SameIPAddress(std::string_view a, std::string_view b);
// The family is that of low. Every part (IPv4) or 16-bit group (IPv6) of ip lies between the
// same part of low and of high, inclusive: a test part by part, not of the address as one
// number, as the stored ranges have always been read. Anything that does not parse gives false.
bool IPInRange(std::string_view ip, std::string_view low, std::string_view high);

// Decodes a zip entry's DOS date and time (year from 1980, seconds in steps of two). False
// when the fields do not form a valid date and time; the value is then unchanged.
bool DosDateTimeToDateTime(std::uint32_t dos_date_time, TDateTime& date_time);

// Creates a new, empty file "kxXXXXXX" (mode 0600) in the folder and gives its path. Raises
// EFileError when it cannot.
std::filesystem::path CreateTempFileName(const std::filesystem::path& folder);

// A folder for secrets and the folders above it that are missing: created with mode 0700; an
// existing one keeps its mode. Raises EFileError.
void CreatePrivateFolder(const std::filesystem::path& folder);

// Files carry no hidden attribute on Linux: nothing to do. Kept for the callers that clear it.
inline void ClearHiddenAttribute(const std::filesystem::path&) {}

// Hides the middle of a text: with n UTF-16 units, the units 4 to n-4 (counted from 1) become
// '*', except '@'; a text of fewer than 8 units stays as it is ("abcdefgh" gives "abc*efgh").
// A character of two units is hidden whole when either unit is.
std::string MaskText(std::string_view text);

// "localhost", "127.0.0.1" or "0:0:0:0:0:0:0:1", letter case ignored; every other form of the
// loopback address (such as "::1") is not.
bool IsLocalHost(std::string_view host);

// Two hexadecimal hash texts compared ignoring letter case, in a time that does not depend on
// where they differ (only on their lengths).
bool SameHashText(std::string_view a, std::string_view b);

// Each of \ / : * ? " < > | replaced by '_'.
std::string MakeValidFileName(std::string_view name);

}  // namespace kx
