/*
 * Protects a store file that failed to load. Refuse marks the guard, copies the file to a
 * time-stamped name beside it and returns the report; from then on CheckSave throws. The guard
 * does not block writes by itself, so a store has to call CheckSave before it saves.
 */
#include "core/base/damaged_file.h"

#include <chrono>
#include <ctime>
#include <system_error>

namespace kx {

namespace fs = std::filesystem;

namespace {

std::string TimeSuffix() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &tm);
  return buffer;
}

}  // namespace

std::optional<fs::path> CopyDamagedFileAside(const fs::path& file) noexcept {
  try {
    fs::path aside = file;
    // Appending with += adds no separator, so store.cfg becomes store.cfg.bad20261216093005 in the
    // same directory. A second copy within the same second replaces the first.
    aside += ".bad" + TimeSuffix();
    std::error_code ec;
    fs::copy_file(file, aside, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::nullopt;
    fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return aside;
  } catch (...) {
    return std::nullopt;
  }
}

std::string DamagedFileMessage(std::string_view what, const fs::path& file, std::string_view error,
                               const std::optional<fs::path>& copy) {
  std::string message = "The " + std::string(what) + " file \"" + file.string() + "\" could not be loaded (" +
                        std::string(error) + "); it is left in place and will not be overwritten";
  if (copy) message += ", a copy is at \"" + copy->string() + "\"";
  return message;
}

std::string DamagedFileGuard::Refuse(std::string_view what, const fs::path& file, std::string_view error) {
  // Set before anything that can fail, so saves stay refused even when no copy can be made.
  refused_ = true;
  what_ = what;
  file_ = file;
  return DamagedFileMessage(what, file, error, CopyDamagedFileAside(file));
}

void DamagedFileGuard::CheckSave() const {
  if (!refused_) return;
  throw EFileSaveRefused("The " + what_ + " file \"" + file_.string() +
                         "\" could not be loaded and is kept as it is; it is not saved over");
}

}  // namespace kx
