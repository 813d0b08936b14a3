#pragma once
// deployment.ini: an administrator's override of the built-in deployment keys. The file lies
// beside kxserver.ini, holds section "Deployment" with the keys as hexadecimal text, and is
// created by hand with mode 0600. The server reads it and never writes it.
//
//   [Deployment]
//   StringKey=<32 hex digits>
//   EmptyPasswordKey=<64 hex digits>
//   SettingsLegacyKey=<32 hex digits>
//   InitialTransportKey=<64 hex digits>
//   InitialAdminPassword=<text>
//
// Keys that are absent keep their built-in values. InitialAdminPassword is the password the
// built-in administrator gets when a fresh settings storage is created (the first start on an
// empty home folder); it changes nothing in an existing one.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/deployment.h"

namespace kx {

// Receives the reader's warning (the server passes it to its event log).
using DeploymentWarning = std::function<void(std::string_view text)>;

inline constexpr std::string_view kDeploymentIniName = "deployment.ini";

// The settings in force after reading the file; the built-in values when it does not exist.
// Raises EKXException for a value that is not hexadecimal of the key's length, and for a file
// that users other than its owner may write (its keys could have been planted). A file that
// others may read is used, with a warning to warn when one is given.
DeploymentSettings ReadDeploymentSettings(const std::filesystem::path& file, const DeploymentWarning& warn = {});

// Reads home/deployment.ini and makes its values the process's settings (kx::SetDeployment).
void LoadDeploymentSettings(const std::filesystem::path& home, const DeploymentWarning& warn = {});

}  // namespace kx
