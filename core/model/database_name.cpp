/*
 * Decides whether a text can serve as a single file name, and derives the stored name of a
 * database from a requested one.
 */
#include "core/model/database_name.h"

#include <filesystem>

namespace kx {

bool IsValidDatabaseName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxDatabaseNameBytes || name == "." || name == "..") return false;
  for (const char c : name) {
    // Plain char may be signed; converted, UTF-8 bytes from 0x80 up do not look like control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view("/\\:<>\"|?*").find(c) != std::string_view::npos) return false;
  }
  return name.back() != '.' && name.back() != ' ';
}

std::optional<std::string> StoredDatabaseName(std::string_view requested) {
  if (!IsValidDatabaseName(requested)) return std::nullopt;
  std::filesystem::path name(requested);
  name.replace_extension(kDatabaseExtension);
  std::string stored = name.string();
  // The extension can make the name too long: 251 bytes without a dot become 256.
  if (!IsValidDatabaseName(stored)) return std::nullopt;
  return stored;
}

}  // namespace kx
