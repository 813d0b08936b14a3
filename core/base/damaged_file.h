#pragma once
// Files that exist but do not load (a settings storage, a certificate store) are never
// overwritten: a save over them would turn a read fault into lost data. The file is kept where
// it is, a copy goes aside for whoever repairs it, and every later save of that store is
// refused until the process starts again with a file that loads (or with none).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/exceptions.h"

namespace kx {

// A save refused because the file on disk could not be loaded.
class EFileSaveRefused : public Exception {
public:
  using Exception::Exception;
};

// Copies the file to "<name>.bad<yyyymmddhhnnss>" (local time, mode 0600) beside it. The copy's
// path, or nullopt when it could not be made. Never raises.
std::optional<std::filesystem::path> CopyDamagedFileAside(const std::filesystem::path& file) noexcept;

// The report of a store file that did not load: what it is ("settings"), where it is, the load
// error and where the copy went.
std::string DamagedFileMessage(std::string_view what, const std::filesystem::path& file, std::string_view error,
                               const std::optional<std::filesystem::path>& copy);

// The guard one store keeps for its file.
class DamagedFileGuard {
public:
  // Copies the file aside, refuses every later save and gives the report.
  std::string Refuse(std::string_view what, const std::filesystem::path& file, std::string_view error);
  bool Refused() const { return refused_; }
  // Raises EFileSaveRefused (with the refused file's name) after Refuse.
  void CheckSave() const;

private:
  bool refused_ = false;
  std::string what_;
  std::filesystem::path file_;
};

}  // namespace kx
