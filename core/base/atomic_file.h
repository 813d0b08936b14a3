#pragma once
// Crash-safe file saves: the new content goes to a temporary file in the same folder, is
// flushed to disk, and replaces the old file by rename; the folder is flushed last. A crash at
// any point leaves either the old or the new file, never a torn one.

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/base/key_types.h"

namespace kx {

class Stream;

// Calls write with a stream on the temporary file, then commits it as path. On any failure the
// temporary file is removed, the old file is untouched and the error propagates.
void AtomicWriteFile(const std::filesystem::path& path, const std::function<void(Stream&)>& write,
                     unsigned permissions = 0600);
void AtomicWriteFile(const std::filesystem::path& path, std::span<const Byte> content,
                     unsigned permissions = 0600);
void AtomicWriteFile(const std::filesystem::path& path, std::string_view content,
                     unsigned permissions = 0600);

// Renames from to to, replacing to, and flushes the folder(s) so the rename is durable.
void DurableRename(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kx
