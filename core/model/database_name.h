#pragma once
// Database names as the databases folder stores them: the check of a name before any path is
// built from it, and the name a requested one is stored under. The console checks a name the
// same way before it sends it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view kDatabaseExtension = ".kvbe";
inline constexpr std::size_t kMaxDatabaseNameBytes = 255;

// One path component: not empty, at most 255 bytes, no '/', '\', ':', NUL or other control
// character, none of < > " | ? *, not "." or "..", and no dot or blank at the end.
bool IsValidDatabaseName(std::string_view name) noexcept;

// The name a database of the requested name is stored under: the requested name with its
// extension (from the last '.') replaced by ".kvbe", or ".kvbe" appended, which is what the
// start-up scan would make of it. Empty when the requested name or the result is not valid.
std::optional<std::string> StoredDatabaseName(std::string_view requested);

}  // namespace kx
