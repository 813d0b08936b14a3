#pragma once
// The registry layer: one ini-style file per hive. A key path such as
// "\Software\Morwick\Kelvane Server 16" is a section; its values are the section's keys, all
// stored as strings. The machine hive lies in the home folder; the user hive in the user's XDG
// configuration folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

enum class RegistryHive { LocalMachine, CurrentUser };

// Where a hive's file lies.
std::filesystem::path RegistryHiveFile(RegistryHive hive);

class Registry {
public:
  explicit Registry(RegistryHive hive) : file_(RegistryHiveFile(hive)) {}
  explicit Registry(std::filesystem::path file) : file_(std::move(file)) {}

  bool KeyExists(std::string_view key) const;
  // Empty when the key or the value is missing. Raises EFileError when the hive cannot be read.
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
  // Creates the key when missing; the hive file is rewritten atomically.
  void WriteString(std::string_view key, std::string_view name, std::string_view value) const;

  const std::filesystem::path& File() const { return file_; }

private:
  std::filesystem::path file_;
};

// The server's product key in the machine hive.
inline constexpr std::string_view kServerRegistryKey = "\\Software\\Morwick\\Kelvane Server 16";

}  // namespace kx
