#pragma once
// Crash-safe file saves: the new content goes to a temporary file in the same folder, is
// flushed to disk, and replaces the old file by rename; the folder is flushed last. A crash at
// any point leaves either the old or the new file, never a torn one.
//
// A save killed before its rename leaves its temporary file behind. Every temporary file of a
// save of "name" is called "name.tmp-" followed by six letters or digits, and is locked (flock)
// by its writer while it lives. The next save of the same file, and the stores when they load
// the files they own, remove the leftovers of that file: unlocked regular files of exactly that
// pattern, never through a link.

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/base/key_types.h"

namespace kx {

class Stream;

// What follows the file's own name in the name of a temporary file of its saves.
inline constexpr std::string_view kTemporaryFileInfix = ".tmp-";

// Calls write with a stream on the temporary file, then commits it as path. On any failure the
// temporary file is removed, the old file is untouched and the error propagates. Leftovers of
// earlier killed saves of path are removed first.
void AtomicWriteFile(const std::filesystem::path& path, const std::function<void(Stream&)>& write,
                     unsigned permissions = 0600);
void AtomicWriteFile(const std::filesystem::path& path, std::span<const Byte> content,
                     unsigned permissions = 0600);
void AtomicWriteFile(const std::filesystem::path& path, std::string_view content,
                     unsigned permissions = 0600);

// Renames from to to, replacing to, and flushes the folder(s) so the rename is durable.
void DurableRename(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the temporary files that killed saves of path left in its folder: regular files named
// exactly path's name, kTemporaryFileInfix and six letters or digits, that no living writer
// holds. Links are neither followed nor removed. Returns how many were removed; errors are
// ignored (a leftover that cannot be removed now goes at the next save).
std::size_t RemoveStaleTemporaries(const std::filesystem::path& path);

// Removes the entry name of the open folder folder_fd when it is a regular file (not through a
// link) that no writer holds locked and that still is the entry of that name. True when removed.
bool RemoveUnlockedFile(int folder_fd, const char* name) noexcept;

// A new temporary file for a save of path, in the same folder, created with the permissions
// and locked for as long as the object lives. Removed when the object goes unless Commit was
// called. Leftovers of earlier killed saves of path are removed first.
class TemporaryFile {
public:
  TemporaryFile(const std::filesystem::path& path, unsigned permissions);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Renames the temporary file over target durably; the object no longer removes it.
  void CommitAs(const std::filesystem::path& target);

private:
  std::filesystem::path path_;
  int fd_ = -1;  // holds the lock
  bool committed_ = false;
};

}  // namespace kx
