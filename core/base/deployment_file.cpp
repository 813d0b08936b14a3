/*
 * Builds the deployment settings by starting from the defaults and replacing just the values that
 * the ini file holds. The file's existence and mode are checked first, then each value is taken
 * from the parsed IniFile, converted, and overwritten there. LoadDeploymentSettings publishes the
 * result only after the whole read succeeded, so an exception leaves the process's settings as
 * they were.
 */
#include "core/base/deployment_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <span>
#include <system_error>

#include "core/base/exceptions.h"
#include "core/base/ini_file.h"
#include "core/base/wipe.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; 'b' and 'B' both give 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ReadKey(IniFile& ini, std::string_view name, std::span<Byte> key) {
  std::optional<std::string> text = ini.Get("Deployment", name);
  // An absent name leaves the default already in key untouched.
  if (!text) return;
  // The outcome is kept in ok instead of thrown at once, so that malformed text is overwritten as
  // well before the exception leaves.
  const bool ok = [&] {
    if (text->size() != key.size() * 2) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const int hi = HexDigit((*text)[2 * i]), lo = HexDigit((*text)[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      // The first digit of a pair is the high half: "1f" gives 1 * 16 + 15 = 31.
      key[i] = Byte(hi * 16 + lo);
    }
    return true;
  }();
  WipeString(*text);
  // The parsed copy inside the ini object is overwritten too before it is released.
  ini.Set("Deployment", name, std::string(text->size(), '0'));
  if (!ok) {
    throw EKXException("deployment.ini: " + std::string(name) + " must be " + std::to_string(key.size() * 2) +
                       " hexadecimal digits.");
  }
}

void ReadPassword(IniFile& ini, std::string_view name, SecureString& password) {
  std::optional<std::string> text = ini.Get("Deployment", name);
  if (!text) return;
  // Emptiness and length are taken before the move below, after which the string's content is
  // unspecified.
  const bool empty = text->empty();
  const std::size_t size = text->size();
  if (!empty) password = SecureString(std::move(*text));  // wipes the copy it came from
  // The parsed copy inside the ini object is overwritten in place before it is released.
  ini.Set("Deployment", name, std::string(size, '0'));
  if (empty) throw EKXException("deployment.ini: " + std::string(name) + " must not be empty.");
}

}  // namespace

DeploymentSettings ReadDeploymentSettings(const fs::path& file, const DeploymentWarning& warn) {
  DeploymentSettings settings;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // No file is a normal case and gives the defaults; any other stat failure is raised.
    if (errno == ENOENT) return settings;
    throw EKXException("deployment.ini: " + std::generic_category().message(errno));
  }
  // Tested before any content is read. Mode 0620 has the group's write bit and is refused, while
  // 0644 passes and reaches the warning below.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw EKXException(file.string() + " may be written by users other than its owner, so its keys cannot be " +
                       "trusted. Allow only its owner to write it (chmod 600).");
  }
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0 && warn) {
    warn("deployment.ini may be read by other users; it should have mode 0600.");
  }
  IniFile ini = IniFile::Load(file);
  ReadKey(ini, "StringKey", settings.string_key);
  ReadKey(ini, "EmptyPasswordKey", settings.empty_password_key);
  ReadKey(ini, "SettingsLegacyKey", settings.settings_legacy_key);
  ReadKey(ini, "InitialTransportKey", settings.initial_transport_key);
  ReadPassword(ini, "InitialAdminPassword", settings.initial_admin_password);
  return settings;
}

void LoadDeploymentSettings(const fs::path& home, const DeploymentWarning& warn) {
  DeploymentSettings settings = ReadDeploymentSettings(home / kDeploymentIniName, warn);
  SetDeployment(settings);
  // The local copy's keys wipe themselves when it goes out of scope.
}

}  // namespace kx
