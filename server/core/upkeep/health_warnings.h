#pragma once
// The server's health warnings, which the console's dashboard shows: one "title=text" line per
// problem found, in a fixed order. Everything the checks read from the system goes through
// HealthProbes, so that tests can stand in for a full disk or a folder the server may not write.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kx {

class ServerTexts;

struct FolderFileStats {
  std::uint64_t files = 0;  // regular files directly in the folder
  std::uint64_t bytes = 0;  // their total size
};

struct HealthProbes {
  // True when a temporary file "kvb..." can be made (and is deleted again) in the folder.
  std::function<bool(const std::filesystem::path&)> can_create_file;
  // Bytes free for this account on the folder's file system; nullopt when unknown.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes;
  // Physical memory available; nullopt when unknown.
  std::function<std::optional<std::uint64_t>()> available_memory;
  // The files directly in the folder; nullopt when it cannot be listed.
  std::function<std::optional<FolderFileStats>(const std::filesystem::path&)> folder_files;
};

// The probes of this system: mkstemp, statvfs (f_bavail x f_frsize), MemAvailable of
// /proc/meminfo, a listing of the folder.
HealthProbes SystemHealthProbes();

// What the checks ask of the server; each may raise, which ends the evaluation.
struct HealthInputs {
  std::filesystem::path program_folder;
  std::filesystem::path data_folder;
  std::filesystem::path backups_folder;
  std::filesystem::path logs_folder;
  // True while the built-in administrator still has the deployment's initial password.
  std::function<bool()> admin_password_unchanged;
  // True when some user has WinAuth and a "WinNT://" directory path.
  std::function<bool()> winnt_paths_found;
};

// The size as GiB with two decimals and the language's decimal separator ("9.53", "9,53").
std::string GigabytesText(std::uint64_t bytes, int language);

// The eight checks in order (program folder, data folder, admin password, disk space, memory,
// backup folder, logs folder, WinNT paths). A probe without an answer adds no line; an error ends
// the evaluation and keeps the lines found so far. Never raises.
std::vector<std::string> EvaluateHealthWarnings(const HealthInputs& inputs, const HealthProbes& probes,
                                                const ServerTexts& texts) noexcept;

}  // namespace kx
