#pragma once
// One console per user: a lock file in the user's runtime folder, held for the program's life.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/single_instance.h"

namespace kx {

// The lock's name, as the console has always used it.
inline constexpr char kConsoleMutexName[] = "Kelvane_Server_Manager_16";

// $XDG_RUNTIME_DIR when set, else "kx_admin-<uid>" in the temporary folder, made 0700; nothing
// when that folder is a link, not a folder, another account's, or open to others.
std::optional<std::filesystem::path> ConsoleLockFolder();

// The lock, or nothing when another console of the user holds it or it cannot be taken.
std::unique_ptr<SingleInstanceLock> AcquireConsoleInstance();

}  // namespace kx
