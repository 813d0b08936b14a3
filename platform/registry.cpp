/*
 * Keeps registry-style keys and values in ini files, one per hive. A Registry object holds just
 * the path: each read or write loads the file afresh, so it sees what other writers have saved.
 * Key paths go through SectionName first, so a key with or without its outer backslashes names the
 * same section.
 */
#include "platform/registry.h"

#include <cstdlib>

#include "platform/home_folder.h"
#include "core/base/ini_file.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Sections are written without the leading backslash: "Software\Morwick\...".
std::string_view SectionName(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

}  // namespace

fs::path RegistryHiveFile(RegistryHive hive) {
  if (hive == RegistryHive::LocalMachine) return HomeFolder() / "machine_registry.ini";
  fs::path config;
  // XDG_CONFIG_HOME counts only as an absolute path; a relative or empty value falls through to
  // HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    config = fs::path(home) / ".config";
  } else {
    config = fs::temp_directory_path();
  }
  return config / "kelvane" / "user_registry.ini";
}

bool Registry::KeyExists(std::string_view key) const {
  return IniFile::Load(file_).HasSection(SectionName(key));
}

std::optional<std::string> Registry::ReadString(std::string_view key, std::string_view name) const {
  return IniFile::Load(file_).Get(SectionName(key), name);
}

void Registry::WriteString(std::string_view key, std::string_view name, std::string_view value) const {
  // The whole file is loaded and saved again, so other sections and values survive the write.
  IniFile ini = IniFile::Load(file_);
  ini.Set(SectionName(key), name, value);
  fs::create_directories(file_.parent_path());
  ini.Save(file_, 0600);
}

}  // namespace kx
